// The OSC consoles (Behringer Wing, Yamaha DM3 and DM7) against a console on
// 127.0.0.1: answering and silence, paced queries, the exact messages sent
// and the reading of what the console reports.
#include "desk_sim.h"
#include "midi/Osc.h"
#include "mixer/desk/Wing.h"
#include "mixer/desk/YamahaDm.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using namespace orvane::test;
using osc::Arg;

// Short makers for the three argument types, int, float and text, to keep the tables below
// readable.
Arg i(int32_t v) { return osc::intArg(v); }
Arg f(float v) { return osc::floatArg(v); }
Arg s(std::string v) { return osc::textArg(std::move(v)); }

// "/ch/1/fdr f:-144" for each message of a datagram.
std::string text(const std::vector<uint8_t>& datagram) {
    std::vector<osc::Message> messages;
    // Bytes that do not decode become a text no case expects, so the comparison fails and prints
    // them in hex.
    if (!osc::decode(datagram.data(), datagram.size(), messages, 0)) return "undecodable " + hex(datagram);
    std::string out;
    for (const auto& m : messages) {
        out += (out.empty() ? "" : "; ") + m.address;
        for (const auto& a : m.args) {
            // Holds one argument; snprintf cuts a longer text short instead of overrunning. The
            // address is added outside this buffer, so its length does not matter.
            char v[48];
            if (a.type == 'f')
                std::snprintf(v, sizeof v, " f:%g", static_cast<double>(a.f));
            else if (a.type == 'i')
                std::snprintf(v, sizeof v, " i:%d", a.i);
            else
                std::snprintf(v, sizeof v, " %c:%s", a.type, a.s.c_str());
            out += v;
        }
    }
    return out;
}

// A console: a UDP socket on 127.0.0.1 that notes the messages it gets.
struct OscConsole {
    UdpPeer udp;
    // Returns "" when nothing comes within the time, which the callers use as their sign to stop.
    std::string next(int timeoutMs = 2000) {
        const auto d = udp.receive(timeoutMs);
        return d.empty() ? "" : text(d);
    }
    // Every message waiting now, in order.
    std::vector<std::string> all() {
        std::vector<std::string> out;
        // Ends at the first 50 ms without a datagram, so each call costs at least that long, even
        // when nothing is expected.
        for (std::string m = next(50); !m.empty(); m = next(50)) out.push_back(m);
        return out;
    }
    void say(const std::string& address, const std::vector<Arg>& args, const char* from = "127.0.0.1") {
        UdpPeer other(from);
        const auto wire = osc::encode(address, args);
        if (std::string(from) == "127.0.0.1")
            udp.sendTo("127.0.0.1", driverPort, wire);
        else
            other.sendTo("127.0.0.1", driverPort, wire);
    }
    // Stays 0 until start() fills it in, so say() must come after start().
    uint16_t driverPort = 0;
};

// Starts a driver against the console; the clock starts where the driver did.
void start(Desk& r, OscConsole& console) {
    r.driver->start(kLoopback, console.udp.localPort, 1);
    auto& u = dynamic_cast<desk::UdpDesk&>(*r.driver);
    console.driverPort = u.udp.port;
    // From here on the tests move the time by hand through tick(), which lets them check limits to
    // the millisecond without waiting for them.
    r.now = u.startedAt;
}

TEST(DeskOsc, AConsoleThatNeverAnswersIsNamedAfterThreeSeconds) {
    OscConsole console;
    Desk r("wing");
    start(r, console);
    EXPECT_EQ(r.driver->state, "connecting");
    EXPECT_EQ(r.driver->detail, "Asking the desk …");
    EXPECT_EQ(console.next(), "/*s") << "the subscription goes out at start";
    // The limit itself still counts as waiting: at 3000 ms the state holds, and the next
    // millisecond changes it.
    r.tick(3000);
    EXPECT_EQ(r.driver->state, "connecting");
    r.tick(1);
    EXPECT_EQ(r.driver->state, "no answer");
    EXPECT_EQ(r.driver->detail, "Nothing answers at 127.0.0.1:" + std::to_string(console.udp.localPort) + ".");
}

