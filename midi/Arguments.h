#pragma once
// A command's arguments read from its request. A value of the wrong type or
// out of its range is not guessed at: the first such key leaves one sentence
// that names it and says what it takes, and the command refuses before it
// changes anything. Absent keys (and null) take their defaults.
//
// Numbers keep the API's usual reading where it is meant: a count given with
// a fraction is cut toward zero, and a text that holds a number counts as
// that number. An id names one thing, so it must be whole.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvane {

class Args {
public:
    // `within` names the record the keys belong to ("route", "tone"), for
    // the sentence; empty for the request's own keys.
    explicit Args(const juce::var& record, std::string within = {});

    bool has(const juce::Identifier& key) const;

    bool flag(const juce::Identifier& key, bool absent = false);
    int64_t whole(const juce::Identifier& key, int64_t lowest, int64_t highest, int64_t absent = 0);
    int32_t integer(const juce::Identifier& key, int32_t absent = 0) {
        return static_cast<int32_t>(whole(key, kLowest32, kHighest32, absent));
    }
    int64_t integer64(const juce::Identifier& key, int64_t absent = 0) {
        return whole(key, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), absent);
    }
    // A number without a fraction (or a text of one) from `lowest` up.
    int32_t id(const juce::Identifier& key, int32_t lowest = kLowest32);
    double number(const juce::Identifier& key, double absent = 0);
    // A text; a number counts as its text form.
    std::string text(const juce::Identifier& key, const std::string& absent = {});
    // A name the user gives something that is kept or shown (a connection,
    // the session): a text cut to kNameBytes at the end of its last whole
    // character.
    std::string name(const juce::Identifier& key, const std::string& absent = {});
    // A text that must match something exactly (an endpoint's id, a device's
    // name): cutting it could make it match another, so a longer one is refused.
    std::string exact(const juce::Identifier& key, size_t most = kExactBytes);
    // A host to reach: four decimal numbers from 0 to 255 with dots between
    // them, or a name; the C library's shorthand ("10.1") is refused.
    std::string host(const juce::Identifier& key);
    // A MIDI message: a list of whole numbers from 0 to 255.
    std::vector<uint8_t> bytes(const juce::Identifier& key);
    // An object (not a list); void when absent.
    juce::var object(const juce::Identifier& key);
    // A list; null when absent.
    const juce::Array<juce::var>* list(const juce::Identifier& key);

    // Refuses with a sentence of the caller's own; the first refusal stands.
    void refuse(const juce::String& sentence);
    // A refusal of another reader (a nested record) becomes this one's.
    void take(const Args& other);

    bool ok() const { return sentence_.isEmpty(); }
    // True, with `error` set, when a value was refused.
    bool refused(juce::String& error) const;
    const juce::String& sentence() const { return sentence_; }

    // As long as a name that comes from the network may be.
    static constexpr size_t kNameBytes = 256;
    // Longer than the id of any endpoint or device there is.
    static constexpr size_t kExactBytes = 1024;
    static constexpr int64_t kLowest32 = std::numeric_limits<int32_t>::min();
    static constexpr int64_t kHighest32 = std::numeric_limits<int32_t>::max();

private:
    const juce::var* present(const juce::Identifier& key) const;
    void wrong(const juce::Identifier& key, const juce::String& takes);

    juce::var record_;
    std::string within_;
    juce::String sentence_;
};

} // namespace orvane
