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
// A number from a file or a reply as an integer of at most `most`: NaN and
// anything not above 0 give 0, anything above `most` gives `most`.
uint64_t wholeOf(double value, uint64_t most);
// Latitude and longitude as printf's "%.4f"; a number JSON cannot hold as 0.
std::string degrees(double value);

} // namespace orvane