TEST(DeskOsc, AnswersFromTheConsolesAddressOnlyCountAndTwelveSilentSecondsEndThem) {
    OscConsole console;
    Desk r("yamaha-dm3");
    start(r, console);

    console.say("/yosc:res/get/MIXER:Current/InCh/Fader/On/1/1", {i(1)}, "127.0.0.2");
    console.say("/x", {}, "127.0.0.2");
    // Nothing is expected to be heard, so there is no arrival to wait for. The pause gives both
    // datagrams time to reach the socket; without it the poll could find nothing and the check
    // would pass for the wrong reason.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.driver->poll(r.now);
    EXPECT_EQ(r.driver->received, 0u) << "another host's datagram was taken";
    EXPECT_TRUE(r.take().empty());

    // Undecodable bytes change nothing; a datagram from another port of the console counts.
    console.udp.sendTo("127.0.0.1", console.driverPort, {1, 2, 3});
    console.say("/yosc:res/get/MIXER:Current/InCh/Fader/On/1/1", {i(1)}, "127.0.0.1");
    ASSERT_TRUE(r.hear());
    // The three undecodable bytes sent before are not counted; just the real message is.
    EXPECT_EQ(r.driver->received, 1u);
    UdpPeer otherPort;
    otherPort.sendTo("127.0.0.1", console.driverPort, osc::encode("/anything", {}));
    ASSERT_TRUE(r.hear());
    // "/anything" is heard and shows that the console is alive, but it reports nothing, so the
    // list holds the one message before it. That On value of 1 is reported as 1, with no inversion
    // as on the Wing.
    EXPECT_EQ(r.take(), std::vector<std::string>{said(0, 1, 1, 0, 1)});

    // Silence is measured from the last datagram heard: after 11999 ms the desk still counts as
    // connected, at 12000 it does not.
    const uint64_t heard = r.now;
    r.tick(1);
    EXPECT_EQ(r.driver->state, "connected");
    EXPECT_EQ(r.driver->detail, "");
    r.now = heard + 11999;
    r.tick();
    EXPECT_EQ(r.driver->state, "connected");
    r.now = heard + 12000;
    r.tick();
    EXPECT_EQ(r.driver->state, "no answer");
    EXPECT_EQ(r.driver->detail, "The desk stopped answering; still trying.");
    // A desk that has answered once keeps this text however long it stays silent; it does not fall
    // back to "Nothing answers at".
    r.tick(60000);
    EXPECT_EQ(r.driver->detail, "The desk stopped answering; still trying.");
}

TEST(DeskOsc, QueriesLeaveEightATickWithAPauseAfterAFullBatch) {
    OscConsole console;
    Desk r("wing");
    start(r, console);
    // The probe is read away first, or it would be counted in the first batch.
    console.next(); // "/*s"
    // Twenty questions leave as 8, 8 and 4. The batches go out at 5, 10 and 15 ms, and the tick at
    // 6 ms falls in the pause after a full batch.
    for (int k = 1; k <= 20; ++k) r.driver->ask(0, k, 0, 0);
    r.tick(5);
    EXPECT_EQ(console.all().size(), 8u);
    r.tick(1);
    EXPECT_TRUE(console.all().empty()) << "a tick 1 ms after a full batch sends nothing";
    // Brings the time since the first batch to 1 + 4 = 5 ms, which is enough for the next.
    r.tick(4);
    EXPECT_EQ(console.all().size(), 8u);
    r.tick(5);
    const auto last = console.all();
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last.back(), "/ch/20/fdr") << "a query carries no argument";
    // Twenty questions and the probe at start.
    EXPECT_EQ(r.driver->sent, 21u);
}

// Each case: a driver call and the messages it sends ("" for none).
struct Sends {
    std::function<void(desk::Driver&)> call;
    // In the order they must arrive. An empty list stands for a call the driver refuses.
    std::vector<std::string> messages;
};

// Channel 1 on after each case marks its end.
void expectSends(const char* kind, const std::string& marker, const std::vector<Sends>& cases) {
    OscConsole console;
    Desk r(kind);
    start(r, console);
    console.next(); // the probe at start
    for (size_t k = 0; k < cases.size(); ++k) {
        cases[k].call(*r.driver);
        r.driver->send(0, 1, 1, 0, 1);
        std::vector<std::string> got;
        // Reading ends at the marker, or after a wait without a datagram should the marker be
        // lost. A case must not send the marker's own text, or it would be cut short there and the
        // real marker would turn up in the next case.
        for (std::string m = console.next(); !m.empty() && m != marker; m = console.next()) got.push_back(m);
        EXPECT_EQ(got, cases[k].messages) << kind << " case " << k;
    }
}

