#pragma once
// The front's JSON reader into JUCE's dynamic values, guarded against texts
// that nest deep enough to exhaust the recursive parser's stack.
#include <juce_core/juce_core.h>

namespace orvane {

// What juce::JSON::parse gives for the text (void for invalid JSON), or void
// at once when "[" or "{" outside string literals nest more than 64 deep.
juce::var parseJson(const juce::String& text);

} // namespace orvane
