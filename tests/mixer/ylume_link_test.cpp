// The mixer surface's link to a console: addresses, the OSC conversation
// against console simulators on 127.0.0.1, values both ways for every kind
// of target, and the X32's detail parameters.
#include "console_sim.h"
#include "midi/Bytes.h"
#include "mixer/DeviceHost.h"
#include "mixer/YLume.h"
#include "support/Hex.h"
#include "support/UdpPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <juce_core/juce_core.h>

namespace orvane {
namespace {

using Key = YLume::Key;
using test::ConsoleSim;

// The time in milliseconds that mixer and simulator share. It stands still until a test moves it,
// so limits and gaps can be checked to the millisecond without waiting for them.
uint64_t linkNow = 1'000'000;
uint64_t linkClock() { return linkNow; }

// One argument as the expected texts below write it: its type tag, then its value. %g drops
// trailing zeros, so 0.75 becomes "f 0.75" and 1.0 becomes "f 1"; a blob is just "b", without its
// bytes.
std::string ylumeText(const osc::Arg& a) {
    char out[64];
    if (a.type == 'f') std::snprintf(out, sizeof out, "f %g", static_cast<double>(a.f));
    if (a.type == 'i') std::snprintf(out, sizeof out, "i %d", a.i);
    if (a.type == 's') return "s " + a.s;
    if (a.type == 'b') return "b";
    return out;
}

// A whole message on one line, such as "/ch/01/mix/on i 0". A message without arguments is its
// bare address.
std::string said(const ConsoleSim::Heard& h) {
    std::string out = h.address;
    for (const auto& a : h.args) out += " " + ylumeText(a);
    return out;
}

// In the consoles' OSC an address without arguments asks for its value. The probes and
// subscriptions named here may come without arguments too, so they are told apart by address.
bool isQuery(const ConsoleSim::Heard& h) {
    return h.args.empty() && h.address != "/info" && h.address != "/xremote" && h.address != "/ylume/ping" &&
           h.address != "/ylume/subscribe";
}

// The mixer stands here without a host thread: nothing is read or repeated until a test calls poll
// or tick, mostly through step. The simulators and peers use real sockets on the loopback, while
// the time is linkNow.
struct LinkTest : ::testing::Test {
    YLume mixer;
    LinkTest() {
        // The clock is a global that outlives a test, so it is set back here and no test depends
        // on those run before it.
        linkNow = 1'000'000;
        mixer.id = "ylume-1";
        mixer.clock = linkClock;
    }
    // The ASSERT leaves this helper only, so a refused value is reported and the calling test goes
    // on.
    void set(const std::string& key, const std::string& value) {
        std::string error;
        ASSERT_TRUE(mixer.set(key, value, error)) << key << " = " << value << ": " << error;
    }
    // Expects the mixer to turn the value down and hands back the reason it gave, for the test to
    // compare.
    std::string refused(const std::string& key, const std::string& value) {
        std::string error;
        EXPECT_FALSE(mixer.set(key, value, error)) << key << " = " << value;
        return error;
    }
    // The host comes last: by the time there is an address to ask, the profile and port are
    // already the wanted ones.
    void aim(ConsoleSim& sim, const char* profile) {
        set("target.profile", profile);
        set("target.port", std::to_string(sim.port()));
        set("target.host", "127.0.0.1");
    }
    // One pass of the host thread `ms` later, after the console answered
    // what it had been sent.
    void step(ConsoleSim& sim, uint64_t ms = 5) {
        linkNow += ms;
        // The order makes a round trip take two steps. The console answers what earlier steps
        // sent, poll reads those answers, and tick sends what is due now, which the console reads
        // in the next step or in last().
        sim.serve(linkNow);
        mixer.poll(linkNow);
        mixer.tick(linkNow);
    }
    // Looks before each step and once more after the last, so a condition that already holds costs
    // no time. A limit of 100 ms at the default pace allows 20 steps.
    template <typename Done> bool until(ConsoleSim& sim, Done done, uint64_t mostMs, uint64_t stepMs = 5) {
        for (uint64_t t = 0; t < mostMs; t += stepMs) {
            if (done()) return true;
            step(sim, stepMs);
        }
        return done();
    }
    // What the console heard last, with its arguments.
    std::string last(ConsoleSim& sim) {
        // What the mixer sent lies in the simulator's socket until it is served. Neither the clock
        // nor the mixer moves here, so the answer shows what was sent already and not what a later
        // tick would add.
        sim.serve(linkNow);
        return sim.heard.empty() ? std::string() : said(sim.heard.back());
    }
    // The target's state as clients of the mixer see it, read back from the JSON text rather than
    // from the fields.
    juce::var state() {
        const juce::var parsed = juce::JSON::parse(juce::String::fromUTF8(mixer.describe().c_str()));
        EXPECT_TRUE(parsed.isObject());
        return parsed;
    }
    std::string status() { return mixer.status; }
    // Strips are named from 1 and stored from 0. The result refers to the mixer's own strip, so it
    // shows later changes too.
    const YLume::Strip& strip(const std::string& name) {
        Key key;
        EXPECT_TRUE(mixer.parseStrip(name, key)) << name;
        return mixer.strips[key.kind][static_cast<size_t>(key.index - 1)];
    }
    // Detail parameters are looked up by strip and path, as in "ch:6.mix/01/level". The key that
    // sets one has "x:" before the path.
    const YLume::Leaf& leaf(const std::string& id) {
        const auto found = mixer.leafIndex.find(id);
        EXPECT_NE(found, mixer.leafIndex.end()) << id;
        return mixer.leaves[static_cast<size_t>(found->second)];
    }
    // A datagram to the mixer's socket from a peer of the test's choice.
    void tell(const test::UdpPeer& from, const std::string& address, const std::vector<osc::Arg>& args) {
        // This takes the real way through the mixer's socket, so the sender's address counts.
        // Nothing changes until the test calls poll.
        const auto data = osc::encode(address, args);
        from.sendTo("127.0.0.1", mixer.udp.port, data);
    }
};

// An empty address means that the console has no such setting, although the role itself can be
// read. The roles count from 1 throughout, while the app counts its sends from 0: send:1 is send0.
// The X32's solo switches run in one row: 32 channels, 8 aux, 8 effect returns, 16 buses and 6
// matrices make 70, so main is 71 and, after mono, the first dca is 73.
TEST_F(LinkTest, AddressesOfEachConsole) {
    struct Case {
        const char* profile;
        const char* role;
        const char* address;
    } cases[] = {
        {"x32", "ch:1.fader", "/ch/01/mix/fader"},
        {"x32", "dca:3.on", "/dca/3/on"},
        {"x32", "mono.pan", ""},
        {"x32", "main.name", "/main/st/config/name"},
        {"x32", "ch:5.send:12", "/ch/05/mix/12/level"},
        {"x32", "bus:2.eq:6.q", "/bus/02/eq/6/q"},
        {"x32", "dca:1.solo", "/-stat/solosw/73"},
        {"x32", "main.solo", "/-stat/solosw/71"},
        {"x32", "mtx:6.dyn.gain", "/mtx/06/dyn/mgain"},
        {"x32", "aux:2.source", "/auxin/02/config/source"},
        {"x32", "mtx:2.pan", ""},
        {"xair", "aux:1.fader", "/rtn/aux/mix/fader"},
        {"xair", "fx:2.on", "/rtn/2/mix/on"},
        {"xair", "ch:1.eq.on", ""},
        {"xair", "main.fader", "/lr/mix/fader"},
        {"xair", "bus:3.name", "/bus/3/config/name"},
        {"ylume", "main.fader", "/ylume/master/fader"},
        {"ylume", "bus:2.on", "/ylume/bus/2/mute"},
        {"ylume", "main.solo", ""},
        {"ylume", "ch:1.color", ""},
        {"ylume", "ch:3.send:1", "/ylume/ch/3/send0"},
        {"cc", "ch:1.fader", ""},
        {"ah-qu", "ch:1.fader", ""},
    };
    for (const auto& c : cases) {
        set("target.profile", c.profile);
        // The profile is set first, since both the strips a role may name and the address it gets
        // depend on the console.
        Key key;
        ASSERT_TRUE(mixer.parseRole(c.role, key)) << c.profile << " " << c.role;
        EXPECT_EQ(mixer.address(key), c.address) << c.profile << " " << c.role;
    }
    // A scene's name is no strip's setting, so its key is built by hand. The scene number is
    // written with three digits.
    EXPECT_EQ(mixer.address(Key{YLume::kScene, 7, YLume::pName, 0}), "/-show/showfile/scene/007/name");
}

TEST_F(LinkTest, AnX32IsProbedSubscribedAndAskedMainKeysTwiceSixEveryFiveMilliseconds) {
    ConsoleSim sim(ConsoleSim::X32);
    sim.answerQueries = false; // only probes: every key stays missing
    aim(sim, "x32");
    EXPECT_EQ(status(), "connecting");
    EXPECT_EQ(mixer.detail, "Asking 127.0.0.1 …");
    // The whole list of wanted keys stands as soon as the target is set, before the console has
    // answered anything.
    EXPECT_EQ(mixer.wanted.size(), 7839u);
    // 9305 queries at six per 5 ms are 1551 batches, about 7.8 s. The 8500 steps of 1 ms cover
    // that first round with some room, and the short step shows the gap between batches to the
    // millisecond.
    for (int n = 0; n < 1700 * 5; ++n) step(sim, 1);
    ASSERT_GE(sim.heard.size(), 3u);
    EXPECT_EQ(said(sim.heard[0]), "/info");
    EXPECT_EQ(said(sim.heard[1]), "/xremote");
    EXPECT_EQ(said(sim.heard[2]), "/meters s /meters/0 i 0");
    EXPECT_EQ(mixer.model, "X32 4.06");
    EXPECT_EQ(status(), "syncing");

    // The first round: every main key twice, every other key once; an
    // address that carries a send and a detail parameter three times.
    std::map<std::string, int> asked;
    std::map<uint64_t, int> batches;
    // 7839 wanted keys and 9305 queries leave 1466 main keys that are asked a second time.
    size_t queries = 0;
    for (const auto& h : sim.heard) {
        // Counting ends with the first round. Nothing is answered here, so keys asked again later
        // would raise the counts per address.
        if (!isQuery(h) || queries == 9305) continue;
        ++queries;
        ++asked[h.address];
        // The time is the one given to serve when the simulator read the query, so queries sent by
        // one tick share it and form a batch.
        ++batches[h.at];
    }
    ASSERT_EQ(queries, 9305u);
    EXPECT_EQ(asked["/ch/01/mix/fader"], 2);
    EXPECT_EQ(asked["/-stat/selidx"], 2);
    EXPECT_EQ(asked["/dca/8/config/color"], 2);
    EXPECT_EQ(asked["/ch/01/eq/1/f"], 1);
    EXPECT_EQ(asked["/-ha/00/index"], 1);
    EXPECT_EQ(asked["/-show/showfile/scene/099/name"], 1);
    // The send level is a main key and asked twice; the detail parameter at the same address adds
    // the third.
    EXPECT_EQ(asked["/ch/01/mix/01/level"], 3);
    uint64_t previous = 0;
    for (const auto& [at, count] : batches) {
        EXPECT_LE(count, 6) << at;
        // Zero stands for no batch yet. The clock starts at 1000000, so it can't be the time of a
        // real one.
        if (previous != 0) {
            EXPECT_GE(at - previous, 5u);
        }
        previous = at;
    }
}

// One mixer goes through the three consoles in turn, so each round also checks that aiming at
// another console leaves nothing of the previous one in the totals, the model or the missing list.
TEST_F(LinkTest, OscConsolesSyncEveryKeyAndConnect) {
    struct Case {
        ConsoleSim::Model model;
        const char* profile;
        size_t total;
        const char* modelText;
    } cases[] = {{ConsoleSim::X32, "x32", 7839, "X32 4.06"},
                 {ConsoleSim::XAir, "xair", 282, "XR18 1.17"},
                 {ConsoleSim::YLumeApp, "ylume", 360, "Y-Lume"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        ConsoleSim sim(c.model);
        // The counter runs on across the consoles, so what counts is its change from here.
        const uint64_t touches = mixer.touch.seq;
        aim(sim, c.profile);
        // At six queries every 5 ms, 7839 keys take about 6.5 s; the limit of 12 s leaves room for
        // keys asked twice.
        ASSERT_TRUE(until(
            sim, [&] { return status() == "connected" && mixer.synced.size() == mixer.wanted.size(); }, 12000, 1));
        EXPECT_EQ(mixer.touch.seq, touches) << "the answers to our own questions are no moves at the desk";
        const juce::var t = state()["target"];
        EXPECT_EQ(static_cast<int>(t["total"]), static_cast<int>(c.total));
        EXPECT_EQ(static_cast<int>(t["synced"]), static_cast<int>(c.total));
        EXPECT_EQ(t["missing"].size(), 0);
        EXPECT_EQ(t["model"].toString(), c.modelText);
        EXPECT_FALSE(static_cast<bool>(t["pagesLoading"]));
        // The X32 and the X Air share this fader's address. The app has its faders under /ylume,
        // so it is left out.
        if (c.model != ConsoleSim::YLumeApp) {
            // A fader moved at the desk afterwards is one.
            sim.move("/ch/01/mix/fader", osc::floatArg(0.3f));
            EXPECT_TRUE(until(
                sim, [&] { return mixer.touch.seq == touches + 1; }, 200, 1));
            EXPECT_EQ(mixer.touch.from, "desk");
            EXPECT_EQ(mixer.touch.strip, "ch:1");
        }
        if (c.model == ConsoleSim::YLumeApp) {
            // The app is asked for names only; its values come with the subscription.
            for (int n = 0; n < 100; ++n) step(sim, 5);
            for (const auto& h : sim.heard) EXPECT_TRUE(!isQuery(h) || h.address.ends_with("/name")) << h.address;
        }
    }
}

// Two values are held back, and they end differently: the bus name is asked for and does not stay
// missing, while the fader is never asked for and keeps the link at "syncing" until the app pushes
// it.
TEST_F(LinkTest, TheAppConnectsOnlyOnceItsPushesBroughtEveryMainValue) {
    ConsoleSim sim(ConsoleSim::YLumeApp);
    sim.holdBack = {"/ylume/ch/3/fader", "/ylume/bus/2/name"};
    aim(sim, "ylume");
    for (int n = 0; n < 2000; ++n) step(sim, 5);
    EXPECT_EQ(status(), "syncing");
    // A set drops repeated questions, so the counts below say whether an address was asked at all,
    // not how often.
    std::set<std::string> asked;
    for (const auto& h : sim.heard)
        if (isQuery(h)) asked.insert(h.address);
    for (const auto& a : asked) EXPECT_EQ(a.substr(a.size() - 5), "/name");
    EXPECT_EQ(asked.count("/ylume/bus/2/name"), 1u);
    EXPECT_EQ(asked.count("/ylume/ch/3/fader"), 0u);
    // One missing main value is enough to hold up the connection even after 10 s, and the state
    // names it by its address.
    ASSERT_EQ(state()["target"]["missing"].size(), 1);
    EXPECT_EQ(state()["target"]["missing"][0].toString(), "/ylume/ch/3/fader");
    sim.move("/ylume/ch/3/fader", osc::floatArg(0.6f));
    step(sim);
    step(sim);
    EXPECT_EQ(status(), "connected");
    EXPECT_FLOAT_EQ(strip("ch:3").fader, 0.6f);
}

TEST_F(LinkTest, SilenceIsReportedAndTheNextAnswerSubscribesAgain) {
    ConsoleSim sim(ConsoleSim::X32);
    sim.silent = true;
    aim(sim, "x32");
    const uint64_t start = linkNow;
    ASSERT_TRUE(until(
        sim, [&] { return status() == "no answer"; }, 5000, 1));
    // The limit is 3000 ms without a first answer. It has to be exceeded, and the passes of 1 ms
    // add at most two more.
    EXPECT_GT(linkNow - start, 3000u);
    EXPECT_LE(linkNow - start, 3002u);
    EXPECT_EQ(mixer.detail, "Nothing answers at 127.0.0.1:" + std::to_string(sim.port()) + ".");
    for (int n = 0; n < 2000; ++n) step(sim, 1);
    // The simulator notes what it hears even while silent, so the probes can be counted although
    // none was answered.
    std::vector<uint64_t> probes;
    for (const auto& h : sim.heard)
        if (h.address == "/info") probes.push_back(h.at);
    ASSERT_GE(probes.size(), 5u);
    // Probes go out a little over a second apart, also after the console was given up. This is
    // what lets the link come back by itself.
    for (size_t n = 1; n < probes.size(); ++n) {
        EXPECT_GT(probes[n] - probes[n - 1], 1000u);
        EXPECT_LE(probes[n] - probes[n - 1], 1003u);
    }

    sim.silent = false;
    // The next probe may be a whole second away, so the wait is one interval and a little more.
    ASSERT_TRUE(until(
        sim, [&] { return status() == "syncing"; }, 1100, 1));
    EXPECT_EQ(mixer.detail, "");
    // A second of normal talk comes first, so the silence that follows is measured from a link
    // that had just been answered.
    for (int n = 0; n < 200; ++n) step(sim, 5);
    sim.silent = true;
    const uint64_t quiet = linkNow;
    ASSERT_TRUE(until(
        sim, [&] { return status() == "no answer"; }, 8000, 1));
    // A console that has answered before is given 6 s, twice as long as one that never did, and
    // the detail text differs as well.
    EXPECT_GE(linkNow - quiet, 6000u);
    EXPECT_EQ(mixer.detail, "127.0.0.1 stopped answering; still trying.");
    // Without clearing, the search below would find the /xremote of the first subscription.
    sim.heard.clear();
    sim.silent = false;
    ASSERT_TRUE(until(
        sim, [&] { return status() == "syncing"; }, 1100, 1));
    // The pass that read the answer to the probe subscribed again.
    sim.serve(linkNow);
    // The last tick's messages were still unread, and serving them without moving the clock stamps
    // them with the present time. A subscription sent in an earlier pass would carry an earlier
    // time.
    const auto xremote =
        std::find_if(sim.heard.begin(), sim.heard.end(), [](const auto& h) { return h.address == "/xremote"; });
    ASSERT_NE(xremote, sim.heard.end());
    EXPECT_EQ(xremote->at, linkNow);
}

// No pass runs between setting a value and looking at what the console heard, so each value has to
// leave with the set itself and not with a later tick.
TEST_F(LinkTest, ValuesAndActionsReachTheConsole) {
    ConsoleSim sim(ConsoleSim::X32);
    aim(sim, "x32");
    step(sim);
    struct Case {
        const char* key;
        const char* value;
        // A mute goes out as its opposite, "on" 0. A name is cut to 12 bytes, so "Front of house"
        // ends at "hou". The selection counts the strips from 0: aux:4 follows 32 channels and
        // three aux, which gives 35. A link is named by its pair, so channel 3 gives 3-4.
        const char* sent;
    } cases[] = {
        {"ch:1.fader", "0.75", "/ch/01/mix/fader f 0.75"},
        {"ch:1.mute", "1", "/ch/01/mix/on i 0"},
        {"ch:5.send:12", "0.5", "/ch/05/mix/12/level f 0.5"},
        {"dca:1.solo", "1", "/-stat/solosw/73 i 1"},
        {"bus:2.eq:6.type", "4", "/bus/02/eq/6/type i 4"},
        {"ch:2.dyn.ratio", "7", "/ch/02/dyn/ratio i 7"},
        {"main.name", "Front of house", "/main/st/config/name s Front of hou"},
        {"ch:3.dcas", "5", "/ch/03/grp/dca i 5"},
        {"scene:5", "1", "/-action/goscene i 5"},
        {"solo.clear", "1", "/-action/clearsolo i 1"},
        {"select", "aux:4", "/-stat/selidx i 35"},
        {"link:ch:3", "1", "/config/chlink/3-4 i 1"},
        {"mon.level", "0.5", "/config/solo/level f 0.5"},
        {"route:/config/routing/IN/1-8", "3", "/config/routing/IN/1-8 i 3"},
        {"route:/outputs/rec/02/src", "76", "/outputs/rec/02/src i 76"},
    };
    for (const auto& c : cases) {
        set(c.key, c.value);
        EXPECT_EQ(last(sim), c.sent) << c.key;
    }
    EXPECT_EQ(refused("route:/config/routing/IN/1-8", "20"), "Out of range.");
    EXPECT_EQ(refused("route:/config/routing/IN/2-9", "1"), "No such routing point on this desk.");
    // The last message is still the one from the table, so neither refusal sent anything.
    EXPECT_EQ(last(sim), "/outputs/rec/02/src i 76");

    // The same mixer turns to the app. Its mute has the opposite sense of the role "on", so on 0
    // goes out as mute 1.
    ConsoleSim app(ConsoleSim::YLumeApp);
    aim(app, "ylume");
    step(app);
    for (const auto& [key, value, sent] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"ch:2.on", "0", "/ylume/ch/2/mute i 1"},
             {"main.fader", "0.25", "/ylume/master/fader f 0.25"},
             {"ch:3.send:1", "1", "/ylume/ch/3/send0 f 1"}}) {
        set(key, value);
        EXPECT_EQ(last(app), sent) << key;
    }
    const size_t before = app.heard.size();
    set("ch:2.color", "3"); // no address on the app
    EXPECT_EQ(app.serve(linkNow), 0);
    EXPECT_EQ(app.heard.size(), before);
}

TEST_F(LinkTest, TheCcProfileSendsControlChanges) {
    set("target.profile", "cc");
    // Kind and parameter choose the MIDI channel and the index less one is the controller:
    // ch:16.pan is controller 0F on channel 3. Main keeps both on channel 8, the fader as
    // controller 0 and the switch as 1. A position is scaled to 127, so 0.75 gives 95, which is
    // 5F.
    struct Case {
        const char* key;
        const char* value;
        const char* sent; // empty: nothing
    } cases[] = {{"ch:1.fader", "0.75", "B0 00 5F"},
                 {"main.on", "1", "B7 01 7F"},
                 {"main.fader", "1", "B7 00 7F"},
                 {"ch:16.pan", "0", "B2 0F 00"},
                 {"bus:2.mute", "1", "B4 01 00"},
                 {"mtx:1.fader", "1", "BC 00 7F"},
                 {"dca:4.on", "0", "B6 03 00"},
                 {"aux:1.on", "1", "B9 00 7F"},
                 {"ch:1.solo", "1", ""},
                 {"ch:1.send:1", "1", ""}};
    set("size.mtx", "2");
    set("size.aux", "2");
    for (const auto& c : cases) {
        // Nothing collects the outbox here, so it is emptied before each case; otherwise the count
        // of one message would fail.
        mixer.outbox.clear();
        set(c.key, c.value);
        if (std::strlen(c.sent) == 0) {
            EXPECT_TRUE(mixer.outbox.empty()) << c.key;
            continue;
        }
        ASSERT_EQ(mixer.outbox.size(), 1u) << c.key;
        EXPECT_EQ(mixer.outbox[0].first, -1);
        EXPECT_EQ(mixer.outbox[0].second, test::bytes(c.sent)) << c.key;
    }
}

// A console driver that notes what it is sent and asked.
struct NotingDriver : desk::Driver {
    bool db = true;
    std::vector<std::string> sends, asks;
    uint16_t defaultPort() const override { return 1; }
    // Four channels, two buses and two dcas: the number of questions counted at the end of the
    // driver's test rests on these sizes.
    desk::Sizes sizes() const override { return {4, 0, 0, 2, 0, 2, 2}; }
    bool dbFaders() const override { return db; }
    // Kind 5 is the dca and parameter 2 the pan, as the notes in the test below show. A dca here
    // has no pan, so it must not be asked for one.
    bool has(int kind, int param) const override { return kind != 5 || param != 2; }
    void start(uint32_t, uint16_t, int) override {}
    void stop() override {}
    void tick(uint64_t) override {}
    void poll(uint64_t) override {}
    void sockets(std::vector<unsigned long>&) override {}
    // Notes a value as "kind index param sub value", with kinds and parameters as numbers: "0 1 4
    // 2 -10" is channel 1's send 2 at -10 dB.
    void send(int kind, int index, int param, int sub, float value) override {
        char t[80];
        std::snprintf(t, sizeof t, "%d %d %d %d %g", kind, index, param, sub, static_cast<double>(value));
        sends.push_back(t);
    }
    void ask(int kind, int index, int param, int sub) override {
        asks.push_back(std::to_string(kind) + " " + std::to_string(index) + " " + std::to_string(param) + " " +
                       std::to_string(sub));
    }
    bool scene(int) override { return false; }
};

// Plays the mixer's side of a driver without any network: the test sets the driver's state by
// hand, reads what the driver was given and calls its feedback as a console would.
TEST_F(LinkTest, ADriverCarriesValuesBothWays) {
    set("target.profile", "ah-qu");
    set("target.host", "127.0.0.1");
    auto owned = std::make_unique<NotingDriver>();
    // Moving the pointer into the mixer leaves the driver where it is, so this reference stays
    // good as long as the mixer keeps that driver.
    NotingDriver& d = *owned;
    mixer.driver = std::move(owned);
    // The driver is put in by hand, so its sizes must be applied by hand too before strips of this
    // small desk are addressed.
    mixer.driverSizes = d.sizes();
    mixer.applySizes();
    d.feedback = [this](int k, int i, int p, int s, float v) { mixer.fromDriver(k, i, p, s, v); };
    d.state = "connecting";
    mixer.tick(linkNow);

    // Faders and sends go out in dB: position 0.75 is 0 dB, 0.5 is -10, 1 is +10, and 0 is -1000
    // for fully closed. Pan 0 to 1 becomes -1 to 1. The EQ switch brings the driver no message.
    struct Out {
        const char* key;
        const char* value;
        const char* sent;
    } outs[] = {{"ch:1.fader", "0.75", "0 1 0 0 0"},
                {"ch:1.fader", "0", "0 1 0 0 -1000"},
                {"ch:2.pan", "0", "0 2 2 0 -1"},
                {"ch:3.mute", "1", "0 3 1 0 0"},
                {"ch:1.send:2", "0.5", "0 1 4 2 -10"},
                {"ch:4.dcas", "3", "0 4 9 0 3"},
                {"ch:1.eq.on", "1", ""},
                {"dca:1.fader", "1", "5 1 0 0 10"}};
    for (const auto& o : outs) {
        d.sends.clear();
        set(o.key, o.value);
        EXPECT_EQ(d.sends.empty() ? std::string() : d.sends.back(), o.sent) << o.key;
    }

    // The same scales the other way. Levels beyond the fader's travel stop at its ends: -95 and
    // -999 give 0, and 15 gives 1.
    struct In {
        int kind, index, param, sub;
        float value;
        const char* role;
        float position;
    } ins[] = {{0, 1, 0, 0, -95, "ch:1.fader", 0},    {0, 1, 0, 0, 10, "ch:1.fader", 1},
               {0, 1, 0, 0, -90, "ch:1.fader", 0},    {0, 1, 0, 0, 15, "ch:1.fader", 1},
               {0, 1, 0, 0, -999, "ch:1.fader", 0},   {0, 1, 0, 0, 0, "ch:1.fader", 0.75f},
               {0, 2, 2, 0, 0, "ch:2.pan", 0.5f},     {0, 2, 1, 0, 0, "ch:2.on", 0},
               {0, 3, 4, 1, -10, "ch:3.send:1", 0.5f}};
    for (const auto& in : ins) {
        d.feedback(in.kind, in.index, in.param, in.sub, in.value);
        Key key;
        ASSERT_TRUE(mixer.parseRole(in.role, key));
        EXPECT_FLOAT_EQ(mixer.current(key), in.position) << in.role << " " << in.value;
    }
    // Feedback is never sent back, and a console's NaN or infinity changes nothing.
    d.sends.clear();
    d.feedback(0, 4, 0, 0, std::nanf(""));
    d.feedback(0, 4, 0, 0, INFINITY);
    d.feedback(0, 4, 2, 0, -INFINITY);
    d.feedback(9, 1, 0, 0, 0);
    // The fader and pan still have their starting values, closed and centre, so neither NaN nor an
    // infinity was taken for an end of the travel.
    EXPECT_EQ(strip("ch:4").fader, 0);
    EXPECT_EQ(strip("ch:4").pan, 0.5f);
    EXPECT_TRUE(d.sends.empty());
    // Nine values from the table and the three that were no finite numbers make 12, so a value
    // counts as received even when it changes nothing.
    EXPECT_EQ(mixer.receivedCount, 12u); // kind 9 is not counted

    // Connected: every value asked once; quiets follow for 4 s.
    d.state = "connected";
    d.detail = "Qu-16 at 127.0.0.1";
    mixer.tick(linkNow);
    EXPECT_EQ(status(), "connected");
    EXPECT_EQ(mixer.detail, "Qu-16 at 127.0.0.1");
    EXPECT_EQ(mixer.followHoldUntil, linkNow + 4000);
    // 4 ch x (3 + 2 sends) + 2 bus x 3 + 2 dca x 2 + main x 3
    EXPECT_EQ(d.asks.size(), 20u + 6 + 4 + 3);
    // The last send of the last channel is among the questions, so the run reaches its end; the
    // pan that has() denies the dca is not.
    EXPECT_NE(std::find(d.asks.begin(), d.asks.end(), "0 4 4 2"), d.asks.end());
    EXPECT_EQ(std::find(d.asks.begin(), d.asks.end(), "5 1 2 0"), d.asks.end());
    // Staying connected is no new connection: another tick leaves the count at 33.
    mixer.tick(linkNow + 10);
    EXPECT_EQ(d.asks.size(), 33u);
}

TEST_F(LinkTest, ValuesFromTheConsole) {
    ConsoleSim sim(ConsoleSim::X32);
    aim(sim, "x32");
    ASSERT_TRUE(until(
        sim, [&] { return status() == "syncing"; }, 100));
    // From here the test's datagrams alone reach the mixer, and only a tick could send.
    sim.silent = true;
    sim.serve(linkNow);
    mixer.poll(linkNow);
    // Both peers send from ports of their own, one from the console's address and one from
    // another, so the sender check can be seen to look at the address and not at the port.
    test::UdpPeer otherPort("127.0.0.1"), otherAddress("127.0.0.2");

    // Meters: a count of 70 fills ch to mtx, a count of 10 channels 1 to 10.
    const auto blob = [](int32_t count, size_t floats, float level) {
        // The count is given apart from the number of floats so that the two can disagree. Both
        // are copied in the machine's own byte order, unlike plain OSC arguments, which are
        // big-endian.
        osc::Arg b;
        b.type = 'b';
        b.s.resize(4 + 4 * floats);
        std::memcpy(b.s.data(), &count, 4);
        for (size_t n = 0; n < floats; ++n) std::memcpy(b.s.data() + 4 + 4 * n, &level, 4);
        return b;
    };
    tell(otherPort, "/meters/0", {blob(70, 70, 1.0f)});
    mixer.poll(linkNow);
    // Levels arrive as linear factors and are kept in dB: 1.0 is 0 dB and 0.1 is -20 dB.
    EXPECT_FLOAT_EQ(strip("ch:1").meter, 0);
    EXPECT_FLOAT_EQ(strip("mtx:6").meter, 0);
    tell(otherPort, "/meters/0", {blob(10, 70, 0.1f)});
    mixer.poll(linkNow);
    EXPECT_FLOAT_EQ(strip("ch:10").meter, -20);
    // The blob holds 70 floats but its count says 10, so channel 11 keeps its level from before.
    EXPECT_FLOAT_EQ(strip("ch:11").meter, 0);
    // The first claims 70 levels and holds three, so three are taken and channel 4 keeps its -20.
    // The counts of -1 and 1000 bring nothing: with 0.5 taken, channel 3 would stand near -6 dB.
    for (const auto& bad : {blob(70, 3, 1.0f), blob(-1, 70, 0.5f), blob(1000, 0, 0.5f)}) {
        tell(otherPort, "/meters/0", {bad});
        mixer.poll(linkNow);
    }
    EXPECT_FLOAT_EQ(strip("ch:3").meter, 0);
    EXPECT_FLOAT_EQ(strip("ch:4").meter, -20);
    tell(otherPort, "/meters/0", {blob(2, 2, std::nanf(""))});
    mixer.poll(linkNow);
    // A level that is no number is shown as the bottom of the scale, -90.
    EXPECT_FLOAT_EQ(strip("ch:1").meter, -90);

    // A desk value is taken and not sent back; another port of the console's
    // address is heard, another address is not.
    tell(otherPort, "/ch/01/mix/fader", {osc::floatArg(0.3f)});
    tell(otherAddress, "/ch/02/mix/fader", {osc::floatArg(0.9f)});
    // Without an argument this brings no value, so channel 3's fader must stay unsynced, as
    // checked below.
    tell(otherPort, "/ch/03/mix/fader", {});
    tell(otherPort, "/ch/04/mix/fader", {osc::floatArg(std::nanf(""))});
    tell(otherPort, "/ch/05/config/name", {osc::textArg("Kick \xff drum")});
    tell(otherPort, "/ch/06/mix/01/level", {osc::floatArg(0.5f)});
    mixer.poll(linkNow);
    EXPECT_FLOAT_EQ(strip("ch:1").fader, 0.3f);
    EXPECT_FLOAT_EQ(strip("ch:2").fader, 0);
    EXPECT_FLOAT_EQ(strip("ch:4").fader, 0);
    // The stray byte becomes the three-byte replacement character before the name is cut: 5 + 3 +
    // 4 bytes make 12, and the "m" falls off.
    EXPECT_EQ(strip("ch:5").name, "Kick \xEF\xBF\xBD dru"); // 12 bytes
    // A send level is a strip value and a detail parameter at once.
    EXPECT_FLOAT_EQ(strip("ch:6").sends[0], 0.5f);
    EXPECT_FLOAT_EQ(leaf("ch:6.mix/01/level").value, 0.5f);
    EXPECT_TRUE(mixer.synced.count(Key{0, 6, YLume::pSend, 1}));
    EXPECT_TRUE(mixer.synced.count(Key{YLume::kLeaf, mixer.leafIndex["ch:6.mix/01/level"], YLume::pNone, 0}));
    EXPECT_TRUE(mixer.synced.count(Key{0, 1, YLume::pFader, 0}));
    EXPECT_FALSE(mixer.synced.count(Key{0, 3, YLume::pFader, 0}));
    EXPECT_EQ(sim.serve(linkNow), 0);

    // "/info" with other arguments than texts leaves the model alone.
    tell(otherPort, "/info", {osc::intArg(1), osc::floatArg(2), osc::intArg(3)});
    mixer.poll(linkNow);
    EXPECT_EQ(mixer.model, "X32 4.06");

    // A headamp index adds the gain and phantom switch and asks for them,
    // gain first; a second strip on the same headamp shares them.
    const size_t leaves = mixer.leaves.size();
    // Both lie just outside the 128 headamps, numbered 0 to 127, and neither may add a parameter.
    for (int bad : {-1, 128}) tell(otherPort, "/-ha/02/index", {osc::intArg(bad)});
    mixer.poll(linkNow);
    EXPECT_EQ(mixer.leaves.size(), leaves);
    tell(otherPort, "/-ha/00/index", {osc::intArg(5)});
    mixer.poll(linkNow);
    ASSERT_EQ(mixer.leaves.size(), leaves + 2);
    // The new questions join the end of the list, so the gain is the last but one.
    EXPECT_EQ(mixer.address(mixer.queries[mixer.queries.size() - 2]), "/headamp/005/gain");
    EXPECT_EQ(mixer.address(mixer.queries.back()), "/headamp/005/phantom");
    EXPECT_EQ(leaf("ch:1.headamp/gain").unit, "dB");
    EXPECT_EQ(mixer.wanted.size(), 7841u);
    tell(otherPort, "/-ha/01/index", {osc::intArg(5)});
    mixer.poll(linkNow);
    EXPECT_EQ(mixer.leaves.size(), leaves + 2);
    // Both names lead to one and the same parameter, so a value learnt for one strip shows on the
    // other.
    EXPECT_EQ(mixer.leafIndex["ch:2.headamp/phantom"], mixer.leafIndex["ch:1.headamp/phantom"]);
    tell(otherPort, "/headamp/005/gain", {osc::floatArg(0.5f)});
    mixer.poll(linkNow);
    // The gain runs from -12 to +60 dB, so half way is 0.5 * 72 - 12 = 24. It is read through
    // channel 2 to show the sharing.
    EXPECT_EQ(mixer.leafText(leaf("ch:2.headamp/gain")), "+24.0 dB");

    // Scene names keep 32 characters.
    tell(otherPort, "/-show/showfile/scene/004/name", {osc::textArg(std::string(40, 'n'))});
    mixer.poll(linkNow);
    EXPECT_EQ(mixer.sceneNames[4], std::string(32, 'n'));

    // A restart for the same console starts from nothing learnt: no value,
    // no headamp leaf, the same map and total set as the first time.
    const size_t keysBefore = mixer.keyOf.size();
    // The restart must also forget the parameters made from headamp indexes, because another show
    // may give the strips other headamps.
    mixer.restartTarget();
    EXPECT_EQ(mixer.leaves.size(), leaves);
    EXPECT_EQ(mixer.leafIndex.count("ch:1.headamp/gain"), 0u);
    EXPECT_EQ(mixer.leafIndex.count("ch:2.headamp/phantom"), 0u);
    EXPECT_FALSE(leaf("ch:6.mix/01/level").known);
    EXPECT_FLOAT_EQ(leaf("ch:6.mix/01/level").value, 0);
    EXPECT_FALSE(leaf("ch:1.headamp/index").known);
    EXPECT_EQ(mixer.wanted.size(), 7839u);
    EXPECT_EQ(mixer.keyOf.count("/headamp/005/gain"), 0u);
    EXPECT_EQ(mixer.keyOf.size(), keysBefore - 2); // the headamp's gain and phantom switch
    // Two keys share this address, the send and the detail parameter, and both must be back after
    // the restart or an answer would reach just one of them.
    EXPECT_EQ(mixer.keyOf.count("/ch/06/mix/01/level"), 2u);
    // A headamp index learnt again makes its leaves again.
    tell(otherPort, "/-ha/00/index", {osc::intArg(7)});
    mixer.poll(linkNow);
    EXPECT_EQ(mixer.leaves.size(), leaves + 2);
    EXPECT_EQ(mixer.address(mixer.queries.back()), "/headamp/007/phantom");
    EXPECT_EQ(mixer.wanted.size(), 7841u);

    ConsoleSim app(ConsoleSim::YLumeApp);
    aim(app, "ylume");
    step(app);
    // Mute 1 switches the strip off. The app's levels are in dB already, unlike the X32's factors,
    // and stop at -90.
    tell(otherPort, "/ylume/ch/2/mute", {osc::intArg(1)});
    tell(otherPort, "/ylume/ch/3/level", {osc::floatArg(-12.5f)});
    tell(otherPort, "/ylume/ch/4/level", {osc::floatArg(-300)});
    mixer.poll(linkNow);
    EXPECT_FALSE(strip("ch:2").on);
    EXPECT_FLOAT_EQ(strip("ch:3").meter, -12.5f);
    EXPECT_FLOAT_EQ(strip("ch:4").meter, -90);
    tell(otherPort, "/ylume/ch/2/mute", {osc::intArg(0)});
    mixer.poll(linkNow);
    EXPECT_TRUE(strip("ch:2").on);
}

// Datagrams are handed straight to the reader instead of through a socket, so one that got lost on
// the way can't pass for one that was dropped.
TEST_F(LinkTest, MalformedDatagramsAreDroppedUncounted) {
    ConsoleSim sim(ConsoleSim::X32);
    sim.silent = true;
    aim(sim, "x32");
    const uint64_t before = mixer.receivedCount;
    std::vector<std::vector<uint8_t>> bad = {
        test::bytes("2F 61 00"),                               // odd length
        test::bytes("2F 61 00 00 2C 71 00 00"),                // unknown tag
        test::bytes("2F 61 00 00 2C 66 00 00"),                // a float with no bytes
        test::bytes("2F 61 00 00 2C 62 00 00 00 00 10 00 00"), // a blob longer than the datagram
    };
    // A bundle nested five deep.
    std::vector<uint8_t> nested = osc::encode("/ch/01/mix/fader", {osc::floatArg(1)});
    const auto wrap = [](const std::vector<uint8_t>& inner) {
        // A bundle starts with "#bundle" and its zero, then an eight-byte time tag whose value 1
        // means "at once". The size and bytes of the one element follow.
        std::vector<uint8_t> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
        put32(bundle, static_cast<uint32_t>(inner.size()));
        bundle.insert(bundle.end(), inner.begin(), inner.end());
        return bundle;
    };
    // Four wraps stay in nested for the check at the end, and one more makes the bundle that is
    // too deep.
    for (int depth = 0; depth < 4; ++depth) nested = wrap(nested);
    bad.push_back(wrap(nested));
    for (const auto& d : bad) mixer.fromConsole(d.data(), d.size(), linkNow);
    EXPECT_EQ(mixer.receivedCount, before);
    EXPECT_EQ(strip("ch:1").fader, 0);
    // Four deep is still read.
    mixer.fromConsole(nested.data(), nested.size(), linkNow);
    // The bundle adds one to the count, for the single message inside it.
    EXPECT_EQ(mixer.receivedCount, before + 1);
    EXPECT_EQ(strip("ch:1").fader, 1);
}

TEST_F(LinkTest, HostsThatAreNoAddressAndTheEndOfTheLink) {
    for (const char* host : {"255.255.255.255", "broadcast", "desk.example"}) {
        set("target.profile", "x32");
        set("target.host", host);
        EXPECT_EQ(status(), "error");
        EXPECT_EQ(mixer.detail, std::string("\"") + host + "\" is not an address on this network.");
        // No socket is left open for a host that can't be reached.
        EXPECT_LT(mixer.udp.sock, 0);
    }
    ConsoleSim sim(ConsoleSim::X32);
    aim(sim, "x32");
    step(sim);
    mixer.stop();
    // Reads and drops what was sent before the stop, so anything heard afterwards was sent after
    // it.
    sim.serve(linkNow);
    sim.heard.clear();
    set("ch:1.fader", "0.5");
    set("ch:1.x:delay/on", "1");
    // 400 steps of 5 ms are two seconds, enough for a probe to show if they still went out every
    // second.
    for (int n = 0; n < 400; ++n) step(sim, 5);
    EXPECT_TRUE(sim.heard.empty());
}

TEST_F(LinkTest, DetailParameters) {
    ConsoleSim sim(ConsoleSim::X32);
    aim(sim, "x32");
    EXPECT_EQ(mixer.leaves.size(), 4223u);
    struct Case {
        const char* key;
        const char* value;
        // What the mixer keeps after rounding and limiting. A continuous parameter stays within 0
        // to 1, so 30 becomes 1. A choice is rounded and held to its list: 1.5 and 7 both give 2,
        // and -4 gives 0. Racks 6 and 1 have lists of different lengths, so 40 ends at 33 on one
        // while 60 fits the other.
        float stored;
        const char* sent;
        const char* shown;
    } cases[] = {
        {"ch:1.x:gate/range", "0.5", 0.5f, "/ch/01/gate/range f 0.5", "31.5 dB"},
        {"ch:1.x:gate/range", "30", 1, "/ch/01/gate/range f 1", "60.0 dB"},
        {"ch:1.x:delay/on", "toggle", 1, "/ch/01/delay/on i 1", "On"},
        {"ch:1.x:delay/on", "toggle", 0, "/ch/01/delay/on i 0", "Off"},
        {"ch:3.x:automix/group", "7", 2, "/ch/03/automix/group i 2", "Y"},
        {"ch:3.x:automix/group", "1.5", 2, "/ch/03/automix/group i 2", "Y"},
        {"ch:3.x:automix/group", "-4", 0, "/ch/03/automix/group i 0", "Off"},
        {"rack:2.x:type", "13", 13, "/fx/2/type i 13", "Chorus · CRS"},
        {"rack:6.x:type", "40", 33, "/fx/6/type i 33", "Stereo pitch · PIT"},
        {"rack:1.x:type", "60", 60, "/fx/1/type i 60", "Stereo pitch · PIT"},
        {"rack:3.x:source/r", "17", 17, "/fx/3/source/r i 17", "M/C"},
        {"ch:1.x:gate/hold", "0", 0, "/ch/01/gate/hold f 0", "0.02 ms"},
        {"ch:1.x:gate/hold", "1", 1, "/ch/01/gate/hold f 1", "2000 ms"},
        {"ch:1.x:gate/filter/f", "1", 1, "/ch/01/gate/filter/f f 1", "20.00 kHz"},
        {"ch:1.x:gate/filter/f", "0", 0, "/ch/01/gate/filter/f f 0", "20 Hz"},
        {"bus:4.x:dyn/mix", "0.5", 0.5f, "/bus/04/dyn/mix f 0.5", "50.0 %"},
        {"ch:2.x:automix/weight", "0.75", 0.75f, "/ch/02/automix/weight f 0.75", "+6.0 dB"},
        {"ch:2.x:automix/weight", "0.25", 0.25f, "/ch/02/automix/weight f 0.25", "-6.0 dB"},
        {"main.x:mix/03/level", "0", 0, "/main/st/mix/03/level f 0", "-inf"},
        {"fx:8.x:mix/mlevel", "0.75", 0.75f, "/fxrtn/08/mix/mlevel f 0.75", "+0.0 dB"},
        {"mono.x:insert/sel", "22", 22, "/main/m/insert/sel i 22", "Aux 6"},
        {"ch:32.x:mix/15/type", "5", 5, "/ch/32/mix/15/type i 5", "Group"},
        {"aux:8.x:config/icon", "99", 74, "/auxin/08/config/icon i 74", "74"},
    };
    for (const auto& c : cases) {
        set(c.key, c.value);
        const std::string key = c.key;
        // Turns the key that sets a parameter into the name it is stored under:
        // "ch:1.x:gate/range" becomes "ch:1.gate/range".
        const YLume::Leaf& l = leaf(key.substr(0, key.find(".x:")) + "." + key.substr(key.find(".x:") + 3));
        EXPECT_FLOAT_EQ(l.value, c.stored) << c.key << " " << c.value;
        EXPECT_EQ(last(sim), c.sent) << c.key << " " << c.value;
        EXPECT_EQ(mixer.leafText(l), c.shown) << c.key << " " << c.value;
    }
    // The headamp table counts from 0 and runs on from the channels to the aux inputs: channel 5
    // is 04, and aux 1, after 32 channels, is 32.
    EXPECT_EQ(leaf("ch:5.headamp/index").address, "/-ha/04/index");
    EXPECT_EQ(leaf("aux:1.headamp/index").address, "/-ha/32/index");
    // Keeps the count so that the refusals below can be shown to have sent nothing.
    const size_t heard = sim.heard.size();
    // Each strip has just the settings its kind has on the desk. The headamp gain is refused for
    // another reason: the mixer has read no headamp index in this test, so the parameter does not
    // exist yet.
    for (const auto& [key, error] : std::vector<std::pair<const char*, const char*>>{
             {"bus:2.x:gate/mode", "No such setting on this desk (gate/mode)."},
             {"dca:1.x:config/icon", "No such setting on this desk (config/icon)."},
             {"ch:1.x:mix/02/pan", "No such setting on this desk (mix/02/pan)."},
             {"bus:1.x:mix/07/on", "No such setting on this desk (mix/07/on)."},
             {"mtx:1.x:mix/01/on", "No such setting on this desk (mix/01/on)."},
             {"ch:1.x:headamp/gain", "No such setting on this desk (headamp/gain)."}})
        EXPECT_EQ(refused(key, "1"), error) << key;
    EXPECT_EQ(refused("ch:3.x:automix/group", "abc"), "A number please.");
    EXPECT_EQ(refused("ch:3.x:automix/group", "nan"), "A number please.");
    // Still the 0 that the table's -4 left there, so the refused texts changed nothing.
    EXPECT_FLOAT_EQ(leaf("ch:3.automix/group").value, 0);
    sim.serve(linkNow);
    EXPECT_EQ(sim.heard.size(), heard);

    // A mapped control on an on/off parameter: "1" above 0.5, "0" at 0, nothing between.
    Mapping m;
    std::string error;
    ASSERT_TRUE(Mapping::parse("cc 1 7|ch:4.x:delay/on|absolute", m, error)) << error;
    mixer.mappings.push_back(m);
    // The middle message is 26 hex, 38 of 127 or about 0.3. It lies between the two switching
    // points and sends nothing, so the last message heard is still the one before it.
    for (const auto& [message, sent] :
         std::vector<std::pair<const char*, const char*>>{{"B0 07 7F", "/ch/04/delay/on i 1"},
                                                          {"B0 07 26", "/ch/04/delay/on i 1"},
                                                          {"B0 07 00", "/ch/04/delay/on i 0"}}) {
        const auto bytes = test::bytes(message);
        mixer.midiIn(0, bytes.data(), bytes.size());
        EXPECT_EQ(last(sim), sent) << message;
    }
    EXPECT_EQ(mixer.touch.what, "config");
    EXPECT_EQ(mixer.touch.strip, "ch:4");

    // Every restart rebuilds them: a console without any takes none over.
    for (const char* profile : {"none", "ah-qu", "xair"}) {
        set("target.profile", "x32");
        set("target.profile", profile);
        // The x32 profile is chosen before each of the others, so there is always a full set of
        // parameters to get rid of.
        EXPECT_TRUE(mixer.leaves.empty()) << profile;
        EXPECT_EQ(refused("ch:1.x:gate/range", "0.5"), "No such setting on this desk (gate/range).") << profile;
    }
}

// A look-up that waits until the test lets its name go, then finds
// desk.example and slow.example at 127.0.0.1 and nothing else.
struct GatedResolver {
    // The names let go so far and the lock around them. A name released before its look-up starts
    // is found in the set, so that look-up does not wait.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> released;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    AddressBook::Resolver resolver() const {
        // The look-up holds its own share of the gate, because it runs in the background and may
        // still be waiting when its maker is gone.
        return [gate = gate](const std::string& name) {
            std::unique_lock hold(gate->mutex);
            gate->changed.wait(hold, [&] { return gate->released.count(name) != 0; });
            // Addresses are numbers with the first part highest, so 0x7F000001 is 127.0.0.1. Zero
            // says that the name was not found.
            return name == "desk.example" || name == "slow.example" ? 0x7F000001u : 0u;
        };
    }
    void release(const std::string& name) {
        std::lock_guard hold(gate->mutex);
        gate->released.insert(name);
        // Several look-ups may wait at once for different names, so all are woken and each checks
        // for its own.
        gate->changed.notify_all();
    }
};

