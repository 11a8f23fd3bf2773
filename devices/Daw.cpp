/*
 * Plays a Mackie Control or HUI surface toward a DAW: roles that are set become MIDI in the
 * outbox, and the DAW's MIDI becomes the lamps, faders, texts and meters that describe reports.
 * set passes roles on to the button, strip and marker handlers, while midiIn sorts messages by
 * port and protocol. Mapped controls end in set as well, so they follow the same rules as other
 * roles. Moving a fader also touches it, and that touch is only let go by later calls of tick.
 */
#include "devices/Daw.h"

#include "devices/TextScan.h"
#include "midi/Json.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane {

namespace {

// The Mackie Control handshake: the serial, and the challenge of the host
// connection query (any fixed bytes below 80; the DAW's answer to it is not
// examined).
constexpr uint8_t kSerial[] = {'Q', 'Z', 'O', 'R', 'V', 'N', '1'};
constexpr uint8_t kChallenge[] = {0x4F, 0x52, 0x56, 0x4E};
constexpr uint8_t kDawVersion[] = {'V', '1', '.', '0', '0'};
// These are 84, 92 and 91 in decimal, the notes of transport.marker, transport.ff and
// transport.rew in kButtons.
constexpr uint8_t kMarkerNote = 0x54;
constexpr uint8_t kForwardNote = 0x5C;
constexpr uint8_t kBackNote = 0x5B;

// Starts with the closing bracket because stripRole puts the current number of strips in front of
// it.
const std::string kStripHelp = ">.fader / touch / mute / solo / arm / select / vpush / vpot.";
const std::string kMarkerHelp = "A marker is marker:<1-8>[.name].";

bool startsWith(const std::string& text, std::string_view start) { return text.rfind(start, 0) == 0; }
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

int unitOfPort(int port) { return port == Device::kTarget2Port ? 1 : 0; }

// A display byte as the text shows it: printable ASCII, else a blank.
char shown(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' '; }

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Set-texts of mapped values, the same in every locale.
std::string printed(float value, bool whole) {
    // Whole values are rounded, so 2.6 becomes 3, and others keep up to six significant digits. A
    // failed conversion gives 0.
    char buffer[64];
    const auto result =
        whole
            ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 0)
            : std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 6);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

} // namespace

// Each row holds the name, the Mackie note, then the HUI zone and port, with -1 where a protocol
// lacks the button: transport.undo has only note 81, transport.rtz only zone 15, port 0.
const std::array<Daw::Button, 26> Daw::kButtons = {{
    {"transport.play", 94, 14, 4},    {"transport.stop", 93, 14, 3},
    {"transport.rec", 95, 14, 5},     {"transport.rew", 91, 14, 1},
    {"transport.ff", 92, 14, 2},      {"transport.loop", 86, 15, 3},
    {"transport.click", 89, -1, -1},  {"transport.undo", 81, -1, -1},
    {"transport.save", 80, -1, -1},   {"transport.nudge", 85, -1, -1},
    {"transport.marker", 84, -1, -1}, {"transport.scrub", 101, 13, 5},
    {"transport.shuttle", -1, 13, 6}, {"transport.rtz", -1, 15, 0},
    {"transport.end", -1, 15, 1},     {"transport.flip", 50, -1, -1},
    {"transport.shift", 70, -1, -1},  {"nav.bank-", 46, 10, 1},
    {"nav.bank+", 47, 10, 3},         {"nav.channel-", 48, 10, 0},
    {"nav.channel+", 49, 10, 2},      {"nav.up", 96, 13, 4},
    {"nav.down", 97, 13, 0},          {"nav.left", 98, 13, 1},
    {"nav.right", 99, 13, 3},         {"nav.zoom", 100, 13, 2},
}};

// Each row holds the name, the Mackie note of the unit's first strip and the HUI port. Mute on a
// unit's third strip is note 16 + 2 = 18, or port 2 in zone 2.
const std::array<Daw::StripButton, 5> Daw::kStripBtns = {{
    {"arm", 0, 7},
    {"solo", 8, 3},
    {"mute", 16, 2},
    {"select", 24, 1},
    {"vpush", 32, -1},
}};

// The displays are filled to full width at once, because sysex writes single characters by index
// and stripName cuts out columns without checking the size.
Daw::Daw() {
    for (int i = 1; i <= kMarkers; ++i) markers.push_back("M" + std::to_string(i));
    lcd.fill(std::string(kLcdChars, ' '));
}

std::unique_ptr<Device> makeDaw() { return std::make_unique<Daw>(); }

