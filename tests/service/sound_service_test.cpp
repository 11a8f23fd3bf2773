// The sound service against a fake engine and a stepped clock: its latency
// target, codec and copy rules, its queue and pump, the sound-send steps of
// "audio.set", talkback with its duck, and the "sound" record.
#include "service/sound/SoundService.h"

#include "sound/SoundPacket.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

constexpr const char* kLan = "192.0.2.10"; // a documentation address: nothing is sent anywhere
// 240 frames are one 5 ms block at 48 kHz, which is why Rig::play moves the clock on by 5000 µs
// after every block.
constexpr int kBlock = 240;

// Stands in for the connection layer. The tests edit the peer list and the bridge ports directly,
// and what the service sends ends up in `sent` in the order it was handed over. Sending here
// succeeds every time.
class FakePeers : public SoundPeers {
public:
    std::vector<PeerInfo> list;
    // Keyed by port alone. A loopback peer on port 6000 therefore counts as a bridge or as a plain
    // local program depending on whether 6000 was put in here.
    std::set<uint16_t> bridges;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;

    std::vector<PeerInfo> peers() override { return list; }
    bool isBridgePort(uint16_t port) override { return bridges.count(port) != 0; }
    bool sendAudio(int32_t peer, const std::vector<uint8_t>& packet) override {
        sent.emplace_back(peer, packet);
        return true;
    }
};

// A connected, wired Orvane unless the caller changes it. Latency is not filled in, so a test that
// needs a timed peer must set hasLatency, rttMean and jitter itself.
PeerInfo orvanePeer(int32_t id, const std::string& name, const std::string& address = kLan, uint16_t port = 5004) {
    PeerInfo peer;
    peer.id = id;
    peer.name = name;
    peer.address = address;
    peer.port = port;
    peer.orvane = true;
    peer.state = "connected";
    peer.orvaneInfo = R"({"version":"0.9.13","net":"wired"})";
    return peer;
}

// A peer's outgoing stream, as its own sender cuts it.
struct Source {
    // Stream 0 is a mix and stream 1 is talkback: the service files what arrives under `receivers`
    // or `talkReceivers` accordingly. A talker is thus built as (1, 1), talkback in mono.
    explicit Source(uint8_t stream = 0, int channels = 2) : channels(channels) { sender.stream = stream; }
    // One 5 ms block at a constant level.
    const sound::Packets& block(float level) {
        std::vector<float> samples(static_cast<size_t>(kBlock * channels), level);
        // feed() adds to `out`, so the last block has to go first. The reference returned is to
        // this same member and shows the new packets after the next call. A call whose result is
        // not delivered still uses up the sender's packets, which is how the tests lose one.
        out.clear();
        sender.feed(samples.data(), kBlock, channels, out);
        return out;
    }
    AudioSender sender;
    sound::Packets out;
    int channels;
};

// The service with everything it leans on. `peers` and `us` are declared before `sound` because
// its constructor takes a reference to the one and a lambda that reads the other. That lambda
// holds `this`, so a Rig must stay where it was built.
struct Rig {
    FakePeers peers;
    uint64_t us = 1'000'000'000; // the monotonic clock, stepped by hand
    SoundService sound{peers, [this] { return us; }};
    std::atomic<bool> dirty{false};
    std::string error;

    // Runs one "audio.set" request from JSON text. `error` is overwritten by every call, but
    // `dirty` is left as it was, so a test that checks whether a request changed anything has to
    // clear it beforehand.
    bool set(const std::string& request) {
        juce::String text;
        const bool ok = sound.set(juce::JSON::parse(request), text, dirty);
        error = text.toStdString();
        return ok;
    }
    void deliver(int32_t peer, const sound::Packets& packets) {
        for (const auto& packet : packets) sound.incoming(peer, packet.data(), packet.size());
    }
    // `ms` of real time in 5 ms steps: each source delivers a block, then
    // one output block plays. The last output block.
    std::vector<float> play(int ms, std::vector<std::tuple<int32_t, Source*, float>> sources) {
        // Stereo, two floats a frame. It is cleared before every output call, so what comes back
        // is the last 5 ms by itself and not a sum over the whole run.
        std::vector<float> buffer(kBlock * 2);
        for (int t = 0; t < ms; t += 5) {
            // Delivery comes before output, so a block can count towards the output of its own
            // step. A Source listed under two peers is cut twice a step, and the two peers then
            // get different blocks of one stream.
            for (auto& [peer, source, level] : sources) deliver(peer, source->block(level));
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            sound.output(buffer.data(), kBlock, 2);
            us += 5000;
        }
        return buffer;
    }
    AudioReceiver::Stats stats(int32_t peer, bool talkback = false) {
        std::lock_guard lock(sound.mutex);
        auto& map = talkback ? sound.talkReceivers : sound.receivers;
        // Looks before it indexes, since map[peer] would otherwise create an empty entry and upset
        // the receiver counts. A peer without a receiver gives default stats, so zero packets
        // alone does not prove that a receiver exists.
        return map.count(peer) ? map[peer]->stats() : AudioReceiver::Stats{};
    }
    size_t receivers(bool talkback = false) {
        std::lock_guard lock(sound.mutex);
        return talkback ? sound.talkReceivers.size() : sound.receivers.size();
    }
    // Takes what the pump would send.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> pumped() {
        // Forgets what earlier passes sent, so the result belongs to exactly one pump pass. Tests
        // also call this just to empty the queue before the step they want to look at.
        peers.sent.clear();
        sound.pumpPass();
        return peers.sent;
    }
};

