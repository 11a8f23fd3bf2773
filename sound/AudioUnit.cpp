/*
 * Connects one JACK device to a callback that works at kRate, converting with libsamplerate when
 * the device runs at another rate. Opening finds the device, prepares the converter and then
 * starts the stream, whose process function calls back into the unit. Input is pushed: each device
 * block is converted and handed on. Output is pulled: the converter asks for source blocks until
 * the device block is full.
 */
#include "sound/AudioUnit.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane::sound {

namespace {

// A device within half a frame per second of 48 kHz runs without a converter.
constexpr double kRateSlack = 0.5;
// Band-limited and cheap enough for a real-time thread at a 5 ms period.
constexpr int kConverter = SRC_SINC_FASTEST;

} // namespace

Unit::Unit(audiosys::AudioSystem& system) : system_(system) {}

Unit::~Unit() {
    // The stream goes first, because its process function captures this and uses the converter.
    stream_.reset();
    if (converter_) src_delete(converter_);
}

std::string Unit::osText(int status) {
    switch (status) {
    case audiosys::kUnsupportedFormat:
        return "the device does not take this format";
    case audiosys::kPermission:
        return "JACK refused access (is the sound server another user's?)";
    case audiosys::kBadDevice:
        return "the device was unplugged or switched off";
    case audiosys::kNoServer:
        return "no JACK server answers (start jackd, or PipeWire with its JACK layer)";
    default:
        return "JACK error " + std::to_string(status);
    }
}

// Returns false with a readable reason in error. The process function and the output converter
// both hold this, so the unit must stay at its address once opened.
bool Unit::open(const std::string& wanted, bool isInput, Callback callback, std::string& error,
                const std::string& label) {
    isInput_ = isInput;
    callback_ = std::move(callback);

    std::vector<audiosys::Device> devices;
    if (const int rc = system_.devices(devices); rc != audiosys::kOk) {
        error = osText(rc);
        return false;
    }
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const audiosys::Device& d) {
        if (wanted == "default") return isInput ? d.defaultInput : d.defaultOutput;
        return d.uid == wanted;
    });
    if (found == devices.end()) {
        error = "not found (unplugged?)";
        return false;
    }
    name = found->name;
    uid = found->uid;
    const int count = isInput ? found->inputs : found->outputs;
    if (count <= 0) {
        error = isInput ? "it has no input" : "it has no output";
        return false;
    }
    channels = std::min(count, kMaxChannels);
    // A device that reports no rate is taken to run at kRate; the check after opening catches a
    // wrong assumption.
    deviceRate = found->rate > 0 ? found->rate : kRate;

    if (std::fabs(deviceRate - kRate) > kRateSlack) {
        int status = 0;
        if (isInput) {
            converter_ = src_new(kConverter, channels, &status);
            // Output rate over input rate, as libsamplerate expects. A 44100 Hz input gives about
            // 1.088 against 48000 Hz, and the same device as output gives 0.91875.
            ratio_ = kRate / deviceRate;
            const size_t frames = static_cast<size_t>(ratio_ * audiosys::kMaxFrames) + 64;
            converted_.assign(frames * channels, 0.0f);
        } else {
            converter_ = src_callback_new(&Unit::pull, kConverter, channels, &status, this);
            ratio_ = deviceRate / kRate;
            converted_.assign(static_cast<size_t>(kPullFrames) * channels, 0.0f);
        }
        if (!converter_) {
            error = std::string("no rate converter (") + src_strerror(status) + ")";
            return false;
        }
    }

    audiosys::Process process;
    if (isInput)
        process = [this](float* samples, unsigned frames) { fromDevice(samples, frames); };
    else
        process = [this](float* samples, unsigned frames) { toDevice(samples, frames); };
    // The converter and its buffer are ready before this call, since the process function depends
    // on them.
    const int rc = system_.open(uid, !isInput, channels, label, std::move(process), stream_);
    if (rc != audiosys::kOk) {
        stream_.reset();
        error = osText(rc);
        return false;
    }
    // The rate changed between the list and the open (a server restarted).
    if (std::fabs(stream_->rate - deviceRate) > kRateSlack) {
        stream_.reset();
        error = osText(audiosys::kUnsupportedFormat);
        return false;
    }
    // Output counts one period on top of the device latency: 256 frames of each at 48000 Hz make
    // about 10.7 ms.
    const double frames = stream_->latencyFrames + (isInput ? 0.0 : stream_->periodFrames);
    latencyMs = frames * 1000.0 / deviceRate;
    return true;
}

bool Unit::alive() const { return stream_ && stream_->alive(); }

// With a converter, the callback may run several times or not at all for one device block, and its
// frame counts vary.
void Unit::fromDevice(float* samples, unsigned frames) {
    if (!converter_) {
        callback_(samples, frames, channels);
        return;
    }
    SRC_DATA data{};
    data.data_in = samples;
    data.input_frames = frames;
    data.src_ratio = ratio_;
    const long room = static_cast<long>(converted_.size() / channels);
    // One pass may take only part of the input, so the rest is offered again. A pass that neither
    // consumes nor produces ends the loop, which would otherwise spin on the audio thread.
    while (data.input_frames > 0) {
        data.data_out = converted_.data();
        data.output_frames = room;
        if (src_process(converter_, &data) != 0) return;
        if (data.output_frames_gen > 0)
            callback_(converted_.data(), static_cast<unsigned>(data.output_frames_gen), channels);
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) return;
        data.data_in += data.input_frames_used * channels;
        data.input_frames -= data.input_frames_used;
    }
}

void Unit::toDevice(float* samples, unsigned frames) {
    if (!converter_) {
        callback_(samples, frames, channels);
        return;
    }
    const long made = src_callback_read(converter_, ratio_, frames, samples);
    // A short or failed read is filled up with silence: 200 of 256 stereo frames made means
    // clearing the last 112 samples.
    if (made < static_cast<long>(frames)) {
        const size_t from = static_cast<size_t>(std::max(made, 0L)) * channels;
        std::memset(samples + from, 0, sizeof(float) * (static_cast<size_t>(frames) * channels - from));
    }
}

// Called by libsamplerate from within src_callback_read whenever it needs more source sound.
long Unit::pull(void* self, float** data) {
    auto* unit = static_cast<Unit*>(self);
    float* block = unit->converted_.data();
    // The block is reused, so without clearing it a callback that mixes in or writes nothing would
    // repeat old sound.
    std::memset(block, 0, sizeof(float) * unit->converted_.size());
    unit->callback_(block, kPullFrames, unit->channels);
    *data = block;
    // A full block each time; returning 0 would tell the converter that the source has ended.
    return kPullFrames;
}

} // namespace orvane::sound
