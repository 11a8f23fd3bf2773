// The relay's device lists as the internet links read them: the answer's
// verdict, then every device of "devices" and every "device" of "links".
// Beyond not crashing: a fingerprint is either empty or a whole safety code.
#include "wan/RelayWeb.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    orvane::wanjson::V answer;
    std::string error;
    orvane::replyOk(body, 200, answer, error);
    for (const char* list : {"devices", "links"})
        for (const orvane::wanjson::V& entry : answer[list].items) {
            const orvane::WanDevice device = orvane::deviceOf(std::string(list) == "links" ? entry["device"] : entry);
            if (!device.fingerprint.empty() && device.fingerprint.size() != 29) __builtin_trap();
        }
    return 0;
}
