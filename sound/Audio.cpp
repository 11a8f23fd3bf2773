/*
 * Runs one thread that opens the chosen input, output and talkback devices, or plays their part
 * with timed test blocks, until the choice changes, a device goes away or the thread is stopped.
 * Device callbacks and test loops share inputBlock, outputBlock and talkBlock, which feed meters,
 * hooks and counters. Monitored input reaches the output through a ring under a mutex: the Cycle's
 * own for an opened input, external_ for sound pushed in by externalInput. The choice, names and
 * error are kept under mutex_, the thread handle under threadMutex_.
 */
#include "sound/Audio.h"

#include "sound/AudioUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>

namespace orvane {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The test devices play at -20 dBFS.
constexpr double kTestLevel = 0.1;
// Levels at or below this magnitude read as the floor.
constexpr double kFloorMagnitude = 1e-6;
constexpr float kFloorDb = -120;
constexpr double kPeakFallPerSecond = 1.0; // decades of magnitude: 20 dB
constexpr double kMeanSquareSeconds = 0.3;
constexpr int kPassMs = 10;
constexpr int kTestPassMs = 2;
constexpr int64_t kAliveEveryNs = 250'000'000;
// 40 steps of 50 ms make a wait of about 2 s before devices are tried again.
constexpr int kRetrySteps = 40;
constexpr int kRetryStepMs = 50;
constexpr double kDefaultToneHz = 1000;
// A clock offset beyond 10 % is no clock worth simulating.
constexpr double kPpmLimit = 100000;
// A test device that fell further behind than this (a stalled or suspended
// computer) skips ahead instead of making up every block at once.
constexpr uint64_t kCatchUpFrames = Audio::kRate / 10;
// The silent output's signal test on channel 1.
constexpr double kSignalDb = -30;
constexpr double kSilenceDb = -40;
constexpr const char* kJoin = " \xC2\xB7 ";

// A steady clock is unmoved by changes of the time of day, which matters as the test devices work
// out their blocks from elapsed time.
class SteadyClock final : public Audio::Clock {
public:
    int64_t nowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// sin(phase), sin(phase + step), ... by rotation: two multiplications and an
// addition a sample instead of a sine. The phase is taken afresh each block,
// so rounding never builds up.
class Sine {
public:
    Sine(double phase, double step)
        : s_(std::sin(phase)), c_(std::cos(phase)), ds_(std::sin(step)), dc_(std::cos(step)) {}
    double next() {
        const double value = s_;
        // The new sine waits in a local because the cosine on the next line still needs the old
        // one.
        const double s = s_ * dc_ + c_ * ds_;
        c_ = c_ * dc_ - s_ * ds_;
        s_ = s;
        return value;
    }

private:
    double s_, c_, ds_, dc_;
};

double advance(double phase, double step, int frames) {
    phase += step * frames;
    // Keeping the phase within one turn keeps its precision over a long run, and a whole number of
    // turns changes nothing in the sine.
    if (phase >= kTwoPi) phase = std::fmod(phase, kTwoPi);
    return phase;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The number a test device's identifier carries from its 11th character on
// ("test:tone:440"); false when it has none.
bool testNumber(const std::string& id, double& out) {
    // "test:tone:" and "test:null:" both have ten characters, so the number starts at index 10. A
    // shorter identifier such as "test:tone" has none.
    if (id.size() < 11) return false;
    const char* from = id.c_str() + 10;
    char* end = nullptr;
    const double value = std::strtod(from, &end);
    if (end == from || !std::isfinite(value)) return false;
    out = value;
    return true;
}

double testHz(const std::string& id) {
    // testNumber leaves its argument alone when it fails, so the default stands: "test:tone" plays
    // 1000 Hz, "test:tone:440" plays 440 and "test:tone:5" is raised to 20.
    double hz = kDefaultToneHz;
    if (testNumber(id, hz)) hz = std::clamp(hz, 20.0, 20000.0);
    return hz;
}

double testPpm(const std::string& id) {
    double ppm = 0;
    if (testNumber(id, ppm)) ppm = std::clamp(ppm, -kPpmLimit, kPpmLimit);
    return ppm;
}

std::string whole(double value) { return std::to_string(std::llround(value)); }

float toDb(float magnitude) {
    // A magnitude of 0.1 gives -20 dB. Zero goes to the floor instead of into the logarithm, and
    // so does NaN, for which the comparison is false.
    return magnitude > kFloorMagnitude ? static_cast<float>(20.0 * std::log10(magnitude)) : kFloorDb;
}

std::vector<AudioMeter> meters(const std::array<Audio::Meter, Audio::kMaxChannels>& from, int channels) {
    std::vector<AudioMeter> out(static_cast<size_t>(std::clamp(channels, 0, Audio::kMaxChannels)));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].peak = toDb(from[i].peak.load());
        out[i].rms = toDb(std::sqrt(std::max(0.0f, from[i].meanSquare.load())));
    }
    return out;
}

void zero(std::array<Audio::Meter, Audio::kMaxChannels>& meters) {
    for (auto& m : meters) {
        m.peak = 0;
        m.meanSquare = 0;
    }
}

// Appends frames of `channels` channels to a ring of ring.channels: ring
// channel k takes source channel k mod channels, a full ring lets its oldest
// frame go, and one that then holds more than 60 ms keeps its newest 20 ms.
void append(auto& ring, const float* samples, size_t frames, int channels) {
    if (ring.samples.empty() || ring.channels <= 0) return;
    // Of a block longer than the ring only the newest frames could remain, so the older ones are
    // skipped before copying.
    if (frames > Audio::kRingFrames) {
        samples += (frames - Audio::kRingFrames) * channels;
        frames = Audio::kRingFrames;
    }
    for (size_t f = 0; f < frames; ++f) {
        if (ring.count == Audio::kRingFrames) {
            ring.read = (ring.read + 1) % Audio::kRingFrames;
            --ring.count;
        }
        float* to = &ring.samples[ring.write * ring.channels];
        const float* from = samples + f * channels;
        // A mono source fills each ring channel; a stereo source in a ring of four lands as 1, 2,
        // 1, 2.
        for (int k = 0; k < ring.channels; ++k) to[k] = from[k % channels];
        ring.write = (ring.write + 1) % Audio::kRingFrames;
        ++ring.count;
    }
    // Bounds the monitoring delay when the source runs faster than the reader. Cutting well below
    // the threshold makes one larger skip rather than a small one with each block: at 70 ms the
    // read position moves 50 ms ahead.
    if (ring.count > Audio::kRingTrimAbove) {
        ring.read = (ring.read + ring.count - Audio::kRingTrimTo) % Audio::kRingFrames;
        ring.count = Audio::kRingTrimTo;
    }
}

} // namespace

