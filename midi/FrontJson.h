#pragma once
// The front's small helpers over JUCE's dynamic JSON values.
#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace orvane {

// A new empty JSON object.
juce::var obj();

// Sets one member of an object; a member keeps the place where it was first
// set, so records come out in the order they were assembled.
void put(juce::var& object, const juce::Identifier& key, const juce::var& value);

// UTF-8 text from anywhere (a request, an engine name, a file) repaired and
// made a JSON string: a byte that starts no valid sequence shows as U+FFFD.
juce::String u8(std::string_view text);

// The value as one line of JSON text (see JsonText.h).
juce::String oneLine(const juce::var& value);

// The answers to another Orvane's request, one line each:
// {"ok": true, "result": ...} and {"ok": false, "error": ...}.
std::string successLine(const juce::var& result);
std::string refusalLine(const std::string& error);

} // namespace orvane
