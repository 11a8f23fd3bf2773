// The OSC consoles against an independent OSC implementation: liblo's
// oscdump decodes what the Wing and DM drivers send, and oscsend plays the
// console's answers.
#include "desk_sim.h"
#include "mixer/desk/UdpDesk.h"
#include "support/OscDump.h"
#include "support/Process.h"
#include "tests/support/Ports.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using namespace orvane::test;

// Encoder and decoder here are not the project's own, so a mistake that the project's encoding and
// decoding share cannot cancel itself out.
class DeskLiblo : public ::testing::Test {
protected:
    void SetUp() override {
        // Both tools are needed; a machine without them skips the test instead of failing it.
        if (!haveTool("oscsend") || !haveTool("oscdump"))
            GTEST_SKIP() << "oscsend and oscdump (Debian package liblo-tools) are not installed";
    }

    // oscsend plays the console: from 127.0.0.1, from a port of its own.
    static void answer(const desk::Driver& d, const std::string& message) {
        // Every kind in the table must be a UDP driver: a cast to a reference throws on any other
        // class.
        const auto& u = dynamic_cast<const desk::UdpDesk&>(d);
        commandOutput("oscsend 127.0.0.1 " + std::to_string(u.udp.port) + " " + message);
    }
};

TEST_F(DeskLiblo, OscdumpReadsTheWingAndDmMessagesAndOscsendsAnswersAreHeard) {
    struct Case {
        const char* kind;
        // Each call is paired with the lines oscdump must print for it, in that order.
        std::vector<std::pair<std::function<void(desk::Driver&)>, std::vector<std::string>>> sends;
        std::vector<std::pair<std::string, std::string>> answers; // oscsend arguments, what is reported
    } cases[] = {
        {"wing",
         {{[](desk::Driver& d) { d.send(0, 1, 0, 0, -200); }, {"/ch/1/fdr f -144.000000"}},
          {[](desk::Driver& d) { d.send(3, 2, 1, 0, 0); }, {"/bus/2/mute i 1"}},
          {[](desk::Driver& d) { d.send(0, 3, 4, 5, -6); }, {"/ch/3/send/5/lvl f -6.000000"}},
          {[](desk::Driver& d) { d.scene(4); }, {"/$ctl/lib/$actionidx i 4", "/$ctl/lib/$action s \"GO\""}}},
         {{"/ch/4/mute i 1", said(0, 4, 1, 0, 0)},
          {"/main/1/fdr iff 1 2 -6", said(6, 1, 0, 0, -6)},
          {"/ch/4/send/2/lvl f -144", said(0, 4, 4, 2, -1000)}}},
        {"yamaha-dm7",
         {{[](desk::Driver& d) { d.send(0, 5, 0, 0, 0); }, {"/yosc:req/set/MIXER:Current/InCh/Fader/Level/5 i 0"}},
          {[](desk::Driver& d) { d.send(0, 3, 9, 0, 5); },
           {"/yosc:req/set/MIXER:Current/InCh/DCA/Assign/3/1 i 1",
            "/yosc:req/set/MIXER:Current/InCh/DCA/Assign/3/3 i 1"}},
          {[](desk::Driver& d) { d.scene(12); }, {"/yosc:req/ssrecallt_ex ss \"scene_a\" \"12.00\""}}},
         {{"/yosc:res/get/MIXER:Current/InCh/Fader/Level/2 i -32768", said(0, 2, 0, 0, -1000)},
          {"/yosc:res/get/MIXER:Current/InCh/Fader/Level/2 s -600", said(0, 2, 0, 0, -6)},
          {"/yosc:res/get/MIXER:Current/DCA/Fader/On/3 i 0", said(5, 3, 1, 0, 0)}}},
        {"yamaha-dm3",
         {{[](desk::Driver& d) { d.send(0, 5, 0, 0, 0); }, {"/yosc:req/set/MIXER:Current/InCh/Fader/Level/5/1 i 0"}},
          {[](desk::Driver& d) { d.scene(12); }, {"/yosc:req/ssrecall_ex si \"scene_a\" 12"}}},
         {{"/yosc:res/get/MIXER:Current/InCh/ToSt/Pan/1/1 i -63", said(0, 1, 2, 0, -1)}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        const uint16_t port = freePort();
        OscDump dump(port);
        ASSERT_GT(dump.pid, 0);
        Desk r(k.kind);
        // oscdump needs a moment before it listens: the probe repeats until it shows.
        std::string first;
        // The first pass starts the driver and later ones move its clock by 10 s, longer than
        // either probe interval (8 s for the Wing, 5 s for the DMs), so each pass sends a fresh
        // probe. Datagrams sent before oscdump has its port open are simply lost.
        for (int tries = 0; tries < 40 && first.empty(); ++tries) {
            if (tries == 0)
                r.driver->start(kLoopback, port, 1);
            else
                r.tick(10000);
            first = dump.line(100);
        }
        ASSERT_FALSE(first.empty()) << "oscdump printed nothing";
        // Several probes may have been printed by now. They are read away until 100 ms bring no
        // line, or the first call below would be compared with a leftover probe.
        while (!dump.line(100).empty()) {
        }
        for (const auto& [call, printed] : k.sends) {
            call(*r.driver);
            // Comparing line by line also checks the order, which counts for a Wing scene: the
            // index has to arrive before the "GO" that acts on it.
            for (const auto& line : printed) EXPECT_EQ(dump.line(), line);
        }
        for (const auto& [args, reported] : k.answers) {
            answer(*r.driver, args);
            // The answer comes from a port other than the one the driver sends to, so this also
            // shows that the console's address is enough.
            ASSERT_TRUE(r.hear()) << args;
            EXPECT_EQ(r.take(), std::vector<std::string>{reported}) << args;
        }
        // Another tick gives the driver the chance to bring its state up to date with the answers.
        r.tick(1);
        EXPECT_EQ(r.driver->state, "connected");
    }
}

} // namespace