// What one opening of the devices shares with their callbacks.
struct Audio::Cycle {
    std::mutex mutex; // the device monitor ring
    Ring ring;
    // Set before the input is opened: the ring then has a reader.
    std::atomic<bool> outputActive{false};
    // Set after the input is opened. It also decides which ring outputBlock mixes in, this one or
    // external_.
    std::atomic<bool> inputLive{false};
};

Audio::Clock& Audio::monotonicClock() {
    static SteadyClock clock;
    return clock;
}

Audio::Audio() : Audio(audiosys::current(), monotonicClock()) {}

Audio::Audio(audiosys::AudioSystem& system, Clock& clock) : system_(system), clock_(clock) {}

// The thread and the device callbacks use the members, so they must have ended before the members
// are destroyed.
Audio::~Audio() { stopThread(); }

void Audio::configure(const std::string& input, const std::string& output, bool enabled) {
    bool wanted = false;
    {
        // Released again before threadMutex_ is taken: stopThread joins the thread, and run()
        // itself takes mutex_, so holding it across the join could block both for ever.
        std::lock_guard lock(mutex_);
        input_ = input;
        output_ = output;
        enabled_ = enabled;
        wanted = enabled && (!input.empty() || !output.empty() || !talk_.empty());
    }
    if (wanted) {
        std::lock_guard lock(threadMutex_);
        // A thread that already runs is left alone; it notices the new choice through choiceIs and
        // reopens the devices itself.
        startLocked();
    } else {
        stopThread();
    }
}

