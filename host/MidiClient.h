#pragma once
// The process-wide MIDI client, its setup-notification hub, and the helpers
// shared by the virtual ports and the computer's MIDI devices: object names
// and identifiers, the framing of received bytes into whole messages, and
// the names of virtual ports.
#include "platform/midi/MidiSystem.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane::mac::midi {

using Listener = std::function<void(const midisys::Notification&)>;

// The process's client (the MIDI system, started with the name "Orvane"),
// or null with the error text set. The first call starts the client thread
// and every caller waits until the client exists or has failed; a failure
// is final for the process. Callable from any thread.
midisys::MidiSystem* client(std::string& error);

// Registers a listener for setup notifications; ids are 1, 2, 3... in order
// of registration and never reused. Listeners run on the client thread and
// may add listeners but must not remove any.
int addListener(Listener listener);
// When it returns, the listener is not running and is never called again.
void removeListener(int id);

// An object's text property; empty when it has none or the call fails.
std::string stringProperty(midisys::Ref object, midisys::Property property);
// The display name, else the name.
std::string displayName(midisys::Ref object);
// The unique identifier, 0 when it cannot be read.
int32_t uniqueId(midisys::Ref object);
// Monotonic milliseconds that keep counting while the computer sleeps.
uint64_t nowMs();

// Message length by status byte (80-EF, F1-F6).
inline uint32_t messageLength(uint8_t status) {
    if (status >= 0x80 && status <= 0xBF) return 3;
    if (status >= 0xC0 && status <= 0xDF) return 2;
    if (status >= 0xE0 && status <= 0xEF) return 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status == 0xF2) return 3;
    return 1;
}

// Turns a stream of received bytes back into whole messages. A System
// Exclusive message is kept only while it stays shorter than sysexLimit
// bytes (its F7 included); a longer one, or one cut short by another status
// byte, is dropped whole. Real-time bytes pass at once, anywhere.
struct Framing {
    uint64_t sysexLimit = 0;
    std::vector<uint8_t> sysex;
    bool inSysex = false;
    bool overflow = false;
    uint8_t msg[3] = {0, 0, 0};
    uint32_t count = 0;
    uint32_t expected = 0;
    uint8_t running = 0;

    void reset(uint64_t limit) {
        sysexLimit = limit;
        sysex.clear();
        inSysex = overflow = false;
        count = expected = 0;
        running = 0;
    }

    // deliver(const uint8_t* bytes, size_t length) gets each whole message.
    template <class Deliver> void feed(uint8_t b, Deliver&& deliver) {
        if (b >= 0xF8) {
            deliver(&b, size_t{1});
            return;
        }
        if (b == 0xF7) {
            if (inSysex && !overflow) {
                sysex.push_back(0xF7);
                deliver(static_cast<const uint8_t*>(sysex.data()), sysex.size());
            }
            inSysex = false;
            sysex.clear();
            return;
        }
        if (b == 0xF0) {
            sysex.assign(1, 0xF0);
            inSysex = true;
            overflow = false;
            running = 0;
            return;
        }
        if (inSysex) {
            if (b < 0x80) {
                if (sysex.size() + 1 < sysexLimit)
                    sysex.push_back(b);
                else
                    overflow = true;
                return;
            }
            inSysex = false; // cut short by a status byte: dropped unfinished
            sysex.clear();
        } else if (b < 0x80) {
            if (count == 0) {
                if (running == 0) return;
                msg[0] = running;
                expected = messageLength(running);
                count = 1;
            }
            msg[count++] = b;
            if (count >= expected) {
                count = 0;
                deliver(static_cast<const uint8_t*>(msg), size_t{expected});
            }
            return;
        }
        msg[0] = b;
        count = 1;
        expected = messageLength(b);
        if (b < 0xF0) {
            running = b;
        } else {
            running = 0;
            if (b >= 0xF4) {
                count = 0;
                deliver(static_cast<const uint8_t*>(msg), size_t{1});
            }
        }
    }

    template <class Deliver> void feed(midisys::PacketList packets, Deliver&& deliver) {
        for (const midisys::Packet& packet : packets)
            for (size_t i = 0; i < packet.length; ++i) feed(packet.data[i], deliver);
    }
};

} // namespace orvane::mac::midi

namespace orvane {

// The name of a virtual port: prefix and name joined, cut to 31 characters,
// without trailing blanks (so it may be shorter, even empty).
std::wstring portName(const std::wstring& prefix, const std::wstring& name);

} // namespace orvane
