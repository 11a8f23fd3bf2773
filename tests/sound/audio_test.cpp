// The sound engine on the in-process sound system and a clock the test
// steps: the test devices, the device cycle with its failures, unplugging
// and retries, the tone, monitoring, external input and the meters.
#include "platform/audio/FakeAudio.h"
#include "sound/Audio.h"
#include "sound/AudioUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using audiosys::FakeAudio;

// Time that moves only when the test says so. Each step lets the audio
// thread run every pass that falls due on the way.
class SteppedClock final : public Audio::Clock {
public:
    int64_t nowNs() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Publishes its deadline in wakeAt_ and raises sleeps_ before it waits, so advance can see
    // both that the thread is idle and when it next falls due. The wait ends when time reaches the
    // deadline or wake is called, never by real time passing.
    void sleepMs(int ms) override {
        std::unique_lock lock(mutex_);
        const int64_t until = now_ + int64_t{ms} * 1'000'000;
        wakeAt_ = until;
        ++sleeps_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return now_ >= until || woken_; });
        // Uses up the wake, so one call to wake ends one sleep. Left set, it would end every later
        // sleep at once and the thread would run passes without time moving.
        woken_ = false;
        wakeAt_ = -1;
    }
    void wake() override {
        // The flag stays set when nobody is asleep, so a wake that comes while the thread is busy
        // ends its next sleep at once and is not lost.
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }
    // Moves time on by ms; returns with the audio thread asleep again. On a
    // loaded machine a thread may take seconds of real time to open its
    // devices and get to its next sleep: only one that has not slept within
    // kPatience counts as none running.
    void advance(int64_t ms) {
        std::unique_lock lock(mutex_);
        const int64_t end = now_ + ms * 1'000'000;
        for (;;) {
            // Two ways out: no sleeper turned up within kPatience, or the next deadline lies
            // beyond the end. Either way no pass is due any more, so time can jump to the end
            // without waking anyone. A deadline exactly at the end still runs.
            if (!changed_.wait_for(lock, kPatience, [&] { return wakeAt_ >= 0; }) || wakeAt_ > end) {
                now_ = end;
                return;
            }
            // Time stops at each deadline in turn instead of jumping to the end, so each pass
            // reads the time it was due at. With 5 ms sleeps, advance(10) gives a pass at 5 and
            // another at 10.
            now_ = wakeAt_;
            // wakeAt_ keeps its old value until the woken thread gets the mutex back, so it can't
            // show that the pass is over. Only a new count proves the thread has run and gone to
            // sleep again; without it the loop could take the same deadline twice.
            const uint64_t seen = sleeps_;
            changed_.notify_all();
            changed_.wait_for(lock, kPatience, [&] { return sleeps_ != seen; });
        }
    }
    // Whether the audio thread is asleep in a pass now.
    bool asleep() {
        std::lock_guard lock(mutex_);
        return wakeAt_ >= 0;
    }

private:
    // Real time, unlike everything else here. It is also what advance costs when no thread runs.
    static constexpr auto kPatience = 30s;
    // Guards all the fields below, which the test and the audio thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t now_ = 1'000'000'000;
    // The deadline of the current sleep in nanoseconds; -1 while no thread is inside sleepMs.
    int64_t wakeAt_ = -1;
    uint64_t sleeps_ = 0;
    bool woken_ = false;
};

// Builds a device description for the fake sound system. A count of 0 leaves out that direction;
// tests set latency, defaults or a failure on the result before they add it.
FakeAudio::FakeDevice device(const std::string& uid, int inputs, int outputs, double rate = 48000) {
    FakeAudio::FakeDevice d;
    d.device.uid = uid;
    d.device.name = "Device " + uid;
    d.device.inputs = inputs;
    d.device.outputs = outputs;
    d.device.rate = rate;
    // Whole frames, so 48000 gives 240 and 96000 gives 480, while 44100 gives 220.5, rounded up to
    // 221.
    d.period = static_cast<unsigned>(std::lround(rate / 200)); // 5 ms
    return d;
}

// Members are built in order and destroyed in reverse: audio comes last because it is given fake
// and clock, and it goes first while both still exist.
struct Rig {
    explicit Rig(bool testMode = true) { audio.testMode = testMode; }
    // Starts with this choice and lets the thread open the devices.
    void choose(const std::string& input, const std::string& output) {
        audio.configure(input, output, true);
        // Moves no time, but returns only once the thread has reached its first sleep, with the
        // opens behind it. With no thread it would wait out kPatience, so a test that expects none
        // calls configure itself.
        clock.advance(0);
    }
    FakeAudio fake;
    SteppedClock clock;
    Audio audio{fake, clock};
};

