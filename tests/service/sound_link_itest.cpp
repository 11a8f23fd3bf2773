// Sound between two engine programs on this computer, with the sound
// engine's test devices: a tone from one's input reaches the other's output,
// lost packets come back, talkback ducks the programme, and the sends find
// their peers again after a reconnection and a restart.
#include "api_support.h"
#include "engine/engine_support.h"
#include "engine_program.h"
#include "support/Avahi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

std::string soundLinkText(const juce::var& value) { return value.toString().toStdString(); }
double number(const juce::var& value) { return static_cast<double>(value); }

// One engine program without MIDI 2.0 and Bluetooth, and what these tests ask of it.
class Orvane : public test::EngineProgram {
public:
    Orvane(const TempFolder& home, std::string name) : EngineProgram(home, std::move(name), {"--no-m2", "--no-ble"}) {}
    ~Orvane() {
        if (client) quit();
    }

    void set(const std::string& members) { ask(R"({"cmd":"audio.set",)" + members + "}"); }

    // The "audio" record once it satisfies the test, or the last one.
    template <class Test> juce::var audioWhen(Test&& test, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        juce::var record;
        do {
            record = ask(R"({"cmd":"audio"})");
            if (test(record)) return record;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << name << " waited in vain; last record: " << juce::JSON::toString(record, true);
        return record;
    }
    // The peer's id once its session is up.
    int connected(const std::string& peer, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        do {
            const juce::var state = ask(R"({"cmd":"state"})");
            for (const auto& p : *state["peers"].getArray())
                if (soundLinkText(p["name"]) == peer && soundLinkText(p["state"]) == "connected")
                    return static_cast<int>(p["id"]);
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < until);
        return 0;
    }
    int connect(const Orvane& other) {
        ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(other.port) + R"(,"name":")" +
            other.name + R"("})");
        return connected(other.name);
    }
};

// The entry of `peer` in a list of the sound record, void when none.
juce::var entryOf(const juce::var& list, int peer) {
    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (static_cast<int>(entry["peer"]) == peer) return entry;
    return {};
}

juce::var streamOf(const juce::var& record, int peer) { return entryOf(record["sound"]["streams"], peer); }

TEST(SoundBetweenEngines, AToneCrossesLostPacketsComeBackAndOpusShowsAtBothEnds) {
    TempFolder home;
    Orvane a(home, "Alpha"), b(home, "Bravo");
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    const int bravo = a.connect(b);
    ASSERT_GT(bravo, 0);
    const int alpha = b.connected("Alpha");
    ASSERT_GT(alpha, 0);
    a.set(R"("input":"test:tone:440","output":"test:null:0","enabled":true)");
    b.set(R"("output":"test:null:0","enabled":true)");
    a.set(R"("send":{"peer":)" + std::to_string(bravo) + R"(,"on":true})");

    // The tone at -20 dBFS on the first channel: -23 dB of mean power.
    juce::var heard = b.audioWhen([&](const juce::var& r) {
        const juce::var s = streamOf(r, alpha);
        return s.isObject() && static_cast<bool>(s["active"]) && static_cast<int>(s["packets"]) > 800 &&
               std::abs(number(s["levelDb"]) + 23) < 1 && number(r["status"]["out"][0]["peak"]) > -21;
    });
    juce::var stream = streamOf(heard, alpha);
    EXPECT_EQ(soundLinkText(stream["name"]), "Alpha");
    EXPECT_EQ(soundLinkText(stream["format"]), "pcm24");
    EXPECT_EQ(static_cast<int>(stream["channels"]), 2);
    EXPECT_NEAR(number(stream["levelDb"]), -23, 1);
    // Blocks come in bursts on a busy machine, and a burst or a stalled
    // output leaves more or less sound buffered than the target until the
    // rate trim (at most 0.5 %) has made up for it: the buffer settles there.
    b.audioWhen(
        [&](const juce::var& r) {
            const juce::var s = streamOf(r, alpha);
            return std::abs(number(s["bufferMs"]) - number(s["targetMs"])) < 10;
        },
        30s);
    EXPECT_NEAR(number(heard["status"]["out"][0]["peak"]), -20, 1);
    EXPECT_EQ(number(heard["status"]["out"][1]["peak"]), -120);
    const juce::var send = entryOf(a.ask(R"({"cmd":"audio"})")["sound"]["sends"], bravo);
    EXPECT_EQ(soundLinkText(send["name"]), "Bravo");
    EXPECT_EQ(soundLinkText(send["format"]), "pcm24");
    EXPECT_EQ(static_cast<int>(send["copyGap"]), 2);
    EXPECT_GT(static_cast<int>(send["packets"]), 0);
    EXPECT_GT(static_cast<int>(send["copies"]), 0);
    EXPECT_EQ(a.ask(R"({"cmd":"audio"})")["sound"]["sendTo"][0], juce::var("Bravo"));

    // One packet in twenty lost on the way: asked for, sent again and found;
    // the receiver holds more sound against the loss.
    a.ask(R"({"cmd":"testLoss","share":0.05})");
    heard = b.audioWhen([&](const juce::var& r) {
        const juce::var s = streamOf(r, alpha);
        return static_cast<int>(s["lost"]) > 0 && static_cast<int>(s["recovered"]) > 0 && number(s["boostMs"]) >= 20;
    });
    const juce::var resent = a.audioWhen(
        [&](const juce::var& r) { return static_cast<int>(entryOf(r["sound"]["sends"], bravo)["resent"]) > 0; });
    a.ask(R"({"cmd":"testLoss","share":0})");

    a.set(R"("codec":"opus")");
    EXPECT_EQ(soundLinkText(entryOf(a.ask(R"({"cmd":"audio"})")["sound"]["sends"], bravo)["format"]), "opus");
    heard = b.audioWhen([&](const juce::var& r) {
        const juce::var s = streamOf(r, alpha);
        return soundLinkText(s["format"]) == "opus" && static_cast<bool>(s["active"]);
    });
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
    EXPECT_EQ(a.process->err(), "");
    EXPECT_EQ(b.process->err(), "");
}

