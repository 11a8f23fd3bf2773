#pragma once
// Device profiles: JSON definitions ("qz.orvane.device/1") that turn a fresh
// hosted device into a described one. The store holds the built-in ones and
// those of the "profiles" folder, one per id, the newest version winning,
// and admits a definition only after a scratch device of its kind took every
// one of its settings. A manifest ("qz.orvane.profiles/1") offers newer
// definitions; a fetched file is checked against it before it is kept.
//
// The store has no lock: it is filled on the thread that builds it and only
// read afterwards; the engine front replaces it whole on a reload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

struct Profile {
    std::string id;
    std::string kind; // the device host's word: "ylume", "deck", "daw" or "panel"
    std::string name; // at most 64 bytes
    std::string maker;
    std::string status; // "planned", "built" or "tested"
    std::string tested;
    std::string does;
    std::string version;
    std::string source; // "built-in" or "folder", set by the store
    std::string file;   // the file's name in the profiles folder; empty for a built-in
    int64_t versionKey = 0;
    std::vector<std::pair<std::string, std::string>> settings; // applied in this order
    std::vector<std::string> warnings;
    int32_t bindings = 0;
};

// The built-in definitions, in the order the store admits them.
extern const char* const kBuiltIn[9];

class ProfileStore {
public:
    static constexpr size_t kIdBytes = 64;
    static constexpr size_t kNameBytes = 64;
    static constexpr size_t kMostFileBytes = 524288; // a bigger folder file is not read

    // One offer of a manifest worth fetching.
    struct Wanted {
        std::string id;
        std::string have; // the loaded version; empty when none is loaded
        std::string version;
        std::string url;
        std::string sha256; // as the manifest writes it
    };

    // The built-ins; one that is refused is reported on standard error.
    ProfileStore();

    // Reads one definition; false with a sentence in `err`.
    static bool parse(const std::string& text, Profile& out, std::string& err);
    // a.b.c as a * 1000000 + b * 1000 + c (b and c at most 999); -1 when
    // unreadable.
    static int64_t versionKey(const std::string& version);
    // 64 lower-case hexadecimal digits.
    static std::string sha256(const std::string& text);

    // Admits one definition after its trial; false with the reason, and the
    // store unchanged.
    bool add(const std::string& text, const std::string& source, const std::string& file, std::string& err);
    // Admits every ".json" file of the folder; one line per refused file is
    // appended to `errors`. Returns how many were admitted.
    int loadFolder(const std::string& folder, std::vector<std::string>& errors);
    // Exact comparison of ids; null when none has it.
    const Profile* find(const std::string& id) const;
    // The profiles for the interface, in store order, as one JSON line.
    std::string list() const;
    const std::vector<Profile>& profiles() const { return all; }

    // The manifest's entries that are newer than what is loaded; empty with
    // `err` set when the text is no manifest.
    std::vector<Wanted> planUpdate(const std::string& manifest, std::string& err) const;
    // Checks a fetched definition against its entry, writes it to
    // "<folder>/<id>.json" and admits it.
    bool acceptUpdate(const std::string& folder, const Wanted& entry, const std::string& text, std::string& err);

private:
    std::vector<Profile> all;
};

} // namespace orvane
