/*
 * Runs a grid of pads and turns presses into outgoing messages. Presses arrive through set() with
 * a bare "pad:<n>" key, or through midiIn() by way of a mapped role, and both end in press(),
 * which updates the pad's light, count and exclusive group and calls fire(). fire() reads the
 * pad's parsed Send and queues MIDI in the outbox, queues an action, or sends an OSC datagram at
 * once. The pads array has a fixed size; the grid only decides how many of its first entries can
 * be reached. config() writes pairs that set() can take back in the same order.
 */
#include "devices/Panel.h"

#include "devices/AddressBook.h"
#include "devices/TextScan.h"
#include "midi/Json.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

constexpr const char* kPadTypes[] = {"toggle", "button", "pad", "talk", "announce", "label"};

// The literal goes straight into the text, so `first` has to be cleared by hand, as describe()
// does after the closing brackets it writes itself.
void panelBoolean(Json& json, const char* key, bool value) {
    json.key(key);
    json.text += value ? "true" : "false";
    json.first = false;
}

} // namespace

// The grid has this size by default; what the call adds is the pad names.
Panel::Panel() { resize(4, 2); }

std::unique_ptr<Device> makePanel() { return std::make_unique<Panel>(); }

// Names all 64 pads, so a pad has a label when a larger grid uncovers it. Hidden pads keep their
// settings. The caller must keep newCols * newRows within kPads, because loops up to visible()
// index the array unchecked; set() allows 8 x 8 at most.
void Panel::resize(int newCols, int newRows) {
    cols = newCols;
    rows = newRows;
    for (int i = 0; i < kPads; ++i)
        if (pads[i].label.empty()) pads[i].label = "Pad " + std::to_string(i + 1);
}

bool Panel::lit(const Pad& pad) const { return pad.on || clock() < pad.litUntil; }

int Panel::padOfRole(const std::string& role) const {
    // The length limit leaves four digits at most, so n can't overflow. "pad:12" reads as 12 but
    // gives 0 on a 4x2 grid, which shows 8 pads; "pad:3.label" gives 0 at the dot.
    if (role.rfind("pad:", 0) != 0 || role.size() == 4 || role.size() > 8) return 0;
    int n = 0;
    for (size_t i = 4; i < role.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(role[i]))) return 0;
        n = n * 10 + (role[i] - '0');
    }
    return n >= 1 && n <= visible() ? n : 0;
}

bool Panel::set(const std::string& key, const std::string& value, std::string& err) {
    if (key == "grid") {
        size_t at = 0;
        int64_t c = 0, r = 0;
        // `at` moves through the text, past the columns, over the x and on to the rows; the chain
        // stops at the first part that fails.
        const bool read =
            scan::integer(value, at, c) && at < value.size() && value[at++] == 'x' && scan::integer(value, at, r);
        if (!read || c < 1 || c > 8 || r < 1 || r > 8) {
            err = "The grid is <columns>x<rows>, 1x1 to 8x8.";
            return false;
        }
        resize(static_cast<int>(c), static_cast<int>(r));
        return true;
    }
    if (key.rfind("pad:", 0) != 0) {
        err = "Unknown role.";
        return false;
    }
    // A pad number is digits only: "pad:+3" names no pad.
    size_t at = 4;
    while (at < key.size() && std::isspace(static_cast<unsigned char>(key[at]))) ++at;
    int64_t n = 0;
    scan::digits(key, at, n);
    if (n < 1 || n > visible()) {
        err = "A pad is pad:<1-" + std::to_string(visible()) + ">.";
        return false;
    }
    const size_t dot = key.find('.');
    // A key without a field is a press. "pad:3.label" has its dot at 5, so the field is "label".
    if (dot == std::string::npos) {
        press(static_cast<int>(n), value);
        return true;
    }
    Pad& pad = pads[n - 1];
    const std::string field = key.substr(dot + 1);
    if (field == "label") {
        pad.label = utf8Prefix(value, kLabelBytes);
    } else if (field == "type") {
        if (std::find(std::begin(kPadTypes), std::end(kPadTypes), value) == std::end(kPadTypes)) {
            err = "A pad is toggle, button, pad, talk, announce or label.";
            return false;
        }
        pad.type = value;
        // `on` means latched for a toggle but held for a button, so it doesn't carry over. Since
        // this clears the state, config() has to write the type before it.
        pad.on = false;
    } else if (field == "send") {
        // Parsed into a spare record, so a refused text leaves the pad's send and text as they
        // were.
        Send fresh;
        if (!parseSend(value, fresh, err)) return false;
        pad.send = std::move(fresh);
        pad.text = utf8Prefix(value, kSendTextBytes);
    } else if (field == "color") {
        // Clamped while still 64 bits wide: 20 becomes 15, and a huge number can't wrap into range
        // when narrowed.
        pad.color = static_cast<int>(std::clamp<int64_t>(scan::leading(value), 0, 15));
    } else if (field == "group") {
        pad.group = static_cast<int>(std::clamp<int64_t>(scan::leading(value), 0, 8));
    } else if (field == "state") {
        // Changes the light without firing, so feeding config() back sends nothing.
        pad.on = value == "1" || value == "true";
    } else {
        err = "A pad is pad:<n>.label / type / send / color / group / state.";
        return false;
    }
    return true;
}

