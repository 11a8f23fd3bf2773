// The mixer surface's X32 link against an independent OSC implementation:
// liblo's oscdump prints what the mixer sends, and oscsend plays the
// console's answers from a port of its own on 127.0.0.1.
#include "mixer/YLume.h"
#include "support/OscDump.h"
#include "support/Process.h"
#include "tests/support/Ports.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace orvane;
using namespace orvane::test;

TEST(YLumeLiblo, OscdumpReadsTheMixersMessagesAndOscsendPlaysTheConsole) {
    if (!haveTool("oscsend") || !haveTool("oscdump"))
        GTEST_SKIP() << "oscsend and oscdump (Debian package liblo-tools) are not installed";
    const uint16_t port = freePort();
    OscDump dump(port);
    ASSERT_GT(dump.pid, 0);
    YLume mixer;
    std::string error;
    ASSERT_TRUE(mixer.set("target.profile", "x32", error));
    ASSERT_TRUE(mixer.set("target.port", std::to_string(port), error));
    // oscdump needs a moment before it listens: the probe repeats until it shows.
    // A message without arguments ends in the blank before its (empty) type tags.
    const auto trimmed = [](std::string line) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    };
    ASSERT_TRUE(mixer.set("target.host", "127.0.0.1", error));
    std::string first;
    uint64_t now = steadyMs();
    for (int tries = 0; tries < 40 && first.empty(); ++tries) {
        now += 1001;
        mixer.tick(now);
        first = dump.line(100);
    }
    ASSERT_EQ(trimmed(first), "/info");
    while (!dump.line(100).empty()) {
    }

    const auto console = [&](const std::string& message) {
        commandOutput("oscsend 127.0.0.1 " + std::to_string(mixer.udp.port) + " " + message);
        for (int n = 0; n < 200; ++n) {
            const uint64_t before = mixer.receivedCount;
            mixer.poll(now);
            if (mixer.receivedCount != before) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    console("/info ssss V2.07 osc-server X32 4.06");
    EXPECT_EQ(mixer.model, "X32 4.06");
    mixer.tick(now);
    EXPECT_EQ(mixer.status, "syncing");
    EXPECT_EQ(trimmed(dump.line()), "/xremote");
    EXPECT_EQ(dump.line(), "/meters si \"/meters/0\" 0");
    EXPECT_EQ(dump.line().substr(0, 4), "/ch/"); // the queries follow

    ASSERT_TRUE(mixer.set("ch:1.fader", "0.75", error));
    ASSERT_TRUE(mixer.set("ch:1.mute", "1", error));
    ASSERT_TRUE(mixer.set("ch:1.x:gate/range", "0.5", error));
    std::vector<std::string> lines;
    for (std::string line; (line = dump.line(300)) != "";)
        if (line.find(" f ") != std::string::npos || line.find(" i ") != std::string::npos) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"/ch/01/mix/fader f 0.750000", "/ch/01/mix/on i 0",
                                               "/ch/01/gate/range f 0.500000"}));

    console("/ch/02/mix/fader f 0.25");
    EXPECT_FLOAT_EQ(mixer.strips[0][1].fader, 0.25f);
    console("/ch/02/config/name s Vox");
    EXPECT_EQ(mixer.strips[0][1].name, "Vox");
}

} // namespace
