#pragma once
// Turns bytes from outside (peer names, device names, info texts) into valid
// UTF-8 before they are stored, shown or written into JSON.
#include <cstddef>
#include <string>

namespace orvane {

// Copies valid UTF-8 sequences; every lead byte that does not start a whole,
// shortest-form, non-surrogate sequence up to U+10FFFF becomes U+FFFD and the
// walk goes on at the next byte. A NUL byte ends the text.
std::string cleanUtf8(const char* text, size_t length);
std::string cleanUtf8(const std::string& text);

} // namespace orvane