const Daw::Button* Daw::buttonByName(const std::string& name) {
    for (const auto& button : kButtons)
        if (name == button.name) return &button;
    return nullptr;
}

// A lamp the DAW has not mentioned yet counts as off.
bool Daw::lit(const std::string& name) const {
    const auto found = lamps.find(name);
    return found != lamps.end() && found->second;
}

// ---- Settings and control roles ----

bool Daw::set(const std::string& key, const std::string& value, std::string& err) {
    if (key == "protocol") {
        if (value != "mackie" && value != "hui") {
            err = "Protocol is mackie or hui.";
            return false;
        }
        protocol = value == "hui" ? kHui : kMackie;
        // A link proved in one protocol says nothing about the other, so it has to come online
        // again through a message in the new one.
        online = false;
        return true;
    }
    if (key == "strips") {
        const int64_t n = scan::leading(value);
        if (n != 8 && n != 16) {
            err = "8 or 16 strips.";
            return false;
        }
        strips = static_cast<int>(n);
        return true;
    }
    if (key == "daw") {
        daw = utf8Prefix(value, kDawBytes);
        return true;
    }
    if (key == "bank") {
        // Clamped while still 64 bits wide, so that neither a negative nor a huge number is
        // mangled by the cast to int.
        bank = static_cast<int>(std::clamp<int64_t>(scan::leading(value), 0, INT32_MAX));
        return true;
    }
    if (key == "jog.mode") {
        if (value != "jog" && value != "shuttle" && value != "scrub") {
            err = "Jog mode is jog, shuttle or scrub.";
            return false;
        }
        jogMode = value;
        // Leaving shuttle mode also stops a running shuttle, which tick would otherwise keep
        // turning into jog steps.
        if (value != "shuttle") shuttle = 0;
        // The scrub lamp is the DAW's word on whether scrub is on.
        if ((value == "scrub") != lit("transport.scrub")) tap("transport.scrub");
        return true;
    }
    if (key == "jog") {
        if (const int64_t steps = scan::leading(value)) jog(steps);
        return true;
    }
    if (key == "shuttle") {
        // A shuttle that starts before the first tick counts from now, not
        // from the clock's zero (which would be a burst of jog steps).
        if (shuttle == 0) shuttleMs = clock();
        shuttle = static_cast<float>(std::clamp(scan::leadingReal(value), -1.0, 1.0));
        // Drops the part of a step saved at the earlier speed, so the new speed starts from zero.
        shuttleAcc = 0;
        return true;
    }
    if (key == "scrub") {
        // The button is a toggle in the DAW, so it is tapped only when its lamp disagrees with the
        // wish. The lamp itself is left for the DAW to change.
        const bool on = scan::leadingReal(value) > 0.5;
        if (lit("transport.scrub") != on) tap("transport.scrub");
        scrub = on;
        return true;
    }
    if (startsWith(key, "marker")) return markerRole(key, value, err);
    if (startsWith(key, "transport.") || startsWith(key, "nav.")) return buttonRole(key, value, err);
    if (startsWith(key, "strip:")) return stripRole(key, value, err);
    err = "Unknown role.";
    return false;
}

bool Daw::buttonRole(const std::string& key, const std::string& value, std::string& err) {
    const Button* button = buttonByName(key);
    if (button == nullptr) {
        err = "No such button.";
        return false;
    }
    if (!hasButton(*button)) {
        err = std::string("Not on ") + protocolName() + ".";
        return false;
    }
    press(*button, value);
    // Only a release leaves the counter alone. A press followed by a separate release, or a tap
    // that does both at once, therefore moves the bank once.
    if (value == "0") return true;
    // The counter only informs the state view: strips are never renumbered.
    if (key == "nav.bank+")
        bank = static_cast<int>(std::min<int64_t>(int64_t{bank} + strips, INT32_MAX));
    else if (key == "nav.bank-")
        bank = std::max(0, bank - strips);
    else if (key == "nav.channel+")
        bank = static_cast<int>(std::min<int64_t>(int64_t{bank} + 1, INT32_MAX));
    else if (key == "nav.channel-")
        bank = std::max(0, bank - 1);
    return true;
}

