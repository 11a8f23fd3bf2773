#pragma once
// Byte fixtures that a reader can check against a packet table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test {

// Reads hex byte pairs. Blanks, '|' and ',' separate fields; '#' starts a
// comment that runs to the end of the line; text in single quotes is copied
// as ASCII. Example: bytes("FF FF 'IN' # signature and command\n 00 00 00 02").
std::vector<uint8_t> bytes(std::string_view fixture);

// "80 61 00 01": upper-case pairs separated by blanks, for failure messages.
std::string hex(const std::vector<uint8_t>& data);
std::string hex(const uint8_t* data, size_t length);

} // namespace orvane::test
