/*
 * Packs UMP stream messages into words and joins received names again. The builders of single
 * messages mask their arguments into bit fields and return four words, with 0xF in the top four
 * bits and the status in bits 16 to 25 of the first. text() and TextAssembler::add() mirror each
 * other: the format in bits 26 and 27 (0 whole, 1 start, 2 middle, 3 end) tells add() when to
 * begin and when to stop, so parts must be added in the order they were cut.
 */
#include "transports/UmpStream.h"

#include "midi/Utf8.h"

namespace orvane::ump::stream {

namespace {

// Counted in bytes: seven full parts of 14 bytes.
constexpr size_t kMaxText = 98;

} // namespace

Message discovery(uint8_t filter, uint32_t major, uint32_t minor) {
    return {0xF0000000 | (major & 0xFF) << 8 | (minor & 0xFF), filter, 0, 0};
}

Message info(bool midi1, bool midi2, uint32_t blockCount, bool staticBlocks, uint32_t major, uint32_t minor) {
    return {0xF0010000 | (major & 0xFF) << 8 | (minor & 0xFF),
            static_cast<uint32_t>(staticBlocks) << 31 | (blockCount & 0x7F) << 24 | static_cast<uint32_t>(midi2) << 9 |
                static_cast<uint32_t>(midi1) << 8,
            0, 0};
}

Message identity(uint32_t manufacturer, uint16_t family, uint16_t model, uint32_t revision) {
    const uint32_t f = family, m = model;
    // Family and model go out with their low byte first, seven bits of each byte: family 0x0102
    // becomes the bytes 02 01.
    return {0xF0020000, manufacturer & 0x7F7F7F,
            (f & 0x7F) << 24 | (f >> 8 & 0x7F) << 16 | (m & 0x7F) << 8 | (m >> 8 & 0x7F), revision & 0x7F7F7F7F};
}

Message config(bool request, Protocol protocol, bool rxJr, bool txJr) {
    return {(request ? 0xF0050000u : 0xF0060000u) | static_cast<uint32_t>(protocol) << 8 |
                static_cast<uint32_t>(rxJr) << 1 | static_cast<uint32_t>(txJr),
            0, 0, 0};
}

Message blockInfo(int number, int active, int direction, int uiHint, int midi1, int firstGroup, int groupCount,
                  int ciVersion, int sysex8Streams) {
    // Masking after the cast keeps a negative or too large int from spilling into the neighbouring
    // fields.
    auto u = [](int v, uint32_t mask) { return static_cast<uint32_t>(v) & mask; };
    return {
        0xF0110000 | u(active, 1) << 15 | u(number, 0x7F) << 8 | u(uiHint, 3) << 4 | u(midi1, 3) << 2 | u(direction, 3),
        u(firstGroup, 0xF) << 24 | u(groupCount, 0xFF) << 16 | u(ciVersion, 0xFF) << 8 | u(sysex8Streams, 0xFF), 0, 0};
}

Message blockDiscovery(int block, uint8_t filter) {
    return {0xF0100000 | (static_cast<uint32_t>(block) & 0xFF) << 8 | filter, 0, 0, 0};
}

std::vector<uint32_t> text(uint16_t status, std::string_view text, int block) {
    const size_t chunk = block < 0 ? 14 : 13;
    const size_t n = std::max<size_t>(text.size(), 1);
    std::vector<uint32_t> out;
    out.reserve((n + chunk - 1) / chunk * 4);
    for (size_t i = 0; i < n; i += chunk) {
        // Unused bytes stay 0, which add() takes as the end of the part.
        uint8_t b[14] = {};
        for (size_t k = 0; k < chunk && i + k < text.size(); ++k) b[k] = static_cast<uint8_t>(text[i + k]);
        const bool last = i + chunk >= n;
        // An endpoint name of 30 bytes is cut at 0, 14 and 28, giving formats 1, 2 and 3 and
        // twelve words.
        const uint32_t format = i == 0 ? (last ? 0 : 1) : (last ? 3 : 2);
        uint32_t w0 = 0xF0000000 | format << 26 | static_cast<uint32_t>(status & 0x3FF) << 16;
        const uint8_t* rest;
        if (block < 0) {
            w0 |= static_cast<uint32_t>(b[0]) << 8 | b[1];
            rest = b + 2;
        } else {
            w0 |= (static_cast<uint32_t>(block) & 0xFF) << 8 | b[0];
            rest = b + 1;
        }
        out.push_back(w0);
        for (int w = 0; w < 3; ++w)
            out.push_back(static_cast<uint32_t>(rest[4 * w]) << 24 | static_cast<uint32_t>(rest[4 * w + 1]) << 16 |
                          static_cast<uint32_t>(rest[4 * w + 2]) << 8 | rest[4 * w + 3]);
    }
    return out;
}

bool TextAssembler::add(const uint32_t* words) {
    const uint32_t format = words[0] >> 26 & 3;
    const uint32_t status = words[0] >> 16 & 0x3FF;
    if (format <= 1) text.clear();
    uint8_t b[14];
    size_t n = 0;
    // In a block name this byte is the block number, not text.
    if (status != blockName) b[n++] = static_cast<uint8_t>(words[0] >> 8);
    b[n++] = static_cast<uint8_t>(words[0]);
    for (int w = 1; w <= 3; ++w)
        for (int shift = 24; shift >= 0; shift -= 8) b[n++] = static_cast<uint8_t>(words[w] >> shift);
    for (size_t i = 0; i < n && b[i] != 0; ++i) text.push_back(static_cast<char>(b[i]));
    // Cut after every part, so that a run of middle parts without an end cannot grow the text.
    cutUtf8(text, kMaxText);
    return format == 0 || format == 3;
}

} // namespace orvane::ump::stream
