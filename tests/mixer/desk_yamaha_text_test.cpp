// The Yamaha CL and TF against a console on 127.0.0.1 that speaks the text
// command protocol: the lines sent, and the reading of reply and notice lines
// however they are cut.
#include "desk_sim.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using namespace orvane::test;

TEST(DeskYamahaText, SetLinesCarryTheZeroBasedChannelAndTheConsolesNumbers) {
    // Levels go out in hundredths of a dB: -6.5 becomes -650, 15 is held at 1000, and -138 becomes
    // -32768 while -137.99 is still an ordinary -13799. Pan is scaled by 63, so 0.5 gives 31.5,
    // sent as 32, and 3 is held at 63. On needs more than 0.5 to be sent as 1.
    struct Case {
        int kind, index, param;
        float value;
        const char* line; // "" for none
    } cases[] = {
        {0, 1, 0, -138, "set MIXER:Current/InCh/Fader/Level 0 0 -32768\n"},
        {0, 1, 0, -137.99f, "set MIXER:Current/InCh/Fader/Level 0 0 -13799\n"},
        {0, 72, 0, 15, "set MIXER:Current/InCh/Fader/Level 71 0 1000\n"},
        {0, 3, 0, -6.5f, "set MIXER:Current/InCh/Fader/Level 2 0 -650\n"},
        {0, 1, 2, -1, "set MIXER:Current/InCh/ToSt/Pan 0 0 -63\n"},
        {0, 1, 2, 0.5f, "set MIXER:Current/InCh/ToSt/Pan 0 0 32\n"},
        {0, 1, 2, 3, "set MIXER:Current/InCh/ToSt/Pan 0 0 63\n"},
        {0, 5, 1, 1, "set MIXER:Current/InCh/Fader/On 4 0 1\n"},
        {0, 5, 1, 0.5f, "set MIXER:Current/InCh/Fader/On 4 0 0\n"},
        {5, 1, 0, 0, ""},
        {3, 1, 0, 0, ""},
        {6, 1, 1, 0, ""},
        {0, 1, 4, 0, ""},
    };
    TcpConsole console;
    Desk r("yamaha-cl");
    ASSERT_TRUE(r.connect(console));
    for (const auto& k : cases) {
        r.driver->send(k.kind, k.index, k.param, 1, k.value);
        // With a known line after each case, a case that sends nothing is recognised by the marker
        // arriving first, without waiting for a timeout.
        r.driver->send(0, 9, 1, 0, 1); // marks the end of the case
        std::string got = console.readLine();
        const std::string marker = "set MIXER:Current/InCh/Fader/On 8 0 1\n";
        // When the case did send a line, the marker must come straight after it, so a second line
        // for the same case fails here.
        if (got != marker) {
            EXPECT_EQ(console.readLine(), marker);
        }
        EXPECT_EQ(got == marker ? "" : got, k.line);
    }
}

TEST(DeskYamahaText, ScenesAndQueriesFollowTheConsolesRanges) {
    TcpConsole cl;
    Desk r("yamaha-cl");
    ASSERT_TRUE(r.connect(cl));
    // 300 is the highest scene the CL accepts. 301 and -1 are turned down by the return value.
    EXPECT_TRUE(r.driver->scene(300));
    EXPECT_EQ(cl.readLine(), "ssrecall_ex MIXER:Lib/Scene 300\n");
    EXPECT_FALSE(r.driver->scene(301));
    EXPECT_FALSE(r.driver->scene(-1));
    r.driver->ask(0, 4, 0, 0);
    // Kind 5 has no text command here, so this query vanishes: the pan query is the second line
    // read below, with channel 40 written as 39.
    r.driver->ask(5, 1, 0, 0);
    r.driver->ask(0, 40, 2, 0);
    EXPECT_TRUE(cl.pending().empty()) << "queries wait for the tick";
    r.tick(5);
    EXPECT_EQ(cl.readLine(), "get MIXER:Current/InCh/Fader/Level 3 0\n");
    EXPECT_EQ(cl.readLine(), "get MIXER:Current/InCh/ToSt/Pan 39 0\n");

    TcpConsole tf;
    Desk t("yamaha-tf");
    ASSERT_TRUE(t.connect(tf, 7));
    // The TF has a lower limit than the CL, 99, and recalls from a differently named list. The two
    // refused calls write nothing, as the first line read is scene 99.
    EXPECT_FALSE(t.driver->scene(300));
    EXPECT_FALSE(t.driver->scene(100));
    EXPECT_TRUE(t.driver->scene(99));
    EXPECT_EQ(tf.readLine(), "ssrecall_ex scene_a 99\n");
}

