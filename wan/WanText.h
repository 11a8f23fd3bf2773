#pragma once
// Text helpers shared by the internet links: hexadecimal (Base64 is the
// shared one), the host of a URL, the all-zero key test and the reading of a place.
#include "midi/Base64.h"
#include "wan/WanJson.h"
#include "wan/WanRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// Two lowercase hexadecimal digits per byte, high nibble first.
std::string hexOf(const uint8_t* bytes, size_t count);
// True when all 32 bytes are 0.
bool zero(const std::array<uint8_t, 32>& key);
// The text behind the first "://" (or from the start) up to the first "/" or
// ":" behind it.
std::string hostOf(const std::string& url);
// An object with a non-empty "city" as a valid place; anything else, none.
WanGeo geoOf(const wanjson::V& value);

} // namespace orvane