// The test drives the host's passes itself and decides when each name is found, so every order of
// look-up, restart and pass can be played on purpose.
TEST(LinkLookUps, ANameIsFoundInTheBackgroundWhileTheHostRunsOn) {
    GatedResolver gated;
    DeviceHost host(gated.resolver());
    ConsoleSim sim(ConsoleSim::X32);
    std::string error;
    const std::string id = host.add("ylume", "", "", error);
    const std::string other = host.add("ylume", "", "", error);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"target.profile", "x32"}, {"target.port", std::to_string(sim.port())}, {"target.host", "desk.example"}})
        ASSERT_TRUE(host.set(id, key, value, error)) << error;
    const auto target = [&](const std::string& device) {
        return juce::JSON::parse(juce::String::fromUTF8(host.describe(device).c_str()))["target"];
    };
    const auto console = [&] {
        const auto device = host.find(id);
        // The host shares its devices, so the address is read under the device's mutex.
        std::lock_guard hold(device->mutex);
        return static_cast<YLume&>(*device).hostAddress;
    };
    const auto passUntil = [&](const std::function<bool()>& done) {
        // The look-up runs in real time on its own, so this waits with real pauses, up to 400 of 5
        // ms, about two seconds.
        for (int n = 0; n < 400 && !done(); ++n) {
            host.pass();
            sim.serve(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    EXPECT_EQ(target(id)["status"].toString(), "connecting");
    EXPECT_EQ(target(id)["detail"].toString(), "Asking desk.example …");
    // The host's passes and the other devices go on while the name hangs.
    for (int n = 0; n < 5; ++n) host.pass();
    ASSERT_TRUE(host.set(other, "ch:1.fader", "0.5", error));
    // Nothing may reach the console before its address is known.
    EXPECT_EQ(sim.serve(0), 0);
    gated.release("desk.example");
    EXPECT_TRUE(passUntil([&] { return sim.count("/info") > 0; }));
    EXPECT_EQ(console(), 0x7F000001u);

    // A restart while a name hangs forgets that look-up.
    ASSERT_TRUE(host.set(id, "target.host", "slow.example", error));
    ASSERT_TRUE(host.set(id, "target.host", "127.0.0.2", error));
    // A numeric address needs no look-up, so it is in place at once while slow.example still
    // hangs.
    EXPECT_EQ(console(), 0x7F000002u);
    gated.release("slow.example");
    for (int n = 0; n < 40; ++n) {
        host.pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(console(), 0x7F000002u);
    EXPECT_EQ(target(id)["detail"].toString().toStdString().find("slow"), std::string::npos);

    // A name that is not found says so.
    ASSERT_TRUE(host.set(id, "target.host", "nowhere.example", error));
    // The resolver returns zero for this name, which the mixer has to turn into an error and not
    // into an address.
    gated.release("nowhere.example");
    EXPECT_TRUE(passUntil([&] { return target(id)["status"].toString() == "error"; }));
    EXPECT_EQ(target(id)["detail"].toString(), "\"nowhere.example\" is not an address on this network.");
}

} // namespace
} // namespace orvane
