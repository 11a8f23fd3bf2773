#pragma once
// The sending side of the recovery journal: remembers what the packets sent to
// one peer changed, and builds the journal that covers every packet from the
// checkpoint (the oldest one the peer has not confirmed) up to the last one.
#include "midi/Journal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace orvane {

class JournalSender {
public:
    // The stamp that every piece of history carries.
    struct Item {
        bool set = false;
        uint32_t seq = 0;   // packet that last changed it
        uint64_t order = 0; // recency among all stamps
    };

    // One RPN or NRPN parameter that data was sent for.
    struct Param {
        Item item;
        bool nrpn = false;
        uint8_t msb = 0;
        uint8_t lsb = 0;
        bool hasMsb = false;
        bool hasLsb = false;
        uint8_t msbValue = 0;
        uint8_t lsbValue = 0;
        int32_t buttons = 0; // increments minus decrements since the last data entry
    };

    struct Control {
        Item item;
        uint8_t value = 0;
        uint8_t count = 0; // sends modulo 64, for 120, 121 and 123-127
    };

    struct Note {
        Item item;
        bool on = false;
        uint8_t velocity = 0;
        uint64_t onMs = 0;
    };

    struct Poly {
        Item item;
        uint8_t pressure = 0;
        bool x = false;
    };

    struct Chan {
        Item programItem;
        uint8_t program = 0;
        uint8_t bankMsb = 0;
        uint8_t bankLsb = 0;
        bool b = false;
        bool x = false;
        bool msbSeen = false;
        bool lsbSeen = false;
        bool resetSinceBank = false;
        uint8_t bankMsbNow = 0;
        uint8_t bankLsbNow = 0;
        std::array<Control, 128> controls{};
        Item wheelItem;
        uint8_t wheelFirst = 0;
        uint8_t wheelSecond = 0;
        std::array<Note, 128> notes{};
        Item pressureItem;
        uint8_t pressure = 0;
        std::array<Poly, 128> polys{};
        Item paramItem;
        bool selNrpn = false;
        uint8_t selMsb = 127; // 127/127 is the null parameter
        uint8_t selLsb = 127;
        bool pendingFlag = false;
        bool pendingNrpn = false;
        uint8_t pendingMsb = 0;
        std::map<uint16_t, Param> params; // key lsb + msb * 128 + nrpn * 16384
    };

    uint32_t noteRecentMs = 100;
    std::array<Chan, 16> chans{};
    Item resetItem;
    uint8_t resetCount = 0;
    Item tuneItem;
    uint8_t tuneCount = 0;
    Item songItem;
    uint8_t song = 0;
    Item senseItem;
    uint8_t senseCount = 0;
    Item seqItem;
    bool running = false;
    bool downbeat = false;
    bool hasClock = false;
    uint32_t clock = 0;
    Item mtcItem;
    bool quarterFrames = false;
    MtcTime time;
    MtcQuarters quarters;
    uint32_t checkpoint = 0;
    uint32_t lastSeq = 0;
    uint64_t order = 0;
    bool dirty = false;

    // Forgets all history; the next journal covers packets from `seq` on.
    void reset(uint32_t seq);
    // Stamps one piece of history as changed by packet `seq`.
    void mark(Item& item, uint32_t seq);
    // Takes one complete sent MIDI message of packet `seq` into the history.
    void record(const uint8_t* data, size_t length, uint32_t seq, uint64_t nowMs);
    // The peer confirmed every packet up to `seq`.
    void acknowledge(uint32_t seq);
    // Fills the journal for packet `seq`; false when there is nothing to send.
    bool build(uint32_t seq, uint64_t nowMs, Journal& out) const;
    // Appends to `out` the bytes writeJournal makes of build's journal,
    // straight from the history; false, with `out` as it was, when there is
    // nothing to send.
    bool write(uint32_t seq, uint64_t nowMs, std::vector<uint8_t>& out) const;

private:
    // Which table entries hold a stamp, so that building looks only at those.
    struct Live {
        std::array<uint64_t, 2> controls{};
        std::array<uint64_t, 2> notes{};
        std::array<uint64_t, 2> polys{};
    };
    std::array<Live, 16> live_{};
    uint16_t touched_ = 0; // channels with any history: building skips the rest
    // Chapter M's entries of one channel while writing, kept for their storage.
    mutable std::vector<std::pair<uint64_t, const Param*>> paramScratch_;

    void freshChannel(int n);
    void freshSystem();
    void controlChange(int n, uint8_t k, uint8_t v, uint32_t seq);
};

} // namespace orvane