TEST(DeskOsc, TheWingSendsLevelsInDecibelsMutesAndPansByItsAddresses) {
    using D = desk::Driver;
    // Levels are held between -144 and 10 dB. A mute is the reverse of the value given: 0 (off)
    // sends 1. Pan is scaled by 100 after being held within -1 and 1, so 0.25 becomes 25 and -2
    // becomes -100. The main number is not used: 7 still goes to /main/1. A scene takes two
    // messages, the index and then "GO". DCA and aux pans, fx faders and DCA assignments send
    // nothing.
    expectSends("wing", "/ch/1/mute i:0",
                {
                    {[](D& d) { d.send(0, 1, 0, 0, -200); }, {"/ch/1/fdr f:-144"}},
                    {[](D& d) { d.send(0, 1, 0, 0, -144); }, {"/ch/1/fdr f:-144"}},
                    {[](D& d) { d.send(0, 1, 0, 0, 12); }, {"/ch/1/fdr f:10"}},
                    {[](D& d) { d.send(3, 2, 1, 0, 0); }, {"/bus/2/mute i:1"}},
                    {[](D& d) { d.send(3, 2, 1, 0, 1); }, {"/bus/2/mute i:0"}},
                    {[](D& d) { d.send(0, 4, 2, 0, -2); }, {"/ch/4/pan f:-100"}},
                    {[](D& d) { d.send(0, 4, 2, 0, 0.25f); }, {"/ch/4/pan f:25"}},
                    {[](D& d) { d.send(0, 3, 4, 5, -6); }, {"/ch/3/send/5/lvl f:-6"}},
                    {[](D& d) { d.send(1, 2, 0, 0, 0); }, {"/aux/2/fdr f:0"}},
                    {[](D& d) { d.send(5, 3, 0, 0, 0); }, {"/dca/3/fdr f:0"}},
                    {[](D& d) { d.send(6, 7, 0, 0, 0); }, {"/main/1/fdr f:0"}},
                    {[](D& d) { d.send(5, 1, 2, 0, 0); }, {}},
                    {[](D& d) { d.send(1, 1, 2, 0, 0); }, {}},
                    {[](D& d) { d.send(2, 1, 0, 0, 0); }, {}},
                    {[](D& d) { d.send(0, 1, 9, 0, 3); }, {}},
                    {[](D& d) { EXPECT_TRUE(d.scene(7)); }, {"/$ctl/lib/$actionidx i:7", "/$ctl/lib/$action s:GO"}},
                });
}

TEST(DeskOsc, TheYamahaDmSendsHundredthsOfADecibelAndOnlyChangedDcaAssignments) {
    using D = desk::Driver;
    // Levels are whole hundredths of a decibel, with -32768 for silence, which -140 dB falls into.
    // Pan runs from -63 to 63. A strip is on or off with nothing between, and 0.4 sends 0. The DM3
    // addresses end in an extra "/1", and its scene number is an int. DCA faders and assignments
    // are refused.
    expectSends(
        "yamaha-dm3", "/yosc:req/set/MIXER:Current/InCh/Fader/On/1/1 i:1",
        {
            {[](D& d) { d.send(0, 5, 0, 0, 0); }, {"/yosc:req/set/MIXER:Current/InCh/Fader/Level/5/1 i:0"}},
            {[](D& d) { d.send(0, 5, 0, 0, -140); }, {"/yosc:req/set/MIXER:Current/InCh/Fader/Level/5/1 i:-32768"}},
            {[](D& d) { d.send(0, 2, 2, 0, -1); }, {"/yosc:req/set/MIXER:Current/InCh/ToSt/Pan/2/1 i:-63"}},
            {[](D& d) { d.send(0, 2, 1, 0, 0.4f); }, {"/yosc:req/set/MIXER:Current/InCh/Fader/On/2/1 i:0"}},
            {[](D& d) { d.send(5, 1, 0, 0, 0); }, {}},
            {[](D& d) { d.send(0, 3, 9, 0, 5); }, {}},
            {[](D& d) { EXPECT_TRUE(d.scene(12)); }, {"/yosc:req/ssrecall_ex s:scene_a i:12"}},
        });
    // Mask 5 is bits 0 and 2, so DCAs 1 and 3 are assigned. Mask 4 then sends a single 0 for DCA
    // 1, as DCA 3 is already set, and the same mask again sends nothing. Strip 4 has a mask of its
    // own and starts with none set. A scene number goes out as the text "12.00", not as an int.
    expectSends(
        "yamaha-dm7", "/yosc:req/set/MIXER:Current/InCh/Fader/On/1 i:1",
        {
            {[](D& d) { d.send(0, 5, 0, 0, 0); }, {"/yosc:req/set/MIXER:Current/InCh/Fader/Level/5 i:0"}},
            {[](D& d) { d.send(5, 2, 1, 0, 1); }, {"/yosc:req/set/MIXER:Current/DCA/Fader/On/2 i:1"}},
            {[](D& d) { d.send(0, 3, 9, 0, 5); },
             {"/yosc:req/set/MIXER:Current/InCh/DCA/Assign/3/1 i:1",
              "/yosc:req/set/MIXER:Current/InCh/DCA/Assign/3/3 i:1"}},
            {[](D& d) { d.send(0, 3, 9, 0, 4); }, {"/yosc:req/set/MIXER:Current/InCh/DCA/Assign/3/1 i:0"}},
            {[](D& d) { d.send(0, 3, 9, 0, 4); }, {}},
            {[](D& d) { d.send(0, 4, 9, 0, 1 << 23); }, {"/yosc:req/set/MIXER:Current/InCh/DCA/Assign/4/24 i:1"}},
            {[](D& d) { EXPECT_TRUE(d.scene(12)); }, {"/yosc:req/ssrecallt_ex s:scene_a s:12.00"}},
        });
}

