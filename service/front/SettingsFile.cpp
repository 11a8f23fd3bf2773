/*
 * Turns a settings document into text and back, and tells a file that is absent from one that is
 * there but yields no JSON object.
 */
#include "service/front/SettingsFile.h"

#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "midi/Values.h"

namespace orvane {

std::string settingsText(const juce::var& document) { return jsonLines(document) + "\r\n"; }

SettingsRead readSettings(const std::string& path, juce::var& document) {
    // Emptied first, so a failed read leaves no earlier content behind.
    document = juce::var();
    std::string text;
    const FileRead read = readWhole(path, text);
    if (read != FileRead::read) return read == FileRead::missing ? SettingsRead::missing : SettingsRead::unreadable;
    juce::var parsed = parseJson(u8(text));
    if (!isObject(parsed)) return SettingsRead::unreadable;
    document = parsed;
    return SettingsRead::object;
}

} // namespace orvane
