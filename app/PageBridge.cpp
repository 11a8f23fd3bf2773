/*
 * Turns text posted by the page into a request the app can act on, and results into text for the
 * page. readPageMessage checks the envelope in the parsed tree, then finds the same request again
 * in the raw text, so that the page's own bytes go on beside the few members read here. Replies go
 * through one record writer, used bare by replyRecord and inside a script call by replyScript.
 * Nothing is kept between calls.
 */
#include "app/PageBridge.h"

#include "midi/Json.h"
#include "midi/JsonReader.h"
#include "midi/Utf8.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane::app {

namespace {

// The pages "app.openUrl" may open: the maker's site, and servers on this computer.
constexpr std::string_view kAllowedStarts[] = {
    "https://orvane.net/", "https://www.orvane.net/", "https://help.orvane.net/",
    "http://127.0.0.1:",   "http://localhost:",
};
constexpr std::string_view kRefusedCharacters = "\"<>| \r\n\\";

void skipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

// Where the value of the last member named key lies in the object whose "{"
// stands at `at` (the text is already known to be valid JSON).
std::optional<std::pair<size_t, size_t>> memberSpan(const std::string& text, size_t at, const std::string& key,
                                                    int depth) {
    // The span runs from the value's first character to just past its last: for key "b" in
    // {"a":1,"b":{"c":2}} it is 11 to 18. The scan cannot stop at the first hit, because a later
    // duplicate replaces it.
    std::optional<std::pair<size_t, size_t>> found;
    ++at;
    for (;;) {
        skipBlanks(text, at);
        if (at >= text.size() || text[at] == '}') return found;
        if (text[at] == ',') {
            ++at;
            continue;
        }
        std::string name;
        if (!jr::detail::str(text, at, name)) return std::nullopt;
        skipBlanks(text, at);
        ++at; // the colon
        skipBlanks(text, at);
        const size_t begin = at;
        jr::V skipped;
        if (!jr::detail::value(text, at, skipped, depth + 1)) return std::nullopt;
        if (name == key) found = std::make_pair(begin, at);
    }
}

int32_t idFrom(const jr::V& value) {
    double number = 0;
    if (value.type == jr::V::Number) {
        number = value.number;
    } else if (value.type == jr::V::String) {
        char* end = nullptr;
        number = std::strtod(value.string.c_str(), &end);
        if (end == value.string.c_str() || !std::isfinite(number)) number = 0;
    }
    // Clamped before the cast, because converting a double outside the int32_t range is undefined
    // in C++. The number 3e9 becomes 2147483647 and 12.9 is cut to 12, while text that does not
    // begin with a number has already become 0.
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    if (number <= lowest) return std::numeric_limits<int32_t>::min();
    if (number >= highest) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(number);
}

// The engine-side time a request names, when it is a number of milliseconds.
double namedWait(const jr::V& req, const char* key) {
    const jr::V& value = req[key];
    return value.type == jr::V::Number && std::isfinite(value.number) && value.number > 0 ? value.number : 0;
}

uint32_t relayWait(const jr::V& req) {
    // The sum stays a double until both bounds are checked, so a huge named time cannot overflow
    // the cast. A timeoutMs of 120000 gives 130000; 30000 gives 40000 and is raised to 60000;
    // 595000 gives 605000 and is cut to 600000.
    const double named = std::max(namedWait(req, "timeoutMs"), namedWait(req, "waitMs")) + kRelayMarginMs;
    if (named <= kRelayWaitMs) return kRelayWaitMs;
    if (named >= kRelayWaitMostMs) return kRelayWaitMostMs;
    return static_cast<uint32_t>(named);
}

// The record follows as an object literal, so the page receives an object whose body is still a
// string. The test before the call makes the script do nothing where __orvaneEvent is not defined.
constexpr std::string_view kReplyCall = "window.__orvaneEvent&&window.__orvaneEvent('orvaneReply',";

// Replies can be megabytes: the record is written once, into a buffer sized
// for it (a few escapes aside), after whatever `out` already holds.
void writeRecord(Json& out, int32_t id, bool ok, std::string_view body, std::string_view error) {
    if (!isCleanUtf8(body)) body = {};
    out.text.reserve(out.text.size() + body.size() + body.size() / 8 + error.size() + 64);
    out.text += '{';
    out.first = true;
    out.key("id").integer(id);
    out.key("ok");
    out.text += ok ? "true" : "false";
    // The bare true or false bypassed the writer, so first is cleared by hand; otherwise no comma
    // would come before "body".
    out.first = false;
    out.key("body").str(body);
    out.key("error").str(error);
    out.text += '}';
}

} // namespace

std::optional<PageRequest> readPageMessage(std::string_view message) {
    const std::string text(message);
    const jr::V root = jr::parse(text);
    if (root.type != jr::V::Object) return std::nullopt;
    const jr::V& name = root["name"];
    if (name.type != jr::V::String || name.string != "orvane") return std::nullopt;
    const jr::V& payload = root["payload"];
    if (payload.type != jr::V::Object) return std::nullopt;
    const jr::V& req = payload["req"];
    if (req.type != jr::V::Object) return std::nullopt;

    // The request goes on as the page wrote it, so that numbers, key order
    // and texts reach the engine untouched.
    size_t start = 0;
    skipBlanks(text, start);
    const auto payloadSpan = memberSpan(text, start, "payload", 0);
    if (!payloadSpan) return std::nullopt;
    // The payload was checked to be an object, so its span begins at the brace memberSpan needs to
    // start from.
    const auto reqSpan = memberSpan(text, payloadSpan->first, "req", 1);
    if (!reqSpan) return std::nullopt;

    PageRequest out;
    out.id = idFrom(payload["id"]);
    out.req = text.substr(reqSpan->first, reqSpan->second - reqSpan->first);
    if (req["cmd"].type == jr::V::String) out.cmd = req["cmd"].string;
    if (req["url"].type == jr::V::String) out.url = req["url"].string;
    if (req["on"].type == jr::V::Boolean) out.on = req["on"].boolean;
    out.waitMs = relayWait(req);
    return out;
}

bool urlAllowed(std::string_view url) {
    if (url.find_first_of(kRefusedCharacters) != std::string_view::npos) return false;
    for (std::string_view start : kAllowedStarts)
        if (url.substr(0, start.size()) == start) return true;
    return false;
}

std::string replyRecord(int32_t id, bool ok, std::string_view body, std::string_view error) {
    Json out;
    writeRecord(out, id, ok, body, error);
    return std::move(out.text);
}

std::string replyScript(int32_t id, bool ok, std::string_view body, std::string_view error) {
    Json out{std::string(kReplyCall), false};
    writeRecord(out, id, ok, body, error);
    out.text += ')';
    return std::move(out.text);
}

std::string appInfo(int engineStarts, std::string_view dataDir) {
    Json out{"{", true};
    out.key("version").str(kAppVersion);
    out.key("engineStarts").integer(engineStarts);
    // A Linux path need not be valid UTF-8, so it is cleaned before it goes into JSON text.
    out.key("dataDir").str(cleanUtf8(dataDir.data(), dataDir.size()));
    out.key("platform").str("linux");
    out.text += '}';
    return out.text;
}

} // namespace orvane::app
