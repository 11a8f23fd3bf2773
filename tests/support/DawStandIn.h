#pragma once
// A music program's end of a control surface link, written from the
// published Mackie Control and HUI descriptions (no independent program
// speaks them on Linux): it opens the handshake, answers the surface, and
// reads what the surface sends as words a test can compare ("touch 3 on",
// "fader 3 8192/16383", "vpot 1 -15", "jog 3", "button 94 on", "switch 14 4 on").
// It keeps what a DAW keeps per link: whether the surface proved itself, and
// under HUI the zone last selected by the surface.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

class DawStandIn {
public:
    using Message = std::vector<uint8_t>;

    explicit DawStandIn(bool hui, uint8_t model = 0x14) : hui_(hui), model_(model) {}

    bool connected = false;         // Mackie Control: the surface confirmed the link; HUI: it answered a ping
    std::string serial;             // the serial the surface gave
    Message challenge;              // the four bytes of its query
    std::string version;            // its answer to the version request
    std::vector<std::string> heard; // the surface's other messages, in words

    // What a DAW sends first: the device query, or the HUI ping.
    Message hello() const { return hui_ ? Message{0x90, 0x00, 0x00} : sysex({0x00}); }
    Message versionRequest() const { return sysex({0x13, 0x00}); }

    // The surface's message; returns what the DAW answers (empty for none).
    std::vector<Message> hear(const Message& m) {
        if (m.size() >= 7 && m[0] == 0xF0 && m[1] == 0 && m[2] == 0 && m[3] == 0x66 && m[4] == model_ &&
            m.back() == 0xF7) {
            if (m[5] == 0x01 && m.size() == 18) { // host connection query
                serial.assign(m.begin() + 6, m.begin() + 13);
                challenge.assign(m.begin() + 13, m.begin() + 17);
                Message reply = {0x02};
                reply.insert(reply.end(), m.begin() + 6, m.begin() + 13);
                const Message answer = response(challenge);
                reply.insert(reply.end(), answer.begin(), answer.end());
                return {sysex(reply)};
            }
            if (m[5] == 0x03 && std::string(m.begin() + 6, m.end() - 1) == serial) connected = true;
            if (m[5] == 0x14) version.assign(m.begin() + 6, m.end() - 1);
            return {};
        }
        if (m.size() != 3) {
            heard.push_back("other");
            return {};
        }
        const int status = m[0], a = m[1], v = m[2];
        if (hui_) {
            if (status == 0x90 && a == 0 && v == 0x7F) {
                connected = true;
            } else if (status == 0xB0 && a == 0x0F) {
                zone_ = v;
            } else if (status == 0xB0 && a == 0x2F) {
                const bool on = (v & 0x40) != 0;
                if (zone_ < 8 && (v & 0x0F) == 0)
                    heard.push_back("touch " + std::to_string(zone_ + 1) + (on ? " on" : " off"));
                else
                    heard.push_back("switch " + std::to_string(zone_) + " " + std::to_string(v & 0x0F) +
                                    (on ? " on" : " off"));
            } else if (status == 0xB0 && a <= 7) {
                high_[a] = v;
            } else if (status == 0xB0 && a >= 0x20 && a <= 0x27) {
                heard.push_back("fader " + std::to_string(a - 0x1F) + " " + level(high_[a - 0x20] * 128 + v));
            } else if (status == 0xB0 && a >= 0x40 && a <= 0x47) {
                heard.push_back("vpot " + std::to_string(a - 0x3F) + " " + std::to_string(huiTurn(v)));
            } else if (status == 0xB0 && a == 0x0D) {
                heard.push_back("jog " + std::to_string(huiTurn(v)));
            } else {
                heard.push_back("other");
            }
            return {};
        }
        if (status == 0x90 && a >= 0x68 && a <= 0x6F) {
            heard.push_back("touch " + std::to_string(a - 0x67) + (v != 0 ? " on" : " off"));
        } else if (status == 0x90) {
            heard.push_back("button " + std::to_string(a) + (v != 0 ? " on" : " off"));
        } else if (status >= 0xE0 && status <= 0xE7) {
            heard.push_back("fader " + std::to_string(status - 0xDF) + " " + level(v * 128 + a));
        } else if (status == 0xB0 && a >= 0x10 && a <= 0x17) {
            heard.push_back("vpot " + std::to_string(a - 0x0F) + " " + std::to_string(mackieTurn(v)));
        } else if (status == 0xB0 && a == 0x3C) {
            heard.push_back("jog " + std::to_string(mackieTurn(v)));
        } else {
            heard.push_back("other");
        }
        return {};
    }

    // Reports to the surface.
    Message display(int offset, const std::string& text) const {
        Message body = {0x12, static_cast<uint8_t>(offset)};
        body.insert(body.end(), text.begin(), text.end());
        return sysex(body);
    }
    // A fader position 0..1 on a channel: one pitch bend, or HUI's two controllers.
    std::vector<Message> fader(int channel, double position) const {
        const int g = static_cast<int>(std::lround(position * 16383));
        if (hui_)
            return {{0xB0, static_cast<uint8_t>(channel), static_cast<uint8_t>(g >> 7)},
                    {0xB0, static_cast<uint8_t>(0x20 + channel), static_cast<uint8_t>(g & 0x7F)}};
        return {{static_cast<uint8_t>(0xE0 + channel), static_cast<uint8_t>(g & 0x7F), static_cast<uint8_t>(g >> 7)}};
    }
    // A button lamp: a Mackie Control note, or a HUI zone and port.
    std::vector<Message> lamp(int noteOrZone, int port, bool on) const {
        if (hui_)
            return {{0xB0, 0x0C, static_cast<uint8_t>(noteOrZone)},
                    {0xB0, 0x2C, static_cast<uint8_t>(port + (on ? 0x40 : 0))}};
        return {{0x90, static_cast<uint8_t>(noteOrZone), static_cast<uint8_t>(on ? 0x7F : 0)}};
    }
    Message meter(int channel, int level) const {
        if (hui_) return {0xA0, static_cast<uint8_t>(channel), static_cast<uint8_t>(level)};
        return {0xD0, static_cast<uint8_t>(channel << 4 | level)};
    }

private:
    Message sysex(const Message& body) const {
        Message m = {0xF0, 0x00, 0x00, 0x66, hui_ ? uint8_t{0x05} : model_};
        if (hui_) m.push_back(0x00);
        m.insert(m.end(), body.begin(), body.end());
        m.push_back(0xF7);
        return m;
    }
    // The answer to a challenge as the published protocol derives it; a
    // surface may ignore it.
    static Message response(const Message& c) {
        return {static_cast<uint8_t>(0x7F & (c[0] + (c[1] ^ 0x0A) - c[3])),
                static_cast<uint8_t>(0x7F & ((c[2] >> 4) ^ (c[0] + c[3]))),
                static_cast<uint8_t>(0x7F & ((c[3] - (c[2] << 2)) ^ (c[0] | c[1]))),
                static_cast<uint8_t>(0x7F & (c[1] - c[2] + (0xF0 ^ (c[3] << 4))))};
    }
    // Mackie Control turns right by 1-63 and left by 64 plus 1-63; HUI the
    // other way round.
    static int mackieTurn(int v) { return v < 0x40 ? v : -(v - 0x40); }
    static int huiTurn(int v) { return v > 0x40 ? v - 0x40 : -v; }
    static std::string level(int g) { return std::to_string(g) + "/16383"; }

    bool hui_;
    uint8_t model_;
    int zone_ = -1;
    int high_[8] = {};
};

} // namespace orvane::test
