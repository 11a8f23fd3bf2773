// Base64 text of "wan.json" and the relay's answers. Beyond not crashing:
// whatever decodes, encodes and decodes back to the same bytes, and any
// bytes survive the round trip.
#include "wan/WanText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> decoded = orvane::unb64(std::string(reinterpret_cast<const char*>(data), size));
    if (decoded.size() > size) __builtin_trap();
    if (orvane::unb64(orvane::b64(decoded.data(), decoded.size())) != decoded) __builtin_trap();
    const std::string text = orvane::b64(data, size);
    if (text.size() != 4 * ((size + 2) / 3)) __builtin_trap();
    if (orvane::unb64(text) != std::vector<uint8_t>(data, data + size)) __builtin_trap();
    return 0;
}
