/*
 * Converts between bytes and Base64 text. The encoder works on groups of three bytes, the decoder
 * on a running store of bits, so its input needs neither padding nor a length divisible by four.
 */
#include "midi/Base64.h"

namespace orvane {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sixBits(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string b64(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(4 * ((count + 2) / 3));
    for (size_t i = 0; i < count; i += 3) {
        const size_t left = count - i;
        // Missing bytes of the last group count as zero and their characters become "=": the
        // single byte 0x4D gives "TQ==".
        const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                               (left > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? bytes[i + 2] : 0);
        text += kBase64[group >> 18 & 0x3F];
        text += kBase64[group >> 12 & 0x3F];
        text += left > 1 ? kBase64[group >> 6 & 0x3F] : '=';
        text += left > 2 ? kBase64[group & 0x3F] : '=';
    }
    return text;
}

std::vector<uint8_t> unb64(const std::string& text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 3 / 4);
    uint32_t collected = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == ' ') continue;
        if (c == '=') break;
        const int value = sixBits(c);
        if (value < 0) return {};
        collected = (collected << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
        bits += 6;
        // A byte leaves as soon as eight bits are there. "TQ" collects twelve, gives 0x4D and
        // drops the four left over.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>(collected >> bits));
        }
    }
    return bytes;
}

} // namespace orvane
