#pragma once
// Reads text the way scanf reads it with a pattern (a number skips leading
// white space and takes a sign and digits; a word of at most N characters
// skips white space and stops at the next; literal characters must match),
// without the locale, the copies and the slowness of scanf on the hot paths
// that read what consoles send.
#include <climits>
#include <cstddef>
#include <string_view>

namespace orvane::desk {

class Scan {
public:
    explicit Scan(std::string_view text) : text_(text) {}

    // The exact characters.
    bool lit(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected) return false;
        at_ += expected.size();
        return true;
    }

    // "%d": a signed decimal integer, held within the int range.
    bool num(int& out) {
        blanks();
        size_t k = at_;
        bool negative = false;
        if (k < text_.size() && (text_[k] == '+' || text_[k] == '-')) negative = text_[k++] == '-';
        if (k >= text_.size() || !digit(text_[k])) return false;
        long long value = 0;
        for (; k < text_.size() && digit(text_[k]); ++k)
            if (value <= INT_MAX) value = value * 10 + (text_[k] - '0');
        if (negative) value = -value;
        out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
        at_ = k;
        return true;
    }

    // "%Ns": a word of 1 to `most` characters other than white space.
    bool word(size_t most, std::string_view& out) {
        blanks();
        size_t k = at_;
        while (k < text_.size() && k - at_ < most && !blank(text_[k])) ++k;
        if (k == at_) return false;
        out = text_.substr(at_, k - at_);
        at_ = k;
        return true;
    }

    // "%N[a-z]": 1 to `most` lower-case letters, no white space skipped.
    bool lower(size_t most, std::string_view& out) {
        size_t k = at_;
        while (k < text_.size() && k - at_ < most && text_[k] >= 'a' && text_[k] <= 'z') ++k;
        if (k == at_) return false;
        out = text_.substr(at_, k - at_);
        at_ = k;
        return true;
    }

    // "%c": any one character.
    bool ch(char& out) {
        if (at_ >= text_.size()) return false;
        out = text_[at_++];
        return true;
    }

    bool atEnd() const { return at_ == text_.size(); }

private:
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void blanks() {
        while (at_ < text_.size() && blank(text_[at_])) ++at_;
    }

    std::string_view text_;
    size_t at_ = 0;
};

} // namespace orvane::desk
