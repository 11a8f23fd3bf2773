/*
 * Turns the one line typed for a pad into a Send record. parseSend splits the text into words and
 * chooses by the first one how the rest is read; the kind set on the record later tells
 * Panel::fire what to do. A refusal returns false with the reason in `error` and may leave the
 * record half filled, so a caller has to drop it then. MIDI, OSC and MSC sends are read from the
 * words, while announce and talk go back to the raw text to keep its inner spacing. sendHost runs
 * the same parse to get at the host alone.
 */
#include "devices/PadSend.h"

#include "devices/TextScan.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace orvane {

namespace {

// The index is checked before the word is read, so a missing word fails like a bad one. `out` is
// written only on success.
bool wholeIn(const std::vector<std::string>& words, size_t index, int64_t low, int64_t high, int& out) {
    int64_t value = 0;
    if (index >= words.size() || !scan::whole(words[index], value) || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// A word that is a number through and through, as "2.5" or "-1e3".
bool wholeFloat(const std::string& word, float& out) {
    // from_chars also reads words such as "inf" and "nan". Asking for a digit keeps those as
    // strings, and turns away an empty word before its first character is looked at.
    bool digit = false;
    for (const char c : word) digit = digit || std::isdigit(static_cast<unsigned char>(c));
    if (!digit) return false;
    const char* end = word.data() + word.size();
    const char* start = word.data();
    if (*start == '+') ++start; // from_chars takes no plus sign
    const auto result = std::from_chars(start, end, out);
    // The whole word must be used up, so "2.5x" is no number; a value outside the range of a float
    // fails too.
    return result.ec == std::errc() && result.ptr == end;
}

// Tries the integer first: "5" becomes an int32, 3000000000 is past INT32_MAX and becomes a float,
// and a word that is neither stays a string.
osc::Arg argOf(const std::string& word) {
    osc::Arg arg;
    int64_t whole = 0;
    float real = 0;
    if (scan::whole(word, whole) && whole >= INT32_MIN && whole <= INT32_MAX) {
        arg.type = 'i';
        arg.i = static_cast<int32_t>(whole);
    } else if (wholeFloat(word, real)) {
        arg.type = 'f';
        arg.f = real;
    } else {
        arg.type = 's';
        arg.s = word;
    }
    return arg;
}

bool parseMidi(const std::vector<std::string>& words, Send& send, std::string& error) {
    const std::string& keyword = words[0];
    const bool program = keyword == "pc";
    int channel = 0, number = 0;
    // Programs are typed from 1 and stored from 0: "pc 1 128" gives channel 0, number 127. Notes
    // and controllers are typed as they are sent.
    if (!wholeIn(words, 1, 1, 16, channel) || !wholeIn(words, 2, program ? 1 : 0, program ? 128 : 127, number)) {
        error = program ? "pc <channel 1-16> <program 1-128>" : keyword + " <channel 1-16> <number 0-127>";
        return false;
    }
    send.channel = channel - 1;
    send.number = program ? number - 1 : number;
    if (keyword == "note") {
        send.kind = Send::Kind::note;
        // Velocity starts at 1 because MIDI takes a note-on with velocity 0 as a note-off. Without
        // this word the record keeps its default of 127.
        if (words.size() > 3 && !wholeIn(words, 3, 1, 127, send.value)) {
            error = "A velocity is 1-127.";
            return false;
        }
    } else if (keyword == "cc") {
        send.kind = Send::Kind::cc;
        if ((words.size() > 3 && !wholeIn(words, 3, 0, 127, send.value)) ||
            (words.size() > 4 && !wholeIn(words, 4, 0, 127, send.offValue))) {
            error = "CC values are 0-127.";
            return false;
        }
    } else {
        send.kind = Send::Kind::pc;
    }
    return true;
}

bool parseOsc(const std::vector<std::string>& words, Send& send, std::string& error) {
    // Set ahead so that each early return carries it; success clears it at the end.
    error = "osc <host>:<port> /address [args]";
    if (words.size() < 3) return false;
    const size_t colon = words[1].rfind(':');
    if (colon == std::string::npos || colon == 0) return false; // a send without a host could never go out
    size_t at = colon + 1;
    int64_t port = 0;
    // The cap keeps a long run of digits from overflowing while leaving it above 65535, so it
    // still fails the range check. No digits at all leave 0, which fails as well.
    for (; at < words[1].size() && std::isdigit(static_cast<unsigned char>(words[1][at])); ++at)
        port = std::min<int64_t>(port * 10 + (words[1][at] - '0'), 1'000'000);
    if (port < 1 || port > 65535 || words[2].empty() || words[2][0] != '/') return false;
    send.host = words[1].substr(0, colon);
    send.port = static_cast<int>(port);
    send.address = words[2];
    for (size_t i = 3; i < words.size(); ++i) send.args.push_back(argOf(words[i]));
    send.kind = Send::Kind::osc;
    error.clear();
    return true;
}

bool parseMsc(const std::vector<std::string>& words, Send& send, std::string& error) {
    int device = 0;
    if (!wholeIn(words, 1, 0, 127, device)) {
        error = "msc <device id 0-127> <command> [cue] [list]";
        return false;
    }
    std::string rest;
    // Joined again with single spaces because mscParse does its own splitting: "msc 1 go 5" passes
    // on device 1 and "go 5".
    for (size_t i = 2; i < words.size(); ++i) rest += (i > 2 ? " " : "") + words[i];
    if (!show::mscParse(device, rest, send.msc, error)) return false;
    send.kind = Send::Kind::msc;
    return true;
}

bool parseSpoken(const std::string& text, const std::string& keyword, Send& send, std::string& error) {
    const size_t at = text.find(keyword);
    std::string argument = keyword == "talk" ? "all" : "";
    // Skips the keyword and one separator, so "talk FOH" is read from 5. White space ahead of the
    // keyword can push that start past the end, where substr would throw, hence the bounds check.
    // A bare "talk" keeps "all".
    if (text.size() > keyword.size() + 1)
        argument = at + keyword.size() + 1 <= text.size() ? text.substr(at + keyword.size() + 1) : std::string();
    const size_t kept = argument.find_first_not_of(' ');
    argument = kept == std::string::npos ? std::string() : argument.substr(kept);
    if (argument.empty()) {
        error = keyword + " needs " + (keyword == "talk" ? "who." : "its text.");
        return false;
    }
    cutUtf8(argument, kSendTextBytes);
    send.text = std::move(argument);
    send.kind = keyword == "talk" ? Send::Kind::talk : Send::Kind::announce;
    return true;
}

} // namespace

bool parseSend(const std::string& text, Send& send, std::string& error) {
    send = Send{};
    const std::vector<std::string> words = scan::words(text);
    // An empty text is a valid send: the kind stays none, and a pad that fires it sends nothing.
    if (words.empty()) return true;
    const std::string& first = words[0];
    if (first == "note" || first == "cc" || first == "pc") return parseMidi(words, send, error);
    if (first == "osc") return parseOsc(words, send, error);
    if (first == "msc") return parseMsc(words, send, error);
    if (first == "orvane") {
        if (words.size() < 3) {
            error = "orvane <device> <role> [value]";
            return false;
        }
        send.kind = Send::Kind::orvane;
        send.device = words[1];
        send.role = words[2];
        // Kept apart from the value because Panel::fire sends "1" and "0" when none was typed.
        send.hasValue = words.size() > 3;
        if (send.hasValue) send.actionValue = words[3];
        return true;
    }
    if (first == "announce" || first == "talk") return parseSpoken(text, first, send, error);
    error = "A pad sends note / cc / pc / osc / msc / orvane / announce / talk.";
    return false;
}

std::string sendHost(const std::string& text) {
    Send send;
    std::string error;
    return parseSend(text, send, error) && send.kind == Send::Kind::osc ? send.host : std::string();
}

} // namespace orvane
