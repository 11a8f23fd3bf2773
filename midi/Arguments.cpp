/*
 * Turns the loosely typed values of one JSON record into the C++ types a command works with. The
 * readers look their key up through present(), and a value they can't accept goes to wrong(),
 * which keeps the first complaint in sentence_. A refused read still returns something, the
 * default or an empty value, which looks the same as an absent key. So a command reads what it
 * needs first, then asks ok() or refused() before it acts on any of it. Nested records get a
 * reader of their own, whose refusal take() carries upward.
 */
#include "midi/Arguments.h"

#include "midi/FrontJson.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "midi/Values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace orvane {

namespace {

// The whole text as one number; false for anything else ("12abc", "", "nan").
bool numberText(const juce::String& text, double& out) {
    const std::string trimmed = text.trim().toStdString();
    if (trimmed.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // The end pointer must reach the end of the text, or "12abc" would pass as 12. The finite
    // check also turns away "inf" and values such as "1e999" that overflow to infinity.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// The whole text as an integer without a fraction; false for anything else.
bool integerText(const juce::String& text, int64_t& out) {
    const std::string trimmed = text.trim().toStdString();
    if (trimmed.empty()) return false;
    // strtoll sets errno on overflow but doesn't clear it on success, so a stale ERANGE from an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(trimmed.c_str(), &end, 10);
    if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE) return false;
    out = value;
    return true;
}

// Beyond this a double no longer converts to a 64-bit integer safely.
constexpr double kDoubleEdge = 9.2e18;

// Words the range for a refusal. The limits of 32 and 64 bits count as no limit, so a lowest of 1
// with kHighest32 reads "a whole number from 1 up" instead of naming 2147483647.
std::string wholeRange(int64_t lowest, int64_t highest) {
    constexpr int64_t least = std::numeric_limits<int64_t>::min(), most = std::numeric_limits<int64_t>::max();
    const bool any = (lowest == least || lowest == Args::kLowest32) && (highest == most || highest == Args::kHighest32);
    if (any) return "a whole number";
    if (highest == most || highest == Args::kHighest32) return "a whole number from " + std::to_string(lowest) + " up";
    return "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
}

} // namespace

Args::Args(const juce::var& record, std::string within) : record_(record), within_(std::move(within)) {}

// Finds the key's value, or null when it is absent, void or undefined. The pointer leads into the
// record's own storage and isn't a copy. A record that is no object has no keys, so reads from it
// give defaults without a refusal.
const juce::var* Args::present(const juce::Identifier& key) const {
    const auto* members = record_.getDynamicObject();
    if (members == nullptr || record_.isArray()) return nullptr;
    if (!members->hasProperty(key)) return nullptr;
    const juce::var* value = &members->getProperty(key);
    if (value->isVoid() || value->isUndefined()) return nullptr;
    return value;
}

bool Args::has(const juce::Identifier& key) const { return present(key) != nullptr; }

// Builds the sentence for a bad value unless one already stands. For key "port" within "route" it
// gives: "port" in "route" takes a whole number from 1 to 16.
void Args::wrong(const juce::Identifier& key, const juce::String& takes) {
    if (!sentence_.isEmpty()) return;
    sentence_ = "\"" + key.toString() + "\"";
    if (!within_.empty()) sentence_ += " in \"" + u8(within_) + "\"";
    sentence_ += " takes " + takes + ".";
}

void Args::refuse(const juce::String& sentence) {
    if (sentence_.isEmpty()) sentence_ = sentence;
}

// A nested reader that refused nothing hands over an empty sentence, which leaves this reader as
// it was.
void Args::take(const Args& other) { refuse(other.sentence_); }

// Leaves `error` untouched when nothing was refused.
bool Args::refused(juce::String& error) const {
    if (sentence_.isEmpty()) return false;
    error = sentence_;
    return true;
}

bool Args::flag(const juce::Identifier& key, bool absent) {
    const juce::var* value = present(key);
    if (value == nullptr) return absent;
    if (value->isBool()) return static_cast<bool>(*value);
    // Tools that write flags as 0 and 1 still mean them.
    if ((value->isInt() || value->isInt64()) &&
        (static_cast<juce::int64>(*value) == 0 || static_cast<juce::int64>(*value) == 1))
        return static_cast<juce::int64>(*value) == 1;
    // Texts such as "true" and doubles such as 1.0 end up here too.
    wrong(key, "true or false");
    return absent;
}

// Accepts integers, doubles and texts, cuts fractions toward zero and then checks the range. The
// order matters at the edges: with a lowest of 0, -0.5 becomes 0 and passes, while with a lowest
// of 1, 0.9 becomes 0 and is refused. `absent` itself isn't checked against the range.
int64_t Args::whole(const juce::Identifier& key, int64_t lowest, int64_t highest, int64_t absent) {
    const juce::var* value = present(key);
    if (value == nullptr) return absent;
    int64_t number = 0;
    bool read = false;
    if (value->isInt() || value->isInt64()) {
        number = static_cast<juce::int64>(*value);
        read = true;
    } else if (value->isDouble() || value->isString()) {
        double d = 0;
        // Texts are tried as integers first, because a double holds whole numbers exactly only up
        // to 2^53: "9007199254740993" would come back ending in 2. Texts like "2.7" fail here and
        // go on to numberText().
        if (value->isString() && integerText(value->toString(), number)) {
            read = true;
        } else if (value->isDouble() ? (d = static_cast<double>(*value), std::isfinite(d))
                                     : numberText(value->toString(), d)) {
            // Converting a double outside the 64-bit range is undefined behaviour, so the size is
            // checked before the cast.
            if (std::fabs(d) < kDoubleEdge) {
                number = static_cast<int64_t>(std::trunc(d));
                read = true;
            } else {
                wrong(key, u8(wholeRange(lowest, highest)));
                return absent;
            }
        }
    }
    if (!read || number < lowest || number > highest) {
        wrong(key, u8(wholeRange(lowest, highest)));
        return absent;
    }
    return number;
}

// Stricter than whole(): 2.0 is taken as 2, but 2.5 is refused instead of cut, and so is the text
// "2.0". An absent key gives 0 without a refusal even when `lowest` is above 0, so a caller that
// needs the id must test for it.
int32_t Args::id(const juce::Identifier& key, int32_t lowest) {
    const juce::var* value = present(key);
    if (value == nullptr) return 0;
    int64_t number = 0;
    bool read = false;
    if (value->isInt() || value->isInt64()) {
        number = static_cast<juce::int64>(*value);
        read = true;
    } else if (value->isDouble()) {
        const double d = static_cast<double>(*value);
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < kDoubleEdge) {
            number = static_cast<int64_t>(d);
            read = true;
        }
    } else if (value->isString()) {
        read = integerText(value->toString(), number);
    }
    if (!read || number < lowest || number > kHighest32) {
        wrong(key, u8(wholeRange(lowest, kHighest32)));
        return 0;
    }
    return static_cast<int32_t>(number);
}

