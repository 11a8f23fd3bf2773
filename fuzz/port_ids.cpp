// The virtual ports' identifier file as it may lie on disk. Beyond not
// crashing: the map it reads is written back as text that reads to the same
// map.
#include "host/PortIds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    orvane::PortUidMap uids = orvane::uidsFrom(text);
    std::string again = orvane::uidsJson(uids);
    if (orvane::uidsFrom(again) != uids) std::abort();
    if (again.empty() || again.back() != '\n' || again.find('\n') != again.size() - 1) std::abort();
    return 0;
}