bool Daw::stripRole(const std::string& key, const std::string& value, std::string& err) {
    const size_t dot = key.find('.');
    int64_t n = 0;
    if (dot == std::string::npos || !scan::natural(std::string_view(key).substr(6, dot - 6), n) || n < 1 ||
        n > strips) {
        err = "A strip is strip:<1-" + std::to_string(strips) + kStripHelp;
        return false;
    }
    // Strip 11 has index 10, which is unit 1, channel 2: each unit carries eight strips.
    const int index = static_cast<int>(n) - 1;
    const int unit = index / 8, channel = index % 8;
    Strip& s = strip[index];
    const std::string sub = key.substr(dot + 1);
    if (sub == "fader") {
        moveFader(static_cast<int>(n), static_cast<float>(std::clamp(scan::leadingReal(value), 0.0, 1.0)));
    } else if (sub == "touch") {
        // A release that comes soon after a move does not reach the DAW yet. The touch stays until
        // touchUntil has passed, and tick then ends it.
        s.touched = scan::leadingReal(value) > 0.5;
        touch(unit, channel, s.touched || clock() < s.touchUntil);
    } else if (sub == "vpot") {
        const int64_t d = scan::leading(value);
        // A turn of 0 is accepted but sends nothing, as there is no movement to encode.
        if (d == 0) return true;
        // Held to 15 steps per message. On Mackie Control, 3 goes out as 0x03 and -3 as 0x43; on
        // HUI, 3 goes out as 0x43 and -3 as 0x03.
        const int c = static_cast<int>(std::clamp<int64_t>(d, -15, 15));
        // The two protocols sign the turn the opposite way round.
        if (protocol == kHui)
            sendCc(unit, 0x40 + channel, d > 0 ? c + 0x40 : -c);
        else
            sendCc(unit, 0x10 + channel, d > 0 ? c : -c + 0x40);
    } else if (sub == "name") {
        s.name = utf8Prefix(value, kStripNameBytes);
    } else {
        const auto row =
            std::find_if(kStripBtns.begin(), kStripBtns.end(), [&](const StripButton& b) { return sub == b.name; });
        if (row == kStripBtns.end()) {
            err = "Unknown strip role.";
            return false;
        }
        if (protocol == kHui) {
            // A port of -1 means HUI has no such switch, which in this table is the V-Pot push.
            if (row->huiPort < 0) {
                err = "Not on HUI.";
                return false;
            }
            if (value != "0") huiSwitch(unit, channel, row->huiPort, true);
            if (value != "1") huiSwitch(unit, channel, row->huiPort, false);
        } else {
            // The text 1 sends only the press and 0 only the release; anything else sends both and
            // so makes a full click.
            if (value != "0") note(unit, row->noteBase + channel, 0x7F);
            if (value != "1") note(unit, row->noteBase + channel, 0x00);
        }
    }
    return true;
}

// Handles adding, stepping to, jumping to and naming markers. A jump is made of single steps from
// the marker last counted here: from 2 to marker 5 takes three steps forward, and a jump to the
// current marker sends nothing. The DAW never reports its position, so the count holds only what
// was sent from here.
bool Daw::markerRole(const std::string& key, const std::string& value, std::string& err) {
    if (key == "marker.add") {
        if (protocol == kHui) {
            err = "HUI has no marker button.";
            return false;
        }
        if (value != "0") tap("transport.marker");
        return true;
    }
    const bool step = key == "marker.prev" || key == "marker.next";
    int64_t n = 0;
    if (!step) {
        if (!startsWith(key, "marker:")) {
            err = kMarkerHelp;
            return false;
        }
        const std::string_view rest = std::string_view(key).substr(7);
        const bool named = contains(key, ".name");
        size_t at = 0;
        const bool read = named ? scan::digits(rest, at, n) : scan::natural(rest, n);
        if (!read || n < 1 || n > kMarkers) {
            err = kMarkerHelp;
            return false;
        }
        // Naming comes before the release and protocol tests below, so a marker can be named in
        // HUI mode and even be called 0.
        if (named) {
            markers[n - 1] = utf8Prefix(value, kMarkerNameBytes);
            return true;
        }
    }
    // The release of a mapped button arrives as 0 and must not step a second time.
    if (value == "0") return true;
    if (protocol == kHui) {
        err = "Markers are Mackie Control only.";
        return false;
    }
    if (key == "marker.next")
        markerStep(true);
    else if (key == "marker.prev")
        markerStep(false);
    else
        while (marker != n) markerStep(marker < n);
    return true;
}

// ---- Messages to the DAW ----

void Daw::out(int unit, std::vector<uint8_t> bytes) {
    // Only queues the message; the unit picks the port, and sent counts it for describe.
    outbox.emplace_back(unit == 0 ? kTargetPort : kTarget2Port, std::move(bytes));
    ++sent;
}

void Daw::note(int unit, int key, int velocity) {
    out(unit, {0x90, static_cast<uint8_t>(key & 0x7F), static_cast<uint8_t>(velocity & 0x7F)});
}

void Daw::sendCc(int unit, int controller, int value) {
    out(unit, {0xB0, static_cast<uint8_t>(controller & 0x7F), static_cast<uint8_t>(value & 0x7F)});
}

