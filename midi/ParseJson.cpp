#include "midi/ParseJson.h"

namespace orvane {

namespace {
// Deep enough for every document the engine reads, shallow enough that
// JUCE's recursive parser never runs out of stack.
constexpr int kMaxDepth = 64;
} // namespace

juce::var parseJson(const juce::String& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        juce::juce_wchar c = p.getAndAdvance();
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (depth >= kMaxDepth) return {};
            ++depth;
        } else if (c == ']' || c == '}') {
            // Balance is the parser's business; only the depth is guarded here.
            --depth;
        }
    }
    return juce::JSON::parse(text);
}

} // namespace orvane
