/*
 * Simulates sound devices in memory, with no thread or clock of its own. Opening a stream hands
 * the caller the owning pointer and keeps a raw one in streams_, which the stream's destructor
 * takes out again. A cycle then passes one block per live stream through its process callback,
 * filled by the device's source for inputs and kept in last for outputs. Those callbacks run under
 * the one non-recursive mutex, so they must not call back into this object or destroy a stream.
 */
#include "platform/audio/FakeAudio.h"

#include <algorithm>
#include <cstring>

namespace orvane::audiosys {

class FakeAudio::FakeStream final : public Stream {
public:
    FakeStream(FakeAudio& owner, std::string uid, bool output, int channels, std::string label, Process process)
        : owner(owner), uid(std::move(uid)), output(output), channels(channels), label(std::move(label)),
          process(std::move(process)), block(static_cast<size_t>(kMaxFrames) * channels, 0.0f) {}

    // Waits for a running cycle to end, so process is not called once this returns. The owner must
    // outlive its streams, since the mutex and the list are its own.
    ~FakeStream() override {
        std::lock_guard lock(owner.lock_);
        std::erase(owner.streams_, this);
    }

    bool alive() override {
        std::lock_guard lock(owner.lock_);
        return !gone;
    }

    FakeAudio& owner;
    const std::string uid;
    const bool output;
    const int channels;
    const std::string label;
    Process process;
    std::vector<float> block;
    std::vector<float> last;
    bool gone = false;
};

FakeAudio::FakeAudio() = default;
FakeAudio::~FakeAudio() = default;

int FakeAudio::devices(std::vector<Device>& out) {
    std::lock_guard lock(lock_);
    out.clear();
    if (!answers_) return kNoServer;
    for (const auto& d : devices_) out.push_back(d.device);
    return kOk;
}

int FakeAudio::open(const std::string& uid, bool output, int channels, const std::string& label, Process process,
                    std::unique_ptr<Stream>& out) {
    std::lock_guard lock(lock_);
    if (!answers_) return kNoServer;
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const FakeDevice& d) { return d.device.uid == uid; });
    if (it == devices_.end()) return kBadDevice;
    // Counted before the failure and direction checks, so refused opens of a known device count
    // too, while an unknown uid does not.
    ++opens_[uid];
    if (it->failWith != kOk) return it->failWith;
    const int has = output ? it->device.outputs : it->device.inputs;
    if (has <= 0) return kBadDevice;
    // The channel count is held to what the device has: with two outputs, a request for 6 gets 2
    // and a request for 0 gets 1.
    auto stream =
        std::make_unique<FakeStream>(*this, uid, output, std::clamp(channels, 1, has), label, std::move(process));
    stream->rate = it->device.rate;
    stream->periodFrames = it->period;
    stream->latencyFrames = it->latency;
    streams_.push_back(stream.get());
    out = std::move(stream);
    return kOk;
}

void FakeAudio::answer(bool answers) {
    std::lock_guard lock(lock_);
    answers_ = answers;
}

void FakeAudio::add(FakeDevice device) {
    std::lock_guard lock(lock_);
    // A device with the same uid is replaced and moves to the end of the list. Streams already
    // open keep the rate and period copied when they opened.
    std::erase_if(devices_, [&](const FakeDevice& d) { return d.device.uid == device.device.uid; });
    devices_.push_back(std::move(device));
}

void FakeAudio::setSource(const std::string& uid, Source source) {
    std::lock_guard lock(lock_);
    sources_[uid] = std::move(source);
}

void FakeAudio::unplug(const std::string& uid) {
    std::lock_guard lock(lock_);
    std::erase_if(devices_, [&](const FakeDevice& d) { return d.device.uid == uid; });
    // The streams stay listed until they are destroyed, so openNow and labels still include them.
    for (FakeStream* s : streams_)
        if (s->uid == uid) s->gone = true;
}

void FakeAudio::run(FakeStream& stream, unsigned frames) {
    // The block was sized for kMaxFrames, so a longer period is cut short, not split.
    frames = std::min(frames, kMaxFrames);
    float* block = stream.block.data();
    const size_t samples = static_cast<size_t>(frames) * stream.channels;
    // Silence is the default: an input without a source captures zeros, and an output callback
    // that writes nothing plays zeros.
    std::memset(block, 0, sizeof(float) * samples);
    if (stream.output) {
        stream.process(block, frames);
        stream.last.assign(block, block + samples);
        return;
    }
    if (auto source = sources_.find(stream.uid); source != sources_.end() && source->second)
        source->second(block, frames, stream.channels);
    stream.process(block, frames);
}

void FakeAudio::cycle(unsigned frames, bool inputs, bool outputs) {
    std::lock_guard lock(lock_);
    for (const bool output : {false, true}) {
        if (!(output ? outputs : inputs)) continue;
        for (FakeStream* s : streams_)
            if (!s->gone && s->output == output) run(*s, frames ? frames : s->periodFrames);
    }
}

std::vector<float> FakeAudio::played(const std::string& uid) {
    std::lock_guard lock(lock_);
    // Streams are appended as they open, so the search from the end meets the newest first. The
    // result is empty if that stream has not run yet.
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it)
        if ((*it)->output && (*it)->uid == uid) return (*it)->last;
    return {};
}

int FakeAudio::openNow(const std::string& uid) {
    std::lock_guard lock(lock_);
    return static_cast<int>(
        std::count_if(streams_.begin(), streams_.end(), [&](FakeStream* s) { return s->uid == uid; }));
}

int FakeAudio::opens(const std::string& uid) {
    std::lock_guard lock(lock_);
    auto it = opens_.find(uid);
    return it == opens_.end() ? 0 : it->second;
}

std::vector<std::string> FakeAudio::labels() {
    std::lock_guard lock(lock_);
    std::vector<std::string> out;
    for (FakeStream* s : streams_) out.push_back(s->label);
    return out;
}

} // namespace orvane::audiosys