// HUI needs two messages for a switch: the zone first, then the port with 0x40 added for on.
// Pressing play, zone 14 and port 4, sends 0x0F with 0x0E, then 0x2F with 0x44. In the other order
// the port would apply to the zone chosen before.
void Daw::huiSwitch(int unit, int zone, int port, bool on) {
    sendCc(unit, 0x0F, zone);
    sendCc(unit, 0x2F, port + (on ? 0x40 : 0));
}

void Daw::press(const Button& button, const std::string& text) {
    const auto send = [&](bool on) {
        if (protocol == kHui)
            huiSwitch(0, button.zone, button.port, on);
        else
            note(0, button.note, on ? 0x7F : 0x00);
    };
    // Press comes before release, so a text that is neither 0 nor 1 makes one complete click.
    if (text != "0") send(true);
    if (text != "1") send(false);
}

// Does nothing when the current protocol has no such button. The text 2 stands for neither press
// nor release alone, so press sends both.
void Daw::tap(const std::string& name) {
    const Button* button = buttonByName(name);
    if (button != nullptr && hasButton(*button)) press(*button, "2");
}

void Daw::jog(int64_t steps) {
    // The message has six bits for the amount, so larger jumps are cut to 63. Five steps back are
    // 0x45 on Mackie Control and 0x05 on HUI; five forward are the reverse.
    const int c = static_cast<int>(std::clamp<int64_t>(steps, -63, 63));
    if (protocol == kHui)
        sendCc(0, 0x0D, steps > 0 ? c + 0x40 : -c);
    else
        sendCc(0, 0x3C, steps > 0 ? c : -c + 0x40);
}

void Daw::touch(int unit, int channel, bool on) {
    Strip& s = strip[unit * 8 + channel];
    // Several sources ask for the same touch, such as a finger and each fader move, and the DAW
    // should hear only the changes.
    if (on == s.touchSent) return;
    s.touchSent = on;
    if (protocol == kHui)
        huiSwitch(unit, channel, 0, on);
    else
        note(unit, 0x68 + channel, on ? 0x7F : 0x00);
    // Let go: the fader shows where the DAW has it.
    if (!on && s.dawValue >= 0) s.value = s.dawValue;
}

// Turns a position from 0 to 1 into 14 bits. 0.5 gives 8191.5, rounded to 8192, which splits into
// a high part of 64 and a low part of 0. HUI sends the high part first in two controllers; Mackie
// Control puts the low part first in one pitch bend.
void Daw::moveFader(int n, float position) {
    const int index = n - 1, unit = index / 8, channel = index % 8;
    Strip& s = strip[index];
    const uint64_t now = clock();
    // Each move pushes the end of the touch further out, so a run of moves is one long touch for
    // the DAW rather than many short ones.
    s.touchUntil = now + kTouchHoldMs;
    touch(unit, channel, true); // the DAW hears the touch before the move
    s.value = position;
    s.movedMs = now;
    const int g = static_cast<int>(std::lround(position * 16383.0f));
    if (protocol == kHui) {
        sendCc(unit, channel, (g >> 7) & 0x7F);
        sendCc(unit, 0x20 + channel, g & 0x7F);
    } else {
        out(unit, {static_cast<uint8_t>(0xE0 + channel), static_cast<uint8_t>(g & 0x7F),
                   static_cast<uint8_t>((g >> 7) & 0x7F)});
    }
}

// The marker button stays down around the forward or back press, so the DAW sees the two held
// together. Released earlier, the inner press would be plain fast forward or rewind.
void Daw::markerStep(bool forward) {
    const uint8_t key = forward ? kForwardNote : kBackNote;
    note(0, kMarkerNote, 0x7F);
    note(0, key, 0x7F);
    note(0, key, 0x00);
    note(0, kMarkerNote, 0x00);
    // Counted from what was sent and never below 0, so extra steps back at the start leave it at
    // 0.
    marker = forward ? marker + 1 : std::max(0, marker - 1);
}

