#include "host/SupportFolder.h"

#include <cstdlib>
#include <sys/stat.h>

namespace orvane {

std::string supportFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules say a relative value is to be ignored.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/Orvane";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/Orvane";
}

bool makeSupportFolder() { return makeFolder(supportFolder()); }

bool makeFolder(const std::string& path) {
    // Every prefix that ends before a slash, then the whole path.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        // A failure here (an existing folder, a parent we may not write) is
        // judged by the final look at the folder itself.
        if (!part.empty() && part.back() != '/') mkdir(part.c_str(), 0700);
        if (at == std::string::npos) break;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace orvane