TEST(DeskYamahaText, RepliesAndNoticesAreReadLineByLineHoweverTheyAreCut) {
    TcpConsole console;
    Desk r("yamaha-tf");
    ASSERT_TRUE(r.connect(console));
    struct Case {
        std::vector<std::string> reads; // what the console writes, read by read
        std::vector<std::string> reported;
    } cases[] = {
        {{"a b MIXER:Current/InCh/Fader/Level 3 0 -600\n"}, {said(0, 4, 0, 0, -6)}},
        {{"OK get MIXER:Current/InCh/Fader/Level 3 0 -13800\n"}, {said(0, 4, 0, 0, -1000)}},
        {{"NOTIFY set MIXER:Current/InCh/Fader/Level 0 0 -13799\n"}, {said(0, 1, 0, 0, -137.99f)}},
        {{"a b MIXER:Current/InCh/ToSt/Pan 0 0 70\n"}, {said(0, 1, 2, 0, 1)}},
        {{"a b MIXER:Current/InCh/ToSt/Pan 0 0 -21\n"}, {said(0, 1, 2, 0, -1.0f / 3)}},
        {{"OK get MIXER:Current/InCh/Fader/On 5 0 2\r\n"}, {said(0, 6, 1, 0, 1)}},
        {{"OK get MIXER:Cur", "rent/InCh/Fader/On 5 0 0", "\n"}, {said(0, 6, 1, 0, 0)}},
        {{"a b MIXER:Current/InCh/Fader/On 1 0 1\na b MIXER:Current/InCh/Fader/On 2 0 0\n"},
         {said(0, 2, 1, 0, 1), said(0, 3, 1, 0, 0)}},
        {{"a b MIXER:Current/InCh/Fader/Level x 0 5\n"}, {}},
        {{"a b MIXER:Current/InCh/Fader/Level 1 0\n"}, {}},
        {{"a b MIXER:Current/InCh/Fader/Level -1 0 5\n"}, {}},
        {{"a b MIXER:Current/InCh/Fader/Level 99999999999 0 5\n"}, {}},
        {{"a b MIXER:Current/InCh/Fader/LevelX 1 0 5\n"}, {}},
        {{"a b MIXER:Current/DCA/Fader/Level 1 0 5\n"}, {}},
        {{"OK devstatus runmode \"normal\"\n", "\n"}, {}},
        {{"NOTIFY sscurrent_ex MIXER:Lib/Scene 12\n"}, {}},
    };
    for (const auto& k : cases) {
        for (const auto& piece : k.reads) {
            console.write(piece);
            // Hearing after each piece makes the driver read it before the next is written.
            // Otherwise the pieces of "MIXER:Cur" and "rent/InCh" could arrive joined, and the cut
            // would go untested.
            ASSERT_TRUE(r.hear());
        }
        EXPECT_EQ(r.take(), k.reported) << k.reads[0];
    }
}

TEST(DeskYamahaText, AnOverlongLineIsCutTo512BytesBeforeItIsRead) {
    TcpConsole console;
    Desk r("yamaha-cl");
    ASSERT_TRUE(r.connect(console));
    // The value's digits run past byte 512: cut there, they read 0; whole, not 0.
    std::string line = "OK get MIXER:Current/InCh/Fader/On 2 0 ";
    // The prefix is 39 bytes, so 473 zeros fill the line to byte 512; 88 ones and the line feed
    // bring it to 601.
    line += std::string(512 - line.size(), '0') + std::string(88, '1') + "\n";
    ASSERT_EQ(line.size(), 601u);
    // The line comes in two reads, so the limit has to count the 300 bytes kept from the first
    // read as well as those of the second.
    console.write(line.substr(0, 300));
    ASSERT_TRUE(r.hear());
    console.write(line.substr(300));
    ASSERT_TRUE(r.hear());
    EXPECT_EQ(r.take(), std::vector<std::string>{said(0, 3, 1, 0, 0)});

    // The next line starts afresh.
    console.write("OK get MIXER:Current/InCh/Fader/On 2 0 1\n");
    ASSERT_TRUE(r.hear());
    EXPECT_EQ(r.take(), std::vector<std::string>{said(0, 3, 1, 0, 1)});
}

} // namespace