void Daw::tick(uint64_t nowMs) {
    for (int i = 0; i < strips; ++i) {
        const Strip& s = strip[i];
        // A touch ends only when no finger is on the fader and the hold after the last move has
        // run out.
        if (s.touchSent && !s.touched && nowMs >= s.touchUntil) touch(i / 8, i % 8, false);
    }
    if (shuttle == 0) {
        // While the shuttle rests the time keeps up, so that idle time is not later counted as
        // movement.
        shuttleMs = nowMs;
    } else if (nowMs >= shuttleMs + kShuttleStepMs) {
        const double elapsed = static_cast<double>(nowMs - shuttleMs);
        // The speed is in jog steps per kShuttleStepMs. At 0.5, two such periods add one full
        // step, and a late tick adds for all the time that went by.
        shuttleAcc += static_cast<float>(shuttle * elapsed / static_cast<double>(kShuttleStepMs));
        shuttleMs = nowMs;
        // Held so the cast stays defined; a step moves at most 63 anyway.
        const float s = std::trunc(std::clamp(shuttleAcc, -1e6f, 1e6f));
        // Truncation goes toward zero, so both directions work alike: 2.7 sends 2 steps and keeps
        // 0.7, -1.4 sends one back and keeps -0.4.
        if (s != 0) {
            shuttleAcc -= s;
            jog(static_cast<int64_t>(s));
        }
    }
    mappedFeedback(kOwnPort);
}

// ---- Messages from the DAW and mapped controls ----

void Daw::midiIn(int port, const uint8_t* bytes, size_t length) {
    // An empty message has no status byte, and the code below reads bytes[0] without a further
    // test.
    if (length == 0) return;
    if (port == kOwnPort) {
        fromControl(bytes, length);
        return;
    }
    if (port != kTargetPort && port != kTarget2Port) return;
    // Noted before the message is looked at, so even one that is then ignored counts as a sign of
    // life for describe.
    heardMs = clock();
    ++heard;
    const int unit = unitOfPort(port);
    if (bytes[0] == 0xF0)
        sysex(port, bytes, length);
    else if (protocol == kHui)
        fromHui(unit, bytes, length);
    else
        fromMackie(unit, bytes, length);
}

void Daw::sysex(int port, const uint8_t* bytes, size_t length) {
    // Seven bytes is the shortest message accepted, which also makes bytes[6] readable below. The
    // first four must be F0 00 00 66.
    if (length < 7 || bytes[1] != 0x00 || bytes[2] != 0x00 || bytes[3] != 0x66 || bytes[length - 1] != 0xF7) return;
    const int unit = unitOfPort(port);
    if (protocol == kHui) {
        if (bytes[4] != 0x05 || bytes[5] != 0x00) return;
        // Four characters sit at 8 to 11 and the closing F7 at 12, hence at least 13 bytes. Byte 7
        // picks the strip within the unit.
        if (bytes[6] == 0x10 && length >= 13 && bytes[7] <= 7) {
            std::string text;
            for (size_t i = 8; i < 12; ++i) text += shown(bytes[i]);
            // For a text of blanks only, the search gives npos, and adding 1 wraps it to 0, so the
            // whole text is erased.
            text.erase(text.find_last_not_of(' ') + 1);
            huiText[unit * 8 + bytes[7]] = text;
        } else if (bytes[6] == 0x11 && length >= 16 && unit == 0) {
            // The digits arrive last one first: byte 7 goes to position 9 and byte 14 to position
            // 2. The low four bits are the digit, with 10 and above shown as a blank, and 0x10 is
            // the dot.
            for (int k = 0; k < 8; ++k) {
                const uint8_t b = bytes[7 + k];
                timecode[9 - k] = (b & 0x0F) < 10 ? static_cast<char>('0' + (b & 0x0F)) : ' ';
                dots[9 - k] = (b & 0x10) != 0;
            }
            timecode[0] = timecode[1] = ' ';
        }
        online = true;
        return;
    }
    const uint8_t model = bytes[4];
    if (model != 0x14 && model != 0x15) return;
    // Replies go back to the unit that asked, with the model it named.
    const auto reply = [&](uint8_t command, const uint8_t* first, size_t firstSize, const uint8_t* second,
                           size_t secondSize) {
        std::vector<uint8_t> message = {0xF0, 0x00, 0x00, 0x66, model, command};
        message.insert(message.end(), first, first + firstSize);
        if (secondSize != 0) message.insert(message.end(), second, second + secondSize);
        message.push_back(0xF7);
        out(unit, std::move(message));
    };
    switch (bytes[5]) {
    case 0x00: // device query
        reply(0x01, kSerial, sizeof kSerial, kChallenge, sizeof kChallenge);
        break;
    case 0x02: // host connection reply
        // The content of the DAW's reply is not compared with the challenge; its arrival alone
        // confirms the link.
        reply(0x03, kSerial, sizeof kSerial, nullptr, 0);
        online = true;
        break;
    case 0x12: // display text
        // At seven bytes, bytes[6] is already the closing F7 and there is no offset to read.
        if (length == 7) break;
        online = true;
        // Byte 6 is the column to start at and the text stops at the display's end or before the
        // F7. An offset of 14 starts at the third strip, as each strip has seven columns.
        if (length >= 9 && bytes[6] < kLcdChars)
            for (size_t i = 7, at = bytes[6]; i + 1 < length && at < kLcdChars; ++i, ++at)
                lcd[unit][at] = shown(bytes[i]);
        break;
    case 0x13: // version request
        reply(0x14, kDawVersion, sizeof kDawVersion, nullptr, 0);
        break;
    default:
        break;
    }
}

