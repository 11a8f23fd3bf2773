// "MANIFEST" of a downloaded update: any bytes, before its signature counts.
#include "service/update/UpdateManifest.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::update::Manifest manifest;
    std::string what;
    if (orvane::update::readManifest(std::string(reinterpret_cast<const char*>(data), size), manifest, what)) {
        // What is read must be what would be written: sorted, plain, once.
        for (size_t i = 1; i < manifest.files.size(); ++i)
            if (!(manifest.files[i - 1].path < manifest.files[i].path)) __builtin_trap();
        for (const auto& file : manifest.files) {
            const std::string wrapped = "/" + file.path + "/";
            if (file.path.empty() || file.path[0] == '/' || wrapped.find("/../") != std::string::npos ||
                wrapped.find("//") != std::string::npos || file.mode > 0777)
                __builtin_trap();
        }
        (void)orvane::update::signerDescription(manifest);
    }
    return 0;
}
