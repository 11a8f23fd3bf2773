#pragma once
// Allen & Heath Qu, SQ, CQ, dLive and Avantis: plain MIDI over a TCP
// connection to the console's MIDI port. Values travel as NRPN controller
// sequences, mutes as notes, scenes as bank select and program change.
#include "midi/MidiStream.h"
#include "mixer/desk/TcpDesk.h"

#include <map>

namespace orvane::desk {

// The parts of one MIDI channel's NRPN sequence heard so far (-1 unseen).
struct NrpnState {
    int msb = -1;
    int lsb = -1;
    int value = -1;
};

// What the three drivers share: the byte-stream reader, one NRPN state per
// MIDI channel (neither is reset by a reconnect) and writing MIDI.
class AhDesk : public TcpDesk {
public:
    MidiStream reader;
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
