#pragma once
// DNS-SD TXT records in their wire form: length-prefixed "key=value" strings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::dnssd {

using TxtItems = std::vector<std::pair<std::string, std::string>>;

// One "key=value" string per item, in order. A value is cut to 255 bytes, and
// an item that is still longer than a string can be (255 bytes) is cut to fit.
// Items whose key is empty, holds '=' or leaves no room for a value are left out.
std::vector<uint8_t> buildTxt(const TxtItems& items);

// The items of a TXT record in order. A string without '=' is a key with the
// empty value; empty strings and strings with an empty key are skipped; a
// string whose length runs past the end ends the walk.
TxtItems parseTxt(const uint8_t* data, size_t size);

} // namespace orvane::dnssd
