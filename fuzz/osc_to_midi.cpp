// A datagram on an OSC endpoint's port, from any sender, through its address
// map and the generic scheme into MIDI: every message given is whole MIDI,
// "not understood" gives none, and what the generic scheme makes of a MIDI
// message it reads back as that message (a note-off without its velocity).
//
// Input: a flags byte (bit 0: the generic scheme is on), a count of map
// entries (up to 8), the entries, then the datagram. An entry is a kind byte,
// channel and number as signed bytes (the translation clamps them again),
// lo and hi as raw floats, a way byte, an address length byte and the address.
#include "engine/NetEndpoints.h"
#include "engine/OscMap.h"
#include "fuzz/WholeMidi.h"
#include "midi/Osc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The kinds a user can choose, and one the checks refuse.
constexpr const char* kMapKinds[] = {"cc", "note", "pc", "pb", "pressure", "start", "stop", "continue", "poly"};
constexpr const char* kMapWays[] = {"in", "out", "both"};

struct MapInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool take(void* out, size_t n) {
        if (size - at < n) return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    uint8_t byte() {
        uint8_t b = 0;
        take(&b, 1);
        return b;
    }
    // A length byte, then up to that many bytes. The byte is read before
    // what is left is measured: in one expression the compiler may measure
    // first, and the text would then reach one byte past the input.
    std::string text() {
        const size_t wanted = byte();
        const size_t length = std::min(wanted, size - at);
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapInput in{data, size};
    orvane::OscConfig config;
    config.generic = (in.byte() & 1) != 0;
    const int entries = in.byte() % 9;
    for (int k = 0; k < entries && in.at < size; ++k) {
        orvane::OscMapEntry entry;
        entry.kind = kMapKinds[in.byte() % std::size(kMapKinds)];
        entry.ch = static_cast<int8_t>(in.byte());
        entry.num = static_cast<int8_t>(in.byte());
        in.take(&entry.lo, sizeof entry.lo);
        in.take(&entry.hi, sizeof entry.hi);
        entry.way = kMapWays[in.byte() % std::size(kMapWays)];
        entry.address = in.text();
        config.map.push_back(std::move(entry));
    }
    // An exact-size copy of the datagram, so that any read past its end trips ASan.
    const std::vector<uint8_t> datagram(data + in.at, data + size);
    std::vector<orvane::osc::Message> messages;
    if (!orvane::osc::decode(datagram.data(), datagram.size(), messages, 0)) return 0;

    orvane::OscConfig generic;
    std::vector<std::vector<uint8_t>> midi, back;
    orvane::osc::Message wire;
    for (const orvane::osc::Message& message : messages) {
        midi.clear();
        const bool understood = orvane::NetEndpoints::oscToMidi(config, message, midi);
        if (!understood && !midi.empty()) std::abort();
        for (const auto& m : midi) {
            if (!wholeMidi(m)) std::abort();
            (void)orvane::NetEndpoints::midiToOsc(config, m.data(), m.size(), nullptr, wire);
            if (!orvane::NetEndpoints::midiToOsc(generic, m.data(), m.size(), nullptr, wire)) std::abort();
            back.clear();
            // A note-on at velocity 0 is a note-off, and comes back as one; a
            // note-off's velocity is not carried.
            std::vector<uint8_t> same = m;
            if ((same[0] & 0xF0) == 0x90 && same[2] == 0) same[0] ^= 0x10;
            if ((same[0] & 0xF0) == 0x80) same[2] = 0;
            if (!orvane::NetEndpoints::oscToMidi(generic, wire, back) || back.size() != 1 || back[0] != same)
                std::abort();
        }
    }
    return 0;
}
