// Pad send texts as users type them: a text either parses or gets a
// message, and a parsed text keeps its numbers in range.
#include "devices/PadSend.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvane::Send send;
    std::string error;
    if (!orvane::parseSend(text, send, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (send.channel < 0 || send.channel > 15 || send.number < 0 || send.number > 127) std::abort();
    if (send.kind == orvane::Send::Kind::osc && (send.port < 1 || send.port > 65535 || send.address[0] != '/'))
        std::abort();
    if (send.text.size() > orvane::kSendTextBytes) std::abort();
    return 0;
}
