/*
 * Turns MIDI messages into values for roles, and the values of roles back into MIDI. Incoming
 * bytes are decoded into a control, which is either bound to the role waiting in `learn` or looked
 * up in `mappings`; the caller then applies the value it gets. Feedback runs the other way, from
 * each mapping's role through `mappedValue` to a message on `outbox`. Both directions resolve
 * bank-relative roles at the moment of use, so one mapping follows the bank. The rest converts
 * controls and mappings to and from their saved text and writes them as JSON.
 */
#include "devices/Device.h"

#include "devices/TextScan.h"
#include "midi/Json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <utility>

namespace orvane {

namespace {

// Role prefixes that make a learned control momentary: for every kind of
// control, and for notes and program changes (buttons by nature).
constexpr std::string_view kMomentary[] = {"go",    "back",       "release", "bank",   "view",   "sof",
                                           "tape.", "solo.clear", "select:", "talk.a", "talk.b", "link:"};
constexpr std::string_view kPressed[] = {
    "strip:", "pad:", "transport.", "marker", "nav.", "talk:", "announce", "pb.bank", "channel", "palette.", "scrub"};

template <size_t N> bool beginsWithAny(const std::string& role, const std::string_view (&prefixes)[N]) {
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](std::string_view prefix) { return role.rfind(prefix, 0) == 0; });
}

bool hasPart(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

} // namespace

// Channels are written from 1, as `parse` reads them. The text is also the key of `feedbackCache`,
// so changing its form affects more than the display. A control of kind none gives an empty text,
// which `parse` refuses.
std::string MidiControl::text() const {
    switch (kind) {
    case cc:
        return "cc " + std::to_string(channel + 1) + " " + std::to_string(number);
    case note:
        return "note " + std::to_string(channel + 1) + " " + std::to_string(number);
    case pb:
        return "pb " + std::to_string(channel + 1);
    case pc:
        return "pc " + std::to_string(channel + 1) + " " + std::to_string(number);
    default:
        return {};
    }
}

