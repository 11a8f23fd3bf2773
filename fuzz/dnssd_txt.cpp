// TXT records come from any computer on the network.
#include "platform/dnssd/Txt.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto items = orvane::dnssd::parseTxt(data, size);
    // What was read can be written and read back unchanged.
    const auto rebuilt = orvane::dnssd::buildTxt(items);
    if (orvane::dnssd::parseTxt(rebuilt.data(), rebuilt.size()) != items)
        std::abort();
    return 0;
}
