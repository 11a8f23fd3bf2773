#pragma once
// What another Orvane says of itself in its hello text (kind I): the text as
// it came and the members read from it, parsed once when the text arrives
// rather than every time the peer is shown.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class OrvaneHello {
public:
    // The members shown of the hello, in the order they are shown.
    static constexpr std::array<const char*, 5> kShown = {"version", "build", "platform", "os", "protocol"};
    static constexpr size_t kCapsMax = 32;

    // Takes a new text and reads it.
    OrvaneHello& operator=(std::string_view text);

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    void clear() { *this = OrvaneHello(); }

    // The text is a JSON object; nothing below is set otherwise.
    bool record() const { return record_; }
    // Each of kShown as text, when the record has it.
    const std::array<std::optional<std::string>, kShown.size()>& shown() const { return shown_; }
    // The first kCapsMax of "caps", when it is an array.
    const std::optional<std::vector<std::string>>& caps() const { return caps_; }
    // "version" as text, empty when absent.
    const std::string& version() const;
    // "net": how that computer reaches the network ("wifi", "wired"), empty when absent.
    const std::string& net() const { return net_; }

private:
    std::string text_;
    bool record_ = false;
    std::array<std::optional<std::string>, kShown.size()> shown_;
    std::optional<std::vector<std::string>> caps_;
    std::string net_;
};

} // namespace orvane
