// TXT records come from any computer on the network.
#include "platform/dnssd/Txt.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto items = orvane::dnssd::parseTxt(data, size);
    // What was read can be written and read back unchanged, except keys so
    // long that "key=" leaves no room in a string, which are never written.
    orvane::dnssd::TxtItems writable;
    for (const auto& item : items)
        if (item.first.size() + 1 < 255) writable.push_back(item);
    const auto rebuilt = orvane::dnssd::buildTxt(items);
    if (orvane::dnssd::parseTxt(rebuilt.data(), rebuilt.size()) != writable) std::abort();
    return 0;
}
