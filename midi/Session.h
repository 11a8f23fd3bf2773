#pragma once
// The AppleMIDI session with one peer, in either role. It owns no socket and
// reads no clock: its owner hands it every session packet with the current
// time, calls tick regularly and sends what it queued in `out`. Times are
// microseconds of one monotonic clock; CK timestamps are that time / 100.
// No lock here: the owner serialises every call.
#include "midi/AppleMidi.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

struct LatencySample {
    uint64_t time = 0; // monotonic ms
    double rtt = 0;    // round trip in ms
};

// Round-trip samples of one session.
class LatencyStats {
public:
    using Sample = LatencySample;

    // rtt in 100 us units (negative counts as 0), time in ms.
    void add(int64_t rtt, uint64_t time);
    double latestMs() const;
    double meanMs() const; // over the newest 60 samples at most
    double jitterMs() const { return jitter; }
    double minMs() const;
    std::vector<Sample> history(uint64_t since) const;

    uint64_t capacity = 600;
    std::deque<Sample> samples; // oldest first
    double jitter = 0;          // ms, smoothed
};

// Round trip t3 - t1 and the peer's clock offset from three CK timestamps.
std::pair<uint64_t, int64_t> clockSample(uint64_t t1, uint64_t t2, uint64_t t3);

class Session {
public:
    enum class Channel : int { control = 0, data = 1 };
    struct Out {
        Channel channel;
        std::vector<uint8_t> bytes;
    };
    enum State : int { idle, inviting, halfConnected, connected, refused, noAnswer, lost, ended };

    Session(uint32_t ourSsrc, std::string ourName, bool initiator, uint32_t token);

    void start(uint64_t now);
    void onPacket(Channel channel, const apple::Packet& packet, uint64_t now);
    void tick(uint64_t now);
    // The earliest time at which tick changes or sends something; ~0 when
    // nothing waits for time.
    uint64_t nextTickAt() const;
    void syncNow(uint64_t now);
    void close();
    void fail(std::string reason);
    void endWith(std::string reason);
    apple::Packet invitation(apple::Cmd cmd) const;
    void send(Channel channel, const apple::Packet& packet);
    void sync(uint64_t now);

    // The word a peer report shows for a state: "waiting", "connecting", ...
    static const char* stateText(int state);

    std::string reason;
    uint64_t inviteInterval = 1'000'000;
    int inviteTries = 12;
    uint64_t fastSyncInterval = 400'000;
    int fastSyncs = 5;
    uint64_t syncInterval = 2'000'000;
    uint64_t syncAnswerTimeout = 10'000'000;
    uint64_t silenceTimeout = 60'000'000;
    uint32_t ourSsrc = 0;
    std::string ourName;
    bool initiator = false;
    uint32_t token = 0;
    int state = idle;
    uint32_t peerSsrc = 0;
    std::string peerName;
    std::vector<Out> out; // oldest first
    int tries = 0;
    uint64_t nextInvite = 0;
    uint64_t nextSync = 0;
    uint64_t lastHeard = 0;
    uint64_t lastSyncAnswer = 0;
    uint64_t connectedAt = 0;
    int syncs = 0;
    LatencyStats latency;

private:
    void onOk(Channel channel, const apple::Packet& packet, uint64_t now);
    void onInvitation(Channel channel, const apple::Packet& packet, uint64_t now);
    void onClockSync(const apple::Packet& packet, uint64_t now);
};

} // namespace orvane
