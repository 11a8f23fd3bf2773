// Profile manifests as a download would bring them: the plan holds only
// entries with an id, a version the store can compare that is newer than
// what is loaded, an https address and a 64-byte digest; a refusal always
// comes with its message and no entry.
#include "mixer/ProfileStore.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One store for the whole run: building it tries nine devices.
    static const orvane::ProfileStore store;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto plan = store.planUpdate(text, error);
    if (!error.empty() && !plan.empty()) std::abort();
    for (const auto& wanted : plan) {
        const int64_t key = orvane::ProfileStore::versionKey(wanted.version);
        if (wanted.id.empty() || key < 0 || wanted.sha256.size() != 64 || wanted.url.rfind("https://", 0) != 0)
            std::abort();
        const orvane::Profile* loaded = store.find(wanted.id);
        if (loaded != nullptr && (loaded->versionKey >= key || loaded->version != wanted.have)) std::abort();
        if (loaded == nullptr && !wanted.have.empty()) std::abort();
    }
    return 0;
}
