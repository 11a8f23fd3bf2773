#pragma once
// Comparing version texts such as "0.9.13" the way people read them.
#include <string_view>

namespace orvane {

// -1, 0 or 1. Each text is cut at its first blank and split at ".";
// parts are compared from the left as integers (leading digits after an
// optional sign, none counts 0, a missing part counts 0): 1.2 equals 1.2.0
// and 1.10 is newer than 1.9.
int compareVersions(std::string_view a, std::string_view b);

} // namespace orvane