// The sources play constant levels, so the mean of one channel is the level heard, with its sign.
// Channel 0 reads samples 0, 2, 4 and so on; the sum is divided by frames, not by samples.
double meanOf(const std::vector<float>& interleaved, int channel) {
    double sum = 0;
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += 2) sum += interleaved[i];
    return sum / static_cast<double>(interleaved.size() / 2);
}

// An end packet needs both the flag and zero frames; a packet that carries sound does not pass,
// even with the flag set.
bool isEnd(const std::vector<uint8_t>& packet) {
    sound::Header header;
    return sound::readHeader(packet.data(), packet.size(), header) && (header.flags & sound::kEndFlag) &&
           header.frames == 0;
}

TEST(SoundService, TheLatencyTargetFollowsTheRoundTripWiFiAndBridges) {
    // The rows name their fields, so these must stay in declaration order. `target` has no default
    // because every row has to state it; the other defaults describe a timed, wired LAN peer with
    // a 40 ms round trip.
    struct Case {
        const char* what;
        bool listed = true;
        std::string address = kLan;
        bool bridge = false;
        bool timed = true;
        double rtt = 40, jitter = 5;
        std::string net = "wired";
        bool wifiAtStart = false;
        bool lowDelay = false;
        double target;
    };
    // The rows differ from the defaults in as little as possible. The 10 ms row pins the edge of
    // the LAN rule and shows that 50 ms of jitter does not count there. The same 40 ms round trip
    // gives 120 to a plain peer and 1200 over a bridge, and low delay brings the bridge back to
    // 120.
    const Case cases[] = {
        {.what = "a long round trip", .target = 120},
        {.what = "a LAN round trip of exactly 10 ms", .rtt = 10, .jitter = 50, .target = 20},
        {.what = "no round-trip samples yet", .timed = false, .target = 20},
        {.what = "the peer on Wi-Fi", .net = "wifi", .target = 250},
        {.what = "this computer on Wi-Fi", .wifiAtStart = true, .target = 250},
        {.what = "an internet bridge", .address = "127.0.0.1", .bridge = true, .target = 1200},
        {.what = "a bridge with low delay", .address = "127.0.0.1", .bridge = true, .lowDelay = true, .target = 120},
        {.what = "this computer, not a bridge", .address = "127.0.0.1", .target = 120},
        {.what = "a peer not listed", .listed = false, .wifiAtStart = true, .target = 20},
    };
    for (const auto& c : cases) {
        Rig rig;
        PeerInfo peer = orvanePeer(7, "Stage", c.address, 6000);
        peer.hasLatency = c.timed;
        peer.rttMean = c.rtt;
        peer.jitter = c.jitter;
        peer.orvaneInfo = R"({"net":")" + c.net + R"("})";
        if (c.listed) rig.peers.list.push_back(peer);
        if (c.bridge) rig.peers.bridges.insert(6000);
        // Both must be set before the first packet, because the receiver gets its first target
        // when that packet creates it.
        rig.sound.wifiAtStart = c.wifiAtStart;
        rig.sound.internetLowDelay = c.lowDelay;
        // The first packet's form, then the pump's once-a-second form.
        Source source;
        rig.deliver(7, source.block(0.1f));
        EXPECT_EQ(rig.stats(7).targetMs, c.target) << c.what;
        // A chosen target is a floor under the computed one, and the pump applies it to listed
        // peers with round-trip samples. The 10 ms row goes from 20 to max(20, 30) = 30, the long
        // round trip stays at 120, and the untimed and unlisted rows keep 20.
        rig.sound.targetMs = 30;
        rig.sound.pumpPass();
        EXPECT_EQ(rig.stats(7).targetMs, c.listed && c.timed ? std::max(c.target, 30.0) : c.target) << c.what;
    }
}

