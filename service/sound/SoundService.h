#pragma once
// The sound service: joins the sound engine to the peers. This computer's
// input goes as program sound to the Orvanes the user picks, their sound is
// played out here with a gain and a mute per peer, talkback goes to whoever
// sends or gets a mix and ducks the programme while it plays, and one pump
// thread hands every queued packet and every receiver's feedback to the
// engine, so that the audio thread never sends.
//
// Lock order, outer first: the sound mutex, then a receiver's own mutex, the
// queue mutex, the wake mutex. The peer list is always taken before the
// sound mutex (the engine lock is never waited for under it), and the pump
// sends with no lock of ours held.
#include "engine/PeerInfo.h"
#include "sound/AudioReceiver.h"
#include "sound/AudioSender.h"
#include "sound/SoundPacket.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class Engine;
class Wan;

// What the sound service needs of the engine and the internet links.
class SoundPeers {
public:
    virtual ~SoundPeers() = default;
    virtual std::vector<PeerInfo> peers() = 0;
    // One of the internet links' local bridge ports; false without links.
    virtual bool isBridgePort(uint16_t port) = 0;
    // One sound or feedback packet to a connected Orvane; false when not sent.
    virtual bool sendAudio(int32_t peer, const std::vector<uint8_t>& packet) = 0;
};

// The engine program's: the engine once it exists, the links once they run
// (they start after the sound hooks, so they are published atomically).
class EngineSoundPeers final : public SoundPeers {
public:
    EngineSoundPeers(const std::unique_ptr<Engine>& engine, const std::atomic<Wan*>& wan)
        : engine_(engine), wan_(wan) {}
    std::vector<PeerInfo> peers() override;
    bool isBridgePort(uint16_t port) override;
    bool sendAudio(int32_t peer, const std::vector<uint8_t>& packet) override;

private:
    const std::unique_ptr<Engine>& engine_;
    const std::atomic<Wan*>& wan_;
};

class SoundService {
public:
    using Clock = AudioReceiver::Clock; // monotonic microseconds

    // One outgoing stream to one peer, with its measured rate.
    struct SoundSend {
        int32_t peer = 0;
        AudioSender sender;
        sound::Packets out; // the sender's packets of one block, reused
        uint64_t notedBytes = 0;
        uint64_t notedMs = 0; // monotonic ms of the last rate step, 0 before the first
        double kbps = 0;
    };

    static constexpr size_t kQueueLimit = 4000; // more waiting than this drops the oldest
    static constexpr double kDuckDb = -12;
    static constexpr int kTalkBitrate = 64000;
    static constexpr int kLanCopyGap = 2;
    static constexpr int kBridgeCopyGap = 10; // internet paths lose packets in bursts
    static constexpr auto kPumpWait = std::chrono::milliseconds(5);

    // The receivers (and the pump's once-a-second step) read `clock`,
    // orvane::steadyUs when it is empty.
    explicit SoundService(SoundPeers& peers, Clock clock = {});
    ~SoundService();
    SoundService(const SoundService&) = delete;
    SoundService& operator=(const SoundService&) = delete;

    // Settings, kept in "engine.json"; all but `accept` under `mutex`.
    std::atomic<bool> accept{true};
    std::mutex mutex; // the sound mutex: settings, sends, receivers, gains
    double targetMs = 20;
    int copies = 1;
    bool internetLowDelay = false;
    std::string codec = "auto";
    int kbps = 192;
    std::string talkInput;
    std::set<std::string> sendTo;
    // Whether this computer was on Wi-Fi when the engine started; set once
    // before the hooks run.
    bool wifiAtStart = false;

    // Streams, under `mutex`.
    std::vector<SoundSend> sends;     // program sound, at most one per peer, in the order made
    std::vector<SoundSend> talkSends; // talkback, while talking
    std::map<int32_t, std::unique_ptr<AudioReceiver>> receivers;
    std::map<int32_t, std::unique_ptr<AudioReceiver>> talkReceivers;
    std::map<int32_t, double> gains; // dB, -60..12; program sound only
    std::set<int32_t> muted;
    std::atomic<bool> talking{false};
    std::atomic<bool> ducked{false};

