// The maker's update list as the server sends it: any bytes up to the limit.
#include "service/update/UpdateList.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::update::Info info;
    if (orvane::update::readList(std::string(reinterpret_cast<const char*>(data), size), info)) {
        if (info.version.empty() || info.url.empty() || info.sha256.size() != 64 || info.version.size() > 32 ||
            info.url.size() > 1024 || info.notes.size() > 4000)
            __builtin_trap();
    }
    return 0;
}