TEST(SoundService, CodecAndCopyGapFollowTheWayToThePeer) {
    struct Case {
        const char* what;
        std::string address = kLan;
        bool bridge = false;
        std::string net = "wired";
        bool wifiAtStart = false;
        std::string codec = "auto";
        uint8_t expectCodec;
        int gap;
    };
    // "auto" takes Opus for Wi-Fi or a bridge and PCM otherwise. Only the bridge widens the gap to
    // 10, whatever the codec. A loopback peer that is no bridge ignores this computer's Wi-Fi, as
    // its packets never leave the machine. An unknown text does not fall back to "auto": it gives
    // PCM even on Wi-Fi.
    const Case cases[] = {
        {.what = "a wired LAN peer", .expectCodec = sound::kPcm, .gap = 2},
        {.what = "a peer on Wi-Fi", .net = "wifi", .expectCodec = sound::kOpus, .gap = 2},
        {.what = "this computer on Wi-Fi", .wifiAtStart = true, .expectCodec = sound::kOpus, .gap = 2},
        {.what = "a bridge", .address = "127.0.0.1", .bridge = true, .expectCodec = sound::kOpus, .gap = 10},
        {.what = "a bridge with PCM asked",
         .address = "127.0.0.1",
         .bridge = true,
         .codec = "pcm",
         .expectCodec = sound::kPcm,
         .gap = 10},
        {.what = "this computer on Wi-Fi, not a bridge",
         .address = "127.0.0.1",
         .wifiAtStart = true,
         .expectCodec = sound::kPcm,
         .gap = 2},
        {.what = "Opus asked", .codec = "opus", .expectCodec = sound::kOpus, .gap = 2},
        {.what = "an unknown codec text from the file",
         .net = "wifi",
         .codec = "mp3",
         .expectCodec = sound::kPcm,
         .gap = 2},
    };
    for (const auto& c : cases) {
        Rig rig;
        PeerInfo peer = orvanePeer(3, "Stage", c.address, 6000);
        peer.orvaneInfo = R"({"net":")" + c.net + R"("})";
        rig.peers.list.push_back(peer);
        if (c.bridge) rig.peers.bridges.insert(6000);
        rig.sound.wifiAtStart = c.wifiAtStart;
        // Written straight into the field, as reading the settings would leave it. "audio.set"
        // would ignore "mp3", so that row could not be reached through a request.
        rig.sound.codec = c.codec;
        rig.sound.talkInput = "mic";
        ASSERT_TRUE(rig.set(R"({"send":{"peer":3,"on":true}})")) << rig.error;
        // Must follow the send: no mix is coming in, so talkback goes to whoever gets ours, and
        // without the send it would be refused.
        ASSERT_TRUE(rig.set(R"({"talk":true})")) << rig.error;
        ASSERT_EQ(rig.sound.sends.size(), 1u);
        ASSERT_EQ(rig.sound.talkSends.size(), 1u);
        for (const auto* send : {&rig.sound.sends[0], &rig.sound.talkSends[0]}) {
            EXPECT_EQ(send->sender.codec, c.expectCodec) << c.what;
            EXPECT_EQ(send->sender.copyStride, c.gap) << c.what;
        }
        // Settings hold kilobits and senders hold bits: the default 192 becomes 192000. Talkback
        // is made with 64000, and with stream number 1 so that the far side can tell it from the
        // mix.
        EXPECT_EQ(rig.sound.sends[0].sender.bitrate, 192000);
        EXPECT_EQ(rig.sound.talkSends[0].sender.bitrate, 64000);
        EXPECT_EQ(rig.sound.talkSends[0].sender.stream, 1);
    }
}

