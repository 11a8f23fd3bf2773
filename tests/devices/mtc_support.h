#pragma once
// Feeds quarter frames to a fresh MTC reader: the time of the last one that
// gave a time, as "hh:mm:ss:ff", or "none".
#include "devices/ShowControl.h"

#include <cstdio>
#include <string>
#include <vector>

namespace orvane::test {

inline std::string readQuarterFrames(show::MtcReader& reader, const std::vector<uint8_t>& pieces, uint64_t nowMs) {
    std::string read = "none";
    for (const uint8_t d : pieces) {
        const uint8_t message[2] = {0xF1, d};
        if (reader.feed(message, 2, nowMs)) {
            char text[16];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", reader.time.hh, reader.time.mm, reader.time.ss,
                          reader.time.ff);
            read = text;
        }
    }
    return read;
}

} // namespace orvane::test
