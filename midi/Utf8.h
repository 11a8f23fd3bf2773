#pragma once
// Turns bytes from outside (peer names, device names, info texts) into valid
// UTF-8 before they are stored, shown or written into JSON.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Copies valid UTF-8 sequences; every lead byte that does not start a whole,
// shortest-form, non-surrogate sequence up to U+10FFFF becomes U+FFFD and the
// walk goes on at the next byte. A NUL byte ends the text.
std::string cleanUtf8(const char* text, size_t length);
std::string cleanUtf8(const std::string& text);
// Whether cleanUtf8 would give the text back unchanged, without copying it.
bool isCleanUtf8(std::string_view text);

// Cuts `text` to at most `limit` bytes at the end of its last whole character
// within the limit, so a cut never leaves half a UTF-8 sequence behind.
void cutUtf8(std::string& text, size_t limit);
std::string utf8Prefix(std::string_view text, size_t limit);

} // namespace orvane
