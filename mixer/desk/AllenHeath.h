#pragma once
// Allen & Heath Qu, SQ, CQ, dLive and Avantis: plain MIDI over a TCP
// connection to the console's MIDI port. Values travel as NRPN controller
// sequences, mutes as notes, scenes as bank select and program change.
#include "mixer/desk/TcpDesk.h"

#include <map>

namespace orvane::desk {

// The parts of one MIDI channel's NRPN sequence heard so far (-1 unseen).
struct NrpnState {
    int msb = -1;
    int lsb = -1;
    int value = -1;

    // Notes the parameter (controllers 63 and 62) and value (06) parts.
    void take(uint8_t controller, uint8_t data) {
        if (controller == 0x63) msb = data;
        if (controller == 0x62) lsb = data;
        if (controller == 0x06) value = data;
    }
    bool whole() const { return msb >= 0 && lsb >= 0 && value >= 0; }
};

// The byte-stream reader: channel messages under running status, with
// real-time bytes ignored and SysEx skipped (a status byte inside one ends
// it). The consoles stream every fader move, so it keeps no buffer and makes
// no call but the handler's.
struct MidiReader {
    uint8_t status = 0;    // running status; 0 none
    uint8_t data[1] = {0}; // the first data byte while the second is awaited
    uint8_t count = 0;     // data bytes of the message so far
    bool inSysex = false;

    // handle(status, d1, d2) for each whole message; d2 is 0 for one-byte messages.
    template <typename Handle> void feed(const uint8_t* bytes, size_t length, Handle&& handle) {
        // The state lives in locals while the loop runs: the handler may not touch it.
        uint8_t run = status, n = count, d0 = data[0];
        bool skipping = inSysex;
        for (size_t k = 0; k < length; ++k) {
            const uint8_t b = bytes[k];
            if (b < 0x80) {
                if (skipping || run == 0) continue;
                if ((run & 0xE0) == 0xC0) { // program change, channel pressure: one data byte
                    handle(run, b, uint8_t(0));
                } else if (n == 0) {
                    d0 = b;
                    n = 1;
                } else {
                    handle(run, d0, b);
                    n = 0;
                }
                continue;
            }
            if (b >= 0xF8) continue; // real time changes nothing, even inside a SysEx
            skipping = b == 0xF0;    // any other status byte ends a SysEx
            n = 0;
            if (b == 0xF7) continue; // the end of a SysEx
            // System messages (SysEx included) end the running status.
            run = b < 0xF0 ? b : 0;
        }
        status = run;
        count = n;
        data[0] = d0;
        inSysex = skipping;
    }
};

// What the three drivers share: the byte-stream reader, one NRPN state per
// MIDI channel (neither is reset by a reconnect) and writing MIDI.
class AhDesk : public TcpDesk {
public:
    MidiReader reader;
    NrpnState nrpn[16];

    uint16_t defaultPort() const override { return 51325; }
    void fromDesk(const uint8_t* data, size_t length) override;
    // One channel message (status 80 to EF); d2 is 0 for one-byte messages.
    virtual void message(uint8_t status, uint8_t d1, uint8_t d2) = 0;

    // Up to a few short MIDI messages, written as one.
    struct Midi {
        uint8_t bytes[24];
        size_t size = 0;
        Midi& add(int a, int b, int c) {
            bytes[size++] = static_cast<uint8_t>(a);
            bytes[size++] = static_cast<uint8_t>(b);
            bytes[size++] = static_cast<uint8_t>(c);
            return *this;
        }
        Midi& add(int a, int b) {
            bytes[size++] = static_cast<uint8_t>(a);
            bytes[size++] = static_cast<uint8_t>(b);
            return *this;
        }
    };

protected:
    bool put(const Midi& midi) { return write(midi.bytes, midi.size); }
    // Bank select (coarse) and program change: scene `number` from 0.
    void recall(int channel, int number);
};

class AhQu : public AhDesk {
public:
    int channel = 0; // 0 to 15

    Sizes sizes() const override { return {32, 0, 0, 7, 0, 4, 7}; }
    bool has(int kind, int param) const override;
    void start(uint32_t ip, uint16_t port, int channel) override;
    void send(int kind, int index, int param, int sub, float value) override;
    bool scene(int number) override;
    void message(uint8_t status, uint8_t d1, uint8_t d2) override;

    // The console's strip number; -1 when it has none.
    static int strip(int kind, int index);
};

class AhSq : public AhDesk {
public:
    bool cq = false;
    int channel = 0;

    explicit AhSq(bool isCq) : cq(isCq) {}

    Sizes sizes() const override { return cq ? Sizes{16, 0, 0, 6, 0, 4, 0} : Sizes{48, 0, 0, 12, 0, 8, 0}; }
    bool has(int kind, int param) const override { return address(kind, 1, param) >= 0; }
    void start(uint32_t ip, uint16_t port, int channel) override;
    void send(int kind, int index, int param, int sub, float value) override;
    void ask(int kind, int index, int param, int sub) override;
    bool scene(int number) override;
    void message(uint8_t status, uint8_t d1, uint8_t d2) override;

    // The 14-bit NRPN address of the value; -1 when there is none.
    int address(int kind, int index, int param) const;
};

class AhDlive : public AhDesk {
public:
    bool avantis = false;
    int baseChannel = 11;        // 0 to 11: the first of the five MIDI channels the console uses
    std::map<int, int> dcaMasks; // input channel → the last DCA assignment sent; absent is 0

    explicit AhDlive(bool isAvantis) : avantis(isAvantis) {}

    Sizes sizes() const override { return avantis ? Sizes{64, 0, 0, 16, 0, 16, 16} : Sizes{64, 0, 0, 16, 0, 24, 16}; }
    bool has(int kind, int param) const override;
    void start(uint32_t ip, uint16_t port, int channel) override;
    void send(int kind, int index, int param, int sub, float value) override;
    bool scene(int number) override;
    void message(uint8_t status, uint8_t d1, uint8_t d2) override;

    // The strip number and the offset of its MIDI channel from the base; false when there is none.
    bool strip(int kind, int index, int& number, int& offset) const;
    // The element a number on base + offset names; false when none.
    bool element(int offset, int number, int& kind, int& index) const;
};

} // namespace orvane::desk
