#pragma once
// Unpacking a downloaded update (".zip" or ".tgz") into a folder of its own,
// regular files and folders only, never writing outside that folder.
#include <cstdint>
#include <string>

namespace orvane::update {

struct UnpackLimits {
    uint64_t entries = 100000;
    uint64_t bytes = uint64_t(1) << 30;
};

// The folder is deleted and made anew, the archive unpacked into its "app";
// `app` is then the first folder (shallowest, by name) holding "Info.json".
// `kind` is ".zip" or ".tgz". False with the user's text in `error`.
bool unpack(const std::string& archive, const std::string& kind, const std::string& folder, std::string& app,
            std::string& error, const UnpackLimits& limits = {});

// Deletes a file or a folder with everything in it; true when nothing is left.
bool removeTree(const std::string& path);

} // namespace orvane::update