// Stands between the two messages when input and output both fail. It is a std::string so that
// literals can be joined to it with +.
const std::string kDot = " \xC2\xB7 ";

// A missing or unreadable number gives the default, 1000 Hz or 0 ppm. One out of range is held to
// the limit: 5 becomes 20 Hz, 99999 becomes 20000 Hz and 1e300 becomes 100000 ppm.
TEST(AudioTestDevices, NameThemselvesFromTheirIdentifiers) {
    struct Case {
        std::string input, output, inputName, outputName;
    };
    const Case cases[] = {
        {"test:tone:440", "test:null:50", "Test tone (440 Hz, -20 dBFS, channel 1)", "Silent test output (50 ppm)"},
        {"test:tone", "test:null", "Test tone (1000 Hz, -20 dBFS, channel 1)", "Silent test output (0 ppm)"},
        {"test:tone:5", "test:null:abc", "Test tone (20 Hz, -20 dBFS, channel 1)", "Silent test output (0 ppm)"},
        {"test:tone:99999", "test:null:1e300", "Test tone (20000 Hz, -20 dBFS, channel 1)",
         "Silent test output (100000 ppm)"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.fake.answer(false); // they need no sound server
        rig.choose(c.input, c.output);
        const AudioStatus s = rig.audio.status();
        EXPECT_TRUE(s.running) << c.input;
        EXPECT_EQ(s.inputName, c.inputName);
        EXPECT_EQ(s.outputName, c.outputName);
        EXPECT_EQ(s.inChannels, 2);
        EXPECT_EQ(s.outChannels, 2);
        EXPECT_EQ(s.error, "");
    }
}

TEST(AudioTestDevices, TheToneInputMetersMinus20DbOnChannelOneAndSilenceOnTwo) {
    Rig rig;
    rig.choose("test:tone:440", "test:null:50");
    // Much longer than the meter's 300 ms averaging, so the RMS has settled. It also fixes the
    // frame count: 2 s at 48 kHz is 96000, give or take one block.
    rig.clock.advance(2000);
    const AudioStatus s = rig.audio.status();
    ASSERT_EQ(s.in.size(), 2u);
    EXPECT_NEAR(s.in[0].peak, -20, 0.05);
    EXPECT_NEAR(s.in[0].rms, -23, 0.1); // a sine's RMS is 3 dB under its peak
    EXPECT_EQ(s.in[1].peak, -120);
    EXPECT_EQ(s.in[1].rms, -120);
    // 240-frame blocks every 5 ms.
    EXPECT_NEAR(static_cast<double>(s.framesIn), 96000, 240);
}

// 5000 ppm is 0.5 %, so the output should take 1.005 frames for each input frame. Over 10 s that
// is about 482400 against 480000, and a block of 240 more or less is only 0.05 %, inside the 0.1 %
// allowed.
TEST(AudioTestDevices, TheSilentOutputRunsFastByItsClockOffset) {
    Rig rig;
    rig.choose("test:tone:440", "test:null:5000");
    rig.clock.advance(10000);
    const AudioStatus s = rig.audio.status();
    // Shows that the input really ran, and keeps the division below from resting on few frames or
    // none.
    ASSERT_GT(s.framesIn, 470000u);
    EXPECT_NEAR(static_cast<double>(s.framesOut) / s.framesIn, 1.005, 1.005 * 0.001);
}

TEST(AudioTestDevices, TheToneMicrophoneStartsWithTheThreadConfigureStarts) {
    Rig idle;
    // Enabled with nothing chosen: no thread.
    idle.audio.configure("", "", true);
    EXPECT_FALSE(idle.clock.asleep());
    EXPECT_FALSE(idle.audio.status().running);

    Rig rig;
    // Disabled: a microphone alone starts nothing.
    rig.audio.configureTalk("test:tone:300");
    EXPECT_FALSE(rig.clock.asleep());
    EXPECT_FALSE(rig.audio.status().running);
    // Enabled, the microphone alone is enough for the thread.
    rig.choose("", "");
    rig.clock.advance(300);
    const AudioStatus s = rig.audio.status();
    EXPECT_EQ(s.talkName, "Test talkback tone (300 Hz, -20 dBFS)");
    EXPECT_EQ(s.talkChannels, 1);
    ASSERT_EQ(s.talk.size(), 1u);
    EXPECT_NEAR(s.talk[0].peak, -20, 0.1);
    EXPECT_EQ(s.inChannels, 0);
}

TEST(AudioTestDevices, CountOneDropoutForEachFallFromSignalToSilence) {
    Rig rig;
    // Atomic because the hook can run on the audio thread while the test changes the flag.
    std::atomic<bool> playing{false};
    rig.audio.outputHook = [&](float* samples, int frames, int channels) {
        if (!playing) return;
        for (int i = 0; i < frames * channels; ++i) samples[i] += 0.5f;
    };
    rig.choose("", "test:null");
    // Signal, silence, signal, silence, 100 ms each: two falls. The silence before the first
    // signal and the length of each gap must not add to the count.
    for (int i = 0; i < 4; ++i) {
        playing = i % 2 == 0;
        rig.clock.advance(100);
    }
    EXPECT_EQ(rig.audio.status().testDropouts, 2u);
}

// Both directions fail here, and each must be reported, input first. An identifier with quotes and
// bytes that are not valid UTF-8 gives the same message as any unknown one, and a server that
// doesn't answer takes the place of "not found".
TEST(AudioTestDevices, OutsideTestModeTheyAreDevicesThatAreNotThere) {
    struct Case {
        bool serverAnswers;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {true, "test:tone:440", "Input: not found (unplugged?)" + kDot + "Output: not found (unplugged?)"},
        {true, "\"quoted\xFF\xFE\"", "Input: not found (unplugged?)" + kDot + "Output: not found (unplugged?)"},
        {false, "test:tone:440",
         "Input: no JACK server answers (start jackd, or PipeWire with its JACK layer)" + kDot +
             "Output: no JACK server answers (start jackd, or PipeWire with its JACK layer)"},
    };
    for (const auto& c : cases) {
        Rig rig(false);
        rig.fake.add(device("system", 2, 2));
        rig.fake.answer(c.serverAnswers);
        rig.choose(c.input, "test:null:50");
        const AudioStatus s = rig.audio.status();
        EXPECT_EQ(s.error, c.expected);
        EXPECT_FALSE(s.running);
        EXPECT_EQ(s.inChannels, 0);
    }
}

// The sample rate and the tone settings have values even with no device open. A mask of 3 sets the
// bits of both channels. After stopThread the channel counts and meters must be empty again, not
// left at their last values.
TEST(AudioStatusRecord, WithoutAThreadNothingRunsAndNoMeterShows) {
    Rig rig;
    AudioStatus s = rig.audio.status();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.inChannels + s.outChannels + s.talkChannels, 0);
    EXPECT_TRUE(s.in.empty() && s.out.empty() && s.talk.empty());
    EXPECT_EQ(s.toneHz, 1000);
    EXPECT_EQ(s.toneDb, -18);
    EXPECT_EQ(s.toneMask, 3);

    rig.choose("test:tone", "test:null");
    rig.clock.advance(100);
    rig.audio.stopThread();
    s = rig.audio.status();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.inChannels + s.outChannels, 0);
    EXPECT_TRUE(s.in.empty() && s.out.empty());
}

