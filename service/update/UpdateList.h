#pragma once
// The maker's update list: one small JSON object naming the newest version
// and where to download it.
#include <cstdint>
#include <string>

namespace orvane::update {

// The list is never longer than this.
inline constexpr uint64_t kListLimit = 65536;

// One entry of the update list.
struct Info {
    std::string version; // at most 32 bytes
    std::string url;     // the download address, at most 1024 bytes
    std::string sha256;  // lower case, 64 digits
    std::string notes;   // at most 4000 bytes
    int64_t size = 0;    // bytes; 0 or less: unknown
};

// Reads the list's text. False when it is not one JSON object of the right
// members: a non-empty "version" and "url" and a "sha256" of 64 characters
// after it is lowered and cut.
bool readList(const std::string& text, Info& info);

} // namespace orvane::update