void Audio::configureTalk(const std::string& mic) {
    bool wanted = false;
    {
        std::lock_guard lock(mutex_);
        talk_ = mic;
        wanted = enabled_ && !mic.empty();
    }
    // Clearing the mic stops no thread here. A running one sees the change and reopens without it.
    if (!wanted) return;
    std::lock_guard lock(threadMutex_);
    startLocked();
}

void Audio::startLocked() {
    // The caller holds threadMutex_. A thread that has been started and not joined counts as
    // running.
    if (thread_.joinable()) return;
    // Must come before the thread starts, or run() would see the stop of an earlier round and
    // return at once.
    stop_ = false;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "orvane-audio");
        run();
    });
}

void Audio::stopThread() {
    std::lock_guard lock(threadMutex_);
    stop_ = true;
    // Follows the setting of stop_, so that a sleeper woken by it finds the flag already set.
    clock_.wake();
    if (thread_.joinable()) thread_.join();
    running_ = false;
    // Repeated after the join for figures written while no thread ran, such as those of
    // externalInput.
    clearFigures();
}

// Resets only what describes open devices. The totals of frames, underruns, restarts and dropouts
// go on counting across openings.
void Audio::clearFigures() {
    inChannels_ = 0;
    outChannels_ = 0;
    talkChannels_ = 0;
    inLatencyMs_ = 0;
    outLatencyMs_ = 0;
    zero(inMeters_);
    zero(outMeters_);
    zero(talkMeters_);
}

