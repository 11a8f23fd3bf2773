/*
 * Speaks the console's text protocol over a WebSocket carried by the TCP connection. onConnect()
 * writes the upgrade request, and fromDesk() collects the reply until its blank line, sets open,
 * and passes the bytes after it to the frame reader. Complete messages reach onMessage(), which
 * splits text into lines for readLine() to report. Outgoing values run from send() through
 * wsSend(), and commands are dropped until open is set. A new connection starts the whole sequence
 * again.
 */
#include "mixer/desk/SoundcraftUi.h"

#include "midi/Base64.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "mixer/desk/Scan.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace orvane::desk {

namespace {

// A status line whose code is 101 ("HTTP/1.1 101 Switching Protocols").
bool switching(std::string_view reply) {
    const std::string_view line = reply.substr(0, reply.find('\r'));
    if (line.substr(0, 5) != "HTTP/") return false;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view code = line.substr(blank + 1);
    // The character after the code is checked so that a longer number such as 1010 is not taken
    // for 101.
    return code.substr(0, 3) == "101" && (code.size() == 3 || code[3] == ' ');
}

// A decimal number after optional blanks; false when none stands there.
bool number(std::string_view text, double& out) {
    size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k < text.size() && text[k] == '+') ++k;
    // from_chars takes no leading plus, hence the skip above, and ignores text after the number.
    // It does accept "inf" and "nan", which the isfinite test turns away.
    const auto [end, error] = std::from_chars(text.data() + k, text.data() + text.size(), out);
    (void)end;
    return error == std::errc() && std::isfinite(out);
}

} // namespace

SoundcraftUi::SoundcraftUi() : random(static_cast<uint32_t>(steadyMs())) {}

