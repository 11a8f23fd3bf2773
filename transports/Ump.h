#pragma once
// MIDI 1.0 byte messages to Universal MIDI Packets and back. Words are 32-bit
// values in host order; the message type is the top four bits of the first
// word, the group the next four.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace orvane::ump {

// The protocol codes of the stream configuration messages.
enum class Protocol : uint8_t { midi1 = 1, midi2 = 2 };

// A message's length in words (1 to 4) from its first word.
int wordsFor(uint32_t first);

// Min-centre-max widening: 0 stays 0, the centre the centre, the top the top.
uint32_t scaleUp(uint32_t value, int sourceBits, int targetBits);
uint32_t scaleDown(uint32_t value, int sourceBits, int targetBits);

// One MIDI 1.0 message at a time into UMP words: kept as MIDI 1.0 channel
// voice packets, or translated into MIDI 2.0 ones.
class FromMidi1 {
public:
    struct Channel {
        int32_t bankMsb = -1;
        int32_t bankLsb = -1;
        int32_t paramMsb = -1;
        int32_t paramLsb = -1;
        bool assignable = false; // the parameter was chosen with CC 98/99
        int32_t valueMsb = -1;
        int32_t valueLsb = -1;
        bool pending = false; // a data-entry MSB waits for its LSB
    };

    uint8_t protocol = 1; // 1: MIDI 1.0 packets; anything else: MIDI 2.0
    uint8_t group = 0;
    std::array<Channel, 16> channels{};

    // Appends the words of one whole message that starts with its status byte.
    void convert(const uint8_t* bytes, size_t length, std::vector<uint32_t>& out);
    bool holding() const;
    // Sends every parameter value still waiting for its LSB.
    void flush(std::vector<uint32_t>& out);
    void sendParam(int channel, std::vector<uint32_t>& out);
    void reset();
};

// Where ToMidi1 hands each MIDI 1.0 message: a borrowed callable, valid for
// the one call it is given to; no copy, no allocation.
class MidiSink {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MidiSink>>>
    MidiSink(F&& f)
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, uint8_t group, const uint8_t* bytes, size_t length) {
              (*static_cast<std::remove_reference_t<F>*>(o))(group, bytes, length);
          }) {}
    void operator()(uint8_t group, const uint8_t* bytes, size_t length) const { call_(object_, group, bytes, length); }

private:
    void* object_;
    void (*call_)(void*, uint8_t, const uint8_t*, size_t);
};

// Runs of received UMP words back into MIDI 1.0 messages; stream messages
// (type 0xF) go to `onStream`.
class ToMidi1 {
public:
    uint64_t untranslated = 0; // messages without a MIDI 1.0 form, stream messages aside
    std::function<void(const uint32_t*)> onStream;
    uint64_t maxSysex = 65536; // counted with the leading F0, without the final F7
    std::array<std::vector<uint8_t>, 16> sysex;
    std::array<bool, 16> inSysex{};

    // Converts whole messages from the start; returns the words consumed
    // (a message that runs past `count` is left).
    size_t convert(const uint32_t* words, size_t count, MidiSink out);
    void reset();

private:
    void addSysex(uint32_t w0, uint32_t w1, MidiSink& out);
    void midi2(const uint32_t* m, MidiSink& out);
};

} // namespace orvane::ump