// Zero crossings from below of one channel of interleaved frames.
int risingCrossings(const std::vector<float>& frames, int channels, int channel) {
    int count = 0;
    // Starts at the second frame, since each is compared with the one before. Zero counts as
    // positive, so a wave that passes exactly through zero is counted once; fewer than two frames
    // give 0.
    for (size_t i = channels; i < frames.size(); i += channels)
        if (frames[i - channels + channel] < 0 && frames[i + channel] >= 0) ++count;
    return count;
}

// Asks for 5 Hz at +10 dB and must get 20 Hz at 0 dB, a peak of 1.0. Mask 1 is the first channel
// alone, so the second must be exactly silent. The crossing count may be one off, depending on
// where in the wave the recording starts.
TEST(AudioTone, IsHeldToTwentyHertzAndZeroDbOnTheChannelsOfItsMask) {
    Rig rig;
    rig.fake.add(device("speakers", 0, 2));
    rig.choose("", "speakers");
    rig.audio.setTone(true, 5, 10, 1);
    std::vector<float> played;
    for (int i = 0; i < 100; ++i) { // 0.5 s: ten periods at 20 Hz
        rig.fake.cycle();
        const auto block = rig.fake.played("speakers");
        played.insert(played.end(), block.begin(), block.end());
    }
    const AudioStatus s = rig.audio.status();
    EXPECT_EQ(s.toneHz, 20);
    EXPECT_EQ(s.toneDb, 0);
    float left = 0, right = 0;
    for (size_t i = 0; i + 1 < played.size(); i += 2) {
        left = std::max(left, std::fabs(played[i]));
        right = std::max(right, std::fabs(played[i + 1]));
    }
    EXPECT_NEAR(left, 1.0, 1e-3);
    EXPECT_EQ(right, 0);
    EXPECT_NEAR(risingCrossings(played, 2, 0), 10, 1);
}