// A click passes through both halves below, so a button clicked once sends its press and its
// release in one call.
void Panel::press(int n, const std::string& value) {
    if (n < 1 || n > visible()) return;
    Pad& pad = pads[n - 1];
    if (pad.type == "label") return;
    if (value != "0") {
        ++pad.count;
        if (pad.type == "toggle")
            pad.on = !pad.on;
        else if (pad.type == "announce")
            pad.litUntil = clock() + kAnnounceLitMs;
        else
            pad.on = true;
        // The other visible pads of the group go dark without firing, so no off message goes out
        // for them.
        if (pad.group != 0)
            for (int i = 0; i < visible(); ++i)
                if (i != n - 1 && pads[i].group == pad.group) pads[i].on = false;
        fire(pad, pad.type == "toggle" ? pad.on : true);
        // This type sends its note-off right behind the note-on and doesn't depend on a release
        // arriving; the half below sends nothing for it.
        if (pad.type == "pad" && pad.send.kind == Send::Kind::note) fire(pad, false);
    }
    if (value != "1") {
        // A toggle did its work on the press, and an announce pad goes dark by the clock.
        if (pad.type == "toggle" || pad.type == "announce") return;
        // A grouped "pad" stays lit after the release, marking the last choice in its group.
        if (!(pad.type == "pad" && pad.group != 0)) pad.on = false;
        if (pad.type == "button" || pad.type == "talk") fire(pad, false);
    }
}

// `sent` goes up here when a message is queued, whereas sendOsc counts a datagram only once it
// went out.
void Panel::queueMidi(std::vector<uint8_t> message) {
    outbox.emplace_back(kTargetPort, std::move(message));
    ++sent;
}

void Panel::queueAction(const std::string& device, const std::string& role, const std::string& value) {
    actions.push_back({device, role, value});
    ++sent;
}

// Sends what the pad's kind calls for on a press or a release; some kinds have nothing to say on
// release. With channel 0, note 36 and velocity 127, on gives 90 24 7F and off gives 80 24 00 in
// hex. The masks keep channel and number from spilling into the status bits.
void Panel::fire(Pad& pad, bool on) {
    const Send& send = pad.send;
    const auto channel = static_cast<uint8_t>(send.channel & 0x0F);
    const auto number = static_cast<uint8_t>(send.number & 0x7F);
    switch (send.kind) {
    case Send::Kind::none:
        break;
    case Send::Kind::note:
        if (on)
            queueMidi({static_cast<uint8_t>(0x90 | channel), number, static_cast<uint8_t>(send.value)});
        else
            queueMidi({static_cast<uint8_t>(0x80 | channel), number, 0});
        break;
    case Send::Kind::cc:
        // A controller speaks both ways: "cc 1 20 127 0" gives B0 14 7F on and B0 14 00 off.
        queueMidi({static_cast<uint8_t>(0xB0 | channel), number,
                   static_cast<uint8_t>((on ? send.value : send.offValue) & 0x7F)});
        break;
    case Send::Kind::pc:
        if (on) queueMidi({static_cast<uint8_t>(0xC0 | channel), number});
        break;
    case Send::Kind::osc:
        if (on) {
            if (send.args.empty())
                sendOsc(send, {osc::Arg{'i', 1, 0.0f, {}}});
            else
                sendOsc(send, send.args);
        } else if (send.args.empty() || pad.type == "toggle") {
            // With arguments typed, only a toggle sends on its way off, and then a lone 0 in their
            // place: "/a 0.5" gives 0.5 on and 0 off.
            sendOsc(send, {osc::Arg{'i', 0, 0.0f, {}}});
        }
        break;
    case Send::Kind::msc:
        if (on) queueMidi(show::mscEncode(send.msc));
        break;
    case Send::Kind::orvane:
        // Without a typed value the setting works as a switch, "1" on and "0" off. With one, the
        // value goes out on the press and only a toggle follows it with "0".
        if (on)
            queueAction(send.device, send.role, send.hasValue ? send.actionValue : "1");
        else if (!send.hasValue || pad.type == "toggle")
            queueAction(send.device, send.role, "0");
        break;
    case Send::Kind::announce:
        if (on) queueAction({}, "announce", send.text);
        break;
    case Send::Kind::talk:
        queueAction({}, "talk", send.text + (on ? " 1" : " 0"));
        break;
    }
}

