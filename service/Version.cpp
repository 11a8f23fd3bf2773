/*
 * Defines kVersion from the build's ORVANE_VERSION macro, without which compiling stops.
 */
#include "service/Version.h"

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION is the project's version; the build passes it."
#endif

namespace orvane {
const char* const kVersion = ORVANE_VERSION;
} // namespace orvane
