#pragma once
// Base64 (standard alphabet, "=" padding), for keys and secrets carried in
// text: the internet links' records and the console drivers' WebSocket keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// Standard Base64 with "=" padding.
std::string b64(const uint8_t* bytes, size_t count);
// Base64 back to bytes: line feeds, carriage returns and blanks are skipped,
// "=" ends the text, any other character outside the alphabet gives nothing.
std::vector<uint8_t> unb64(const std::string& text);

} // namespace orvane