// The probe keeps a subscription or a sign of life going, so it must go on when nothing answers:
// both intervals are longer than the 3 s after which a silent desk is given up as "no answer".
TEST(DeskOsc, TheProbesGoOutAtStartAndWhenDue) {
    struct Case {
        const char* kind;
        uint64_t every;
        const char* probe;
    } cases[] = {{"wing", 8000, "/*s"},
                 {"yamaha-dm3", 5000, "/yosc:req/get/MIXER:Current/InCh/Fader/Level/1/1"},
                 {"yamaha-dm7", 5000, "/yosc:req/get/MIXER:Current/InCh/Fader/Level/1"}};
    for (const auto& k : cases) {
        OscConsole console;
        Desk r(k.kind);
        start(r, console);
        EXPECT_EQ(console.next(), k.probe) << k.kind;
        // One millisecond early nothing may be sent; the tick after it makes the probe due. The
        // single entry expected there also shows that a long step does not send several probes at
        // once.
        r.tick(k.every - 1);
        EXPECT_TRUE(console.all().empty()) << k.kind;
        r.tick(1);
        EXPECT_EQ(console.all(), std::vector<std::string>{k.probe}) << k.kind;
    }
}

// Each case: what the console says, and what the driver reports ("" for nothing).
struct Says {
    std::string address;
    // The types are part of the case: the same number can be accepted as an int or float and
    // ignored as text.
    std::vector<Arg> args;
    std::string reported;
};

// Each message is taken in and its reports collected before the next is sent, so a late report
// cannot be credited to the wrong case.
void expectReports(const char* kind, const std::vector<Says>& cases) {
    OscConsole console;
    Desk r(kind);
    start(r, console);
    for (const auto& k : cases) {
        console.say(k.address, k.args);
        // Has to succeed even where no report is expected. Otherwise a lost datagram would look
        // the same as one the driver chose to ignore.
        ASSERT_TRUE(r.hear()) << k.address;
        const auto heard = r.take();
        EXPECT_EQ(heard, k.reported.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.reported})
            << kind << " " << k.address;
    }
}

TEST(DeskOsc, TheWingReportsWhatItsAddressesCarry) {
    // The last argument is the value, so the int and text before -6 are passed over. A level of
    // -144 or less is reported as -1000, pan is divided by 100 and held within -1 and 1 (150 gives
    // 1), and mute 1 is reported as 0. A message with no argument, with text or with NaN in place
    // of a number reports nothing, nor does an address in capitals or one the driver does not
    // know.
    expectReports("wing", {
                              {"/main/1/fdr", {i(3), s("x"), f(-6)}, said(6, 1, 0, 0, -6)},
                              {"/main/2/fdr", {f(-6)}, ""},
                              {"/ch/4/send/2/lvl", {f(-144)}, said(0, 4, 4, 2, -1000)},
                              {"/ch/4/send/2/lvl", {f(-3)}, said(0, 4, 4, 2, -3)},
                              {"/ch/4/send/2/pan", {f(-3)}, ""},
                              {"/ch/4/mute", {i(1)}, said(0, 4, 1, 0, 0)},
                              {"/ch/4/mute", {f(0)}, said(0, 4, 1, 0, 1)},
                              {"/ch/4/pan", {f(150)}, said(0, 4, 2, 0, 1)},
                              {"/ch/4/pan", {i(-50)}, said(0, 4, 2, 0, -0.5f)},
                              {"/aux/8/fdr", {f(2)}, said(1, 8, 0, 0, 2)},
                              {"/bus/16/mute", {i(0)}, said(3, 16, 1, 0, 1)},
                              {"/dca/2/fdr", {f(-200)}, said(5, 2, 0, 0, -1000)},
                              {"/ch/4/fdr", {}, ""},
                              {"/ch/4/fdr", {s("-6")}, ""},
                              {"/ch/4/fdr", {f(NAN)}, ""},
                              {"/fx/1/fdr", {f(0)}, ""},
                              {"/ch/4/gain", {f(0)}, ""},
                              {"/chan/x/fdr", {f(0)}, ""},
                              {"/CH/1/fdr", {f(0)}, ""},
                          });
}

