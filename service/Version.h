#pragma once
// The engine's version, shared by the hello record, "ping", the state record,
// the update checks and every program's "--version". It is the build's
// project version, the one place it is written.
namespace orvane {
extern const char* const kVersion;
inline constexpr const char* kBuild = "c7c23048";
} // namespace orvane
