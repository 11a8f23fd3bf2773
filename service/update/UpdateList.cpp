/*
 * Turns the text of an update list into an Info. The size is checked before parsing, members are
 * read with type checks into a local copy, and the caller's Info is written once everything has
 * passed, so a false return leaves it untouched.
 */
#include "service/update/UpdateList.h"

#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/Utf8.h"

#include <juce_core/juce_core.h>

namespace orvane::update {

namespace {

// A string member cut to `limit` bytes; false for a member of another type.
bool text(const juce::var& list, const char* key, size_t limit, std::string& out) {
    const juce::var value = list[key];
    // A missing member succeeds and leaves `out` empty; readList refuses it afterwards where it is
    // required.
    if (value.isVoid()) return true;
    if (!value.isString()) return false;
    out = value.toString().toStdString();
    cutUtf8(out, limit);
    return true;
}

} // namespace

bool readList(const std::string& body, Info& info) {
    if (body.size() > kListLimit) return false;
    const juce::var list = parseJson(u8(body));
    if (!list.isObject() || list.isArray()) return false;
    Info read;
    if (!text(list, "version", 32, read.version) || !text(list, "url", 1024, read.url) ||
        !text(list, "sha256", kListLimit, read.sha256) || !text(list, "notes", 4000, read.notes))
        return false;
    const juce::var size = list["size"];
    if (size.isInt() || size.isInt64())
        read.size = static_cast<juce::int64>(size);
    else if (!size.isVoid())
        return false;
    for (char& c : read.sha256)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A longer text keeps its first 64 characters; a shorter one, say 63, fails the next check.
    if (read.sha256.size() > 64) read.sha256.resize(64);
    if (read.version.empty() || read.url.empty() || read.sha256.size() != 64) return false;
    info = read;
    return true;
}

} // namespace orvane::update