TEST(SoundService, AFullQueueDropsItsOldestPacketAndCountsIt) {
    Rig rig;
    // Every packet carries its own number, high byte first, so the ends of the queue show which
    // one was lost. With 4002 pushed and 4001 kept, number 0 is gone and number 1 leads.
    for (int i = 0; i < 4002; ++i) rig.sound.queueSound(1, {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    EXPECT_EQ(rig.sound.queued(), 4001u);
    EXPECT_EQ(rig.sound.queueDropped(), 1u);
    const auto sent = rig.pumped();
    ASSERT_EQ(sent.size(), 4001u);
    EXPECT_EQ(sent.front().second, (std::vector<uint8_t>{0, 1}));
    // 4001 is 15 * 256 + 161, so the last packet is {15, 161}. One pump pass takes the whole
    // queue, in order.
    EXPECT_EQ(sent.back().second, (std::vector<uint8_t>{4001 >> 8, 4001 & 0xFF}));
    EXPECT_EQ(rig.sound.queued(), 0u);
    EXPECT_EQ(rig.sound.json()["queueDropped"], juce::var(1));
}

TEST(SoundService, ThePumpSendsTheQueueThenEachFeedbackTwiceAndMeasuresTheRates) {
    Rig rig;
    rig.peers.list = {orvanePeer(1, "Desk"), orvanePeer(2, "Stage")};
    ASSERT_TRUE(rig.set(R"({"send":{"peer":2,"on":true}})"));
    rig.sound.pumpPass(); // notes the sender's bytes at the first once-a-second step

    // A stream from the desk that misses a packet: the receiver asks for it.
    Source source;
    rig.deliver(1, source.block(0.1f));
    // Cut but never delivered, so the next block arrives with a gap in its packet numbers, and
    // that gap is what makes the receiver ask.
    source.block(0.1f); // lost
    rig.deliver(1, source.block(0.1f));
    std::vector<float> block(kBlock * 2, 0.1f);
    rig.sound.input(block.data(), kBlock, 2);
    const auto sent = rig.pumped();
    // At least one sound packet for the stage plus the same feedback twice. The size is asserted
    // because the next lines index from the back.
    ASSERT_GE(sent.size(), 3u);
    const auto& a = sent[sent.size() - 2];
    const auto& b = sent.back();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.first, 1);
    sound::Feedback feedback;
    ASSERT_TRUE(sound::readFeedback(a.second.data(), a.second.size(), feedback));
    EXPECT_GT(feedback.count, 0);
    // Everything before the last two is sound for peer 2. Writing i + 2 < size instead of i < size
    // - 2 keeps the unsigned arithmetic from wrapping on a short list.
    for (size_t i = 0; i + 2 < sent.size(); ++i) EXPECT_EQ(sent[i].first, 2) << "queued sound first";

    // The rate over the second that passed, on the monotonic clock.
    const uint64_t bytes = rig.sound.sends[0].sender.bytes;
    // The clock has stood still since the first pass, which noted the byte count before any input,
    // so every byte so far falls within these two seconds. Bytes * 8 / 2000 ms is kilobits a
    // second: 1000 bytes would give 4.
    rig.us += 2'000'000;
    rig.sound.pumpPass();
    EXPECT_DOUBLE_EQ(rig.sound.sends[0].kbps, static_cast<double>(bytes) * 8 / 2000);
}

TEST(SoundService, AudioSetRefusesWithItsWordsAndHoldsEveryValueToItsRange) {
    Rig rig;
    rig.peers.list = {orvanePeer(5, "Stage")};
    // The mic is checked before the peers. Once one is picked below, the same request gets as far
    // as the second refusal: the stage is connected, but no mix goes to it or comes from it.
    EXPECT_FALSE(rig.set(R"({"talk":true})"));
    EXPECT_EQ(rig.error, "Pick a talkback mic first.");
    rig.sound.talkInput = "test:tone:300";
    EXPECT_FALSE(rig.set(R"({"talk":true})"));
    EXPECT_EQ(rig.error, "No Orvane to talk to: nothing is connected that sends or gets a mix.");
    // A refused request must leave no trace: talking stays off, and nothing is marked for saving.
    EXPECT_FALSE(rig.sound.talking);
    EXPECT_FALSE(rig.dirty);

    // Not connected, unknown, or not an Orvane: refused, and the later steps do not run.
    PeerInfo midiOnly = orvanePeer(6, "Synth");
    midiOnly.orvane = false;
    PeerInfo waiting = orvanePeer(8, "Wings");
    waiting.state = "waiting";
    rig.peers.list.push_back(midiOnly);
    rig.peers.list.push_back(waiting);
    // 99 is not in the list, 6 is connected but no Orvane, and 8 is an Orvane that is still
    // waiting. The "copies" in the same request stays unapplied because "send" is handled first
    // and its refusal ends the request.
    for (const int peer : {99, 6, 8}) {
        EXPECT_FALSE(rig.set(R"({"send":{"peer":)" + std::to_string(peer) + R"(,"on":true},"copies":2})"));
        EXPECT_EQ(rig.error, "Sound goes to a connected Orvane only.");
    }
    EXPECT_EQ(rig.sound.copies, 1);
    EXPECT_TRUE(rig.sound.sends.empty());

    // `value` is called after the request, so it reads the new state. It returns double so that
    // whole numbers, decimals and switches can share one table.
    struct Clamp {
        const char* request;
        double expect;
        std::function<double()> value;
    };
    // The rows run in order on one rig, and the row that unmutes relies on the one before it
    // having muted. Numbers and switches are also taken from text or from 1. Peer 3 is not in the
    // list: gain and mute can be set for a peer that is not there.
    const Clamp clamps[] = {
        {R"({"kbps":8})", 32, [&] { return rig.sound.kbps; }},
        {R"({"kbps":1000})", 510, [&] { return rig.sound.kbps; }},
        {R"({"kbps":"96"})", 96, [&] { return rig.sound.kbps; }},
        {R"({"copies":-1})", 0, [&] { return rig.sound.copies; }},
        {R"({"copies":7})", 3, [&] { return rig.sound.copies; }},
        {R"({"targetMs":1})", 5, [&] { return rig.sound.targetMs; }},
        {R"({"targetMs":5000})", 1000, [&] { return rig.sound.targetMs; }},
        {R"({"targetMs":12.5})", 12.5, [&] { return rig.sound.targetMs; }},
        {R"({"stream":{"peer":3,"gainDb":-100}})", -60, [&] { return rig.sound.gains[3]; }},
        {R"({"stream":{"peer":3,"gainDb":20}})", 12, [&] { return rig.sound.gains[3]; }},
        {R"({"stream":{"peer":3,"muted":true}})", 1, [&] { return static_cast<double>(rig.sound.muted.count(3)); }},
        {R"({"stream":{"peer":3,"muted":false}})", 0, [&] { return static_cast<double>(rig.sound.muted.count(3)); }},
        {R"({"internetLowDelay":1})", 1, [&] { return rig.sound.internetLowDelay ? 1.0 : 0.0; }},
        {R"({"accept":"false"})", 0, [&] { return rig.sound.accept ? 1.0 : 0.0; }},
    };
    for (const auto& c : clamps) {
        EXPECT_TRUE(rig.set(c.request)) << c.request << ": " << rig.error;
        EXPECT_EQ(c.value(), c.expect) << c.request;
    }

    // "send" and "stream" that are no objects are skipped.
    rig.dirty = false;
    // Wrongly shaped members do not make the request fail. It succeeds, changes nothing and leaves
    // `dirty` alone.
    EXPECT_TRUE(rig.set(R"({"send":[5,true],"stream":"loud"})"));
    EXPECT_TRUE(rig.sound.sends.empty());
    EXPECT_FALSE(rig.dirty);
}

TEST(SoundService, AnUnknownCodecIsIgnoredButEverySendIsMadeAgain) {
    Rig rig;
    rig.peers.list = {orvanePeer(1, "A"), orvanePeer(2, "B")};
    ASSERT_TRUE(rig.set(R"({"send":{"peer":1,"on":true}})"));
    ASSERT_TRUE(rig.set(R"({"send":{"peer":2,"on":true}})"));
    std::vector<float> block(kBlock * 2, 0.1f);
    rig.sound.input(block.data(), kBlock, 2);
    ASSERT_GT(rig.sound.sends[0].sender.packets, 0u);
    rig.dirty = false;
    // The mere presence of "codec" has the sends rebuilt and the settings marked for saving, even
    // though the value is refused and "auto" stays.
    EXPECT_TRUE(rig.set(R"({"codec":"mp3"})"));
    EXPECT_EQ(rig.sound.codec, "auto");
    EXPECT_TRUE(rig.dirty);
    ASSERT_EQ(rig.sound.sends.size(), 2u);
    EXPECT_EQ(rig.sound.sends[0].peer, 1);
    EXPECT_EQ(rig.sound.sends[1].peer, 2);
    // A rebuilt sender starts counting from zero, which is how the test tells it from the old one.
    // The order of the sends is kept.
    EXPECT_EQ(rig.sound.sends[0].sender.packets, 0u) << "made again";
    // Two sends with two packets each make 4. What the old senders had queued is still sent, and
    // an end packet would have shown up here as a fifth.
    EXPECT_EQ(rig.sound.queued(), 4u) << "two packets of each send's block, no end packets";

    // All three settings come in one request, and the senders made from it must carry every one of
    // them, with 96 turned into 96000 bits.
    ASSERT_TRUE(rig.set(R"({"codec":"opus","kbps":96,"copies":2})"));
    for (const auto& send : rig.sound.sends) {
        EXPECT_EQ(send.sender.codec, sound::kOpus);
        EXPECT_EQ(send.sender.bitrate, 96000);
        EXPECT_EQ(send.sender.copies, 2);
    }
}

TEST(SoundService, SendOffEndsTheStreamWithOneEndPacketAndLeavesTheSendToList) {
    Rig rig;
    rig.peers.list = {orvanePeer(4, "Stage")};
    ASSERT_TRUE(rig.set(R"({"send":{"peer":4,"on":true}})"));
    // The list holds names, not peer numbers, since a peer can come back under another number.
    EXPECT_EQ(rig.sound.sendTo, std::set<std::string>{"Stage"});
    std::vector<float> block(kBlock * 2, 0.1f);
    rig.sound.input(block.data(), kBlock, 2);
    // Empties the queue of the block's sound, so that the end packet is the only thing left to
    // find after the send is turned off.
    rig.pumped();

    rig.dirty = false;
    ASSERT_TRUE(rig.set(R"({"send":{"peer":4,"on":false}})"));
    EXPECT_TRUE(rig.dirty);
    EXPECT_TRUE(rig.sound.sends.empty());
    EXPECT_TRUE(rig.sound.sendTo.empty());
    auto sent = rig.pumped();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 4);
    EXPECT_TRUE(isEnd(sent[0].second));

    // Off again, for a listed peer without a send: the list changes, nothing is sent.
    rig.sound.sendTo.insert("Stage");
    rig.dirty = false;
    // The name to strike off comes from the peer list, so this works although no send exists. With
    // no stream running there is nothing to end.
    ASSERT_TRUE(rig.set(R"({"send":{"peer":4,"on":false}})"));
    EXPECT_TRUE(rig.sound.sendTo.empty());
    EXPECT_TRUE(rig.dirty);
    EXPECT_TRUE(rig.pumped().empty());
}

