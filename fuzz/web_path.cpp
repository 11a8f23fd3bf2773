// Address paths for the interface's files: whatever the path, the file named
// lies inside the interface folder.
#include "app/FileServer.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string root = "/srv/orvane/web";
    const std::string path(reinterpret_cast<const char*>(data), size);
    const auto file = orvane::app::webFile(root, path);
    if (!file) return 0;
    const bool inside = *file == root || file->rfind(root + "/", 0) == 0;
    if (!inside || file->find('\0') != std::string::npos || file->find("/../") != std::string::npos ||
        file->find("/./") != std::string::npos || file->find("//") != std::string::npos)
        __builtin_trap();
    (void)orvane::app::contentType(*file);
    return 0;
}
