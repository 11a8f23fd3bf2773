#pragma once
// The engine's version, shared by the hello record, "ping", the state record
// and the update checks.
namespace orvane {
inline constexpr const char* kVersion = "0.9.13";
inline constexpr const char* kBuild = "c7c23048";
} // namespace orvane