namespace {

void appendInt(std::string& out, int value) {
    // Sixteen characters hold any 32-bit int with its sign, so the conversion can't run out of
    // room.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// "%.4f" of a value from 0 to 1, without the locale and the cost of printf:
// the product of a float and 10000 is exact in a double, so rounding it to
// the nearest (halves to even) rounds as printf does.
void appendFraction(std::string& out, float value) {
    // The value must already lie within 0 to 1, since a single digit is written before the point.
    // 0.75 becomes 7500 and then "0.7500"; 1 becomes 10000 and then "1.0000".
    const auto n = static_cast<int>(std::nearbyint(static_cast<double>(value) * 10000.0));
    out += static_cast<char>('0' + n / 10000);
    out += '.';
    const int rest = n % 10000;
    for (int unit = 1000; unit > 0; unit /= 10) out += static_cast<char>('0' + rest / unit % 10);
}

// The console's letter for an element kind and parameter, or 0 when it has none.
char letter(int kind, int param) {
    // Faders and mutes pass for further checks by kind below, but pan and sends exist for channels
    // alone. The main has a fader and no mute.
    if (param != kFader && param != kOn && !(kind == kChannel && (param == kPan || param == kSend))) return 0;
    switch (kind) {
    case kChannel:
        return 'i';
    case kFxReturn:
        return 'f';
    case kBus:
        return 'a';
    case kDca:
        return 'v';
    case kMain:
        return param == kFader ? 'm' : 0;
    default:
        return 0;
    }
}

// Appends the parameter key; false (appending nothing) when there is none.
bool appendKey(std::string& out, int kind, int index, int param, int sub) {
    const char c = letter(kind, param);
    if (c == 0) return false;
    // The main's key carries no number, so index is ignored here.
    if (c == 'm') {
        out += "m.mix";
        return true;
    }
    out += c;
    out += '.';
    // Numbers count from 0 in the key and from 1 in the interface: channel 3, send 2 becomes
    // "i.2.aux.1.value".
    appendInt(out, index - 1);
    switch (param) {
    case kFader:
        out += ".mix";
        break;
    case kOn:
        out += ".mute";
        break;
    case kPan:
        out += ".pan";
        break;
    // letter() has let nothing else through, so this is a channel's send.
    default:
        out += ".aux.";
        appendInt(out, sub - 1);
        out += ".value";
        break;
    }
    return true;
}

} // namespace

// has() relies on the empty result to learn that the console lacks a parameter.
std::string SoundcraftUi::key(int kind, int index, int param, int sub) {
    std::string k;
    appendKey(k, kind, index, param, sub);
    return k;
}

void SoundcraftUi::send(int kind, int index, int param, int sub, float value) {
    // Checking the letter first means appendKey() can't fail below and leave a command without a
    // key. Channel 1 at half travel goes out as "3:::SETD^i.0.mix^0.5000".
    if (!open || letter(kind, param) == 0) return; // commands are dropped while the socket is not open
    text_.assign("3:::SETD^");
    appendKey(text_, kind, index, param, sub);
    text_ += '^';
    if (param == kOn) {
        text_ += value > 0.5f ? '0' : '1'; // the console's flag is mute
    } else {
        const float v = param == kPan ? (value + 1.0f) * 0.5f : value;
        // clamp would let NaN through, and converting NaN to an int is undefined, so it is
        // replaced by 0 first.
        appendFraction(text_, std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
    }
    wsSend(reinterpret_cast<const uint8_t*>(text_.data()), text_.size(), ws::kText);
}

// The text must not point into text_, which is overwritten before the text is appended.
void SoundcraftUi::cmd(std::string_view text) {
    if (!open) return;
    text_.assign("3:::");
    text_.append(text);
    wsSend(reinterpret_cast<const uint8_t*>(text_.data()), text_.size(), ws::kText);
}

void SoundcraftUi::wsSend(const uint8_t* payload, size_t length, uint8_t opcode) {
    // The WebSocket protocol requires a client to mask its frames, each with a fresh key.
    uint8_t mask[4];
    for (uint8_t& b : mask) b = static_cast<uint8_t>(random());
    frame_.clear();
    ws::clientFrame(frame_, opcode, payload, length, mask);
    write(frame_);
}

void SoundcraftUi::onConnect(uint64_t now) {
    // Leftovers of the previous connection go first: a half-collected reply or frame would corrupt
    // the reading of this one.
    open = false;
    header.clear();
    frames.reset();
    aliveAt = now;
    // The protocol asks for a key of exactly 16 random bytes, sent in base64.
    uint8_t nonce[16];
    for (uint8_t& b : nonce) b = static_cast<uint8_t>(random());
    write("GET / HTTP/1.1\r\nHost: " + ipString(tcp.ip) +
          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + b64(nonce, sizeof nonce) +
          "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    state = "connecting";
    detail = "Opening the desk's socket …";
}

void SoundcraftUi::tick(uint64_t now) {
    TcpDesk::tick(now);
    // Checked after the base class's tick, so that a connection lost by then is noticed in the
    // same tick.
    if (!tcp.up) open = false; // a lost connection ends the socket too
}

void SoundcraftUi::every(uint64_t now) {
    if (open && now - aliveAt >= kAliveMs) {
        aliveAt = now;
        cmd("ALIVE");
    }
}

void SoundcraftUi::fromDesk(const uint8_t* data, size_t length) {
    size_t k = 0;
    // The reply is taken byte by byte because frames may follow it in the same read; k then stands
    // on the first of them. header persists between calls, so a reply split over several reads
    // works too.
    while (!open && k < length) {
        header.push_back(static_cast<char>(data[k++]));
        if (header.size() > kMaxHeader) {
            header.clear();
            tcp.close(); // no word for the user: the next connection tries again
            return;
        }
        if (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) continue;
        if (!switching(header)) {
            state = "error";
            // The status line is the console's text: made valid UTF-8 and kept short.
            detail = "The desk refused the socket: " + utf8Prefix(cleanUtf8(header.substr(0, header.find('\r'))), 200);
            tcp.close();
            return;
        }
        open = true;
        state = "connected";
        detail = "Values show as the desk sends them (it does on connect).";
    }
    // An incomplete reply also leaves here, since the loop has used up the data, so the frame
    // reader sees bytes only once open is set.
    if (k == length) return;
    const auto result = frames.feed(
        data + k, length - k, [this](uint8_t opcode, const uint8_t* p, size_t n) { return onMessage(opcode, p, n); });
    if (result == ws::Reader::Result::TooLarge) {
        open = false;
        tcp.fail("the desk sent a message over 1 MiB");
    }
}

bool SoundcraftUi::onMessage(uint8_t opcode, const uint8_t* payload, size_t length) {
    switch (opcode) {
    case ws::kClose:
        open = false;
        tcp.fail("the desk closed the connection");
        return false;
    case ws::kPing:
        wsSend(payload, length, ws::kPong);
        // Sending the pong may have closed the connection, so its present state is returned.
        return tcp.up;
    case ws::kText: {
        const std::string_view text(reinterpret_cast<const char*>(payload), length);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // The last line needs no newline; empty lines are skipped.
            if (end == std::string_view::npos) end = text.size();
            if (end > start) readLine(text.substr(start, end - start));
            start = end + 1;
        }
        return true;
    }
    default:
        return true; // binary messages, pongs and unknown opcodes say nothing here
    }
}

void SoundcraftUi::readLine(std::string_view line) {
    if (line.substr(0, 4) == "3:::") line.remove_prefix(4);
    if (line.substr(0, 5) != "SETD^" || !feedback) return;
    const size_t caret = line.find('^', 5);
    if (caret == std::string_view::npos) return;
    const std::string_view k = line.substr(5, caret - 5);
    double read;
    if (!number(line.substr(caret + 1), read)) return; // a line without a value must not move a fader
    // Held within float's range, because converting a larger double is undefined.
    const float value = static_cast<float>(std::clamp(read, -3.0e38, 3.0e38));

    int n, send;
    char letter;
    std::string_view word;
    Scan aux(k);
    // Sends must be tried first. The general pattern below also matches "i.0.aux.3.value", but
    // would take "aux.3.value" as its word and drop it. Here it reports channel 1, send 4.
    if (aux.lit("i.") && aux.num(n) && aux.lit(".aux.") && aux.num(send) && aux.lit(".") && aux.word(15, word)) {
        // Scan holds oversized numbers at INT_MAX, where adding 1 would overflow.
        if (word == "value" && n != INT_MAX && send != INT_MAX) report(kChannel, n + 1, kSend, send + 1, value);
        return;
    }
    // A fresh scanner is needed, as the failed attempt may have moved the first one forward.
    Scan s(k);
    if (s.ch(letter) && s.lit(".") && s.num(n) && s.lit(".") && s.word(15, word)) {
        if (n == INT_MAX) return;
        int kind;
        switch (letter) {
        case 'i':
            kind = kChannel;
            break;
        case 'f':
            kind = kFxReturn;
            break;
        case 'a':
            kind = kBus;
            break;
        case 'v':
            kind = kDca;
            break;
        default:
            return;
        }
        // Faders pass unchanged, a mute of 1 becomes on = 0, and pan is stretched from 0 to 1 onto
        // -1 to +1, so 0.25 becomes -0.5.
        if (word == "mix")
            report(kind, n + 1, kFader, 0, value);
        else if (word == "mute")
            report(kind, n + 1, kOn, 0, value > 0.5f ? 0.0f : 1.0f);
        else if (word == "pan" && kind == kChannel)
            report(kind, n + 1, kPan, 0, std::clamp(value * 2.0f - 1.0f, -1.0f, 1.0f));
        return;
    }
    // "m.mix" has no number after its first dot, so it fails both patterns and arrives here.
    if (k == "m.mix") report(kMain, 1, kFader, 0, value);
}

} // namespace orvane::desk
