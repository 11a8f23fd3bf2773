/*
 * Builds JSON values and turns finished ones into single lines of text. Incoming text is repaired
 * to valid UTF-8 before it becomes a juce::String, and both reply forms are assembled as an object
 * first and then written by jsonLine.
 */
#include "midi/FrontJson.h"

#include "midi/JsonText.h"
#include "midi/Utf8.h"

namespace orvane {

juce::var obj() {
    // The object is reference-counted from here on; the var owns it.
    return juce::var(new juce::DynamicObject());
}

void put(juce::var& object, const juce::Identifier& key, const juce::var& value) {
    // A var that holds no DynamicObject is left unchanged and the value is dropped.
    if (auto* members = object.getDynamicObject()) members->setProperty(key, value);
}

juce::String u8(std::string_view text) {
    const std::string clean = cleanUtf8(text.data(), text.size());
    return juce::String::fromUTF8(clean.data(), static_cast<int>(clean.size()));
}

juce::String oneLine(const juce::var& value) {
    const std::string text = jsonLine(value);
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

std::string successLine(const juce::var& result) {
    juce::var reply = obj();
    put(reply, "ok", true);
    put(reply, "result", result);
    return jsonLine(reply);
}

std::string refusalLine(const std::string& error) {
    juce::var reply = obj();
    put(reply, "ok", false);
    put(reply, "error", u8(error));
    return jsonLine(reply);
}

} // namespace orvane
