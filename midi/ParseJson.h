#pragma once
// The front's JSON reader into JUCE's dynamic values, guarded against texts
// that nest deep enough to exhaust the recursive parser's stack and against
// numbers whose digits would overflow its number reader.
#include <juce_core/juce_core.h>

namespace orvane {

// What juce::JSON::parse gives for the text (void for invalid JSON), or void
// at once when "[" or "{" outside string literals nest more than 64 deep, or
// when a "-" is not followed directly by a digit. An integer beyond the
// signed 64-bit range, or a number with an exponent of more than three
// digits, is read as the double it stands for. An escaped surrogate pair
// in a string is read as the one character beyond U+FFFF it stands for (a
// lone half stays as the library reads it). Text that is not valid UTF-8
// (a String made with fromUTF8 keeps the bytes it was given) is read as
// cleanUtf8 leaves it: a bad byte costs its character, not the document.
juce::var parseJson(const juce::String& text);

} // namespace orvane