void Daw::dawFader(int index, float position) {
    Strip& s = strip[index];
    // The 14-bit maximum gives exactly 1; the limit catches data bytes above 0x7F, which would
    // give more.
    s.dawValue = std::min(position, 1.0f);
    // While the fader is touched, the DAW's position is only remembered, so it does not pull the
    // fader out of the user's hand. touch takes it over on release.
    if (!s.touchSent && !s.touched) s.value = s.dawValue;
}

void Daw::fromMackie(int unit, const uint8_t* bytes, size_t length) {
    const int channel = bytes[0] & 0x0F;
    switch (bytes[0] >> 4) {
    // Pitch bend on channels 0 to 7 moves a fader; higher channels are ignored. The bytes 00 40
    // give 128 * 64 = 8192, about the middle.
    case 0xE:
        if (length >= 3 && channel < 8)
            dawFader(unit * 8 + channel, static_cast<float>(128 * bytes[2] + bytes[1]) / 16383.0f);
        break;
    case 0x9: {
        if (length < 3) break;
        online = true;
        const int k = bytes[1];
        // Any velocity above 0 lights the lamp, so a blinking lamp is shown as lit.
        const bool on = bytes[2] != 0;
        // The low three bits choose the strip and the rest the lamp: note 18 is 0x12, the mute
        // lamp of the unit's third strip. The notes from 0x20 up belong to buttons, which only the
        // first unit has.
        Strip& s = strip[unit * 8 + (k & 7)];
        if (k < 0x08)
            s.arm = on;
        else if (k < 0x10)
            s.solo = on;
        else if (k < 0x18)
            s.mute = on;
        else if (k < 0x20)
            s.select = on;
        else if (unit == 0)
            for (const auto& button : kButtons)
                if (button.note == k) lamps[button.name] = on;
        break;
    }
    case 0xB: {
        if (length < 3) break;
        const int c = bytes[1], v = bytes[2];
        if (c >= 0x30 && c <= 0x37) {
            strip[unit * 8 + c - 0x30].ring = v;
        } else if (c >= 0x40 && c <= 0x49 && unit == 0) {
            // The controllers count from the right: 0x49 is the first character and 0x40 the last.
            const int position = 0x49 - c;
            const int code = v & 0x3F;
            // Six bits hold the character: 0x01 becomes 0x41, the letter A, while 0x31 is already
            // the digit 1. The bit above them is the dot.
            timecode[position] = static_cast<char>(code < 0x20 ? code + 0x40 : code);
            dots[position] = (v & 0x40) != 0;
        }
        break;
    }
    case 0xD: {
        if (length < 2) break;
        const int b = bytes[1];
        // The high half is the strip and the low half the level, so 0x2C is level 12 on the third
        // strip. Values 13 to 15 are no levels and leave the meter as it is.
        if (b >= 0x80 || (b & 0x0F) >= 13) break;
        Strip& s = strip[unit * 8 + (b >> 4)];
        s.meter = b & 0x0F;
        s.meterMs = clock();
        break;
    }
    default:
        break;
    }
}