    // The hooks: input and talkback blocks and output blocks on the audio
    // thread, sound datagrams of a connected Orvane on the network thread.
    void input(const float* samples, int frames, int channels);
    void talk(const float* samples, int frames, int channels);
    void output(float* samples, int frames, int channels);
    void incoming(int32_t peer, const uint8_t* bytes, size_t length);

    // Appends to the outgoing queue and wakes the pump; may be called with
    // `mutex` held.
    void queueSound(int32_t peer, const std::vector<uint8_t>& packet);
    uint64_t queueDropped();
    size_t queued();

    // The codec choice (true: Opus) and the Wi-Fi test.
    bool autoOpus(int32_t peer, const std::vector<PeerInfo>& peers);
    bool viaWifi(const PeerInfo& peer) const;
    // Reached through one of the internet links' bridge ports.
    bool viaBridge(const PeerInfo* peer);
    // The base playout latency for a peer (nullptr: not listed) with its
    // round trip and jitter in ms; `mutex` must be held.
    double targetLocked(const PeerInfo* peer, double rtt, double jitter);
    // A program send with the settings in force; `mutex` held, no check for
    // an existing send.
    void addSendLocked(int32_t peer, const std::vector<PeerInfo>& peers);
    // Rebuilds the talkback sends; false when it made none. `mutex` held.
    bool startTalkLocked(const std::vector<PeerInfo>& peers);
    // The main loop's look at the peers every second: sends follow the
    // connected peers and the send-to list.
    void sendRule(const std::vector<PeerInfo>& peers);

    // The pump: one pass without its wait (tests drive it), and its thread,
    // which ends when `quit` is set.
    void pumpPass();
    bool startPump(const std::atomic<bool>& quit);
    void joinPump();

    // The "sound" member of the "audio" record; drops the receivers whose
    // peers have left the list and whose streams have stopped.
    juce::var json();
    // The sound-send steps of "audio.set"; false with `error` when one
    // fails (the earlier ones stay done). `dirty` is set by each step that
    // changes a kept setting.
    bool set(const juce::var& request, juce::String& error, std::atomic<bool>& dirty);
    // The service's members of the "audio" object of "engine.json".
    void writeSettings(juce::var& audio);
    // Reads them back at start-up; the talkback mic as it now stands.
    std::string readSettings(const juce::var& audio);

private:
    struct Queued {
        int32_t peer = 0;
        std::vector<uint8_t> bytes;
    };

    void feedLocked(std::vector<SoundSend>& list, const float* samples, int frames, int channels);
    // Takes the packets' buffers and hands back buffers of full size.
    void enqueue(int32_t peer, sound::Packets& packets);
    void pushLocked(Queued& slot, int32_t peer, std::vector<uint8_t>& bytes);
    void makeReceiver(int32_t peer, bool talkback, const uint8_t* bytes, size_t length);
    void feedbackLocked(int32_t peer, bool talkback, const uint8_t* bytes, size_t length);
    void secondStep(uint64_t nowMs);
    void runPump(const std::atomic<bool>& quit);
    uint64_t nowMs() const;

    SoundPeers& peers_;
    Clock clock_;

    // The outgoing queue: a ring whose slots keep their buffers.
    std::mutex queueMutex_;
    std::vector<Queued> queue_;
    size_t queueFirst_ = 0;
    size_t queueCount_ = 0;
    uint64_t queueDropped_ = 0;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool wakeFlag_ = false;

    // The pump's own.
    std::vector<Queued> sendList_;
    size_t sendCount_ = 0;
    std::vector<uint8_t> feedback_;
    bool stepped_ = false;
    uint64_t lastStepMs_ = 0;
    std::atomic<bool> listening_{false}; // any receiver, as the pump's last pass saw it
    std::thread pump_;
    std::atomic<bool> ending_{false}; // only when destroyed without the quit flag
};

} // namespace orvane
