// ArtPollReply datagrams as any node on the network may send them: read
// only when whole, names kept printable and within their fields.
#include "devices/ArtNet.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::artnet::Node node;
    if (!orvane::artnet::readPollReply(data, size, node)) return 0;
    if (size < orvane::artnet::kPollReplyBytes || node.shortName.size() > 18 || node.longName.size() > 64) std::abort();
    for (const char c : node.shortName + node.longName)
        if (c < 0x20 || c > 0x7E) std::abort();
    return 0;
}