TEST(AudioMonitor, AMonoInputPlaysOnBothChannelsWithAtMostSixtyMillisecondsWaiting) {
    Rig rig;
    rig.fake.add(device("mic", 1, 0));
    rig.fake.add(device("speakers", 0, 2));
    // The source is a ramp that climbs by 1e-6 a frame, so each played value tells which input
    // frame it was: 24000 frames end at 0.024. A lost or repeated frame shows up as a wrong step.
    uint64_t counted = 0;
    rig.fake.setSource("mic", [&](float* samples, unsigned frames, int) {
        for (unsigned f = 0; f < frames; ++f) samples[f] = static_cast<float>(++counted) * 1e-6f;
    });
    rig.choose("mic", "speakers");
    rig.audio.setMonitor(true);
    // Half a second of input while the output stands still.
    for (int i = 0; i < 100; ++i) rig.fake.cycle(0, true, false);
    std::vector<float> played;
    // Only the output runs now and drains what was waiting, until the engine reports an underrun.
    // The size limit, 24000 stereo frames, ends the loop should none come.
    while (rig.audio.status().underruns == 0 && played.size() < 48000) {
        rig.fake.cycle(0, false, true);
        const auto block = rig.fake.played("speakers");
        played.insert(played.end(), block.begin(), block.end());
    }
    size_t waiting = 0;
    // The ramp never holds a zero, so the first zero marks the end of the waiting input and the
    // count before it is what the ring held.
    for (size_t i = 0; i + 1 < played.size() && played[i] != 0; i += 2, ++waiting) {
        EXPECT_EQ(played[i], played[i + 1]);
        if (i >= 2) {
            EXPECT_NEAR(played[i] - played[i - 2], 1e-6f, 1e-7f);
        }
    }
    EXPECT_GE(waiting, Audio::kRingTrimTo);
    EXPECT_LE(waiting, Audio::kRingTrimAbove);
    // The newest frames are the ones kept.
    EXPECT_NEAR(played[2 * (waiting - 1)], counted * 1e-6, 1e-6);
}

// The input is pushed in by the caller, so its meters are right before the clock moves. The output
// needs the clock step to run its own pass. Channel 32 holds 32/64, about -6 dB; the output's
// second channel carries input channel 2 at 2/64, about -30 dB.
TEST(AudioExternalInput, TakesTheFirst32ChannelsAndMonitorsOnTheOutput) {
    Rig rig;
    rig.choose("", "test:null");
    rig.audio.setMonitor(true);
    // 40 channels, channel k at (k + 1) / 64.
    std::vector<float> block(240 * 40);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 40 + 1) / 64;
    for (int i = 0; i < 10; ++i) rig.audio.externalInput(block.data(), 240, 40);
    AudioStatus s = rig.audio.status();
    ASSERT_EQ(s.inChannels, 32);
    EXPECT_NEAR(s.in[0].peak, 20 * std::log10(1.0 / 64), 0.01);
    EXPECT_NEAR(s.in[31].peak, 20 * std::log10(32.0 / 64), 0.01);
    rig.clock.advance(10);
    s = rig.audio.status();
    ASSERT_EQ(s.out.size(), 2u);
    EXPECT_NEAR(s.out[1].peak, 20 * std::log10(2.0 / 64), 0.01);

    // Must clear the input at once, with no time passing.
    rig.audio.externalInputStopped();
    s = rig.audio.status();
    EXPECT_EQ(s.inChannels, 0);
    EXPECT_TRUE(s.in.empty());
}

