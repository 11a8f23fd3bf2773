/*
 * Carries sound between this computer and its peers: senders cut local blocks into packets for one
 * peer each, and receivers buffer what one peer sends until output plays it. The audio calls do
 * not send; they put packets in a ring through enqueue, and the pump thread empties it, adds the
 * receivers' feedback and passes everything to peers_.sendAudio with no lock held. Senders,
 * receivers and most settings are guarded by the sound mutex. Where locks nest, the order is sound
 * mutex, queueMutex_, wakeMutex_. The peer list is fetched before the sound mutex is taken.
 */
#include "service/sound/SoundService.h"

#include "engine/Engine.h"
#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "wan/Wan.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <system_error>

namespace orvane {

namespace {

// The stream number carried in byte 8 of a packet, by which incoming tells a peer's mix from its
// talkback.
constexpr uint8_t kProgram = 0;
constexpr uint8_t kTalkback = 1;
// An internet link's bridge shows up as a peer at this address, so the address alone does not mean
// that the peer is on this computer.
constexpr const char* kLoopback = "127.0.0.1";
// A round trip up to this is a LAN's: it adds nothing to the latency.
constexpr double kLanRttMs = 10;
constexpr double kWifiFloorMs = 250;
constexpr double kBridgeFloorMs = 1200;
// The least time between two runs of secondStep; runPump also sleeps by it when there is nothing
// to receive.
constexpr uint64_t kSecondStepMs = 1001;
// Below the sound server's real-time threads, above everything else.
constexpr int kPumpPriority = 10;

// The result points into the given list and is good only as long as that list lives unchanged.
const PeerInfo* findPeer(const std::vector<PeerInfo>& peers, int32_t id) {
    for (const auto& peer : peers)
        if (peer.id == id) return &peer;
    return nullptr;
}

bool connectedOrvane(const PeerInfo& peer) { return peer.orvane && peer.state == "connected"; }

// The latency target rule: the setting, raised for long or jittery round
// trips, Wi-Fi and internet bridges.
double latencyTarget(double base, bool lowDelay, double rtt, double jitter, bool wifi, bool bridge) {
    // Each step can only raise the value, so the result is never below the setting. A base of 60
    // with a round trip of 80 and a jitter of 5 gives 2 * 80 + 2 * 5 + 30 = 200; Wi-Fi lifts that
    // to 250, and a bridge without low delay to 1200.
    double t = base;
    if (rtt > kLanRttMs) t = std::max(t, 2 * rtt + 2 * jitter + 30);
    if (wifi) t = std::max(t, kWifiFloorMs);
    if (bridge && !lowDelay) t = std::max(t, kBridgeFloorMs);
    return t;
}

const char* format(uint8_t codec) { return codec == sound::kOpus ? "opus" : "pcm24"; }

juce::int64 whole(uint64_t value) { return static_cast<juce::int64>(value); }

// Empty for a peer that is no longer listed, so that entries of departed peers can still be
// written.
std::string nameOf(const std::map<int32_t, std::string>& names, int32_t peer) {
    const auto found = names.find(peer);
    return found == names.end() ? std::string() : found->second;
}

bool isRecord(const juce::var& value) { return isObject(value) && !value.isArray(); }

} // namespace

// --- The engine program's peers ----------------------------------------------

std::vector<PeerInfo> EngineSoundPeers::peers() { return engine_ ? engine_->peers() : std::vector<PeerInfo>(); }

// The pointer is loaded once, so the test and the call use the same value even if it is changed in
// between.
bool EngineSoundPeers::isBridgePort(uint16_t port) {
    Wan* wan = wan_.load();
    return wan != nullptr && wan->isBridgePort(port);
}

bool EngineSoundPeers::sendAudio(int32_t peer, const std::vector<uint8_t>& packet) {
    return engine_ && engine_->sendAudio(peer, packet);
}

// --- The service ----------------------------------------------------------

SoundService::SoundService(SoundPeers& peers, Clock clock)
    : peers_(peers), clock_(clock ? std::move(clock) : Clock(steadyUs)) {
    // One slot more than the limit, matching enqueue, which makes room only once the count has
    // passed kQueueLimit.
    queue_.resize(kQueueLimit + 1);
}

SoundService::~SoundService() {
    // Nothing to do when the pump was never started or joinPump has already run. Otherwise it has
    // to be joined here, because destroying a joinable std::thread ends the program.
    if (pump_.joinable()) {
        ending_ = true;
        {
            // Set under the mutex so that it cannot fall between the pump's test of the flag and
            // its sleep, where the notification would be lost.
            std::lock_guard wake(wakeMutex_);
            wakeFlag_ = true;
        }
        wake_.notify_one();
        pump_.join();
    }
}

uint64_t SoundService::nowMs() const { return clock_() / 1000; }

// --- Hooks ----------------------------------------------------------------

void SoundService::feedLocked(std::vector<SoundSend>& list, const float* samples, int frames, int channels) {
    // The caller holds the sound mutex. Each sender keeps its own packet list, cleared here and
    // filled again, so blocks reuse the same storage.
    for (auto& send : list) {
        send.out.clear();
        send.sender.feed(samples, frames, channels, send.out);
        // Queued before the sound mutex goes: the list is reused by the next block.
        if (!send.out.empty()) enqueue(send.peer, send.out);
    }
}

void SoundService::input(const float* samples, int frames, int channels) {
    std::lock_guard lock(mutex);
    if (sends.empty()) return;
    feedLocked(sends, samples, frames, channels);
}

void SoundService::talk(const float* samples, int frames, int channels) {
    // Tested before the lock, so an idle microphone does not compete for the mutex. A block that
    // gets past while set turns talking off finds talkSends already empty.
    if (!talking) return;
    std::lock_guard lock(mutex);
    feedLocked(talkSends, samples, frames, channels);
}

void SoundService::output(float* samples, int frames, int channels) {
    std::lock_guard lock(mutex);
    // Looked up before anything is mixed, because the ducking has to apply to the whole block of
    // every mix.
    bool talkPlaying = false;
    for (auto& [peer, receiver] : talkReceivers) {
        if (receiver->stats().active) {
            talkPlaying = true;
            break;
        }
    }
    ducked.exchange(talkPlaying);
    const double duck = talkPlaying ? kDuckDb : 0;
    for (auto& [peer, receiver] : receivers) {
        // A muted stream is not pulled at all, which differs from pulling it at gain 0.
        if (muted.count(peer) != 0) continue;
        const auto gain = gains.find(peer);
        // The user's gain and the ducking add up in decibels and become one factor by 10^(dB /
        // 20): 0 dB gives 1, and -20 dB gives 0.1.
        const double db = (gain == gains.end() ? 0 : gain->second) + duck;
        receiver->pull(samples, frames, channels, static_cast<float>(std::pow(10.0, db / 20)));
    }
    // Talkback is played at full level; neither the gains nor the mutes apply to it.
    for (auto& [peer, receiver] : talkReceivers) receiver->pull(samples, frames, channels, 1.0f);
}

void SoundService::incoming(int32_t peer, const uint8_t* bytes, size_t length) {
    if (!bytes) return;
    const bool marked =
        length >= sound::kHeaderSize && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 'J' && bytes[3] == 'O';
    const bool talkback = length > 8 && bytes[8] == kTalkback;
    // Feedback is about what we send, so it goes to the sender for that peer and must not reach a
    // receiver or create one. It is handled before the "accept" test: refusing the peers' mixes
    // does not stop resends of ours.
    if (marked && bytes[11] == sound::kFeedback) {
        std::lock_guard lock(mutex);
        feedbackLocked(peer, talkback, bytes, length);
        return;
    }
    // "accept" is about the peers' mixes: talkback is always heard.
    if (!talkback && !accept) return;
    {
        std::lock_guard lock(mutex);
        auto& map = talkback ? talkReceivers : receivers;
        // The usual path: a known stream takes the packet under the lock. For a new one the lock
        // is released first, since makeReceiver asks the engine for its peers and takes the mutex
        // itself.
        if (const auto found = map.find(peer); found != map.end()) {
            found->second->push(bytes, length);
            return;
        }
    }
    makeReceiver(peer, talkback, bytes, length);
}

// Whatever the sender answers with goes into the same queue as fresh sound. Feedback for a peer we
// no longer send to is ignored.
void SoundService::feedbackLocked(int32_t peer, bool talkback, const uint8_t* bytes, size_t length) {
    for (auto& send : talkback ? talkSends : sends) {
        if (send.peer != peer) continue;
        send.out.clear();
        send.sender.onFeedback(bytes, length, send.out);
        if (!send.out.empty()) enqueue(peer, send.out);
    }
}

void SoundService::makeReceiver(int32_t peer, bool talkback, const uint8_t* bytes, size_t length) {
    // The peer's facts are found before the sound mutex is taken again: the
    // engine lock may be held for a while, and the audio thread waits for
    // the sound mutex at every block.
    const std::vector<PeerInfo> list = peers_.peers();
    // A peer that is not in the list yet is treated as near: no round trip, no Wi-Fi of its own
    // and no bridge. secondStep corrects the target once a latency is known.
    const PeerInfo* listed = findPeer(list, peer);
    const bool bridge = viaBridge(listed);
    const bool wifi = listed != nullptr && viaWifi(*listed);
    const bool timed = listed != nullptr && listed->hasLatency;
    const double rtt = timed ? listed->rttMean : 0;
    const double jitter = timed ? listed->jitter : 0;
    double base;
    bool lowDelay;
    {
        // Copies of the settings, so that the receiver can be built without the lock; they are
        // compared again below.
        std::lock_guard lock(mutex);
        base = targetMs;
        lowDelay = internetLowDelay;
    }
    // Made and given its first packet (which sizes its ring) unseen by the
    // other threads; it goes after the lock below when it is not kept.
    auto made = std::make_unique<AudioReceiver>(latencyTarget(base, lowDelay, rtt, jitter, wifi, bridge),
                                                talkback ? kTalkback : kProgram, clock_);
    made->setRtt(rtt);
    made->push(bytes, length);
    std::lock_guard lock(mutex);
    // Asked again because "accept" may have been turned off meanwhile. set clears the flag before
    // it takes the mutex to empty the map, so a receiver is either refused here or already in the
    // map to be removed.
    if (!talkback && !accept) return;
    // Indexing creates an empty entry when there is none. It is filled before the lock goes, so
    // the other threads never meet a null receiver.
    auto& slot = (talkback ? talkReceivers : receivers)[peer];
    if (slot) {
        slot->push(bytes, length); // made meanwhile by another path of the same peer
        return;
    }
    // The settings changed while the receiver was being made, so its target is worked out again
    // from the current ones.
    if (targetMs != base || internetLowDelay != lowDelay)
        made->setTarget(latencyTarget(targetMs, internetLowDelay, rtt, jitter, wifi, bridge));
    slot = std::move(made);
    // Without receivers the pump may be sleeping for up to a second, too long for the first
    // feedback.
    if (!listening_) {
        // The pump sends its feedback from its next pass on.
        std::lock_guard wake(wakeMutex_);
        wakeFlag_ = true;
        wake_.notify_one();
    }
}

// --- Queue ------------------------------------------------------------------

void SoundService::pushLocked(Queued& slot, int32_t peer, std::vector<uint8_t>& bytes) {
    slot.peer = peer;
    // Room for the largest packet at once, so that the buffer handed back
    // never grows again in the caller's hands.
    if (slot.bytes.capacity() < sound::kMaxPacket) slot.bytes.reserve(sound::kMaxPacket);
    // Swapped, not copied: the caller gets the slot's old buffer in exchange, so memory circulates
    // between senders and ring.
    slot.bytes.swap(bytes);
}

void SoundService::enqueue(int32_t peer, sound::Packets& packets) {
    std::lock_guard lock(queueMutex_);
    for (size_t i = 0; i < packets.size(); ++i) {
        // A full ring gives up its oldest packet and counts it, so the newest sound gets through
        // and the audio thread does not wait for room.
        if (queueCount_ > kQueueLimit) {
            queueFirst_ = (queueFirst_ + 1) % queue_.size();
            --queueCount_;
            ++queueDropped_;
        }
        // The first free slot, wrapped around: in a ring of 5 with the first at 3 and 4 queued, (3
        // + 4) % 5 is slot 2.
        pushLocked(queue_[(queueFirst_ + queueCount_) % queue_.size()], peer, packets[i]);
        ++queueCount_;
    }
    {
        std::lock_guard wake(wakeMutex_);
        wakeFlag_ = true;
    }
    // One notification for the whole batch; the pump drains everything in a single pass.
    wake_.notify_one();
}

void SoundService::queueSound(int32_t peer, const std::vector<uint8_t>& packet) {
    sound::Packets one;
    one.add(packet);
    enqueue(peer, one);
}

uint64_t SoundService::queueDropped() {
    std::lock_guard lock(queueMutex_);
    return queueDropped_;
}

size_t SoundService::queued() {
    std::lock_guard lock(queueMutex_);
    return queueCount_;
}

// --- Rules ------------------------------------------------------------------

bool SoundService::viaWifi(const PeerInfo& peer) const {
    // When this computer itself is on Wi-Fi, the path to every peer counts as Wi-Fi.
    if (wifiAtStart) return true;
    return peer.orvaneInfo.net() == "wifi";
}

bool SoundService::viaBridge(const PeerInfo* peer) {
    // Both conditions are needed: another program on this computer has the same address but not a
    // bridge's port. This also runs with the sound mutex held, so isBridgePort must not lead back
    // into the service.
    return peer != nullptr && peer->address == kLoopback && peers_.isBridgePort(peer->port);
}

double SoundService::targetLocked(const PeerInfo* peer, double rtt, double jitter) {
    return latencyTarget(targetMs, internetLowDelay, rtt, jitter, peer != nullptr && viaWifi(*peer), viaBridge(peer));
}

// Reads the codec setting, so the caller holds the sound mutex. An explicit "opus" wins, and any
// other text but "auto" means PCM. In "auto", far peers and those on Wi-Fi get Opus, while an
// unknown peer gets PCM.
bool SoundService::autoOpus(int32_t peer, const std::vector<PeerInfo>& peers) {
    if (codec == "opus") return true;
    if (codec != "auto") return false;
    const PeerInfo* listed = findPeer(peers, peer);
    if (listed == nullptr) return false;
    // On this computer only an internet link's bridge is far away.
    if (listed->address == kLoopback) return viaBridge(listed);
    return viaWifi(*listed);
}

void SoundService::addSendLocked(int32_t peer, const std::vector<PeerInfo>& peers) {
    // Adding may move the other senders in memory, so pointers and iterators into sends are void
    // afterwards. The caller makes sure that the peer has no sender yet.
    SoundSend& send = sends.emplace_back();
    send.peer = peer;
    send.sender.copies = copies;
    send.sender.copyStride = viaBridge(findPeer(peers, peer)) ? kBridgeCopyGap : kLanCopyGap;
    send.sender.codec = autoOpus(peer, peers) ? sound::kOpus : sound::kPcm;
    // The setting is in kilobits and the sender takes bits: 128 becomes 128000.
    send.sender.bitrate = kbps * 1000;
    send.sender.stream = kProgram;
}

bool SoundService::startTalkLocked(const std::vector<PeerInfo>& peers) {
    // Whoever sends us a mix, else whoever we send one to.
    std::set<int32_t> targets;
    // Only streams that are playing count; a receiver left over from a stopped mix does not make
    // its peer a target.
    for (auto& [peer, receiver] : receivers)
        if (receiver->stats().active) targets.insert(peer);
    if (targets.empty())
        for (const auto& send : sends) targets.insert(send.peer);
    // The targets are settled when talking starts; peers that connect later are not added until it
    // is started again.
    talkSends.clear();
    for (const int32_t peer : targets) {
        SoundSend& send = talkSends.emplace_back();
        send.peer = peer;
        send.sender.copies = copies;
        send.sender.copyStride = viaBridge(findPeer(peers, peer)) ? kBridgeCopyGap : kLanCopyGap;
        send.sender.codec = autoOpus(peer, peers) ? sound::kOpus : sound::kPcm;
        send.sender.bitrate = kTalkBitrate;
        send.sender.stream = kTalkback;
    }
    return !talkSends.empty();
}

void SoundService::sendRule(const std::vector<PeerInfo>& peers) {
    // Filled with the senders whose peers have left or are not connected.
    std::vector<SoundSend> gone; // freed after the lock: the audio thread waits for it
    std::lock_guard lock(mutex);
    for (auto it = sends.begin(); it != sends.end();) {
        const PeerInfo* listed = findPeer(peers, it->peer);
        if (listed != nullptr && listed->state == "connected") {
            ++it;
            continue;
        }
        gone.push_back(std::move(*it));
        it = sends.erase(it);
    }
    for (const auto& peer : peers) {
        // Matched by name and not by number, so a peer that comes back under a new number gets its
        // sound again without a request.
        if (!connectedOrvane(peer) || sendTo.count(peer.name) == 0) continue;
        const bool sending =
            std::any_of(sends.begin(), sends.end(), [&](const SoundSend& s) { return s.peer == peer.id; });
        if (!sending) addSendLocked(peer.id, peers);
    }
}

// --- Pump -------------------------------------------------------------------

void SoundService::pumpPass() {
    sendCount_ = 0;
    // Hands out the next entry of the reused send list, which grows as needed and is not shrunk.
    // The reference holds only until the next call, since growing can move the entries.
    const auto next = [this]() -> Queued& {
        if (sendCount_ == sendList_.size()) {
            sendList_.emplace_back();
            sendList_.back().bytes.reserve(sound::kMaxPacket);
        }
        return sendList_[sendCount_++];
    };
    {
        // Emptied by swapping buffers, so the lock that the audio thread needs in enqueue is held
        // only briefly.
        std::lock_guard lock(queueMutex_);
        for (; queueCount_ > 0; --queueCount_) {
            Queued& from = queue_[queueFirst_];
            Queued& to = next();
            to.peer = from.peer;
            to.bytes.swap(from.bytes); // both keep a buffer of full size
            queueFirst_ = (queueFirst_ + 1) % queue_.size();
        }
    }
    {
        std::lock_guard lock(mutex);
        // Tells runPump how long it may sleep; a receiver added after this point wakes the pump
        // itself.
        listening_ = !receivers.empty() || !talkReceivers.empty();
        for (auto* map : {&receivers, &talkReceivers}) {
            for (auto& [peer, receiver] : *map) {
                if (!receiver->feedback(feedback_)) continue;
                // Twice: a lost feedback packet costs a resend's whole wait.
                for (int i = 0; i < 2; ++i) {
                    Queued& to = next();
                    to.peer = peer;
                    to.bytes.assign(feedback_.begin(), feedback_.end());
                }
            }
        }
    }
    const uint64_t now = nowMs();
    // The first pass takes this step at once, since no earlier time is known.
    if (!stepped_ || now - lastStepMs_ >= kSecondStepMs) {
        stepped_ = true;
        lastStepMs_ = now;
        secondStep(now);
    }
    // Sent last and with no lock held, so a slow send does not stall the audio calls. Entries past
    // sendCount_ are spare buffers from earlier passes.
    for (size_t i = 0; i < sendCount_; ++i) peers_.sendAudio(sendList_[i].peer, sendList_[i].bytes);
}

void SoundService::secondStep(uint64_t now) {
    const std::vector<PeerInfo> list = peers_.peers();
    std::lock_guard lock(mutex);
    for (auto& send : sends) {
        // A time of 0 marks a sender not measured yet: it gets its starting point now and a rate
        // in the next step.
        if (send.notedMs != 0) {
            // At least 1, so the division below is never by zero. Bytes times 8 over milliseconds
            // are kilobits per second: 24000 bytes in 1000 ms give 192.
            const uint64_t spanMs = std::max<uint64_t>(now - send.notedMs, 1);
            send.kbps = static_cast<double>(send.sender.bytes - send.notedBytes) * 8 / static_cast<double>(spanMs);
        }
        send.notedBytes = send.sender.bytes;
        send.notedMs = now;
    }
    for (auto* map : {&receivers, &talkReceivers}) {
        for (auto& [peer, receiver] : *map) {
            const PeerInfo* listed = findPeer(list, peer);
            // Without a measured latency the receiver keeps the round trip and target it has.
            if (listed == nullptr || !listed->hasLatency) continue;
            receiver->setRtt(listed->rttMean);
            receiver->setTarget(targetLocked(listed, listed->rttMean, listed->jitter));
        }
    }
}

void SoundService::runPump(const std::atomic<bool>& quit) {
    sched_param priority{};
    priority.sched_priority = kPumpPriority;
    // Refused without the right to real-time scheduling: it then runs as any thread.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    pthread_setname_np(pthread_self(), "orvane-sound");
    while (!quit && !ending_) {
        // Without a receiver a pass has only the once-a-second step to do:
        // queued packets, a new receiver and the end wake the pump.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPumpWait);
        // With receivers the wait stays at kPumpWait, because their feedback is collected once per
        // pass.
        if (!listening_ && stepped_) {
            const uint64_t now = nowMs(), next = lastStepMs_ + kSecondStepMs;
            wait = std::max(wait, std::chrono::milliseconds(next > now ? next - now : 0));
        }
        {
            std::unique_lock lock(wakeMutex_);
            // A flag raised while the pump was busy is used up here without sleeping, and the
            // predicate sends spurious wake-ups back to waiting.
            if (!wakeFlag_) wake_.wait_for(lock, wait, [this] { return wakeFlag_; });
            wakeFlag_ = false;
        }
        pumpPass();
    }
}

// False when the system gives no thread. The flag is captured by reference and must outlive the
// pump, and an earlier pump must be joined first: assigning over a joinable std::thread ends the
// program.
bool SoundService::startPump(const std::atomic<bool>& quit) {
    try {
        pump_ = std::thread([this, &quit] { runPump(quit); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Sets no flag and does not wake the pump, so the caller must have set quit before. A sleeping
// pump notices it when its wait runs out, which can take about a second when idle.
void SoundService::joinPump() {
    if (pump_.joinable()) pump_.join();
}

// --- Record -----------------------------------------------------------------

juce::var SoundService::json() {
    // Names come from the list as it is now; a peer missing here also counts as gone for the
    // clean-up below.
    std::map<int32_t, std::string> names;
    for (const auto& peer : peers_.peers()) names[peer.id] = peer.name;
    std::vector<std::unique_ptr<AudioReceiver>> gone; // freed after the lock
    juce::var record = obj();
    std::lock_guard lock(mutex);

    juce::Array<juce::var> sendList;
    for (const auto& send : sends) {
        const AudioSender& s = send.sender;
        juce::var entry = obj();
        put(entry, "peer", send.peer);
        put(entry, "name", u8(nameOf(names, send.peer)));
        put(entry, "packets", whole(s.packets));
        put(entry, "copies", whole(s.copiesSent));
        put(entry, "resent", whole(s.resent));
        put(entry, "acked", whole(s.acked));
        put(entry, "nacked", whole(s.nacked));
        put(entry, "tooOld", whole(s.tooOld));
        put(entry, "extraCopies", s.extraCopies);
        put(entry, "format", format(s.codec));
        put(entry, "kbps", send.kbps);
        put(entry, "copyGap", s.copyStride);
        sendList.add(entry);
    }

    // A receiver whose peer left stays while its stream plays, then goes.
    const auto kept = [&](std::map<int32_t, std::unique_ptr<AudioReceiver>>& map, auto&& entryOf) {
        juce::Array<juce::var> list;
        for (auto it = map.begin(); it != map.end();) {
            const AudioReceiver::Stats st = it->second->stats();
            if (names.count(it->first) == 0 && !st.active) {
                gone.push_back(std::move(it->second));
                it = map.erase(it);
                continue;
            }
            list.add(entryOf(it->first, st));
            ++it;
        }
        return list;
    };

    juce::Array<juce::var> sendToList;
    for (const auto& name : sendTo) sendToList.add(u8(name));
    put(record, "sendTo", sendToList);
    put(record, "copies", copies);
    put(record, "internetLowDelay", internetLowDelay);
    put(record, "codec", u8(codec));
    put(record, "kbps", kbps);
    const juce::Array<juce::var> streams = kept(receivers, [&](int32_t peer, const AudioReceiver::Stats& st) {
        juce::var entry = obj();
        put(entry, "peer", peer);
        put(entry, "name", u8(nameOf(names, peer)));
        put(entry, "channels", st.channels);
        put(entry, "format", format(st.codec));
        put(entry, "active", st.active);
        put(entry, "ended", st.ended);
        put(entry, "stalls", whole(st.stalls));
        put(entry, "bufferMs", st.bufferMs);
        put(entry, "targetMs", st.targetMs);
        put(entry, "driftPpm", st.driftPpm);
        put(entry, "levelDb", st.levelDb);
        put(entry, "packets", whole(st.packets));
        put(entry, "lost", whole(st.lost));
        put(entry, "late", whole(st.late));
        put(entry, "recovered", whole(st.recovered));
        put(entry, "unrecovered", whole(st.unrecovered));
        put(entry, "duplicates", whole(st.duplicates));
        put(entry, "nacks", whole(st.nacks));
        put(entry, "underruns", whole(st.underruns));
        put(entry, "overruns", whole(st.overruns));
        put(entry, "restarts", whole(st.restarts));
        // 48 samples to the millisecond: 480 concealed ones are shown as 10 ms.
        put(entry, "concealedMs", static_cast<double>(st.concealed) / 48);
        put(entry, "boostMs", st.boostMs);
        put(entry, "pending", whole(st.pending));
        put(entry, "decodeSeq", whole(st.decodeSeq));
        put(entry, "pendingFirst", whole(st.pendingFirst));
        put(entry, "decodedAheadMs", st.decodedAheadMs);
        const auto gain = gains.find(peer);
        put(entry, "gainDb", gain == gains.end() ? 0.0 : gain->second);
        put(entry, "muted", muted.count(peer) != 0);
        return entry;
    });
    put(record, "sends", sendList);
    put(record, "streams", streams);
    put(record, "accept", accept.load());
    put(record, "targetMs", targetMs);

    juce::var talkRecord = obj();
    put(talkRecord, "input", u8(talkInput));
    put(talkRecord, "talking", talking.load());
    put(talkRecord, "ducked", ducked.load());
    juce::Array<juce::var> to;
    for (const auto& send : talkSends) {
        juce::var entry = obj();
        put(entry, "peer", send.peer);
        put(entry, "name", u8(nameOf(names, send.peer)));
        put(entry, "packets", whole(send.sender.packets));
        put(entry, "acked", whole(send.sender.acked));
        put(entry, "resent", whole(send.sender.resent));
        to.add(entry);
    }
    put(talkRecord, "to", to);
    put(talkRecord, "incoming", kept(talkReceivers, [&](int32_t peer, const AudioReceiver::Stats& st) {
            juce::var entry = obj();
            put(entry, "peer", peer);
            put(entry, "name", u8(nameOf(names, peer)));
            put(entry, "active", st.active);
            put(entry, "format", format(st.codec));
            put(entry, "bufferMs", st.bufferMs);
            put(entry, "levelDb", st.levelDb);
            put(entry, "packets", whole(st.packets));
            put(entry, "lost", whole(st.lost));
            put(entry, "recovered", whole(st.recovered));
            put(entry, "unrecovered", whole(st.unrecovered));
            put(entry, "concealedMs", static_cast<double>(st.concealed) / 48);
            return entry;
        }));
    put(record, "talk", talkRecord);
    // Takes queueMutex_ inside the sound mutex, the same order as in feedLocked.
    put(record, "queueDropped", whole(queueDropped()));
    return record;
}

// --- Settings ---------------------------------------------------------------

bool SoundService::set(const juce::var& request, juce::String& error, std::atomic<bool>& dirty) {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> ends; // end packets, queued after the lock
    const auto queueEnds = [&] {
        for (const auto& [peer, packet] : ends) queueSound(peer, packet);
        ends.clear();
    };

    // The parts of a request are applied one after the other. A refusal returns at once, and what
    // the earlier parts changed stays changed.
    if (has(request, "talk")) {
        const bool on = flagOf(request["talk"]);
        const std::vector<PeerInfo> list = peers_.peers();
        std::vector<SoundSend> stopped;
        {
            std::lock_guard lock(mutex);
            // Asking for the state already in force does nothing, so a repeated "on" does not pick
            // the targets anew.
            if (on && !talking) {
                if (talkInput.empty()) {
                    error = "Pick a talkback mic first.";
                    return false;
                }
                if (!startTalkLocked(list)) {
                    error = "No Orvane to talk to: nothing is connected that sends or gets a mix.";
                    return false;
                }
                talking = true;
            } else if (!on && talking) {
                talking = false;
                // The end packets have to be made before the senders are moved away. The senders
                // themselves are freed after the lock.
                for (const auto& send : talkSends) ends.emplace_back(send.peer, send.sender.endPacket());
                stopped = std::move(talkSends);
                talkSends.clear();
            }
        }
        queueEnds();
    }

    if (const juce::var send = request["send"]; isRecord(send)) {
        const int32_t peer = intOf(send["peer"]);
        const bool on = flagOf(send["on"]);
        const std::vector<PeerInfo> list = peers_.peers();
        const PeerInfo* listed = findPeer(list, peer);
        // Only turning on needs a connected peer; turning off also works for one that has left.
        // The test also guarantees that the peer is listed where its name is remembered below.
        if (on && (listed == nullptr || !connectedOrvane(*listed))) {
            error = "Sound goes to a connected Orvane only.";
            return false;
        }
        std::vector<SoundSend> stopped;
        {
            std::lock_guard lock(mutex);
            const auto found =
                std::find_if(sends.begin(), sends.end(), [&](const SoundSend& s) { return s.peer == peer; });
            if (on) {
                if (found == sends.end()) addSendLocked(peer, list);
                // Remembered by name, so that sendRule resumes sending after a reconnect.
                sendTo.insert(listed->name);
            } else {
                if (found != sends.end()) {
                    ends.emplace_back(peer, found->sender.endPacket());
                    stopped.push_back(std::move(*found));
                    sends.erase(found);
                }
                // The name must go too, or the next sendRule would start the sender again.
                if (listed != nullptr) sendTo.erase(listed->name);
            }
        }
        dirty = true;
        queueEnds();
    }

    if (has(request, "codec") || has(request, "kbps")) {
        const std::vector<PeerInfo> list = peers_.peers();
        std::vector<SoundSend> remade;
        {
            std::lock_guard lock(mutex);
            if (has(request, "codec")) {
                const std::string wanted = textOf(request["codec"]);
                // An unknown codec is ignored here, while readSettings keeps whatever text it
                // finds.
                if (wanted == "auto" || wanted == "pcm" || wanted == "opus") codec = wanted;
            }
            if (has(request, "kbps")) kbps = std::clamp(intOf(request["kbps"]), 32, 510);
            std::vector<int32_t> peers;
            for (const auto& send : sends) peers.push_back(send.peer);
            // The codec is chosen when a sender is made, so every sender is made again and its
            // counters start over. A running talkback keeps its codec until it is next started.
            remade = std::move(sends);
            sends.clear();
            for (const int32_t peer : peers) addSendLocked(peer, list);
        }
        dirty = true;
    }

    if (has(request, "copies")) {
        std::lock_guard lock(mutex);
        copies = std::clamp(intOf(request["copies"]), 0, 3);
        // Applies to the mixes at once; talkback senders take the new number when talking next
        // starts.
        for (auto& send : sends) send.sender.copies = copies;
        dirty = true;
    }

    if (has(request, "internetLowDelay")) {
        std::lock_guard lock(mutex);
        internetLowDelay = flagOf(request["internetLowDelay"]);
        dirty = true;
    }

    if (has(request, "accept")) {
        accept = flagOf(request["accept"]);
        dirty = true;
        // The flag is already down here, so incoming makes no new mix receivers. The map is
        // swapped out under the lock and freed after it, as the lock was declared later. Talkback
        // receivers stay.
        if (!accept) {
            std::map<int32_t, std::unique_ptr<AudioReceiver>> gone;
            std::lock_guard lock(mutex);
            gone.swap(receivers);
        }
    }

    if (has(request, "targetMs")) {
        std::lock_guard lock(mutex);
        targetMs = std::clamp(numberOf(request["targetMs"]), 5.0, 1000.0);
        // The bare setting takes effect at once; the next secondStep raises it again for peers
        // whose latency calls for it.
        for (auto& [peer, receiver] : receivers) receiver->setTarget(targetMs);
        dirty = true;
    }

    if (const juce::var stream = request["stream"]; isRecord(stream)) {
        const int32_t peer = intOf(stream["peer"]);
        std::lock_guard lock(mutex);
        // Kept by peer number whether or not a stream exists yet, so it also holds for one that
        // starts later. writeSettings does not store gains and mutes, which is why dirty is left
        // alone.
        if (has(stream, "gainDb")) gains[peer] = std::clamp(numberOf(stream["gainDb"]), -60.0, 12.0);
        if (has(stream, "muted")) {
            if (flagOf(stream["muted"]))
                muted.insert(peer);
            else
                muted.erase(peer);
        }
    }
    return true;
}

// The keys match those readSettings looks for. Whether talking is on is not stored.
void SoundService::writeSettings(juce::var& audio) {
    put(audio, "accept", accept.load());
    std::lock_guard lock(mutex);
    put(audio, "targetMs", targetMs);
    put(audio, "copies", copies);
    put(audio, "internetLowDelay", internetLowDelay);
    put(audio, "codec", u8(codec));
    put(audio, "kbps", kbps);
    put(audio, "talkInput", u8(talkInput));
    juce::Array<juce::var> names;
    for (const auto& name : sendTo) names.add(u8(name));
    put(audio, "sendTo", names);
}

// Absent members leave the current values, and the numbers get the same limits as in set. Senders
// and receivers that already exist are not touched, so this fits the time before sound runs.
std::string SoundService::readSettings(const juce::var& audio) {
    if (has(audio, "accept")) accept = flagOf(audio["accept"]);
    std::lock_guard lock(mutex);
    if (has(audio, "copies")) copies = std::clamp(intOf(audio["copies"]), 0, 3);
    if (has(audio, "internetLowDelay")) internetLowDelay = flagOf(audio["internetLowDelay"]);
    // Any text: one that is not "auto" or "opus" means PCM.
    if (has(audio, "codec")) codec = textOf(audio["codec"]);
    if (has(audio, "kbps")) kbps = std::clamp(intOf(audio["kbps"]), 32, 510);
    // Added to the names already there, not put in their place. Sending to them starts with the
    // next sendRule.
    if (const auto* names = audio["sendTo"].getArray())
        for (const auto& name : *names) sendTo.insert(textOf(name));
    if (has(audio, "targetMs")) targetMs = std::clamp(numberOf(audio["targetMs"]), 5.0, 1000.0);
    if (has(audio, "talkInput")) talkInput = textOf(audio["talkInput"]);
    return talkInput;
}

} // namespace orvane