TEST(SoundService, SendsFollowTheConnectedPeersOnTheSendToList) {
    Rig rig;
    // Filled directly, as the saved settings would do. "Synth" is on the list and connected, but
    // it is no Orvane, so sendRule must pass it over.
    rig.sound.sendTo = {"Stage", "Synth"};
    PeerInfo stage = orvanePeer(2, "Stage");
    PeerInfo synth = orvanePeer(3, "Synth");
    synth.orvane = false;
    rig.peers.list = {synth, stage};
    rig.sound.sendRule(rig.peers.list);
    ASSERT_EQ(rig.sound.sends.size(), 1u);
    EXPECT_EQ(rig.sound.sends[0].peer, 2);

    // Gone without an end packet, back with the peer under its new number.
    rig.peers.list[1].state = "closed";
    // A closed peer loses its send at once but keeps its place on the list, and that lets the next
    // rule start the send again.
    rig.sound.sendRule(rig.peers.list);
    EXPECT_TRUE(rig.sound.sends.empty());
    EXPECT_TRUE(rig.pumped().empty());
    // Matched by name: the stage was peer 2 and is now 9, and the new send must carry 9. Running
    // the same rule once more must not add a second send.
    rig.sound.sendRule({synth, orvanePeer(9, "Stage")});
    ASSERT_EQ(rig.sound.sends.size(), 1u);
    EXPECT_EQ(rig.sound.sends[0].peer, 9);
    rig.sound.sendRule({synth, orvanePeer(9, "Stage")});
    EXPECT_EQ(rig.sound.sends.size(), 1u);
}

