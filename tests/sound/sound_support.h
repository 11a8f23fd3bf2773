#pragma once
// Sound packets built by hand, a clock the test moves, and a stream that is
// pushed and pulled in the audio thread's rhythm.
#include "sound/AudioReceiver.h"
#include "sound/SoundPacket.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvane::test {

constexpr uint32_t kToken = 0x11111111;

struct SteppedClock {
    uint64_t us = 50'000'000; // well after boot, as the real clock is
    AudioReceiver::Clock fn() {
        return [this] { return us; };
    }
    void advanceMs(double ms) { us += static_cast<uint64_t>(std::llround(ms * 1000)); }
};

// A PCM packet whose sample for (frame, channel) is value(frame, channel).
inline std::vector<uint8_t> pcmPacket(uint32_t seq, uint32_t position, int frames, int channels,
                                      const std::function<float(int, int)>& value, uint32_t token = kToken) {
    auto p = sound::header(channels, seq, position, frames, 0, sound::kPcm, 0);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) sound::putSample(p, value(f, c));
    p[4] = static_cast<uint8_t>(token >> 24);
    p[5] = static_cast<uint8_t>(token >> 16);
    p[6] = static_cast<uint8_t>(token >> 8);
    p[7] = static_cast<uint8_t>(token);
    return p;
}

inline std::vector<uint8_t> pcmPacket(uint32_t seq, uint32_t position, int frames = 120, int channels = 1,
                                      float value = 0.25f, uint32_t token = kToken) {
    return pcmPacket(
        seq, position, frames, channels, [value](int, int) { return value; }, token);
}

inline void push(AudioReceiver& rx, const std::vector<uint8_t>& packet) { rx.push(packet.data(), packet.size()); }

// A mono PCM stream of 120-frame packets carrying signal(position): one packet
// first, then every 5 ms of the stepped clock 240 frames are pulled and two
// more packets arrive, so the buffer stays at the latency. `deliver` decides which
// sequence numbers arrive; with `duplicateLost` a duplicate of the packet
// before takes a lost one's place, so that arrivals never pause.
struct Loop {
    SteppedClock clock;
    AudioReceiver rx;
    std::function<float(uint64_t)> signal = [](uint64_t) { return 0.25f; };
    std::function<bool(uint32_t)> deliver = [](uint32_t) { return true; };
    uint32_t seq = 0;
    uint32_t position = 1000;
    bool duplicateLost = false;
    std::vector<float> out; // every pulled frame
    std::vector<uint8_t> last;

    explicit Loop(double targetMs = 20) : rx(targetMs, 0, clock.fn()) {}

    void send(int packets) {
        for (int i = 0; i < packets; ++i, ++seq, position += 120) {
            if (!deliver(seq)) {
                if (duplicateLost && !last.empty()) push(rx, last);
                continue;
            }
            const uint32_t at = position;
            last = pcmPacket(seq, at, 120, 1, [&](int f, int) { return signal(at + static_cast<uint32_t>(f)); });
            push(rx, last);
        }
    }
    void start() { send(1); }
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            clock.advanceMs(5);
            std::vector<float> block(240, 0.0f);
            rx.pull(block.data(), 240, 1, 1.0f);
            out.insert(out.end(), block.begin(), block.end());
            send(2);
        }
    }
};

} // namespace orvane::test