// "cc 1 7" gives channel 0 and number 7. Pitch bend returns before the number is looked at, so its
// number stays 0. `out` may already be partly written when an unknown word or a bad number is
// refused, so use it only on true.
bool MidiControl::parse(const std::string& text, MidiControl& out) {
    // A word of at most 15 characters, then up to two integers.
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const size_t start = at;
    while (at < text.size() && at - start < 15 && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const std::string word = text.substr(start, at - start);
    int64_t channel = 0, number = 0;
    if (word.empty() || !scan::integer(text, at, channel)) return false;
    const bool hasNumber = scan::integer(text, at, number);
    if (channel < 1 || channel > 16) return false;
    out = MidiControl{};
    out.channel = static_cast<int>(channel - 1);
    if (word == "pb") {
        out.kind = pb;
        return true;
    }
    if (!hasNumber || number < 0 || number > 127) return false;
    if (word == "cc")
        out.kind = cc;
    else if (word == "note")
        out.kind = note;
    else if (word == "pc")
        out.kind = pc;
    else
        return false;
    out.number = static_cast<int>(number);
    return true;
}

bool MidiControl::same(const MidiControl& other) const {
    return kind == other.kind && channel == other.channel && (kind == pb || number == other.number);
}

bool isMappingMode(const std::string& mode) {
    return mode == "absolute" || mode == "toggle" || mode == "momentary" || mode == "relative";
}

// Splits at every bar and keeps empty fields, so a role cannot contain one. An empty mode field
// leaves the default: "pb 1|gm||nofb" is absolute with feedback off. `out` is overwritten even
// when the text is refused.
bool Mapping::parse(const std::string& text, Mapping& out, std::string& error) {
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t bar = text.find('|', from);
        parts.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    out = Mapping{};
    if (parts.size() < 2 || !MidiControl::parse(parts[0], out.control) || parts[1].empty()) {
        error = "A mapping is \"cc 1 7|ch:1.fader|absolute\".";
        return false;
    }
    out.role = parts[1];
    if (parts.size() > 2 && !parts[2].empty()) out.mode = parts[2];
    if (!isMappingMode(out.mode)) {
        error = "Mode is absolute, toggle, momentary or relative.";
        return false;
    }
    if (parts.size() > 3) out.feedback = parts[3] != "nofb";
    return true;
}

std::string Mapping::saved() const {
    std::string text = control.text() + "|" + role + "|" + mode;
    if (!feedback) text += "|nofb";
    return text;
}

// By default no role has a value: such a device sends no feedback, and its relative mappings hand
// over step counts.
bool Device::mappedValue(const std::string& /*role*/, float& /*value*/) { return false; }

int Device::bankBase(const std::string& /*role*/) { return 0; }

// With a bank base of 8, "ch:@2.fader" becomes "ch:10.fader". Only the first "@" is looked at, and
// without digits after it the role comes back unchanged.
std::string Device::resolveRole(const std::string& role) {
    const size_t at = role.find('@');
    if (at == std::string::npos) return role;
    size_t end = at + 1;
    while (end < role.size() && std::isdigit(static_cast<unsigned char>(role[end]))) ++end;
    if (end == at + 1) return role;
    // Long digit runs are held rather than overflowed: no bank is that far.
    int64_t number = 0;
    for (size_t i = at + 1; i < end; ++i) number = std::min<int64_t>(number * 10 + (role[i] - '0'), 1'000'000'000);
    return role.substr(0, at) + std::to_string(bankBase(role) + number) + role.substr(end);
}

// Counted after resolving, so "ch:@1.fader" and "ch:1.fader" clash only while the bank base is 0.
// The map hands the roles out sorted, which the binary search in `mappingsJson` relies on.
std::vector<std::string> Device::conflicts() {
    std::map<std::string, int> counts;
    for (const auto& mapping : mappings) ++counts[resolveRole(mapping.role)];
    std::vector<std::string> out;
    for (const auto& [role, count] : counts)
        if (count > 1) out.push_back(role);
    return out;
}

std::string Device::mappingsJson() {
    const std::vector<std::string> clashes = conflicts();
    Json json{"[", true};
    for (const auto& mapping : mappings) {
        const std::string now = resolveRole(mapping.role);
        json.open('{');
        json.key("control").str(mapping.control.text());
        json.key("role").str(mapping.role);
        json.key("mode").str(mapping.mode);
        // "now", "feedback" and "conflict" are written only when they differ from the usual case,
        // so a reader must take a missing one as the same role, feedback on and no conflict.
        if (now != mapping.role) json.key("now").str(now);
        if (!mapping.feedback) {
            json.key("feedback");
            json.text += "false";
            json.first = false;
        }
        if (std::binary_search(clashes.begin(), clashes.end(), now)) {
            json.key("conflict");
            json.text += "true";
            json.first = false;
        }
        json.text += '}';
        json.first = false;
    }
    json.text += ']';
    return json.text;
}

void Device::writeControl(Json& out) {
    out.key("learn").str(learn);
    out.key("last").str(lastHeard);
    out.key("in").integer(static_cast<int64_t>(heardCount));
    out.key("out").integer(static_cast<int64_t>(feedbackCount));
    out.key("mappings");
    out.text += mappingsJson();
    out.first = false;
}

Json Device::openDescribe() {
    Json out{"{", true};
    out.key("id").str(id);
    out.key("kind").str(kind());
    out.key("name").str(name);
    return out;
}

std::string Device::closeWithControl(Json& out) {
    out.key("control").open('{');
    writeControl(out);
    out.text += "}}";
    out.first = false;
    // The text is moved out, so `out` is spent after this call.
    return std::move(out.text);
}

// False with `taken` true means the message was used but there is nothing to apply, as while
// learning or on the release of a toggle. False with `taken` false leaves it to the caller's own
// handling.
bool Device::learnOrMap(const uint8_t* bytes, size_t length, std::string& role, float& value, bool& taken) {
    taken = false;
    if (length < 2) return false;
    MidiControl control;
    control.channel = bytes[0] & 0x0F;
    bool on = true;
    switch (bytes[0] >> 4) {
    case 0xB:
        if (length < 3) return false;
        control.kind = MidiControl::cc;
        control.number = bytes[1] & 0x7F;
        value = static_cast<float>(bytes[2] & 0x7F) / 127.0f;
        on = (bytes[2] & 0x7F) != 0;
        break;
    case 0x8:
        if (length < 3) return false;
        control.kind = MidiControl::note;
        control.number = bytes[1] & 0x7F;
        value = 0.0f;
        on = false;
        break;
    case 0x9:
        if (length < 3) return false;
        control.kind = MidiControl::note;
        control.number = bytes[1] & 0x7F;
        // A note on with velocity 0 is a release, as MIDI defines it.
        on = (bytes[2] & 0x7F) != 0;
        value = on ? 1.0f : 0.0f;
        break;
    case 0xE:
        if (length < 3) return false;
        control.kind = MidiControl::pb;
        // The low seven bits come first: bytes 0 and 64 make 8192, about 0.5.
        value = static_cast<float>((bytes[2] & 0x7F) * 128 + (bytes[1] & 0x7F)) / 16383.0f;
        break;
    case 0xC:
        control.kind = MidiControl::pc;
        control.number = bytes[1] & 0x7F;
        value = 1.0f;
        break;
    default:
        return false;
    }
    lastHeard = control.text();
    ++heardCount;

    if (!learn.empty()) {
        taken = true;
        // A release is not a control being moved: keep learning.
        if (control.kind == MidiControl::note && !on) return false;
        std::string mode = "absolute";
        const bool pressedKind = control.kind == MidiControl::note || control.kind == MidiControl::pc;
        if (control.kind == MidiControl::note)
            mode = hasPart(learn, ".flash") || learn == "solo" ? "momentary" : "toggle";
        if (beginsWithAny(learn, kMomentary)) mode = "momentary";
        // Overrides the toggle chosen for notes above: "pad:3" becomes momentary, while
        // "strip:1.fader" on a note stays a toggle.
        if (pressedKind && beginsWithAny(learn, kPressed) && !hasPart(learn, ".fader")) mode = "momentary";
        if (control.kind == MidiControl::cc &&
            (learn == "jog" || (learn.size() > 5 && learn.compare(learn.size() - 5, 5, ".vpot") == 0)))
            mode = "relative";
        // Drops both the control's old role and the role's old control, so learning leaves one
        // mapping for the pair.
        std::erase_if(mappings, [&](const Mapping& m) { return m.control.same(control) || m.role == learn; });
        Mapping learned;
        learned.control = control;
        learned.role = learn;
        learned.mode = mode;
        mappings.push_back(std::move(learned));
        learn.clear();
        return false;
    }

    const auto found =
        std::find_if(mappings.begin(), mappings.end(), [&](const Mapping& m) { return m.control.same(control); });
    if (found == mappings.end()) return false;
    role = resolveRole(found->role);
    taken = true;
    if (found->mode == "toggle") {
        if (!on) return false;
        value = -1.0f;
        return true;
    }
    if (found->mode == "momentary") {
        value = on ? 1.0f : 0.0f;
        return true;
    }
    if (found->mode == "relative" && control.kind == MidiControl::cc) {
        // Values 1 to 63 step up and 65 to 127 step down: 3 is +3 and 67 is -3, while 0 and 64 are
        // no movement. Each step moves a known value by 0.01, so 67 takes 0.5 to 0.47.
        const int v = bytes[2] & 0x7F;
        if (v == 0 || v == 64) return false;
        const int step = v < 64 ? v : 64 - v;
        float current = 0.0f;
        if (mappedValue(role, current))
            value = std::clamp(current + static_cast<float>(step) * 0.01f, 0.0f, 1.0f);
        else
            value = static_cast<float>(step);
        return true;
    }
    return true;
}

void Device::mappedFeedback(int port) {
    for (const auto& mapping : mappings) {
        if (!mapping.feedback || mapping.mode == "relative") continue;
        const MidiControl& c = mapping.control;
        if (c.kind == MidiControl::pc || c.kind == MidiControl::none) continue;
        float v = 0.0f;
        if (!mappedValue(resolveRole(mapping.role), v)) continue;
        // NaN is caught first because clamp would let it through to the rounding.
        v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        std::vector<uint8_t> message;
        int shown = 0;
        const auto status = static_cast<uint8_t>(c.channel & 0x0F);
        if (c.kind == MidiControl::cc) {
            shown = static_cast<int>(std::lround(v * 127.0f));
            message = {static_cast<uint8_t>(0xB0 | status), static_cast<uint8_t>(c.number),
                       static_cast<uint8_t>(shown)};
        } else if (c.kind == MidiControl::note) {
            shown = v > 0.5f ? 127 : 0;
            message = {static_cast<uint8_t>(0x90 | status), static_cast<uint8_t>(c.number),
                       static_cast<uint8_t>(shown)};
        } else {
            // Split into low and high seven bits: 0.5 rounds to 8192 and is sent as 0 and 64.
            shown = static_cast<int>(std::lround(v * 16383.0f));
            message = {static_cast<uint8_t>(0xE0 | status), static_cast<uint8_t>(shown & 0x7F),
                       static_cast<uint8_t>((shown >> 7) & 0x7F)};
        }
        // A control not in the cache yet starts at 0, and since values are stored plus 1, even a
        // first value of 0 differs from that and is sent.
        int& cached = feedbackCache[c.text()];
        if (cached == shown + 1) continue;
        cached = shown + 1;
        outbox.emplace_back(port, std::move(message));
        ++feedbackCount;
    }
}

} // namespace orvane
