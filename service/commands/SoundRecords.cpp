// The sound record of the "audio" command: the sound engine's status with
// its meters, the streams to and from other Orvanes, the NDI state and, when
// asked, the sound devices; and "audio.set", whose steps the front runs.
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"
#include "service/records/RecordWriter.h"

namespace orvane {

namespace {

// An NDI source counts as heard while its last audio is this recent.
constexpr uint64_t kNdiQuietMs = 1000;
// Must match the prefix that deviceList() puts before the source name in a device id.
constexpr size_t kNdiPrefixLength = 4; // "ndi:"

// Each row ties a JSON key to the member it is read from, so a new member reaches the record by
// one more row here.
const Field<AudioMeter> meterFields[] = {
    field<&AudioMeter::peak>("peak"),
    field<&AudioMeter::rms>("rms"),
};

juce::var meterList(const std::vector<AudioMeter>& meters) { return writeRecords(meters, meterFields); }

const Field<AudioDeviceInfo> deviceFields[] = {
    field<&AudioDeviceInfo::uid>("id"),
    field<&AudioDeviceInfo::name>("name"),
    field<&AudioDeviceInfo::output>("output"),
    field<&AudioDeviceInfo::loopback>("loopback"),
    field<&AudioDeviceInfo::isDefault>("isDefault"),
    field<&AudioDeviceInfo::channels>("channels"),
};

// The receiver exists, has had frames and its last audio is recent.
bool hearing(const Ndi::Receiver* receiver) {
    // The null check has to come first. Before any frame has come, lastAudioMs says nothing about
    // sound, so the frame count is checked before the time.
    if (!receiver || receiver->framesReceived.load() <= 0) return false;
    // With the last audio at 5000 ms, the source is heard at 5999 ms and no longer at 6000 ms.
    return Ndi::Receiver::GetTickCount64Safe() - receiver->lastAudioMs.load() < kNdiQuietMs;
}

// Cuts the prefix by length alone: "ndi:Stage" gives "Stage", while an empty source or a bare
// "ndi:" gives an empty name.
std::string sourceName(const std::string& source) {
    return source.size() > kNdiPrefixLength ? source.substr(kNdiPrefixLength) : std::string();
}

// A chosen NDI source takes the place of the input's id and name. The other values, such as the
// sample rate and the frame counts, remain those of the sound engine; the NDI counterparts are in
// ndiJson().
juce::var statusJson(const AudioStatus& s, const std::string& ndiSource, bool receiving) {
    juce::var status = obj();
    put(status, "enabled", s.enabled);
    // NDI sound that is being heard counts as running even when the sound engine itself isn't.
    put(status, "running", s.running || receiving);
    put(status, "input", u8(ndiSource.empty() ? s.input : ndiSource));
    put(status, "output", u8(s.output));
    put(status, "inputName", u8(ndiSource.empty() ? s.inputName : sourceName(ndiSource) + " (NDI)"));
    put(status, "outputName", u8(s.outputName));
    put(status, "error", u8(s.error));
    put(status, "sampleRate", s.sampleRate);
    put(status, "inChannels", s.inChannels);
    put(status, "outChannels", s.outChannels);
    put(status, "inLatencyMs", s.inLatencyMs);
    put(status, "outLatencyMs", s.outLatencyMs);
    put(status, "framesIn", static_cast<juce::int64>(s.framesIn));
    put(status, "framesOut", static_cast<juce::int64>(s.framesOut));
    put(status, "glitchesIn", static_cast<juce::int64>(s.glitchesIn));
    put(status, "underruns", static_cast<juce::int64>(s.underruns));
    put(status, "restarts", static_cast<juce::int64>(s.restarts));
    put(status, "in", meterList(s.in));
    put(status, "out", meterList(s.out));
    put(status, "talkInput", u8(s.talkInput));
    put(status, "talkName", u8(s.talkName));
    put(status, "talk", meterList(s.talk));
    juce::var tone = obj();
    put(tone, "on", s.toneOn);
    put(tone, "hz", s.toneHz);
    put(tone, "db", s.toneDb);
    put(tone, "mask", s.toneMask);
    put(status, "tone", tone);
    put(status, "monitor", s.monitor);
    put(status, "monitorBlocked", s.monitorBlocked);
    put(status, "testDropouts", static_cast<juce::int64>(s.testDropouts));
    return status;
}

juce::var deviceList(Service& service) {
    juce::Array<juce::var> list;
    for (const auto& d : service.audio.devices()) list.add(writeRecord(d, deviceFields));
    // NDI sources follow the sound devices in the same list, told apart by the "ndi" member. They
    // are inputs only, and their channel count is a fixed 2 rather than asked of the source.
    for (const auto& source : Ndi::get().sources()) {
        juce::var row = obj();
        put(row, "id", u8("ndi:" + source));
        put(row, "name", u8(source + " (NDI)"));
        put(row, "output", false);
        put(row, "loopback", false);
        put(row, "ndi", true);
        put(row, "isDefault", false);
        put(row, "channels", 2);
        list.add(row);
    }
    return list;
}

} // namespace

// Reads the sending side and the receiving side under their own locks, one after the other and
// never both at once. Without a sender or a receiver the counts are 0 and the flags false.
juce::var Service::ndiJson() {
    const Ndi& ndi = Ndi::get();
    juce::var record = obj();
    put(record, "available", ndi.available());
    put(record, "why", u8(ndi.why()));
    {
        std::lock_guard lock(ndiSendMutex);
        put(record, "sending", ndiSender != nullptr && ndiSender->active());
        put(record, "name", u8(ndiName));
        put(record, "connections", ndiSender ? ndiSender->connections() : 0);
    }
    // Held until the return, so the source and the receiver's values belong together and the
    // receiver can't be exchanged under this lock in between.
    std::lock_guard lock(ndiInputMutex);
    put(record, "source", u8(sourceName(ndiSource)));
    put(record, "receiving", hearing(ndiReceiver.get()));
    put(record, "sourceRate", ndiReceiver ? ndiReceiver->sampleRate.load() : 0);
    put(record, "framesIn", ndiReceiver ? static_cast<juce::int64>(ndiReceiver->framesReceived.load()) : 0);
    return record;
}

namespace commands {

juce::var audio(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const bool devices = args.flag("devices");
    // Checked before any work, so a wrong argument leaves error filled in and gives a null reply.
    if (args.refused(error)) return {};
    const AudioStatus status = service.audio.status();
    std::string ndiSource;
    bool receiving = false;
    {
        // The source and whether it is heard are copied in one go. The block must end before
        // ndiJson() is called below, because that takes the same lock.
        std::lock_guard lock(service.ndiInputMutex);
        ndiSource = service.ndiSource;
        receiving = hearing(service.ndiReceiver.get());
    }
    juce::var reply = obj();
    put(reply, "status", statusJson(status, ndiSource, receiving));
    put(reply, "sound", service.sound.json());
    put(reply, "ndi", service.ndiJson());
    // Listing the devices asks the sound system and NDI, so it is done only on request and not
    // with each status.
    if (devices) put(reply, "devices", deviceList(service));
    return reply;
}

juce::var audioSet(Service& service, const juce::var& request, juce::String& error) {
    return service.audioSet(request, error);
}

} // namespace commands
} // namespace orvane