// A device with both directions gives two rows under one uid, told apart by the output flag, which
// is why "system" is both first and last. The 64 channels of "wide" are cut to 32.
TEST(AudioDevices, ListInputsThenOutputsWithTheirDefaultsAndAtMost32Channels) {
    Rig rig;
    auto system = device("system", 2, 2);
    system.device.defaultInput = system.device.defaultOutput = true;
    rig.fake.add(system);
    rig.fake.add(device("wide", 64, 0));
    rig.fake.add(device("", 2, 2)); // no identifier: not listed
    const auto rows = rig.audio.devices();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].uid, "system");
    EXPECT_FALSE(rows[0].output);
    EXPECT_TRUE(rows[0].isDefault);
    EXPECT_EQ(rows[1].uid, "wide");
    EXPECT_EQ(rows[1].channels, 32);
    EXPECT_FALSE(rows[1].isDefault);
    EXPECT_EQ(rows[2].uid, "system");
    EXPECT_TRUE(rows[2].output);
    EXPECT_EQ(rows[2].channels, 2);
    EXPECT_FALSE(rows[2].loopback);

    rig.fake.answer(false);
    EXPECT_TRUE(rig.audio.devices().empty());
}

TEST(AudioDevices, OpenAt48kHzWhateverTheirRateWithAtMost32Channels) {
    struct Case {
        double rate;
        int inputs;
        int channels;
        bool converted;
    };
    const Case cases[] = {
        {48000, 64, 32, false},
        {48000.4, 2, 2, false}, // close enough
        {44100, 2, 2, true},
        {96000, 1, 1, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        const auto in = device("in", c.inputs, 0, c.rate);
        rig.fake.add(in);
        rig.fake.add(device("out", 0, 2, c.rate));
        rig.choose("in", "out");
        constexpr int kCycles = 200;
        for (int i = 0; i < kCycles; ++i) rig.fake.cycle();
        const AudioStatus s = rig.audio.status();
        EXPECT_EQ(s.inChannels, c.channels) << c.rate;
        // What the device moved, in 48 kHz frames; a converter holds a few
        // back, and the output's asks for whole 5 ms blocks.
        const double frames = kCycles * in.period * 48000.0 / c.rate;
        EXPECT_NEAR(static_cast<double>(s.framesIn), frames, c.converted ? 64 : 1) << c.rate;
        EXPECT_NEAR(static_cast<double>(s.framesOut), frames, c.converted ? 480 : 1) << c.rate;
        EXPECT_EQ(s.error, "");
    }
}

// Input: 240 frames at 48 kHz are 5 ms. Output: 480 frames plus its period of 240 make 720, which
// is 15 ms.
TEST(AudioDevices, ReportTheirLatencyWithTheOutputsPeriod) {
    Rig rig;
    auto in = device("in", 2, 0);
    in.latency = 240;
    auto out = device("out", 0, 2);
    out.latency = 480;
    rig.fake.add(in);
    rig.fake.add(out);
    rig.choose("in", "out");
    const AudioStatus s = rig.audio.status();
    EXPECT_DOUBLE_EQ(s.inLatencyMs, 5);
    EXPECT_DOUBLE_EQ(s.outLatencyMs, 15);
}

TEST(AudioDevices, UnpluggedAreReportedThenTriedAgainEveryTwoSeconds) {
    Rig rig;
    rig.fake.add(device("speakers", 0, 2));
    rig.choose("", "speakers");
    ASSERT_TRUE(rig.audio.status().running);

    rig.fake.unplug("speakers");
    // The engine asks only now and then whether its devices are alive: at 240 ms the loss is still
    // unseen, by 270 ms it must be reported.
    rig.clock.advance(240);
    EXPECT_TRUE(rig.audio.status().running); // not asked yet
    rig.clock.advance(30);
    AudioStatus s = rig.audio.status();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.error, "Output: the device was unplugged or switched off");

    // Stops short of two seconds after the loss was noticed, so the count of opens must still be
    // 1.
    rig.clock.advance(1900);
    EXPECT_EQ(rig.fake.opens("speakers"), 1);
    rig.clock.advance(200); // the retry: still gone
    EXPECT_EQ(rig.audio.status().error, "Output: not found (unplugged?)");

    rig.fake.add(device("speakers", 0, 2));
    rig.clock.advance(2100);
    s = rig.audio.status();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.restarts, 1u);
    EXPECT_EQ(rig.fake.openNow("speakers"), 1);
}