TEST(SoundService, TalkbackGoesToWhoeverSendsOrGetsAMixAndEndsWithEndPackets) {
    Rig rig;
    rig.peers.list = {orvanePeer(1, "Desk"), orvanePeer(2, "Stage"), orvanePeer(3, "Wings")};
    rig.sound.talkInput = "mic";
    ASSERT_TRUE(rig.set(R"({"send":{"peer":3,"on":true}})"));
    std::vector<float> mic(kBlock, 0.1f);

    // With no mix coming in, whoever gets ours.
    ASSERT_TRUE(rig.set(R"({"talk":true})")) << rig.error;
    ASSERT_EQ(rig.sound.talkSends.size(), 1u);
    EXPECT_EQ(rig.sound.talkSends[0].peer, 3);
    // Microphone blocks are mono and pass to the talk sends only while talking is on; the same
    // call after "talk" is off queues nothing.
    rig.sound.talk(mic.data(), kBlock, 1);
    EXPECT_GT(rig.sound.talkSends[0].sender.packets, 0u);
    ASSERT_TRUE(rig.set(R"({"talk":false})"));
    EXPECT_FALSE(rig.sound.talking);
    EXPECT_TRUE(rig.sound.talkSends.empty());
    auto sent = rig.pumped();
    ASSERT_FALSE(sent.empty());
    // The end packet is queued behind the voice already waiting, so the listener gets the last
    // words before the stream closes.
    EXPECT_TRUE(isEnd(sent.back().second));
    EXPECT_EQ(sent.back().second[8], 1) << "the talkback stream's end";
    rig.sound.talk(mic.data(), kBlock, 1);
    EXPECT_TRUE(rig.pumped().empty()) << "the mic is not sent while not talking";

    // Whoever sends us a mix comes first.
    Source desk, stage;
    // 50 ms of mixes from 1 and 2 make them active senders. Peer 3 still gets our mix, but it is
    // passed over now that somebody sends us one.
    rig.play(50, {{1, &desk, 0.1f}, {2, &stage, 0.1f}});
    ASSERT_TRUE(rig.set(R"({"talk":true})"));
    ASSERT_EQ(rig.sound.talkSends.size(), 2u);
    EXPECT_EQ(rig.sound.talkSends[0].peer, 1);
    EXPECT_EQ(rig.sound.talkSends[1].peer, 2);
    EXPECT_TRUE(rig.set(R"({"talk":true})")) << "talking already: nothing";
    ASSERT_TRUE(rig.set(R"({"talk":false})"));
    sent = rig.pumped();
    int ends = 0;
    for (const auto& [peer, packet] : sent) ends += isEnd(packet) ? 1 : 0;
    // One end for each of the two talk sends. The mix to peer 3 goes on, so stopping talkback must
    // not end it.
    EXPECT_EQ(ends, 2);
}

TEST(SoundService, TalkbackDucksTheProgrammeTwelveDecibelsAndAMutedPeerIsSilent) {
    Rig rig;
    Source band, talker(1, 1);
    // 300 ms gives the receiver time to fill up to its target and the level time to settle; the
    // mean is taken from the last 5 ms alone.
    std::vector<float> out = rig.play(300, {{1, &band, 0.5f}});
    EXPECT_NEAR(meanOf(out, 0), 0.5, 0.01);
    EXPECT_FALSE(rig.sound.ducked);

    ASSERT_TRUE(rig.set(R"({"stream":{"peer":1,"gainDb":-6}})"));
    out = rig.play(50, {{1, &band, 0.5f}});
    // -6 dB is a factor of about 0.501, so 0.5 comes out near 0.251.
    EXPECT_NEAR(meanOf(out, 0), 0.5 * std::pow(10, -6.0 / 20), 0.01);
    ASSERT_TRUE(rig.set(R"({"stream":{"peer":1,"gainDb":0}})"));

    // A silent talkback stream still ducks; its own level is not touched.
    out = rig.play(300, {{1, &band, 0.5f}, {2, &talker, 0.0f}});
    // Ducking depends on the talkback stream being active, not on how loud it is. -12 dB is a
    // factor of about 0.251, which takes the programme from 0.5 to about 0.126.
    EXPECT_TRUE(rig.sound.ducked);
    EXPECT_NEAR(meanOf(out, 0), 0.5 * std::pow(10, -12.0 / 20), 0.01);
    out = rig.play(300, {{1, &band, 0.5f}, {2, &talker, 0.2f}});
    // Read on the right channel to show that mono talkback reaches both sides. It is added at full
    // level after the duck: 0.126 + 0.2 is about 0.326.
    EXPECT_NEAR(meanOf(out, 1), 0.5 * std::pow(10, -12.0 / 20) + 0.2, 0.01);

    ASSERT_TRUE(rig.set(R"({"stream":{"peer":1,"muted":true}})"));
    out = rig.play(50, {{1, &band, 0.5f}, {2, &talker, 0.0f}});
    EXPECT_NEAR(meanOf(out, 0), 0.0, 1e-6);
    // The talker stops: the duck ends once its stream is no longer active.
    ASSERT_TRUE(rig.set(R"({"stream":{"peer":1,"muted":false}})"));
    // Talkback counts as active for a while after its last packet, so the run without the talker
    // is longer than a second. The short run after it reads the settled level.
    rig.play(1100, {{1, &band, 0.5f}});
    out = rig.play(50, {{1, &band, 0.5f}});
    EXPECT_FALSE(rig.sound.ducked);
    EXPECT_NEAR(meanOf(out, 0), 0.5, 0.01);
}

