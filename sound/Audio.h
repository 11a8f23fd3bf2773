#pragma once
// The engine's sound engine: runs this computer's sound input, sound output
// and talkback microphone at 48 kHz, hands every input block to the sound
// service and lets it add to every output block, plays a test tone, monitors
// the input on the output, meters all three, and in test mode offers devices
// that need no hardware (a tone input, a tone microphone and a silent output
// that counts dropouts). One audio thread opens, watches and reopens the
// devices; the devices' own real-time threads run the blocks.
#include "platform/audio/AudioSystem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// A channel's level in dBFS, -120 at the floor.
struct AudioMeter {
    float peak = -120;
    float rms = -120;
};

// One row of the device list: one device in one direction.
struct AudioDeviceInfo {
    std::string uid;
    std::string name;
    bool output = false;
    bool loopback = false;
    bool isDefault = false;
    int channels = 0; // at most 32
};

struct AudioStatus {
    bool enabled = false;
    bool running = false;
    std::string input;
    std::string output;
    std::string inputName;
    std::string outputName;
    std::string error;
    std::string talkInput;
    std::string talkName;
    int talkChannels = 0;
    std::vector<AudioMeter> talk;
    int sampleRate = 48000;
    int inChannels = 0;
    int outChannels = 0;
    double inLatencyMs = 0;
    double outLatencyMs = 0;
    uint64_t framesIn = 0;
    uint64_t framesOut = 0;
    uint64_t glitchesIn = 0;
    uint64_t underruns = 0;
    uint64_t restarts = 0;
    std::vector<AudioMeter> in;
    std::vector<AudioMeter> out;
    bool toneOn = false;
    bool monitor = false;
    bool monitorBlocked = false;
    uint64_t testDropouts = 0;
    double toneHz = 1000;
    double toneDb = -18;
    int toneMask = 3;
};

class Audio {
public:
    static constexpr int kRate = 48000;
    static constexpr int kMaxChannels = 32;
    // Blocks of the test devices.
    static constexpr int kBlock = 240;
    // The monitor rings hold 0.5 s; past 60 ms waiting they are cut to the newest 20 ms.
    static constexpr size_t kRingFrames = 24000;
    static constexpr size_t kRingTrimAbove = 2880;
    static constexpr size_t kRingTrimTo = 960;

    // Level of one channel: the peak (linear, falling 20 dB a second) and the
    // mean of the squares (300 ms time constant).
    struct Meter {
        std::atomic<float> peak{0};
        std::atomic<float> meanSquare{0};
    };

    // The audio thread's time and sleeps; tests step it.
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual int64_t nowNs() = 0;
        virtual void sleepMs(int ms) = 0;
        // A sleep under way may end early: stop was asked for.
        virtual void wake() {}
    };

    using InputHook = std::function<void(const float* samples, int frames, int channels)>;
    using OutputHook = std::function<void(float* samples, int frames, int channels)>;

    // Set by the owner before the first configure.
    InputHook inputHook;   // every input block
    InputHook talkHook;    // every talkback microphone block
    OutputHook outputHook; // may add to every output block
    // The engine's test option: offers the test devices.
    std::atomic<bool> testMode{false};

    // The monotonic clock and real sleeps.
    static Clock& monotonicClock();

    // On the process's sound system and the monotonic clock.
    Audio();
    // On the given system and clock, which outlive the object.
    Audio(audiosys::AudioSystem& system, Clock& clock);
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Keeps the choice; starts the audio thread when enabled with anything
    // chosen (a running one picks up the change itself), else stops it.
    void configure(const std::string& input, const std::string& output, bool enabled);
    // Keeps the microphone; starts the thread when enabled and none runs.
    // It never stops the thread.
    void configureTalk(const std::string& mic);
    // Ends the thread; channel counts and meters go to 0.
    void stopThread();

    std::vector<AudioDeviceInfo> devices();
    AudioStatus status();

    // Hz held to 20..20000, dB to -96..0; taken by the next output block.
    void setTone(bool on, double hz, double db, uint32_t mask);
    void setMonitor(bool on);

    // Sound from another source in place of a device input, on the caller's
    // thread; more than 32 channels give the first 32.
    void externalInput(const float* samples, int frames, int channels);
    // The external source has ended.
    void externalInputStopped();

    // One meter step over n frames of c channels (c at most 32); without
    // samples the levels only fall.
    static void meter(Meter* meters, const float* samples, int frames, int channels);

    // The body of the audio thread.
    void run();

private:
    struct Cycle;
    // A monitor ring: interleaved frames, the oldest giving way when full.
    struct Ring {
        std::vector<float> samples;
        int channels = 0;
        size_t read = 0;
        size_t write = 0;
        size_t count = 0;
    };

    void startLocked();
    void inputBlock(Cycle& cycle, const float* samples, int frames, int channels);
    void outputBlock(Cycle& cycle, float* samples, int frames, int channels);
    void talkBlock(const float* samples, int frames, int channels);
    // Waits 2 s in 50 ms steps; leaves early on stop or a new choice.
    void pause(const std::string& input, const std::string& output, const std::string& mic);
    bool choiceIs(const std::string& input, const std::string& output, const std::string& mic);
    void clearFigures();

    audiosys::AudioSystem& system_;
    Clock& clock_;

    std::mutex mutex_; // the configuration and the state texts
    std::string input_;
    std::string output_;
    std::string talk_;
    bool enabled_ = false;
    std::string error_;
    std::string inputName_;
    std::string outputName_;
    std::string talkName_;

    std::mutex threadMutex_; // starts and stops of the thread, one at a time
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};

    std::atomic<int> inChannels_{0};
    std::atomic<int> outChannels_{0};
    std::atomic<int> talkChannels_{0};
    std::atomic<double> inLatencyMs_{0};
    std::atomic<double> outLatencyMs_{0};
    std::atomic<uint64_t> framesIn_{0};
    std::atomic<uint64_t> framesOut_{0};
    std::atomic<uint64_t> glitchesIn_{0};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> restarts_{0};
    std::atomic<uint64_t> testDropouts_{0};
    std::array<Meter, kMaxChannels> inMeters_;
    std::array<Meter, kMaxChannels> outMeters_;
    std::array<Meter, kMaxChannels> talkMeters_;

    std::atomic<bool> toneOn_{false};
    std::atomic<double> toneHz_{1000};
    std::atomic<double> toneDb_{-18};
    std::atomic<uint32_t> toneMask_{3};
    double tonePhase_ = 0; // only the output block of the cycle that plays moves it

    std::atomic<bool> monitor_{false};
    std::atomic<bool> monitorBlocked_{false};

    std::mutex externalMutex_; // the external monitor ring
    Ring external_;
    std::atomic<bool> externalFed_{false};
};

} // namespace orvane
