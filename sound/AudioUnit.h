#pragma once
// One sound device opened in one direction for the sound engine: found by
// its identifier, seen by the rest of the system as interleaved float at
// 48 kHz with the device's channels (at most 32), converted to and from the
// device's own rate when that differs, with one callback per block from the
// device's real-time thread. Its failures come back as short reasons for the
// user.
#include "platform/audio/AudioSystem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SRC_STATE_tag;

namespace orvane::sound {

class Unit {
public:
    using Callback = std::function<void(float* samples, unsigned frames, int channels)>;

    static constexpr int kMaxChannels = 32;
    static constexpr double kRate = 48000;
    // Blocks a rate-converted output asks of its callback, in 48 kHz frames.
    static constexpr unsigned kPullFrames = 240;

    explicit Unit(audiosys::AudioSystem& system);
    // Closes: when it returns the callback is not running and never called again.
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Opens and starts the device ("default": the system's default device of
    // that direction); false with the reason in error. `label` names our
    // side of the connection where the system shows it.
    bool open(const std::string& uid, bool isInput, Callback callback, std::string& error,
              const std::string& label = {});
    // Whether the open device is still there and connected.
    bool alive() const;

    // The reason for a status of the sound system.
    static std::string osText(int status);

    int channels = 0;
    double deviceRate = kRate;
    double latencyMs = 0;
    std::string name;
    std::string uid;

private:
    void fromDevice(float* samples, unsigned frames);
    void toDevice(float* samples, unsigned frames);
    static long pull(void* self, float** data);

    audiosys::AudioSystem& system_;
    bool isInput_ = false;
    Callback callback_;
    SRC_STATE_tag* converter_ = nullptr;
    double ratio_ = 1;             // output frames per input frame of the converter
    std::vector<float> converted_; // input: the converted block; output: a 48 kHz block for the converter
    std::unique_ptr<audiosys::Stream> stream_;
};

} // namespace orvane::sound