TEST(SoundService, AcceptOffDropsTheMixesAndKeepsTalkbackAndFeedback) {
    Rig rig;
    rig.peers.list = {orvanePeer(1, "Desk"), orvanePeer(2, "Stage")};
    ASSERT_TRUE(rig.set(R"({"send":{"peer":1,"on":true}})"));
    std::vector<float> block(kBlock * 2, 0.1f);
    // Gives the sender to peer 1 a few packets to remember, so that number 1 is still there when
    // it is asked for again below.
    for (int i = 0; i < 4; ++i) rig.sound.input(block.data(), kBlock, 2);
    Source mix, talker(1, 1);
    rig.play(50, {{1, &mix, 0.1f}, {2, &talker, 0.1f}});
    ASSERT_EQ(rig.receivers(), 1u);
    ASSERT_EQ(rig.receivers(true), 1u);

    ASSERT_TRUE(rig.set(R"({"accept":false})"));
    // Turning "accept" off also removes the receivers that already exist; it does not wait for
    // their streams to stop.
    EXPECT_EQ(rig.receivers(), 0u);
    const uint64_t before = rig.stats(2, true).packets;
    // Peer 3 is new here and shows that no receiver is made for a first mix either. Talkback from
    // peer 2 must keep counting up meanwhile.
    rig.play(50, {{1, &mix, 0.1f}, {2, &talker, 0.1f}, {3, &mix, 0.1f}});
    EXPECT_EQ(rig.receivers(), 0u) << "no mix is taken in";
    EXPECT_GT(rig.stats(2, true).packets, before) << "talkback goes on";

    // The desk still asks for what it missed of ours, and gets it twice.
    rig.pumped();
    const uint32_t lost = 1;
    std::vector<uint8_t> ask;
    sound::writeFeedback(ask, 0, 0, &lost, 1);
    rig.sound.incoming(1, ask.data(), ask.size());
    const auto sent = rig.pumped();
    // The lost packet goes out twice in case one is lost again, yet `resent` counts it once: it
    // counts packets asked for, not datagrams.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(rig.sound.sends[0].sender.resent, 1u);
}

TEST(SoundService, StrangeDatagramsAndManyPeersAreCountedOrIgnored) {
    Rig rig;
    // Feedback for a peer without a send, for a talkback stream nobody sends,
    // cut short, and bytes that are no sound at all.
    std::vector<uint8_t> ask;
    const uint32_t seq = 3;
    sound::writeFeedback(ask, 0, 0, &seq, 1);
    rig.sound.incoming(4, ask.data(), ask.size());
    sound::writeFeedback(ask, 1, 0, &seq, 1);
    rig.sound.incoming(4, ask.data(), ask.size());
    rig.sound.incoming(4, ask.data(), 23);
    const std::vector<uint8_t> junk(40, 0xAB);
    rig.sound.incoming(5, junk.data(), junk.size());
    rig.sound.incoming(5, junk.data(), 3);
    rig.sound.incoming(5, nullptr, 0);
    EXPECT_TRUE(rig.pumped().empty());
    // The one receiver belongs to peer 5 and its junk. Feedback from peer 4 speaks about our
    // sends, so it makes no receiver, and junk does not raise the packet count.
    EXPECT_EQ(rig.receivers(), 1u) << "a receiver is made for whatever a peer sends";
    EXPECT_EQ(rig.stats(5).packets, 0u);

    // Twenty peers at once, each heard.
    std::vector<Source> sources(20);
    std::vector<std::tuple<int32_t, Source*, float>> all;
    // Points into `sources`, which must not grow after this or the pointers would dangle. Numbers
    // 10 to 29 keep clear of peer 5.
    for (int i = 0; i < 20; ++i) all.emplace_back(10 + i, &sources[static_cast<size_t>(i)], 0.01f);
    const std::vector<float> out = rig.play(100, all);
    // Twenty streams at 0.01 add up to 0.2, so a peer left out of the mix would show as a lower
    // sum. The receiver count of 21 includes the one made for peer 5.
    EXPECT_NEAR(meanOf(out, 0), 0.2, 0.01);
    EXPECT_EQ(rig.receivers(), 21u);
}