// The device's own status picks the text, and a status without a text of its own is shown as a
// number. The speakers are fine in each case, yet one failed device keeps the whole engine from
// running.
TEST(AudioDevices, FailedOpensGiveTheirReasonUnderTheirPrefix) {
    struct Case {
        int status;
        std::string error;
    };
    const Case cases[] = {
        {audiosys::kPermission, "Input: JACK refused access (is the sound server another user's?)"},
        {audiosys::kUnsupportedFormat, "Input: the device does not take this format"},
        {audiosys::kBadDevice, "Input: the device was unplugged or switched off"},
        {-17, "Input: JACK error -17"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto mic = device("mic", 2, 0);
        mic.failWith = c.status;
        rig.fake.add(mic);
        rig.fake.add(device("speakers", 0, 2));
        rig.choose("mic", "speakers");
        const AudioStatus s = rig.audio.status();
        EXPECT_EQ(s.error, c.error);
        EXPECT_FALSE(s.running);
        // A failed open closes the devices that did open.
        EXPECT_EQ(rig.fake.openNow("speakers"), 0);
    }

    // The talkback microphone has its own prefix, and a device that exists but only plays is told
    // apart from one that isn't found.
    Rig rig;
    rig.fake.add(device("speakers", 0, 2));
    rig.audio.configure("", "speakers", true);
    rig.audio.configureTalk("speakers");
    rig.clock.advance(10);
    EXPECT_EQ(rig.audio.status().error, "Talkback mic: it has no input");
}

TEST(AudioThread, PicksUpANewChoiceWithinAPassAndLeavesTheRetryWaitForIt) {
    Rig rig;
    rig.fake.add(device("a", 0, 2));
    rig.fake.add(device("b", 0, 2));
    rig.choose("", "a");
    rig.audio.configure("", "b", true);
    rig.clock.advance(10);
    EXPECT_EQ(rig.fake.openNow("a"), 0);
    EXPECT_EQ(rig.fake.openNow("b"), 1);
    EXPECT_EQ(rig.audio.status().restarts, 1u);

    // A missing device puts the thread into its two-second retry wait. The next choice must open
    // after 50 ms, so configure has to cut that wait short.
    rig.audio.configure("", "missing", true);
    rig.clock.advance(10);
    EXPECT_EQ(rig.audio.status().error, "Output: not found (unplugged?)");
    rig.audio.configure("", "a", true);
    rig.clock.advance(50);
    EXPECT_TRUE(rig.audio.status().running);
}

// If stopThread didn't wake the sleeper, the wait would never end, as nothing here moves the
// clock.
TEST(AudioThread, AStopDuringTheRetryWaitNeedsNoTimeToPass) {
    Rig rig;
    rig.choose("", "missing");
    ASSERT_TRUE(rig.clock.asleep());
    rig.audio.stopThread(); // the clock stands still: only the wake ends the wait
    EXPECT_FALSE(rig.audio.status().running);
    rig.audio.configure("", "", false);
}

// One block is 5 ms. The average moves by 1 - exp(-5/300) = 0.016528547 towards the block's mean
// square, and the peak falls by 20 dB x 0.005 = 0.1 dB, a factor of 0.9885531.
TEST(AudioMeterStep, FallsTwentyDecibelsASecondAndAveragesOver300Milliseconds) {
    std::array<Audio::Meter, 2> meters;
    std::vector<float> ones(240 * 2, 1.0f);
    for (size_t i = 1; i < ones.size(); i += 2) ones[i] = 0;
    Audio::meter(meters.data(), ones.data(), 240, 2);
    EXPECT_FLOAT_EQ(meters[0].peak.load(), 1);
    EXPECT_NEAR(meters[0].meanSquare.load(), 0.016528547, 1e-8);
    EXPECT_EQ(meters[1].peak.load(), 0);
    // A null block counts as silence: both meters decay as if zeros had come in.
    Audio::meter(meters.data(), nullptr, 240, 2);
    EXPECT_NEAR(meters[0].peak.load(), 0.9885531, 1e-7);
    EXPECT_NEAR(meters[0].meanSquare.load(), 0.016528547 * (1 - 0.016528547), 1e-8);

    // A sample that is no number does not hold the meter.
    const float bad[2] = {std::nanf(""), 0};
    Audio::meter(meters.data(), bad, 1, 2);
    EXPECT_TRUE(std::isfinite(meters[0].meanSquare.load()));
}

} // namespace
} // namespace orvane