std::vector<AudioDeviceInfo> Audio::devices() {
    std::vector<audiosys::Device> list;
    system_.devices(list);
    std::vector<AudioDeviceInfo> rows;
    // Inputs come first, then outputs; a device with both gives two rows with the same uid.
    for (const bool output : {false, true}) {
        for (const auto& device : list) {
            const int channels = output ? device.outputs : device.inputs;
            if (channels <= 0 || device.uid.empty()) continue;
            AudioDeviceInfo row;
            row.uid = device.uid;
            row.name = device.name;
            row.output = output;
            row.isDefault = output ? device.defaultOutput : device.defaultInput;
            row.channels = std::min(channels, kMaxChannels);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

AudioStatus Audio::status() {
    AudioStatus s;
    {
        std::lock_guard lock(mutex_);
        s.enabled = enabled_;
        s.input = input_;
        s.output = output_;
        s.talkInput = talk_;
        s.inputName = inputName_;
        s.outputName = outputName_;
        s.talkName = talkName_;
        s.error = error_;
    }
    s.running = running_;
    s.inChannels = inChannels_;
    s.outChannels = outChannels_;
    s.talkChannels = talkChannels_;
    s.inLatencyMs = inLatencyMs_;
    s.outLatencyMs = outLatencyMs_;
    s.framesIn = framesIn_;
    s.framesOut = framesOut_;
    s.glitchesIn = glitchesIn_;
    s.underruns = underruns_;
    s.restarts = restarts_;
    s.testDropouts = testDropouts_;
    // Sized by the counts already copied into `s`, so a status is consistent in itself even when
    // the devices change meanwhile.
    s.in = meters(inMeters_, s.inChannels);
    s.out = meters(outMeters_, s.outChannels);
    s.talk = meters(talkMeters_, s.talkChannels);
    s.toneOn = toneOn_;
    s.toneHz = toneHz_;
    s.toneDb = toneDb_;
    s.toneMask = static_cast<int>(toneMask_.load());
    s.monitor = monitor_;
    // The flag can outlast an opening, so it is shown only while devices run.
    s.monitorBlocked = s.running && monitorBlocked_;
    return s;
}

void Audio::setTone(bool on, double hz, double db, uint32_t mask) {
    // A value that is not finite keeps the old setting; std::clamp alone would let NaN through.
    if (std::isfinite(hz)) toneHz_ = std::clamp(hz, 20.0, 20000.0);
    if (std::isfinite(db)) toneDb_ = std::clamp(db, -96.0, 0.0);
    toneMask_ = mask;
    toneOn_ = on;
}

void Audio::setMonitor(bool on) { monitor_ = on; }

void Audio::meter(Meter* meters, const float* samples, int frames, int channels) {
    if (frames <= 0) return;
    channels = std::clamp(channels, 1, kMaxChannels);
    const double seconds = static_cast<double>(frames) / kRate;
    // Both factors follow from the block's duration, so meters move alike for any block size. For
    // a block of 0.1 s the peak falls by the factor 0.794, which is 2 dB, and the mean square goes
    // 28 % of the way to its new value.
    const float fall = static_cast<float>(std::pow(10.0, -kPeakFallPerSecond * seconds));
    const float approach = static_cast<float>(1.0 - std::exp(-seconds / kMeanSquareSeconds));
    float peaks[kMaxChannels] = {};
    float sums[kMaxChannels] = {};
    // Without samples the block counts as silence: peaks fall and mean squares sink towards zero.
    if (samples) {
        for (int f = 0; f < frames; ++f) {
            const float* frame = samples + static_cast<size_t>(f) * channels;
            for (int c = 0; c < channels; ++c) {
                const float v = frame[c];
                peaks[c] = std::max(peaks[c], std::fabs(v));
                sums[c] += v * v;
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        // A louder block raises the peak at once; only the way down is slowed.
        const float peak = std::max(meters[c].peak.load(std::memory_order_relaxed) * fall, peaks[c]);
        float meanSquare = meters[c].meanSquare.load(std::memory_order_relaxed);
        meanSquare += (sums[c] / frames - meanSquare) * approach;
        // One bad sample must not hold a meter for ever.
        meters[c].peak.store(std::isfinite(peak) ? peak : 0, std::memory_order_relaxed);
        meters[c].meanSquare.store(std::isfinite(meanSquare) ? meanSquare : 0, std::memory_order_relaxed);
    }
}

void Audio::inputBlock(Cycle& cycle, const float* samples, int frames, int channels) {
    if (frames <= 0 || channels <= 0) return;
    // Metering, counting and the hook take place whether or not the monitor is on.
    meter(inMeters_.data(), samples, frames, channels);
    framesIn_ += static_cast<uint64_t>(frames);
    if (inputHook) inputHook(samples, frames, channels);
    // Only while the output reads the ring: blocks written before it does
    // (while the input is still opening) would wait there for good, and
    // every later block behind them.
    if (monitor_ && cycle.outputActive && cycle.inputLive && !monitorBlocked_) {
        std::lock_guard lock(cycle.mutex);
        append(cycle.ring, samples, static_cast<size_t>(frames), channels);
    }
}

void Audio::outputBlock(Cycle& cycle, float* samples, int frames, int channels) {
    if (frames <= 0 || channels <= 0) return;
    // Read once so that the whole block is treated alike. Because inputLive must be set here and
    // unset for external_ further down, one block does not mix both rings.
    const bool useRing = monitor_ && cycle.inputLive && !monitorBlocked_;
    const bool tone = toneOn_;
    // A tone level of -20 dB gives 0.1 of full scale.
    const double amplitude = std::pow(10.0, toneDb_ / 20.0);
    const double step = toneHz_ * kTwoPi / kRate;
    const uint32_t mask = toneMask_;
    Sine sine(tonePhase_, step);
    const auto fill = [&](Ring* ring) {
        for (int f = 0; f < frames; ++f) {
            // Stays null when the ring is absent or has run dry, so the rest of the block carries
            // just the tone or silence.
            const float* from = nullptr;
            if (ring && ring->count > 0) {
                from = &ring->samples[ring->read * ring->channels];
                ring->read = (ring->read + 1) % kRingFrames;
                --ring->count;
            }
            const float t = tone ? static_cast<float>(amplitude * sine.next()) : 0.0f;
            float* frame = samples + static_cast<size_t>(f) * channels;
            for (int j = 0; j < channels; ++j) {
                // `from` is tested first because `ring` is null whenever no ring is used. Output
                // channels beyond the ring's get no monitor sound.
                float v = from && j < ring->channels ? from[j] : 0.0f;
                // Bit 0 stands for channel 1, so a mask of 5 plays on channels 1 and 3.
                if (tone && j < kMaxChannels && ((mask >> j) & 1u)) v += t;
                frame[j] = v;
            }
        }
    };
    if (useRing) {
        std::lock_guard lock(cycle.mutex);
        // Counts one underrun for a block that comes up short, however many frames are lacking.
        if (cycle.ring.count < static_cast<size_t>(frames)) ++underruns_;
        fill(&cycle.ring);
    } else {
        fill(nullptr);
    }
    // The phase moves on only while the tone plays, by exactly the frames played, so the next
    // block joins without a click.
    if (tone) tonePhase_ = advance(tonePhase_, step, frames);

    // Must follow the fill above, which overwrites the block, while this part adds to it.
    if (monitor_ && externalFed_ && !cycle.inputLive) {
        std::lock_guard lock(externalMutex_);
        Ring& ring = external_;
        if (ring.count < static_cast<size_t>(frames)) ++underruns_;
        const size_t take = std::min(ring.count, static_cast<size_t>(frames));
        for (size_t f = 0; f < take && ring.channels > 0; ++f) {
            const float* from = &ring.samples[ring.read * ring.channels];
            float* frame = samples + f * channels;
            // The source's channels repeat across the output, so a mono source is heard on all of
            // them. The loop condition has already ruled out a ring of zero channels, which would
            // divide by zero here.
            for (int k = 0; k < channels; ++k) frame[k] += from[k % ring.channels];
            ring.read = (ring.read + 1) % kRingFrames;
            --ring.count;
        }
    }

    // Runs on the finished mix of monitor and tone, ahead of the meters.
    if (outputHook) outputHook(samples, frames, channels);
    meter(outMeters_.data(), samples, frames, channels);
    framesOut_ += static_cast<uint64_t>(frames);
}

// The talkback mic has its own meters and hook and is not put into a monitor ring.
void Audio::talkBlock(const float* samples, int frames, int channels) {
    if (frames <= 0 || channels <= 0) return;
    meter(talkMeters_.data(), samples, frames, channels);
    if (talkHook) talkHook(samples, frames, channels);
}

void Audio::externalInput(const float* samples, int frames, int channels) {
    if (!samples || frames <= 0 || channels <= 0) return;
    const int c = std::min(channels, kMaxChannels);
    // A wider source gives its first channels, taken frame by frame.
    std::vector<float> narrowed;
    if (c != channels) {
        narrowed.resize(static_cast<size_t>(frames) * c);
        for (int f = 0; f < frames; ++f)
            std::memcpy(&narrowed[static_cast<size_t>(f) * c], samples + static_cast<size_t>(f) * channels,
                        sizeof(float) * c);
        samples = narrowed.data();
    }
    meter(inMeters_.data(), samples, frames, c);
    framesIn_ += static_cast<uint64_t>(frames);
    inChannels_ = c;
    if (inputHook) inputHook(samples, frames, c);
    // With the monitor off nothing reads the ring, so it is neither made nor filled.
    if (!monitor_) return;

    // The output callback takes this ring's mutex in real time: a new ring is
    // made, and the old one freed, outside it.
    std::vector<float> fresh;
    bool remake = false;
    {
        std::lock_guard lock(externalMutex_);
        remake = external_.channels != c || external_.samples.size() != kRingFrames * c;
    }
    if (remake) fresh.assign(kRingFrames * c, 0.0f);
    {
        std::lock_guard lock(externalMutex_);
        // Checked again because the lock was released for the allocation and another call may have
        // remade the ring meanwhile.
        if (remake && (external_.channels != c || external_.samples.size() != kRingFrames * c)) {
            // After the swap `fresh` holds the old samples, which are freed when the function
            // returns and the lock is long released.
            external_.samples.swap(fresh);
            external_.channels = c;
            external_.read = external_.write = external_.count = 0;
        }
        append(external_, samples, static_cast<size_t>(frames), c);
    }
    // Set after the first append, so the output does not count underruns for a ring that has yet
    // to be filled.
    externalFed_ = true;
}

void Audio::externalInputStopped() {
    inChannels_ = 0;
    zero(inMeters_);
    // Cleared before the ring is emptied, so later output blocks pass it by instead of counting
    // its emptiness as underruns.
    externalFed_ = false;
    std::lock_guard lock(externalMutex_);
    external_.read = external_.write = external_.count = 0;
}

bool Audio::choiceIs(const std::string& input, const std::string& output, const std::string& mic) {
    std::lock_guard lock(mutex_);
    return input_ == input && output_ == output && talk_ == mic;
}

void Audio::pause(const std::string& input, const std::string& output, const std::string& mic) {
    // Sleeps in short steps so that a stop is noticed within one step rather than after the full
    // wait.
    for (int i = 0; i < kRetrySteps && !stop_; ++i) {
        clock_.sleepMs(kRetryStepMs);
        // A new choice is tried at once rather than after the wait.
        if (!choiceIs(input, output, mic)) return;
    }
}

void Audio::run() {
    bool played = false;
    // Each pass is one opening: copy the choice, open, run until something ends it, close, and
    // wait first if it ended in an error.
    while (!stop_) {
        std::string input, output, mic;
        {
            std::lock_guard lock(mutex_);
            input = input_;
            output = output_;
            mic = talk_;
        }
        // Read once for the pass. With test mode off, an identifier such as "test:tone" goes to
        // the audio system like any other.
        const bool test = testMode;
        const bool toneIn = test && startsWith(input, "test:tone");
        const bool silentOut = test && startsWith(output, "test:null");
        const bool toneMic = test && startsWith(mic, "test:tone");
        const double inHz = toneIn ? testHz(input) : 0;
        const double micHz = toneMic ? testHz(mic) : 0;
        const double ppm = silentOut ? testPpm(output) : 0;

        // Declared ahead of the units whose callbacks refer to it, so that it also outlives them
        // when the scope is left early.
        Cycle cycle;
        std::unique_ptr<sound::Unit> outUnit, inUnit, micUnit;
        std::string outError, inError, micError;
        // The output is opened first because the ring takes its channel count, and the ring must
        // be ready before an input may write to it.
        if (!output.empty() && !silentOut) {
            outUnit = std::make_unique<sound::Unit>(system_);
            outUnit->open(
                output, false,
                [this, &cycle](float* s, unsigned n, int c) { outputBlock(cycle, s, static_cast<int>(n), c); },
                outError);
        }
        // An empty error text is the sign that the opening succeeded.
        const bool outOpened = outUnit && outError.empty();
        {
            // At least one channel, since append ignores a ring without any; two without an opened
            // output, as the silent test output plays stereo blocks.
            const int ringChannels = outOpened ? std::max(outUnit->channels, 1) : 2;
            std::lock_guard lock(cycle.mutex);
            cycle.ring.samples.assign(kRingFrames * ringChannels, 0.0f);
            cycle.ring.channels = ringChannels;
        }
        cycle.outputActive = silentOut || outOpened;
        if (!input.empty() && !toneIn) {
            inUnit = std::make_unique<sound::Unit>(system_);
            inUnit->open(
                input, true,
                [this, &cycle](float* s, unsigned n, int c) { inputBlock(cycle, s, static_cast<int>(n), c); }, inError);
        }
        const bool inOpened = inUnit && inError.empty();
        // Until this is set, neither the input nor the output callback touches the ring.
        cycle.inputLive = toneIn || inOpened;
        if (!mic.empty() && !toneMic) {
            micUnit = std::make_unique<sound::Unit>(system_);
            micUnit->open(
                mic, true, [this](float* s, unsigned n, int c) { talkBlock(s, static_cast<int>(n), c); }, micError,
                "talk");
        }
        const bool micOpened = micUnit && micError.empty();
        // One device that fails holds up the whole choice: the others are closed again and all of
        // them are retried after the pause.
        const bool failed = !outError.empty() || !inError.empty() || !micError.empty();
        {
            // Written after failed openings too, so the status can show names beside the reason.
            std::lock_guard lock(mutex_);
            inputName_ = toneIn ? "Test tone (" + whole(inHz) + " Hz, -20 dBFS, channel 1)"
                                : (inUnit ? inUnit->name : std::string());
            outputName_ =
                silentOut ? "Silent test output (" + whole(ppm) + " ppm)" : (outUnit ? outUnit->name : std::string());
            talkName_ = toneMic ? "Test talkback tone (" + whole(micHz) + " Hz, -20 dBFS)"
                                : (micUnit ? micUnit->name : std::string());
            std::string error;
            const auto add = [&](const char* prefix, const std::string& reason) {
                if (reason.empty()) return;
                if (!error.empty()) error += kJoin;
                error += prefix + reason;
            };
            add("Input: ", inError);
            add("Output: ", outError);
            add("Talkback mic: ", micError);
            // With no reasons this is empty and so clears the error of an earlier attempt.
            error_ = error;
        }

        std::string ended;
        if (!failed) {
            // The first successful opening of the thread is no restart; each later one is, whether
            // a new choice or a lost device led to it.
            if (played) ++restarts_;
            played = true;
            monitorBlocked_ = false;
            // The test tone is stereo with a silent second channel; the test mic is mono.
            inChannels_ = toneIn ? 2 : inOpened ? inUnit->channels : 0;
            talkChannels_ = toneMic ? 1 : micOpened ? micUnit->channels : 0;
            outChannels_ = silentOut ? 2 : outOpened ? outUnit->channels : 0;
            inLatencyMs_ = inOpened ? inUnit->latencyMs : 0.0;
            outLatencyMs_ = outOpened ? outUnit->latencyMs : 0.0;
            // The test devices count their frames from this moment.
            const int64_t t0 = clock_.nowNs();
            int64_t lastAlive = t0;
            running_ = true;

            const bool testDevice = toneIn || toneMic || silentOut;
            const double inStep = inHz * kTwoPi / kRate;
            const double micStep = micHz * kTwoPi / kRate;
            double inPhase = 0, micPhase = 0;
            uint64_t inMade = 0, micMade = 0, outMade = 0;
            bool signalSeen = false;
            // Shared by the three test loops and sized for stereo; the mono mic uses its first
            // half.
            std::vector<float> block(static_cast<size_t>(kBlock) * 2, 0.0f);
            const auto due = [](uint64_t made, double frames) {
                // A negative number must not be cast to an unsigned type, so it counts as zero.
                const uint64_t now = frames > 0 ? static_cast<uint64_t>(frames) : 0;
                // After a stall of 5 s the count jumps to 100 ms before now, so only those last
                // 100 ms of blocks are made up.
                return now > made + kCatchUpFrames ? now - kCatchUpFrames : made;
            };

            while (!stop_) {
                clock_.sleepMs(testDevice ? kTestPassMs : kPassMs);
                if (stop_) break;
                const int64_t now = clock_.nowNs();
                const double elapsed = static_cast<double>(now - t0) * 1e-9;
                const double frames = elapsed * kRate;
                if (toneIn) {
                    inMade = due(inMade, frames);
                    // Blocks are owed by the total time elapsed, not by passes of the loop, so an
                    // uneven sleep does not add up to drift; a late pass simply makes several.
                    while (inMade + kBlock <= frames) {
                        Sine sine(inPhase, inStep);
                        for (int f = 0; f < kBlock; ++f) {
                            block[2 * f] = static_cast<float>(kTestLevel * sine.next());
                            block[2 * f + 1] = 0.0f;
                        }
                        inPhase = advance(inPhase, inStep, kBlock);
                        inputBlock(cycle, block.data(), kBlock, 2);
                        inMade += kBlock;
                    }
                }
                if (toneMic) {
                    micMade = due(micMade, frames);
                    while (micMade + kBlock <= frames) {
                        Sine sine(micPhase, micStep);
                        for (int f = 0; f < kBlock; ++f) block[f] = static_cast<float>(kTestLevel * sine.next());
                        micPhase = advance(micPhase, micStep, kBlock);
                        talkBlock(block.data(), kBlock, 1);
                        micMade += kBlock;
                    }
                }
                if (silentOut) {
                    // 100 ppm asks for 1,000,100 frames in the time of 1,000,000, so the output
                    // slowly drains a ring that the input fills at the nominal rate.
                    const double outFrames = frames * (1.0 + ppm / 1e6);
                    outMade = due(outMade, outFrames);
                    while (outMade + kBlock <= outFrames) {
                        std::fill(block.begin(), block.end(), 0.0f);
                        outputBlock(cycle, block.data(), kBlock, 2);
                        double sum = 0;
                        // Measures channel 1 alone. The test tone of 0.1 has a mean square of
                        // 0.005, or -23 dB, well above the signal threshold.
                        for (int f = 0; f < kBlock; ++f) sum += static_cast<double>(block[2 * f]) * block[2 * f];
                        const double meanSquare = sum / kBlock;
                        const double level = meanSquare > 1e-12 ? 10.0 * std::log10(meanSquare) : kFloorDb;
                        // Levels between -40 and -30 dB change nothing, so one that hovers there
                        // is not counted again and again, and silence before the first signal is
                        // no dropout.
                        if (level > kSignalDb) {
                            signalSeen = true;
                        } else if (level < kSilenceDb && signalSeen) {
                            // One dropout per fall from signal to silence.
                            ++testDropouts_;
                            signalSeen = false;
                        }
                        outMade += kBlock;
                    }
                }
                if (now - lastAlive > kAliveEveryNs) {
                    lastAlive = now;
                    // When several devices are gone at once, the first in this order is the one
                    // named.
                    if (inOpened && !inUnit->alive())
                        ended = "Input: the device was unplugged or switched off";
                    else if (outOpened && !outUnit->alive())
                        ended = "Output: the device was unplugged or switched off";
                    else if (micOpened && !micUnit->alive())
                        ended = "Talkback mic: the device was unplugged or switched off";
                    if (!ended.empty()) break;
                }
                // Leaves `ended` empty, so the new choice is opened at once without a pause.
                if (!choiceIs(input, output, mic)) break;
            }
        }

        // The callbacks refer to `cycle`, so the units are closed while it still exists, and
        // before the figures they write are cleared.
        inUnit.reset();
        micUnit.reset();
        outUnit.reset();
        running_ = false;
        // Meters of devices that are closed would stand still at their last level.
        clearFigures();
        // A stop leaves before the pause, so that joining the thread need not wait for it.
        if (stop_) break;
        if (!ended.empty()) {
            {
                std::lock_guard lock(mutex_);
                // Stays visible during the pause, until the next opening writes its own result.
                error_ = ended;
            }
            pause(input, output, mic);
        } else if (failed) {
            // The reasons were already stored in error_ right after the opening.
            pause(input, output, mic);
        }
    }
    running_ = false;
}

} // namespace orvane
