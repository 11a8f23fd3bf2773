// A downloaded update archive: the bytes become a ".tgz" or ".zip" (the first
// byte chooses) that is unpacked into a fresh folder with small limits.
// Nothing may land outside that folder.
#include "service/update/UpdateArchive.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A scratch folder for the whole run, removed at its end.
struct Scratch {
    std::string path;
    Scratch() {
        char name[] = "/tmp/orvane-fuzz-archive-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Scratch scratch;
    const std::string& root = scratch.path;
    if (size == 0 || root.empty()) return 0;
    const std::string kind = data[0] & 1 ? ".zip" : ".tgz";
    const std::string archive = root + "/download";
    if (std::FILE* out = std::fopen(archive.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, out);
        std::fclose(out);
    }
    std::string app, error;
    orvane::update::UnpackLimits limits;
    limits.entries = 64;
    limits.bytes = 1 << 20;
    orvane::update::unpack(archive, kind, root + "/unpacked", app, error, limits);
    // Only the archive and the unpack folder may be there.
    size_t items = 0;
    for (const auto& item : std::filesystem::directory_iterator(root)) {
        (void)item;
        ++items;
    }
    if (items > 2) __builtin_trap();
    return 0;
}