void Daw::fromHui(int unit, const uint8_t* bytes, size_t length) {
    if (length < 3) return;
    const int a = bytes[1], v = bytes[2];
    switch (bytes[0] >> 4) {
    case 0x9:
        // HUI asks with note 0 at velocity 0 and expects the same note back at 0x7F, so this
        // answer keeps the link alive.
        if (a == 0 && v == 0) { // the ping
            out(unit, {0x90, 0x00, 0x7F});
            online = true;
        }
        break;
    case 0xB:
        if (a == 0x0C) {
            // The zone and the port arrive in separate messages, so the zone is kept for each unit
            // until a port refers to it.
            huiZone[unit] = v;
        } else if (a == 0x2C) {
            const int zone = huiZone[unit];
            if (zone < 0) break;
            // In the port message 0x40 means on and the low four bits are the port: 0x42 in zone 2
            // lights mute on the third strip. Zones above 7 hold the buttons instead.
            const bool on = (v & 0x40) != 0;
            const int port = v & 0x0F;
            if (zone > 7) {
                if (unit == 0)
                    for (const auto& button : kButtons)
                        if (button.zone == zone && button.port == port) lamps[button.name] = on;
                break;
            }
            Strip& s = strip[unit * 8 + zone];
            if (port == 1)
                s.select = on;
            else if (port == 2)
                s.mute = on;
            else if (port == 3)
                s.solo = on;
            else if (port == 7)
                s.arm = on;
        } else if (a <= 0x07) {
            // Only the high half of a fader; the fader moves when the low half arrives at a
            // controller 0x20 higher and both are put together.
            faderHigh[unit][a] = v;
        } else if (a >= 0x10 && a <= 0x17) {
            strip[unit * 8 + a - 0x10].ring = v;
        } else if (a >= 0x20 && a <= 0x27) {
            dawFader(unit * 8 + a - 0x20, static_cast<float>(128 * faderHigh[unit][a - 0x20] + v) / 16383.0f);
        }
        break;
    case 0xA: {
        if (a > 7) break;
        // A lower level waits: the higher one is held for a moment.
        Strip& s = strip[unit * 8 + a];
        // Levels stop at 12 because describe divides by 12 to get its range of 0 to 1.
        const int level = std::min(v & 0x0F, 12);
        const uint64_t now = clock();
        if (now - std::min(now, s.meterMs) > kMeterHoldMs || s.meter < level) s.meter = level;
        s.meterMs = now;
        break;
    }
    default:
        break;
    }
}

// Turns a message from the user's own controller into a role and a text for set. A message that
// learnOrMap does not resolve to a role ends here.
void Daw::fromControl(const uint8_t* bytes, size_t length) {
    std::string role;
    float value = 0;
    bool taken = false;
    if (!learnOrMap(bytes, length, role, value, taken)) return;
    // The jog wheel and the V-Pots have no state to flip: a value below 0 on
    // them is a relative mapping's step back.
    const bool turned = role == "jog" || contains(role, ".vpot");
    // A value below 0 on other roles asks for a toggle: a strip whose mute is on gets 0, one whose
    // mute is off gets 1. Roles without a readable state count as off and so get a press.
    if (value < 0 && !turned) {
        float current = 0;
        if (!mappedValue(role, current)) current = 0;
        value = current > 0.5f ? 0.0f : 1.0f;
    }
    std::string text;
    // Button-like roles get exactly 1 or 0, since their handlers take any other text, such as 0.7,
    // for a full click. Faders, touches and turns keep their value.
    const bool pressed =
        startsWith(role, "transport.") || startsWith(role, "nav.") || startsWith(role, "marker") ||
        (startsWith(role, "strip:") && !contains(role, ".fader") && !turned && !contains(role, ".touch"));
    if (pressed)
        text = value > 0.5f ? "1" : "0";
    else
        text = printed(value, turned);
    std::string ignored;
    set(role, text, ignored);
}

// ---- State view and mapping questions ----

std::string Daw::timecodeText() const {
    std::string text;
    for (size_t i = 0; i < timecode.size(); ++i) {
        text += timecode[i];
        // A dot belongs after its digit, and one after the last position is not shown.
        if (dots[i] && i + 1 < timecode.size()) text += '.';
    }
    // Removes the blanks in front; a display with only blanks gives an empty text.
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    return text;
}

std::string Daw::stripName(int index) const {
    const int unit = index / 8, channel = index % 8;
    // On Mackie Control the name is the strip's seven columns of the unit's display, 14 to 20 for
    // the third strip. If the DAW shows nothing there, the name set by the user stands in.
    const std::string given = protocol == kHui ? huiText[index] : trimmed(lcd[unit].substr(7 * channel, 7));
    return given.empty() ? strip[index].name : given;
}

