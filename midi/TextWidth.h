#pragma once
// UTF-8 text and wide text (one 32-bit code point per element) turned into
// each other. Neither direction fails: whatever cannot be converted becomes
// U+FFFD, so a broken name still gives a usable text.
#include <string>
#include <string_view>

namespace orvane {

namespace mac {

// Every element is converted, a NUL included; surrogates and values of
// 0x110000 and above (negative elements too) become U+FFFD.
std::string narrow(std::wstring_view text);
// A bad lead byte, a cut sequence or a missing continuation byte gives one
// U+FFFD and decoding resumes at the next byte. Well-formed sequences are
// taken as they stand: overlong forms, surrogates and values above 0x10FFFF
// are not refused here (narrow cleans them).
std::wstring widen(std::string_view text);

} // namespace mac

inline std::string narrow(std::wstring_view text) { return mac::narrow(text); }
inline std::wstring widen(std::string_view text) { return mac::widen(text); }

} // namespace orvane
