#pragma once
// One download of the updater: the update list or the update itself.
#include <atomic>
#include <cstdint>
#include <string>

namespace orvane::update {

// Fetches `url` over https (http only from 127.0.0.1). With `file` empty the
// body is appended to `body`; otherwise it streams into a temporary sibling
// of `file` that replaces `file` once whole. A body longer than `maxBytes`
// is refused while it arrives. False with the user's text in `error`.
bool get(const std::string& url, std::string* body, const std::string& file, uint64_t maxBytes, std::string& error,
         const std::atomic<bool>* cancel = nullptr);

// The file's SHA-256 in 64 lower-case hex digits; empty when unreadable.
std::string sha256File(const std::string& path);

} // namespace orvane::update