std::string Daw::describe() {
    const uint64_t now = clock();
    // A time stamp later than now gives 0 instead of wrapping to a huge age.
    const auto ago = [&](uint64_t then) { return now - std::min(now, then); };
    Json json = openDescribe();
    json.key("protocol").str(protocol == kHui ? "hui" : "mackie");
    json.key("strips").integer(strips);
    json.key("daw").str(daw);
    // The flag is not cleared when the DAW falls silent, so the age of its last message decides as
    // well.
    json.key("online").boolean(online && heardMs != 0 && ago(heardMs) < kGoneMs);
    json.key("heardMsAgo").integer(heardMs == 0 ? -1 : static_cast<int64_t>(ago(heardMs)));
    json.key("bank").integer(bank);
    json.key("timecode").str(timecodeText());
    json.key("jog").open('{');
    json.key("mode").str(jogMode);
    json.key("shuttle").num(shuttle);
    json.text += '}';
    // The object was closed by hand in the text, so first has to be cleared before the next key
    // follows.
    json.first = false;
    json.key("buttons").open('{');
    for (const auto& button : kButtons)
        if (hasButton(button)) json.key(button.name).boolean(lit(button.name));
    json.text += '}';
    json.first = false;
    json.key("strip").open('[');
    for (int i = 0; i < strips; ++i) {
        const Strip& s = strip[i];
        json.open('{');
        json.key("n").integer(i + 1);
        json.key("name").str(stripName(i));
        json.key("fader").num(s.value);
        const bool moving = (s.movedMs != 0 && ago(s.movedMs) < kGhostMs) || s.touchSent;
        // Shows where the DAW has the fader while the user holds it elsewhere: at 0.50 against the
        // DAW's 0.60 there is a ghost, against 0.505 there is none. A negative dawValue means no
        // position is known.
        if (moving && s.dawValue >= 0 && std::fabs(s.dawValue - s.value) > 0.01f) json.key("ghost").num(s.dawValue);
        json.key("touched").boolean(s.touchSent);
        json.key("mute").boolean(s.mute);
        json.key("solo").boolean(s.solo);
        json.key("arm").boolean(s.arm);
        json.key("select").boolean(s.select);
        // The fall is worked out when asked and the stored level stays as it was. Level 12 three
        // fall periods ago reads as 9, which is 0.75.
        const int64_t fallen = static_cast<int64_t>(ago(s.meterMs) / kMeterFallMs);
        json.key("meter").num(static_cast<double>(std::max<int64_t>(0, s.meter - fallen)) / 12.0);
        json.key("ring").integer(s.ring);
        json.text += '}';
        json.first = false;
    }
    json.text += ']';
    json.first = false;
    json.key("markers").open('[');
    for (int i = 0; i < kMarkers; ++i) {
        json.open('{');
        json.key("n").integer(i + 1);
        json.key("name").str(markers[i]);
        json.text += '}';
        json.first = false;
    }
    json.text += ']';
    json.first = false;
    json.key("marker").integer(marker);
    json.key("sent").integer(static_cast<int64_t>(sent));
    json.key("heard").integer(static_cast<int64_t>(heard));
    return closeWithControl(json);
}

// Each pair is a role and a value in the form that set accepts, so the settings can be restored by
// setting them in turn.
std::vector<std::pair<std::string, std::string>> Daw::config() {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("protocol", protocol == kHui ? "hui" : "mackie");
    out.emplace_back("strips", std::to_string(strips));
    out.emplace_back("daw", daw);
    for (int i = 0; i < kMarkers; ++i) out.emplace_back("marker:" + std::to_string(i + 1) + ".name", markers[i]);
    return out;
}

// Gives the current state of a role for toggling and feedback. False means there is none to read,
// as for the jog wheel, the V-Pots and strips beyond the current number.
bool Daw::mappedValue(const std::string& role, float& value) {
    if (role.empty()) return false;
    if (startsWith(role, "transport.") || startsWith(role, "nav.")) {
        value = lit(role) ? 1.0f : 0.0f;
        return true;
    }
    if (!startsWith(role, "strip:")) return false;
    const size_t dot = role.find('.');
    int64_t n = 0;
    if (dot == std::string::npos || !scan::natural(std::string_view(role).substr(6, dot - 6), n) || n < 1 || n > strips)
        return false;
    const Strip& s = strip[n - 1];
    const std::string sub = role.substr(dot + 1);
    bool lamp = false;
    if (sub == "fader") {
        value = s.value;
        return true;
    }
    if (sub == "mute")
        lamp = s.mute;
    else if (sub == "solo")
        lamp = s.solo;
    else if (sub == "arm")
        lamp = s.arm;
    else if (sub == "select")
        lamp = s.select;
    else
        return false;
    value = lamp ? 1.0f : 0.0f;
    return true;
}

std::vector<std::pair<std::string, std::string>> Daw::mappable() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& button : kButtons) {
        // The list follows the protocol in use, so it changes when that is switched. The label is
        // the part after the dot, play for transport.play.
        if (!hasButton(button)) continue;
        const std::string role = button.name;
        out.emplace_back(role, role.substr(role.find('.') + 1));
    }
    out.emplace_back("jog", "jog wheel");
    for (int n = 1; n <= strips; ++n)
        for (const char* sub : {"fader", "mute", "solo", "arm", "select", "vpot"})
            out.emplace_back("strip:" + std::to_string(n) + "." + sub,
                             "strip " + std::to_string(n) + " " + std::string(sub));
    return out;
}

} // namespace orvane
