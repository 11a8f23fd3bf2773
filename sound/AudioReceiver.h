#pragma once
// The receiving end of one network-sound stream: files sound packets into a
// ring indexed by the stream's sample position, follows the sequence numbers,
// asks the sender again for what it misses, adapts its latency to what the
// network does, and plays the stream out on the audio thread with Opus
// decoding, loss concealment and a rate trim that holds the latency.
//
// Every interval is measured on one monotonic clock that keeps counting while
// the computer sleeps (a wall-clock step must not read as a pause); tests give
// the receiver a stepped clock instead.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct OpusDecoder;

namespace orvane {

class AudioReceiver {
public:
    struct Stats {
        int channels = 0;
        uint8_t codec = 0;
        uint64_t packets = 0;     // valid packets taken
        uint64_t lost = 0;        // sequence numbers skipped by arriving packets
        uint64_t recovered = 0;   // missing packets that arrived later
        uint64_t unrecovered = 0; // missing packets given up
        uint64_t duplicates = 0;
        uint64_t late = 0; // packets that came after their playout time
        uint64_t nacks = 0;
        uint64_t underruns = 0;
        uint64_t overruns = 0;
        uint64_t restarts = 0;  // restarts and re-anchorings of the playout
        uint64_t concealed = 0; // frames made up by concealment
        double bufferMs = 0;
        double targetMs = 0; // the latency in use: base target and extra
        double boostMs = 0;
        double driftPpm = 0;
        double levelDb = -120;
        double decodedAheadMs = 0;
        uint64_t stalls = 0;  // arrival pauses that raised the latency
        uint64_t pending = 0; // Opus packets waiting to be decoded
        uint32_t decodeSeq = 0;
        uint32_t pendingFirst = 0;
        bool active = false;
        bool ended = false;
        uint64_t lastPacketMs = 0;
    };

    using Clock = std::function<uint64_t()>; // microseconds, monotonic

    static constexpr int kRing = 96000;             // frames: 2 s
    static constexpr size_t kMaxMissing = 2000;     // resend candidates
    static constexpr uint32_t kMaxOpusAhead = 2000; // Opus packets held ahead of the decoder
    static constexpr double kMaxLatencyMs = 1700;   // room for the 250 ms overrun margin in the ring

    // `targetMs` is the base latency (held to 5..2000), `stream` goes into the
    // feedback packets. The clock defaults to orvane::steadyUs.
    AudioReceiver(double targetMs, uint8_t stream, Clock clock = {});
    ~AudioReceiver();
    AudioReceiver(const AudioReceiver&) = delete;
    AudioReceiver& operator=(const AudioReceiver&) = delete;

    void setTarget(double ms);
    void setRtt(double ms);
    // Files one received datagram; anything that is not a valid sound packet
    // is dropped before the lock is taken, without counting.
    void push(const uint8_t* data, size_t length);
    // Replaces `out` with the feedback packet due now; false when none is due.
    bool feedback(std::vector<uint8_t>& out);
    Stats stats();
    // Adds gain × this stream into `out` (`frames` interleaved frames of
    // `channels` samples, already filled by the caller).
    void pull(float* out, int frames, int channels, float gain);

private:
    struct Missing {
        uint32_t seq = 0;
        uint64_t position = 0; // where the packet would start
        uint64_t askedMs = 0;  // 0: never asked
    };
    struct Queued {
        bool used = false;
        uint32_t seq = 0;
        uint16_t size = 0;
    };
    struct DecoderFree {
        void operator()(OpusDecoder* decoder) const;
    };

    uint64_t nowUs() const;
    double latencyMsLocked() const;
    double latencyFramesLocked() const { return latencyMsLocked() * 48.0; }
    void raiseExtraLocked(double ms);
    void growLocked();
    void restartLocked();
    void reanchorLocked(uint64_t position, int frames, uint32_t sequence);
    void markQuietLocked(uint64_t upTo);
    void expireLocked();
    void decodeLocked(uint64_t upTo);
    void concealLocked(uint64_t position);
    int findLagLocked(uint64_t position);
    void clearDriftLocked();
    void clearQueueLocked();
    void resetDecoderLocked();
    bool removeMissingLocked(uint32_t sequence);
    void storeLocked(const uint8_t* data, size_t length, uint32_t sequence, uint64_t position, int frames);

    Clock clock_;
    std::mutex mutex_;

    double targetMs_;
    double rttMs_ = 0;
    uint8_t stream_;

    bool active_ = false;
    bool ended_ = false;
    uint32_t token_ = 0;
    int channels_ = 0;
    uint8_t codec_ = 0;
    int framesPerPacket_ = 120;

    std::vector<float> ring_;
    std::vector<uint8_t> have_;
    std::vector<uint8_t> quiet_;

    uint64_t head_ = 0;
    uint32_t lastRaw_ = 0;
    uint64_t wrap_ = 0;
    double play_ = 0;
    double rate_ = 1;
    double smoothedLag_ = -1;
    double extraMs_ = 0;
    uint64_t cleanFrames_ = 0;
    uint64_t lowSince_ = 0;
    double framesSinceRestart_ = 0;

    uint32_t nextSeq_ = 0;
    std::vector<Missing> missing_; // in sequence order, at most kMaxMissing
    uint64_t lastFeedbackMs_ = 0;
    std::vector<uint32_t> requests_;

    uint64_t expected_ = 0;
    uint64_t gaps_ = 0;
    uint64_t lossCheckMs_ = 0;
    double loss_ = 0;

    int lateRun_ = 0;
    uint64_t lateSince_ = 0;

    uint64_t lastArrivalUs_ = 0;
    uint64_t lastPullUs_ = 0;

    // Opus: packets wait in slots by sequence modulo the slot count, their
    // payloads in one area allocated with the first Opus stream.
    std::unique_ptr<OpusDecoder, DecoderFree> decoder_;
    std::vector<Queued> queue_;
    std::unique_ptr<uint8_t[]> payloads_;
    uint64_t queued_ = 0;
    uint32_t decodeSeq_ = 0;
    uint64_t decodePos_ = 0;
    std::vector<float> decoded_;

    bool concealing_ = false;
    int concealRun_ = 0;
    int lag_ = 120;
    int fade_ = 0;
    std::vector<double> lagSignal_; // the findLag window

    std::array<std::pair<double, double>, 22> drift_{}; // (output frames, stream position), a ring
    size_t driftFirst_ = 0;
    size_t driftCount_ = 0;
    double outFrames_ = 0;
    double sinceDriftSample_ = 0;
    double driftPpm_ = 0;
    double meanPower_ = 0;

    Stats st_;
};

} // namespace orvane
