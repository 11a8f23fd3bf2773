#pragma once
// One Network MIDI 2.0 session with one device, in either role: as client it
// invites the device, as host it answers the device's invitation. It owns no
// socket and reads no clock: its owner hands it every received datagram with
// the current time (monotonic ms), calls tick regularly, and takes what it
// sends through `sendPacket` and the MIDI it receives through `midiOut`.
// One thread drives it at a time; sendMidi and sendStream may be called from
// any thread.
#include "transports/Nm2Packet.h"
#include "transports/Ump.h"
#include "transports/UmpStream.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace orvane::nm2 {

class Session {
public:
    struct Config {
        std::string name;      // our UMP endpoint name
        std::string productId; // our product instance id
        std::string pin;       // host: asked of inviters when set; client: given when asked
        std::string user;      // client: user name and password when asked
        std::string password;
        std::string protocol = "auto"; // "midi2", "auto" (follow the device) or MIDI 1.0
        int32_t fecCount = 2;          // earlier data commands repeated in each data datagram (0 to 2)
        bool retransmit = true;
        int32_t pingMs = 1000;
        int32_t silenceMs = 5000;
        int32_t retryMs = 400;
        int32_t giveUpMs = 5000;
        int32_t repeatMs = 10;
        double testLoss = 0.0; // share of data datagrams dropped on purpose
        uint32_t seed = 1;
    };

    enum State : uint32_t { waiting, inviting, authenticating, established, resetting, closing, ended };

    struct Stats {
        uint64_t packetsIn = 0;
        uint64_t packetsOut = 0;
        uint64_t bytesIn = 0;
        uint64_t bytesOut = 0;
        uint64_t messagesIn = 0;
        uint64_t messagesOut = 0;
        uint64_t umpIn = 0;
        uint64_t umpOut = 0;
        uint64_t duplicates = 0;
        uint64_t recoveredFec = 0;
        uint64_t recoveredRetransmit = 0;
        uint64_t retransmitAsked = 0;
        uint64_t retransmitServed = 0;
        uint64_t retransmitFailed = 0;
        uint64_t lost = 0;
        uint64_t gaps = 0;
        uint64_t untranslatable = 0;
        uint64_t droppedForTest = 0;
        uint64_t naksIn = 0;
        uint64_t resets = 0;
        double rttMs = 0;
        bool hasRtt = false;
    };

    using SendPacket = std::function<void(const std::vector<uint8_t>&)>;
    using MidiOut = std::function<void(const uint8_t*, size_t)>;

    Session(bool initiator, Config config, SendPacket sendPacket, MidiOut midiOut);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Client role: invites (again, from the start).
    void start(uint64_t now);
    void receivePacket(const uint8_t* bytes, size_t length, uint64_t now);
    void receive(const Command& command, uint64_t now);
    void tick(uint64_t now);
    // The earliest time at which tick has something to do: `now` while MIDI
    // waits to go or a gap is open, ~0 when nothing waits for time.
    uint64_t nextTickAt(uint64_t now);
    void close(uint8_t byeReason, uint64_t now);
    void reset(uint64_t now);
    void setProtocol(const std::string& text);

    // Any thread: queued until the next flush while established.
    void sendMidi(const uint8_t* bytes, size_t length);
    void sendStream(const uint32_t* words, size_t count);
    void flush(uint64_t now);

    // The protocol in use: 2 MIDI 2.0, otherwise MIDI 1.0.
    uint8_t protocol() const { return fromMidi.protocol; }

    std::string reason;
    std::string peerName;
    std::string peerProductId;
    uint64_t lastIn = 0;
    uint64_t lastOut = 0;
    Config config;
    bool initiator = false;
    State state = waiting;
    SendPacket sendPacket;
    MidiOut midiOut;
    Stats stats;
    ump::FromMidi1 fromMidi;
    ump::ToMidi1 toMidi;

    // Data side.
    static constexpr size_t kMaxQueued = 20000;
    static constexpr size_t kMaxHistory = 512;
    static constexpr size_t kMaxDatagram = 1400;
    static constexpr size_t kMaxCommandWords = 64;
    std::vector<std::vector<uint8_t>> outMidi;
    std::vector<uint32_t> outStream;
    std::mutex queueLock;
    uint16_t sendSeq = 0;
    std::deque<Command> history; // sent data commands, oldest first
    uint64_t lastDataAt = 0;
    uint64_t nextRepeatAt = 0;
    int32_t repeats = 0;
    uint16_t expectSeq = 0;
    std::map<uint16_t, std::vector<uint32_t>> held; // received ahead of a gap
    uint64_t gapSince = 0;
    uint64_t nextAskAt = 0;
    int32_t asks = 0;
    bool peerNoRetransmit = false;
    bool olderCopy = false;

    // Control side.
    Command pending; // sent again until answered
    uint64_t pendingSince = 0;
    uint64_t nextResendAt = 0;
    bool resending = false;
    std::string nonce; // host: of the PIN request we sent
    uint64_t nextPingAt = 0;
    uint32_t pingId = 0;
    uint64_t pingSentAt = 0;
    std::map<uint16_t, ump::stream::TextAssembler> texts;
    std::mt19937 random;

private:
    void sendOne(const Command& command);
    void onEstablished(uint64_t now);
    void onStream(const uint32_t* words);
    void end(const char* why);
    void sendBye(uint8_t reason);
    void sendNak(uint8_t reason, const Command& refused);
    void sendPending(Command command, uint64_t now);
    void namesFrom(const Command& command, size_t skip);
    void hostAuthenticate(const Command& invitation, uint64_t now);
    void clientAuthenticate(const Command& request, uint64_t now);

    // Data side.
    void sendData(const uint32_t* words, size_t count, uint64_t now);
    void send(const Command* const* commands, size_t count, bool mayDrop);
    void emit(bool mayDrop);
    void onUmp(const Command& command, uint64_t now);
    void drain(uint64_t now);
    void giveUpGap(uint64_t now);
    void process(const uint32_t* words, size_t count);
    void serveRetransmit(uint16_t first, uint16_t count);
    void clearSequence();
    void repeatStep(uint64_t now);
    void gapStep(uint64_t now);
    int32_t nearestHeld() const;
    double draw();

    // Reused between calls so that steady traffic allocates little.
    std::vector<Command> received_;
    std::vector<std::vector<uint8_t>> takenMidi_;
    std::vector<uint32_t> words_;
    std::vector<Command> fresh_;
    std::vector<const Command*> sending_;
    std::vector<uint8_t> datagram_;
    size_t datagramCommands_ = 0;
};

} // namespace orvane::nm2
