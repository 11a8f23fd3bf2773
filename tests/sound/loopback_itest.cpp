// The loopback tool on a stepped clock: a sender and a receiver joined by UDP
// on 127.0.0.1 through the tool's seeded impairment, 60 s of sound each in a
// few seconds. Real-time runs of the same tool are the benchmarks' part.
#include "midi/JsonReader.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace jr = orvane::jr;

namespace {

// Runs the sound loop tool as a child process and checks the figures it prints. loop() builds the
// command line, parses the output line by line as JSON, and separates the summary object from the
// lines for single seconds. Each test makes its own run with its own options, then compares totals
// from the summary, and in places single seconds, with limits. No state passes between tests.
struct LoopRun {
    std::vector<jr::V> seconds; // one line a second
    jr::V summary;
};

LoopRun loop(const std::string& options) {
    const char* build = std::getenv("ORVANE_BUILD_DIR");
    const std::string tool = std::string(build ? build : ".") + "/tools/orvane-sound-loop";
    std::istringstream lines(orvane::test::commandOutput(tool + " --stepped " + options));
    LoopRun run;
    std::string line;
    while (std::getline(lines, line)) {
        jr::V v = jr::parse(line);
        // A line is the summary only if its "summary" key holds an object; any other line is kept
        // as a second. Without a summary line the field stays as constructed, so the tests check
        // its type before they read numbers.
        if (v["summary"].type == jr::V::Object)
            run.summary = v["summary"];
        else
            run.seconds.push_back(v);
    }
    return run;
}

double number(const jr::V& v, const std::string& key) { return v[key].number; }

} // namespace

TEST(SoundLoop, CleanStereoPcmAt20MsPlaysTheInputDelayedWithoutAnUnderrun) {
    const LoopRun run = loop("--seconds 60 --channels 2 --codec pcm --target-ms 20");
    ASSERT_EQ(run.summary.type, jr::V::Object) << "the tool printed no summary";
    ASSERT_EQ(run.seconds.size(), 60u);
    const jr::V& s = run.summary;
    EXPECT_EQ(number(s, "underruns"), 0);
    EXPECT_EQ(number(s, "concealedMs"), 0);
    EXPECT_EQ(s["format"].string, "pcm24");
    EXPECT_EQ(number(s, "channels"), 2);
    EXPECT_NEAR(number(s["settledBufferMs"], "min"), 20, 2);
    EXPECT_NEAR(number(s["settledBufferMs"], "max"), 20, 2);
    // The first five seconds are left out, so the buffer may still be settling then.
    for (size_t t = 5; t < run.seconds.size(); ++t)
        EXPECT_NEAR(number(run.seconds[t]["stats"], "bufferMs"), 20, 2) << t;
    EXPECT_GT(number(s["correlation"], "min"), 0.99);
    // Guards the minimum above: it means little unless many windows were compared.
    EXPECT_GT(number(s["correlation"], "windows"), 500);
}

TEST(SoundLoop, FivePercentLossWithOneCopyLeavesAlmostNothingUnrecovered) {
    const LoopRun run = loop("--seconds 60 --loss 0.05 --copies 1 --stride 2 --seed 7");
    const jr::V& s = run.summary;
    ASSERT_EQ(s.type, jr::V::Object);
    EXPECT_NEAR(number(s, "dropped") / number(s, "datagrams"), 0.05, 0.005);
    EXPECT_GT(number(s, "lost"), 0);
    // The limit scales with the run: 10,000 packets allow 20 unrecovered.
    EXPECT_LE(number(s, "unrecovered"), 0.002 * number(s, "packets"));
    EXPECT_EQ(number(s, "underruns"), 0);
}

TEST(SoundLoop, A100MsPauseCountsOneStall) {
    const LoopRun run = loop("--seconds 20 --pause 100@10");
    const jr::V& s = run.summary;
    ASSERT_EQ(s.type, jr::V::Object);
    EXPECT_EQ(number(s, "stalls"), 1);
    EXPECT_GE(number(s, "boostMs"), 100); // raised by the pause, then lowered by 1 ms a 30 s at most
    // Entries 8 and 12 lie on either side of the pause at 10 s, so the stall must be counted
    // between them.
    EXPECT_EQ(number(run.seconds[8]["stats"], "stalls"), 0);
    EXPECT_EQ(number(run.seconds[12]["stats"], "stalls"), 1);
}

TEST(SoundLoop, OpusCarriesTheStreamThroughJitterAndReordering) {
    const LoopRun run =
        loop("--seconds 10 --codec opus --kbps 192 --target-ms 30 --jitter-ms 4 --reorder 0.02 --seed 3");
    const jr::V& s = run.summary;
    ASSERT_EQ(s.type, jr::V::Object);
    EXPECT_EQ(s["format"].string, "opus");
    EXPECT_EQ(number(s, "underruns"), 0);
    EXPECT_EQ(number(s, "unrecovered"), 0);
    EXPECT_GT(number(s["correlation"], "mean"), 0.98);
}
