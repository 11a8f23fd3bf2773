#pragma once
// The in-process sound system for tests: the devices, what they capture,
// their periods, their failures and their unplugging are made on purpose by
// the test, which also runs each period itself.
#include "platform/audio/AudioSystem.h"

#include <map>
#include <mutex>

namespace orvane::audiosys {

class FakeAudio final : public AudioSystem {
public:
    struct FakeDevice {
        Device device; // its rate is the one its streams run at
        unsigned period = 240;
        double latency = 0;
        int failWith = kOk; // opens of this device fail with this status
    };
    // What a device captures: fills `frames` interleaved frames.
    using Source = std::function<void(float* samples, unsigned frames, int channels)>;

    FakeAudio();
    ~FakeAudio() override;

    const char* name() const override { return "in-process"; }
    int devices(std::vector<Device>& out) override;
    int open(const std::string& uid, bool output, int channels, const std::string& label, Process process,
             std::unique_ptr<Stream>& out) override;

    // Whether a server answers; while none does, there are no devices.
    void answer(bool answers);
    void add(FakeDevice device);
    void setSource(const std::string& uid, Source source);
    // The device goes away: its streams are no longer alive or called.
    void unplug(const std::string& uid);

    // One period of every open stream of live devices, inputs first, each
    // with its device's period (or `frames` when given); either direction
    // can be left out.
    void cycle(unsigned frames = 0, bool inputs = true, bool outputs = true);
    // The last block the device's newest output stream played (interleaved).
    std::vector<float> played(const std::string& uid);
    // Streams open on the device now, and opens it has seen.
    int openNow(const std::string& uid);
    int opens(const std::string& uid);
    // The labels of the streams open now, in the order opened.
    std::vector<std::string> labels();

private:
    class FakeStream;
    friend class FakeStream;

    void run(FakeStream& stream, unsigned frames);

    std::mutex lock_; // guards everything; held while a period runs
    bool answers_ = true;
    std::vector<FakeDevice> devices_;
    std::map<std::string, Source> sources_;
    std::map<std::string, int> opens_;
    std::vector<FakeStream*> streams_;
};

} // namespace orvane::audiosys