TEST(SoundBetweenEngines, TalkbackDucksTheProgrammeAndMutedRefusedOrEndedMixesAreNotHeard) {
    TempFolder home;
    Orvane a(home, "Alpha"), b(home, "Bravo");
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    const int bravo = a.connect(b);
    ASSERT_GT(bravo, 0);
    const int alpha = b.connected("Alpha");
    ASSERT_GT(alpha, 0);
    for (auto* node : {&a, &b})
        node->set(R"("input":"test:tone:440","output":"test:null:0","enabled":true,"talkInput":"test:tone:300")");
    a.set(R"("send":{"peer":)" + std::to_string(bravo) + R"(,"on":true})");
    b.set(R"("send":{"peer":)" + std::to_string(alpha) + R"(,"on":true})");
    const auto playing = [](int peer) {
        return [peer](const juce::var& r) {
            return static_cast<bool>(streamOf(r, peer)["active"]) && number(r["status"]["out"][0]["rms"]) > -24;
        };
    };
    a.audioWhen(playing(bravo));
    b.audioWhen(playing(alpha));

    // Bravo talks to Alpha: Alpha's programme plays 12 dB lower. The talkback
    // tone is on both channels and the programme's on the first only, so the
    // programme's power is the difference of the two.
    b.set(R"("talk":true)");
    const auto ducked = [](const juce::var& r) { return static_cast<bool>(r["sound"]["talk"]["ducked"]); };
    juce::var record = a.audioWhen([&](const juce::var& r) {
        return ducked(r) && static_cast<bool>(entryOf(r["sound"]["talk"]["incoming"], bravo)["active"]);
    });
    // The output meters follow the frames played with a 300 ms time
    // constant: two seconds of frames into the duck, what they keep of the
    // full programme is a thousandth of it. A loaded machine plays fewer
    // frames than seconds pass, and a stream may run dry and start again:
    // the frames are counted, from the last record after such trouble.
    const auto troubles = [&](const juce::var& r) {
        double sum = 0;
        for (const juce::var& s : {streamOf(r, bravo), entryOf(r["sound"]["talk"]["incoming"], bravo)})
            sum += number(s["underruns"]) + number(s["overruns"]) + number(s["restarts"]) + number(s["concealedMs"]);
        return sum;
    };
    juce::var since = record;
    record = a.audioWhen(
        [&](const juce::var& r) {
            if (!ducked(r) || !ducked(since) || troubles(r) != troubles(since)) since = r;
            return number(r["status"]["framesOut"]) - number(since["status"]["framesOut"]) >= 2 * 48000;
        },
        30s);
    const double first = std::pow(10, number(record["status"]["out"][0]["rms"]) / 10);
    const double second = std::pow(10, number(record["status"]["out"][1]["rms"]) / 10);
    ASSERT_GT(first, second);
    EXPECT_NEAR(10 * std::log10(first - second), -23 - 12, 2);
    EXPECT_EQ(entryOf(b.ask(R"({"cmd":"audio"})")["sound"]["talk"]["to"], alpha)["name"], juce::var("Alpha"));

    b.set(R"("talk":false)");
    a.audioWhen([&](const juce::var& r) {
        return !static_cast<bool>(r["sound"]["talk"]["ducked"]) &&
               !static_cast<bool>(entryOf(r["sound"]["talk"]["incoming"], bravo)["active"]);
    });
    record = b.ask(R"({"cmd":"audio"})");
    EXPECT_FALSE(static_cast<bool>(record["sound"]["talk"]["talking"]));
    EXPECT_EQ(record["sound"]["talk"]["to"].size(), 0);

    // A muted peer is not heard.
    a.set(R"("stream":{"peer":)" + std::to_string(bravo) + R"(,"muted":true})");
    record = a.audioWhen([](const juce::var& r) { return number(r["status"]["out"][0]["rms"]) < -60; });
    EXPECT_TRUE(static_cast<bool>(streamOf(record, bravo)["muted"]));
    a.set(R"("stream":{"peer":)" + std::to_string(bravo) + R"(,"muted":false})");

    // Refusing the mixes drops them; talkback still comes through.
    a.set(R"("talk":true)");
    b.set(R"("accept":false)");
    record = b.audioWhen([&](const juce::var& r) {
        return r["sound"]["streams"].size() == 0 &&
               static_cast<bool>(entryOf(r["sound"]["talk"]["incoming"], alpha)["active"]);
    });
    std::this_thread::sleep_for(1500ms);
    record = b.ask(R"({"cmd":"audio"})");
    EXPECT_EQ(record["sound"]["streams"].size(), 0);
    EXPECT_TRUE(static_cast<bool>(entryOf(record["sound"]["talk"]["incoming"], alpha)["active"]));
    EXPECT_FALSE(static_cast<bool>(record["sound"]["accept"]));
    a.set(R"("talk":false)");

    // Send off: the stream ends with its end packet, and the name leaves the list.
    b.set(R"("send":{"peer":)" + std::to_string(alpha) + R"(,"on":false})");
    record = a.audioWhen([&](const juce::var& r) { return static_cast<bool>(streamOf(r, bravo)["ended"]); });
    EXPECT_FALSE(static_cast<bool>(streamOf(record, bravo)["active"]));
    record = b.ask(R"({"cmd":"audio"})");
    EXPECT_EQ(record["sound"]["sends"].size(), 0);
    EXPECT_EQ(record["sound"]["sendTo"].size(), 0);
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
}

