#pragma once
// The receiving side's picture of one peer's MIDI stream, and the repair that
// brings it back in line with the sender after lost packets.
#include "midi/Journal.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace orvane {

class MidiState {
public:
    // Receives one repair or silencing message, already applied to the state.
    using Emit = std::function<void(const std::vector<uint8_t>&)>;

    struct PVal {
        int32_t msb = -1; // -1: unknown
        int32_t lsb = -1;
        int32_t count = 0; // increments minus decrements since the last data entry
    };

    struct Chan {
        Chan();
        std::bitset<128> held;
        std::array<uint8_t, 128> velocity{};
        std::array<int16_t, 128> cc;
        std::array<uint8_t, 128> ccCount{};   // modulo 64
        std::array<uint8_t, 128> ccToggles{}; // crossings of the 64 line, modulo 64
        int32_t program = -1;
        int32_t bankMsb = -1;
        int32_t bankLsb = -1;
        int32_t wheel = -1; // second byte * 128 + first
        int32_t pressure = -1;
        std::array<int16_t, 128> poly;
        bool selNrpn = false;
        uint8_t selMsb = 127; // 127/127 is the null parameter
        uint8_t selLsb = 127;
        bool selPending = false;
        std::map<uint16_t, PVal> params; // key lsb + msb * 128 + nrpn * 16384
    };

    std::array<Chan, 16> chans;
    bool running = false;
    uint32_t clock = 0;
    bool downbeat = false;
    int32_t song = -1;
    uint8_t senseCount = 0;
    uint8_t resetCount = 0;
    uint8_t tuneCount = 0;
    bool mtcKnown = false;
    MtcTime mtc;
    MtcQuarters quarters;

    void reset();
    // Takes one complete received MIDI message into the state.
    void apply(const uint8_t* data, size_t length);
    // Emits the messages that bring the state in line with `journal`; returns how many.
    int recover(const Journal& journal, const Emit& emit);
    // Emits a note-off (velocity 0) for every held note; returns how many.
    int panic(const Emit& emit);
    int notesHeld() const;

private:
    int send(std::vector<uint8_t> message, const Emit& emit);
    int selectParam(uint8_t status, bool nrpn, uint8_t msb, uint8_t lsb, const Emit& emit);
    int recoverChannel(const ChannelJournal& j, const Emit& emit);
};

} // namespace orvane