void Panel::sendOsc(const Send& send, const std::vector<osc::Arg>& args) {
    // Tested on each send, so a socket that failed to open is tried again next time.
    if (osc.sock < 0 && !osc.open(0, false, false)) {
        error = osc.error;
        return;
    }
    // The address the host's book already has: a look-up here would stall
    // every device for as long as the resolver takes.
    const uint32_t ip = addresses != nullptr             ? addresses->address(send.host)
                        : AddressBook::isName(send.host) ? 0
                                                         : resolveIPv4(send.host);
    // 0 stands for no address. Without a book, a name isn't looked up and ends here too.
    if (ip == 0) {
        error = "Can't find " + send.host + ".";
        return;
    }
    const std::vector<uint8_t> datagram = osc::encode(send.address, args);
    if (osc.sendTo(ip, static_cast<uint16_t>(send.port), datagram.data(), datagram.size())) {
        ++sent;
        error.clear();
    } else {
        error = "OSC to " + send.host + " failed.";
    }
}

std::string Panel::describe() {
    Json json = openDescribe();
    json.key("cols").integer(cols);
    json.key("rows").integer(rows);
    json.key("pads").open('[');
    for (int i = 0; i < visible(); ++i) {
        const Pad& pad = pads[i];
        json.open('{');
        json.key("n").integer(i + 1);
        json.key("label").str(pad.label);
        json.key("type").str(pad.type);
        json.key("send").str(pad.text);
        json.key("color").integer(pad.color);
        json.key("group").integer(pad.group);
        // Reports the light rather than pad.on, so an announce pad shows while its time runs.
        panelBoolean(json, "on", lit(pad));
        json.key("count").integer(static_cast<int64_t>(pad.count));
        json.text += '}';
        json.first = false;
    }
    json.text += ']';
    json.first = false;
    json.key("sent").integer(static_cast<int64_t>(sent));
    json.key("error").str(error);
    return closeWithControl(json);
}

// The grid comes first because set() refuses a pad number beyond the current grid. Color and group
// are left out at 0, their default.
std::vector<std::pair<std::string, std::string>> Panel::config() {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("grid", std::to_string(cols) + "x" + std::to_string(rows));
    for (int i = 0; i < visible(); ++i) {
        const Pad& pad = pads[i];
        const std::string key = "pad:" + std::to_string(i + 1) + ".";
        out.emplace_back(key + "label", pad.label);
        out.emplace_back(key + "type", pad.type);
        out.emplace_back(key + "send", pad.text);
        if (pad.color != 0) out.emplace_back(key + "color", std::to_string(pad.color));
        if (pad.group != 0) out.emplace_back(key + "group", std::to_string(pad.group));
        if (pad.type == "toggle" && pad.on) out.emplace_back(key + "state", "1");
    }
    return out;
}

void Panel::midiIn(int port, const uint8_t* bytes, size_t length) {
    if (port != kOwnPort) return;
    std::string role;
    float value = 0;
    bool taken = false;
    if (!learnOrMap(bytes, length, role, value, taken)) return;
    // A negative value clicks. Otherwise more than 0.5 presses, and 0.5 or less releases.
    if (const int n = padOfRole(role)) press(n, value < 0 ? "2" : value > 0.5f ? "1" : "0");
}

void Panel::tick(uint64_t /*nowMs*/) { mappedFeedback(kOwnPort); }

// Follows the light, so an announce pad falls back to 0 by itself. `value` is left alone when the
// role names no visible pad.
bool Panel::mappedValue(const std::string& role, float& value) {
    const int n = padOfRole(role);
    if (n == 0) return false;
    value = lit(pads[n - 1]) ? 1.0f : 0.0f;
    return true;
}

std::vector<std::pair<std::string, std::string>> Panel::mappable() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < visible(); ++i) {
        const std::string n = std::to_string(i + 1);
        // set() can empty a label, so the number stands in for it.
        out.emplace_back("pad:" + n, pads[i].label.empty() ? "pad " + n : pads[i].label);
    }
    return out;
}

} // namespace orvane
