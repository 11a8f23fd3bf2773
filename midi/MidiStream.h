#pragma once
// Cuts a raw MIDI 1.0 byte stream, arriving in arbitrary pieces, into whole
// messages. One framer per stream: it keeps the unfinished message between
// calls. Real-time bytes pass straight through, even inside a SysEx.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvane {

class MidiStream {
public:
    using Callback = std::function<void(const uint8_t* bytes, size_t length)>;

    // Data bytes that follow a status byte; -1 for SysEx (open-ended).
    static int32_t dataBytes(uint8_t status);

    // Hands every complete message to `callback`, in stream order; the
    // pointer is valid only during the call.
    void feed(const uint8_t* data, size_t length, const Callback& callback);

    // Largest SysEx kept: F0 and this many data bytes (F7 comes on top).
    static constexpr size_t kMaxSysexData = 65535;

private:
    void handOn(const Callback& callback);

    uint8_t status = 0; // running status, 0 when none
    std::vector<uint8_t> buf;
    int32_t need = 0;
    bool sysex = false;
};

} // namespace orvane