TEST(DeskOsc, TheYamahaDmReportsItsParametersAfterAnyPrefix) {
    // What counts is the part from "MIXER:Current" on, so any prefix will do, but its case must
    // match. The closing "/1" may be missing for either model. Text is read as a number, "-600" as
    // -6 dB, and "loud" comes out as 0. Pan 70 is held at 1, and an On of 3 counts as 1. An
    // assignment, a missing argument or NaN reports nothing.
    const std::vector<Says> shared = {
        {"/yosc:res/get/MIXER:Current/InCh/Fader/Level/2/1", {i(-32768)}, said(0, 2, 0, 0, -1000)},
        {"/yosc:res/get/MIXER:Current/InCh/Fader/Level/2/1", {s("-600")}, said(0, 2, 0, 0, -6)},
        {"/x/MIXER:Current/InCh/Fader/Level/3", {f(-612.4f)}, said(0, 3, 0, 0, -6.12f)},
        {"/x/MIXER:Current/InCh/Fader/Level/3", {s("loud")}, said(0, 3, 0, 0, 0)},
        {"/x/MIXER:Current/InCh/Fader/On/4/1", {i(0)}, said(0, 4, 1, 0, 0)},
        {"/x/MIXER:Current/InCh/Fader/On/4/1", {i(3)}, said(0, 4, 1, 0, 1)},
        {"/x/MIXER:Current/InCh/ToSt/Pan/1/1", {i(70)}, said(0, 1, 2, 0, 1)},
        {"/x/MIXER:Current/InCh/ToSt/Pan/1/1", {i(-63)}, said(0, 1, 2, 0, -1)},
        {"/x/MIXER:Current/InCh/DCA/Assign/1/1", {i(1)}, ""},
        {"/x/MIXER:Current/InCh/Fader/Level/2/1", {}, ""},
        {"/x/Mixer:Current/InCh/Fader/Level/2/1", {i(0)}, ""},
        {"/x/MIXER:Current/InCh/Fader/Level/2/1", {f(NAN)}, ""},
    };
    auto dm3 = shared;
    // The same address means nothing to a DM3, whose driver has no DCAs, but is a DCA fader on the
    // DM7.
    dm3.push_back({"/x/MIXER:Current/DCA/Fader/Level/1", {i(0)}, ""});
    expectReports("yamaha-dm3", dm3);
    auto dm7 = shared;
    dm7.push_back({"/x/MIXER:Current/DCA/Fader/Level/1", {i(-1000)}, said(5, 1, 0, 0, -10)});
    dm7.push_back({"/x/MIXER:Current/DCA/Fader/On/24", {i(0)}, said(5, 24, 1, 0, 0)});
    expectReports("yamaha-dm7", dm7);
}

TEST(DeskOsc, ADesksBundleIsReadMessageByMessage) {
    OscConsole console;
    Desk r("wing");
    start(r, console);
    // The head of an OSC bundle: the text "#bundle" with its closing zero, then eight bytes of
    // time tag, whose value 1 means "at once".
    std::vector<uint8_t> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const auto& m : {osc::encode("/ch/1/fdr", {f(-10)}), osc::encode("/ch/2/mute", {i(1)})}) {
        // In a bundle each message is preceded by its length in four bytes; without it a reader
        // could not tell where the next one begins.
        put32(bundle, static_cast<uint32_t>(m.size()));
        bundle.insert(bundle.end(), m.begin(), m.end());
    }
    console.udp.sendTo("127.0.0.1", console.driverPort, bundle);
    ASSERT_TRUE(r.hear());
    // Counts datagrams, not messages: one arrived, although it carries two reports.
    EXPECT_EQ(r.driver->received, 1u);
    EXPECT_EQ(r.take(), (std::vector<std::string>{said(0, 1, 0, 0, -10), said(0, 2, 1, 0, 0)}));
}

} // namespace