TEST(SoundService, TheRecordShowsEveryStreamAndLetsGoOfPeersThatLeft) {
    Rig rig;
    rig.peers.list = {orvanePeer(1, "Desk"), orvanePeer(2, "Stage")};
    ASSERT_TRUE(rig.set(R"({"send":{"peer":2,"on":true},"stream":{"peer":1,"gainDb":-3}})"));
    Source desk, talker(1, 1);
    rig.play(100, {{1, &desk, 0.1f}, {2, &talker, 0.1f}});

    juce::var record = rig.sound.json();
    std::vector<std::string> keys;
    for (const auto& member : record.getDynamicObject()->getProperties())
        keys.push_back(member.name.toString().toStdString());
    // Compares the order as well as the names, so a member added to the record or moved within it
    // has to be changed here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"sendTo", "copies", "internetLowDelay", "codec", "kbps", "sends",
                                              "streams", "accept", "targetMs", "talk", "queueDropped"}));
    // The talker is on stream 1 and must appear under "talk" as incoming, not among the mixes.
    ASSERT_EQ(record["streams"].size(), 1);
    const juce::var stream = record["streams"][0];
    EXPECT_EQ(stream["name"].toString(), "Desk");
    EXPECT_EQ(stream["format"].toString(), "pcm24");
    EXPECT_EQ(static_cast<int>(stream["channels"]), 2);
    EXPECT_TRUE(static_cast<bool>(stream["active"]));
    EXPECT_EQ(static_cast<double>(stream["gainDb"]), -3);
    // Pins the number of members of a stream's entry, so adding or dropping one fails here until
    // the count is changed.
    EXPECT_EQ(stream.getDynamicObject()->getProperties().size(), 29);
    EXPECT_EQ(record["sends"][0]["name"].toString(), "Stage");
    EXPECT_EQ(static_cast<int>(record["sends"][0]["copyGap"]), 2);
    EXPECT_EQ(record["talk"]["incoming"][0]["name"].toString(), "Stage");

    // Both peers leave: shown with empty names while their streams play,
    // dropped by the first record after they stop.
    rig.peers.list.clear();
    rig.play(100, {{1, &desk, 0.1f}, {2, &talker, 0.1f}});
    record = rig.sound.json();
    EXPECT_EQ(record["streams"][0]["name"].toString(), "");
    EXPECT_EQ(record["sends"][0]["name"].toString(), "");
    // A full second without packets makes both streams inactive. No pump pass runs in between:
    // building the record is what drops the receivers of peers that have left.
    rig.us += 1'000'000;
    record = rig.sound.json();
    EXPECT_EQ(record["streams"].size(), 0);
    EXPECT_EQ(record["talk"]["incoming"].size(), 0);
    EXPECT_EQ(rig.receivers() + rig.receivers(true), 0u);
}

TEST(SoundService, SettingsAreWrittenAndReadBackHeldToTheirRanges) {
    Rig rig;
    rig.peers.list = {orvanePeer(1, "Desk")};
    // The two raw strings join into one request, so the settings go through the same checks as a
    // real one before they are written.
    ASSERT_TRUE(rig.set(R"({"send":{"peer":1,"on":true},"codec":"opus","kbps":64,"copies":2,)"
                        R"("internetLowDelay":true,"accept":false,"targetMs":40})"));
    rig.sound.talkInput = "mic";
    // Has to hold an object already, because writeSettings puts its members into the one it is
    // given.
    juce::var written(new juce::DynamicObject());
    rig.sound.writeSettings(written);

    Rig again;
    // A fresh rig, so nothing can carry over from the first except through `written`. The mic's
    // name comes back as the return value.
    EXPECT_EQ(again.sound.readSettings(written), "mic");
    EXPECT_EQ(again.sound.codec, "opus");
    EXPECT_EQ(again.sound.kbps, 64);
    EXPECT_EQ(again.sound.copies, 2);
    EXPECT_TRUE(again.sound.internetLowDelay);
    EXPECT_FALSE(again.sound.accept);
    EXPECT_EQ(again.sound.targetMs, 40);
    EXPECT_EQ(again.sound.sendTo, std::set<std::string>{"Desk"});
    EXPECT_TRUE(again.sound.sends.empty()) << "the main loop starts the sends";

    Rig held;
    // Numbers are held to the same ranges as in "audio.set": 7 to 3, 16 to 32, 2 to 5. The codec
    // text is kept as it stands, which "audio.set" would not do. A "sendTo" that is no list gives
    // an empty one, and "accept", which is missing here, stays on.
    held.sound.readSettings(juce::JSON::parse(R"({"copies":7,"kbps":16,"targetMs":2,"codec":"wav","sendTo":"x"})"));
    EXPECT_EQ(held.sound.copies, 3);
    EXPECT_EQ(held.sound.kbps, 32);
    EXPECT_EQ(held.sound.targetMs, 5);
    EXPECT_EQ(held.sound.codec, "wav");
    EXPECT_TRUE(held.sound.sendTo.empty());
    EXPECT_TRUE(held.sound.accept);
}

} // namespace
} // namespace orvane
