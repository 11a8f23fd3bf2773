// Sound settings: the "audio.set" steps, the choice of the sound input (a
// device, or an NDI source feeding the sound engine in place of one) and
// output, the NDI output of the sound input, and the sound engine's hooks
// into the sound service.
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "service/front/Service.h"

namespace orvane {

namespace {

const juce::Identifier kInput{"input"};
const juce::Identifier kOutput{"output"};
const juce::Identifier kEnabled{"enabled"};
const juce::Identifier kTone{"tone"};
const juce::Identifier kOn{"on"};
const juce::Identifier kHz{"hz"};
const juce::Identifier kDb{"db"};
const juce::Identifier kMask{"mask"};
const juce::Identifier kMonitor{"monitor"};
const juce::Identifier kNdiSend{"ndiSend"};
const juce::Identifier kNdiName{"ndiName"};
const juce::Identifier kTalkInput{"talkInput"};

// applyAudio cuts the prefix off with a fixed substr(4), so "ndi:Studio" reaches the receiver as
// "Studio". A prefix of another length needs that number changed too.
constexpr const char* kNdiPrefix = "ndi:";

bool soundRecord(const juce::var& value) { return isObject(value) && !value.isArray(); }

} // namespace

// The id in use at present passes even when the device list no longer holds it, so a client may
// send the present settings back while a device is unplugged. An empty id passes as well.
bool Service::soundDeviceKnown(const std::string& id, bool output, const std::string& now) {
    // "default" follows the system's default device of that direction.
    if (id.empty() || id == now || id == "default") return true;
    // Only the prefix is looked at, so a source can be chosen before it is on the network. For an
    // output the same id goes on to the device list.
    if (!output && id.rfind(kNdiPrefix, 0) == 0) return true;
    // The test devices need no hardware and carry their figures in the id.
    if (test && id.rfind(output ? "test:null" : "test:tone", 0) == 0) return true;
    // The direction has to match too: the uid of an input is no answer for an output.
    for (const auto& device : audio.devices())
        if (device.uid == id && device.output == output) return true;
    return false;
}

// Checks in two rounds and changes no setting, so audioSet can call it before its first change.
// The first round reads each member as its type, the second looks the device ids up.
bool Service::audioChecked(const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string input = args.text(kInput);
    const std::string output = args.text(kOutput);
    args.flag(kEnabled);
    // "tone", "send" and "stream" that are no objects are passed over, as they always were.
    if (const juce::var tone = request[kTone]; soundRecord(tone)) {
        // A nested record gets a reader of its own, named after the member, and args.take hands
        // its findings to the outer one. Without that the refused() checks below would not cover
        // the record.
        Args inner(tone, "tone");
        inner.flag(kOn);
        inner.number(kHz);
        inner.number(kDb);
        inner.integer64(kMask); // its low 32 bits
        args.take(inner);
    }
    args.flag(kMonitor);
    args.flag(kNdiSend);
    args.text(kNdiName);
    const std::string talkInput = args.text(kTalkInput);
    args.flag("talk");
    if (const juce::var send = request["send"]; soundRecord(send)) {
        Args inner(send, "send");
        inner.id("peer");
        inner.flag("on");
        args.take(inner);
    }
    args.text("codec");
    args.integer("kbps");
    args.integer("copies");
    args.flag("internetLowDelay");
    args.flag("accept");
    args.number("targetMs");
    if (const juce::var stream = request["stream"]; soundRecord(stream)) {
        Args inner(stream, "stream");
        inner.id("peer");
        inner.number("gainDb");
        inner.flag("muted");
        args.take(inner);
    }
    // Ends here when a type is wrong, so that a member refused as text is not looked up as a
    // device id as well.
    if (args.refused(error)) return false;
    const AudioStatus now = audio.status();
    // Compares with audioInputNow, not now.input: while an NDI source plays, the sound engine is
    // configured with an empty input and would not name the source.
    if (args.has(kInput) && !soundDeviceKnown(input, false, audioInputNow()))
        args.refuse("\"input\" takes a sound input's id from the device list, or \"ndi:\" and a source's name.");
    if (args.has(kOutput) && !soundDeviceKnown(output, true, now.output))
        args.refuse("\"output\" takes a sound output's id from the device list.");
    if (args.has(kTalkInput) && !soundDeviceKnown(talkInput, false, now.talkInput))
        args.refuse("\"talkInput\" takes a sound input's id from the device list.");
    return !args.refused(error);
}

std::string Service::audioInputNow() {
    std::lock_guard lock(ndiInputMutex);
    // The source's id stays set while sound is disabled, so the choice is still reported when no
    // receiver runs.
    if (!ndiSource.empty()) return ndiSource;
    return audio.status().input;
}

// Swaps the receiver under ndiInputMutex, ends the old one after the lock is released, and
// configures the sound engine last, when it is settled who delivers the input.
void Service::applyAudio(const std::string& input, const std::string& output, bool enabled) {
    const bool ndi = input.rfind(kNdiPrefix, 0) == 0;
    std::unique_ptr<Ndi::Receiver> gone;
    bool receiving = false;
    {
        std::lock_guard lock(ndiInputMutex);
        if (!ndi) {
            ndiSource.clear();
            gone = std::move(ndiReceiver);
        } else if (!(ndiReceiver && ndiSource == input && enabled)) {
            // A receiver that already runs for the same source is kept while sound is enabled, so
            // a change of output alone does not interrupt it. In the other cases the old one is
            // taken out; with enabled false no new one follows.
            ndiSource = input;
            gone = std::move(ndiReceiver);
            if (enabled)
                ndiReceiver = std::make_unique<Ndi::Receiver>(input.substr(4),
                                                              [this](const float* samples, int frames, int channels) {
                                                                  audio.externalInput(samples, frames, channels);
                                                              });
        }
        receiving = ndiReceiver != nullptr;
    }
    // Its thread may be inside the sound engine: it ends outside our lock.
    gone.reset();
    if (receiving) {
        audio.configure({}, output, enabled);
    } else {
        // No receiver feeds the engine from here on. With "ndi:Studio" and enabled false,
        // configure gets an empty input, as the NDI id names no device.
        audio.externalInputStopped();
        audio.configure(ndi ? std::string() : input, output, enabled);
    }
}

void Service::applyNdiSend(bool on, const std::string& name) {
    std::lock_guard lock(ndiSendMutex);
    // Has to be worked out before the next line overwrites ndiName, or a new name would look like
    // the old one and the sender would keep running under it.
    const bool sameName = name.empty() || name == ndiName;
    if (!name.empty()) ndiName = name;
    ndiSend = on;
    if (!on) {
        ndiSender.reset();
    } else if (!ndiSender || !sameName) {
        // The old sender ends before the new one is made, so the two do not exist side by side.
        // inputHook takes the same mutex, so no samples are being sent meanwhile.
        ndiSender.reset();
        ndiSender = std::make_unique<Ndi::Sender>(ndiName);
    }
}

void Service::hookSound() {
    audio.testMode = test;
    audio.inputHook = [this](const float* samples, int frames, int channels) {
        {
            // The lock covers the NDI sender only and is released before sound.input, so work in
            // the sound service does not hold up applyNdiSend.
            std::lock_guard lock(ndiSendMutex);
            if (ndiSender) ndiSender->send(samples, frames, channels);
        }
        sound.input(samples, frames, channels);
    };
    audio.talkHook = [this](const float* samples, int frames, int channels) { sound.talk(samples, frames, channels); };
    audio.outputHook = [this](float* samples, int frames, int channels) { sound.output(samples, frames, channels); };
    if (engine)
        engine->setAudioHandler(
            [this](int peer, const uint8_t* bytes, size_t length) { sound.incoming(peer, bytes, length); });
}

juce::var Service::audioSet(const juce::var& request, juce::String& error) {
    if (!audioChecked(request, error)) return {};
    const AudioStatus now = audio.status();

    if (has(request, kInput) || has(request, kOutput) || has(request, kEnabled)) {
        // Members the request leaves out keep their present value. With "ndi:Studio" playing, a
        // request with only "output" passes that id on again, and applyAudio keeps the receiver.
        applyAudio(has(request, kInput) ? textOf(request[kInput]) : audioInputNow(),
                   has(request, kOutput) ? textOf(request[kOutput]) : now.output,
                   has(request, kEnabled) ? flagOf(request[kEnabled]) : now.enabled);
        dirty = true;
    }
    if (const juce::var tone = request[kTone]; isObject(tone) && !tone.isArray()) {
        // setTone takes the four values together, so missing ones come from the status read above.
        // A mask of -1 becomes 4294967295, all 32 bits set.
        audio.setTone(has(tone, kOn) ? flagOf(tone[kOn]) : now.toneOn,
                      has(tone, kHz) ? numberOf(tone[kHz]) : now.toneHz,
                      has(tone, kDb) ? numberOf(tone[kDb]) : now.toneDb,
                      static_cast<uint32_t>(has(tone, kMask) ? int64Of(tone[kMask]) : now.toneMask));
    }
    if (has(request, kMonitor)) audio.setMonitor(flagOf(request[kMonitor]));
    if (has(request, kNdiSend) || has(request, kNdiName)) {
        bool on = false;
        if (has(request, kNdiSend)) {
            on = flagOf(request[kNdiSend]);
        } else {
            // A request with only a name leaves sending on or off as it is. The lock ends with
            // this block because applyNdiSend takes the same mutex.
            std::lock_guard lock(ndiSendMutex);
            on = ndiSend;
        }
        // Asked only when sending is to be on, so it can be turned off where NDI is not available.
        if (on && !Ndi::get().available()) {
            error = u8(Ndi::get().why());
            return {};
        }
        applyNdiSend(on, utf8Prefix(textOf(request[kNdiName]), Args::kNameBytes));
        dirty = true;
    }
    if (has(request, kTalkInput)) {
        const std::string mic = textOf(request[kTalkInput]);
        {
            std::lock_guard lock(sound.mutex);
            sound.talkInput = mic;
        }
        audio.configureTalk(mic);
        dirty = true;
    }
    // Members checked above but not used here, such as "codec", "kbps" and "stream", are left to
    // sound.set.
    if (!sound.set(request, error, dirty)) return {};
    // An empty object tells success apart from the void value returned with an error.
    return obj();
}

} // namespace orvane