double Args::number(const juce::Identifier& key, double absent) {
    const juce::var* value = present(key);
    if (value == nullptr) return absent;
    double number = 0;
    if (value->isInt() || value->isInt64() || value->isDouble()) {
        number = static_cast<double>(*value);
        // A value that isn't finite falls through to the refusal below.
        if (std::isfinite(number)) return number;
    } else if (value->isString() && numberText(value->toString(), number)) {
        return number;
    }
    wrong(key, "a number");
    return absent;
}

std::string Args::text(const juce::Identifier& key, const std::string& absent) {
    const juce::var* value = present(key);
    if (value == nullptr) return absent;
    if (value->isString() || value->isInt() || value->isInt64() || value->isDouble())
        return value->toString().toStdString();
    wrong(key, "a text");
    return absent;
}

std::string Args::name(const juce::Identifier& key, const std::string& absent) {
    std::string text = this->text(key, absent);
    cutUtf8(text, kNameBytes);
    return text;
}

// The limit counts bytes, not characters. A refused text comes back empty, not cut.
std::string Args::exact(const juce::Identifier& key, size_t most) {
    std::string text = this->text(key);
    if (text.size() <= most) return text;
    wrong(key, "a text of at most " + juce::String(static_cast<juce::int64>(most)) + " bytes");
    return {};
}

std::string Args::host(const juce::Identifier& key) {
    std::string text = this->text(key);
    if (!shortIPv4(text)) return text;
    wrong(key, "an IPv4 address written as four numbers from 0 to 255 with dots between them, or a name");
    return {};
}

// One bad item discards the whole list, so no partial message gets out. An empty list and an
// absent key both give an empty result without a refusal.
std::vector<uint8_t> Args::bytes(const juce::Identifier& key) {
    const juce::var* value = present(key);
    if (value == nullptr) return {};
    std::vector<uint8_t> out;
    if (const auto* items = value->getArray()) {
        out.reserve(static_cast<size_t>(items->size()));
        for (const auto& item : *items) {
            // Stays -1 for items of another type or with a fraction, which the range check below
            // then refuses: 3.0 passes, 3.5 and "3" don't.
            int64_t byte = -1;
            if (item.isInt() || item.isInt64()) {
                byte = static_cast<juce::int64>(item);
            } else if (item.isDouble()) {
                const double d = static_cast<double>(item);
                if (std::trunc(d) == d && d >= 0 && d <= 255) byte = static_cast<int64_t>(d);
            }
            if (byte < 0 || byte > 255) {
                wrong(key, "a list of numbers from 0 to 255");
                return {};
            }
            out.push_back(static_cast<uint8_t>(byte));
        }
        return out;
    }
    wrong(key, "a list of numbers from 0 to 255");
    return {};
}

juce::var Args::object(const juce::Identifier& key) {
    const juce::var* value = present(key);
    if (value == nullptr) return {};
    if (isObject(*value) && !value->isArray()) return *value;
    wrong(key, "an object");
    return {};
}

// The list still belongs to the record, so the pointer must not outlive it.
const juce::Array<juce::var>* Args::list(const juce::Identifier& key) {
    const juce::var* value = present(key);
    if (value == nullptr) return nullptr;
    if (const auto* items = value->getArray()) return items;
    wrong(key, "a list");
    return nullptr;
}

} // namespace orvane