// A test of the "audio" record: one send, to `peer`, and it sends.
auto sendingTo(const std::string& peer) {
    return [peer](const juce::var& r) {
        const juce::var sends = r["sound"]["sends"];
        return sends.size() == 1 && soundLinkText(sends[0]["name"]) == peer &&
               static_cast<int>(sends[0]["packets"]) > 0;
    };
}

// Alpha sending to Bravo with every sound setting away from its default.
// Alpha calls an ended peer again once its DNS-SD service comes back, by
// name: other runs on the same daemon must not hold the same names.
struct Sending {
    Sending() : tag("-" + std::to_string(::getpid())), a(home, "Alpha" + tag), b(home, "Bravo" + tag) {}
    // False when the engines did not start or connect.
    bool start() {
        if (!a.start() || !b.start()) return false;
        bravo = a.connect(b);
        if (bravo <= 0) return false;
        a.set(R"("input":"test:tone:440","output":"test:null:0","enabled":true,"talkInput":"test:tone:300",)"
              R"("copies":2,"codec":"pcm","kbps":96,"internetLowDelay":true,"accept":false,"targetMs":30)");
        a.set(R"("send":{"peer":)" + std::to_string(bravo) + R"(,"on":true})");
        a.audioWhen(sendingTo(b.name));
        return true;
    }
    TempFolder home;
    std::string tag;
    Orvane a, b;
    int bravo = 0;
};

TEST(SoundBetweenEngines, SendsComeBackWhenTheirPeerComesBackAfterItQuit) {
    if (const std::string why = test::noAvahi(); !why.empty())
        GTEST_SKIP() << "A peer that quit is found again only through DNS-SD, and " << why << ".";
    Sending s;
    ASSERT_TRUE(s.start());
    Orvane &a = s.a, &b = s.b;

    // Bravo goes: the send goes within about a second; Bravo comes back on
    // its port and Alpha, which keeps it, reconnects and sends again.
    EXPECT_EQ(b.quit(), 0);
    a.audioWhen([](const juce::var& r) { return r["sound"]["sends"].size() == 0; }, 5s);
    ASSERT_TRUE(b.start());
    a.audioWhen(sendingTo(b.name), 30s);
    const int alpha = b.connected(a.name);
    b.audioWhen([&](const juce::var& r) { return static_cast<bool>(streamOf(r, alpha)["active"]); });
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
}

TEST(SoundBetweenEngines, ThePeerTheSendAndEverySettingComeBackAfterARestart) {
    Sending s;
    ASSERT_TRUE(s.start());
    Orvane &a = s.a, &b = s.b;

    EXPECT_EQ(a.quit(), 0);
    ASSERT_TRUE(a.start());
    const juce::var record = a.audioWhen(sendingTo(b.name), 30s);
    const juce::var sound = record["sound"];
    EXPECT_EQ(juce::JSON::toString(sound["sendTo"], true).toStdString(), "[\"" + b.name + "\"]");
    EXPECT_EQ(static_cast<int>(sound["copies"]), 2);
    EXPECT_EQ(soundLinkText(sound["codec"]), "pcm");
    EXPECT_EQ(static_cast<int>(sound["kbps"]), 96);
    EXPECT_TRUE(static_cast<bool>(sound["internetLowDelay"]));
    EXPECT_FALSE(static_cast<bool>(sound["accept"]));
    EXPECT_EQ(number(sound["targetMs"]), 30);
    EXPECT_EQ(soundLinkText(sound["talk"]["input"]), "test:tone:300");
    EXPECT_EQ(soundLinkText(record["status"]["input"]), "test:tone:440");
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
}

} // namespace
} // namespace orvane
