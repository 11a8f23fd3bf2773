// Device definitions from the profiles folder and from updates: the reader
// either refuses with a message or gives a profile whose id could name a
// file only inside the profiles folder, whose name fits its limit, and whose
// version key is one the store can compare.
#include "mixer/ProfileStore.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvane::Profile profile;
    std::string error;
    if (!orvane::ProfileStore::parse(text, profile, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (profile.id.empty() || profile.id.size() > 64 || profile.id.find('/') != std::string::npos) std::abort();
    if (profile.name.empty() || profile.name.size() > 64) std::abort();
    if (profile.versionKey < 0 || orvane::ProfileStore::versionKey(profile.version) != profile.versionKey) std::abort();
    if (profile.kind != "ylume" && profile.kind != "deck" && profile.kind != "daw" && profile.kind != "panel")
        std::abort();
    if (profile.status != "planned" && profile.status != "built" && profile.status != "tested") std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    return 0;
}
