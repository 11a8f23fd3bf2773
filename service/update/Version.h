#pragma once
#include "OrvaneVersion.h"
// The engine's version, shared by the hello record, "ping", the state record
// and the update checks.
namespace orvane {
inline constexpr const char* kVersion = ORVANE_VERSION;
inline constexpr const char* kBuild = "c7c23048";
} // namespace orvane
