/*
 * Feeds a traffic sampler with running totals at chosen wall-clock times and checks the rates,
 * alerts, history and exports it makes of them. The first pass of a key is stored as a base; a
 * later one is compared with the pass before it, which is why the tests keep raising the same
 * counters object and hand it in again. Alerts gather in a public list until a test clears it.
 * Samplers are local to their test, so no history or muted alert carries over. The last test skips
 * sampling and fills a series directly to check number formatting.
 */
#include "engine/Traffic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using orvane::Traffic;
using orvane::TrafficCounters;
using orvane::TrafficSample;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Fixed, so that the exports can be compared as literal text: a sample one second later is written
// with the time 1700000001000.
constexpr uint64_t kT0 = 1'700'000'000'000; // wall ms

// Leaves the numbers at their defaults. Tests raise them as totals since the start, not as amounts
// per second.
TrafficCounters counters(const char* kind, const char* name) {
    TrafficCounters c;
    c.kind = kind;
    c.name = name;
    return c;
}

// Joins level and text so that one comparison covers both, and an alert too many fails it as well.
// The list itself is not cleared.
std::vector<std::string> texts(const Traffic& t) {
    std::vector<std::string> found;
    for (const auto& a : t.alerts) found.push_back(a.level + ": " + a.text);
    return found;
}

TEST(Traffic, TheFirstPassOfAnEndpointGivesNoSampleAndTheNextGivesRatesOverTheInterval) {
    Traffic t;
    TrafficCounters c = counters("rtpPeer", "Stage left");
    c.msgsIn = 5000; // totals from before the first pass are not a rate
    c.bytesIn = 900'000;
    t.sample(kT0, {{"peer:1", c}});
    EXPECT_THAT(t.history("peer:1", 0), IsEmpty());
    EXPECT_THAT(t.alerts, IsEmpty());

    // 300 more messages in 2000 ms are 150 a second, and 2500 more bytes are 1250 a second, or
    // 1.25 kB with 1000 bytes to the kB.
    c.msgsIn += 300;
    c.msgsOut = 50;
    c.bytesIn += 2500;
    c.bytesOut = 1000;
    c.lost = 3;
    c.thinned = 7;
    t.sample(kT0 + 2000, {{"peer:1", c}}); // two seconds later: rates are halved
    auto h = t.history("peer:1", 0);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].t, kT0 + 2000);
    EXPECT_FLOAT_EQ(h[0].msgsIn, 150);
    EXPECT_FLOAT_EQ(h[0].msgsOut, 25);
    EXPECT_FLOAT_EQ(h[0].kbIn, 1.25f);
    EXPECT_FLOAT_EQ(h[0].kbOut, 0.5f);
    // Losses and thinned messages are counts for the interval and are not divided by its two
    // seconds.
    EXPECT_EQ(h[0].lost, 3u);
    EXPECT_EQ(h[0].thinned, 7u);

    // A clock that did not move counts as one second; counters that started
    // over count from 0 instead of wrapping.
    c.msgsIn = 10;
    // The total goes from 50 to 90, so 40 in the one second assumed. A division by the real
    // interval of 0 ms would have no result.
    c.msgsOut += 40;
    t.sample(kT0 + 2000, {{"peer:1", c}});
    // Both samples carry the time kT0 + 2000. History gives what is later than the time asked for,
    // so one millisecond less brings back both.
    h = t.history("peer:1", kT0 + 1999);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_FLOAT_EQ(h[1].msgsIn, 10);
    EXPECT_FLOAT_EQ(h[1].msgsOut, 40);
}

TEST(Traffic, ALossOfFiveIn205PacketsIsReportedOnceAMinute) {
    Traffic t;
    TrafficCounters c = counters("rtpPeer", "X");
    uint64_t now = kT0;
    // Adds to the totals, samples, then moves the clock on; after a call `now` is already the time
    // of the next pass.
    auto pass = [&](uint64_t packets, uint64_t lost) {
        c.packets += packets;
        c.lost += lost;
        t.sample(now, {{"peer:7", c}});
        now += 1000;
    };
    pass(0, 0);
    for (int i = 0; i < 9; ++i) pass(20, 0);
    EXPECT_THAT(t.alerts, IsEmpty());
    // Ten samples of 20 received make 200, and the 5 lost are added to them: 5 of 205, or 2.4 %,
    // written as 2 %.
    pass(20, 5);
    ASSERT_EQ(t.alerts.size(), 1u);
    EXPECT_EQ(t.alerts[0].key, "peer:7");
    EXPECT_EQ(t.alerts[0].level, "warning");
    EXPECT_EQ(t.alerts[0].text, "\"X\" lost 5 of 205 packets in 10 s (2 %).");
    // Takes back the second that `pass` added, to get the time of the sample that raised the
    // alert. The minute of silence is measured from there.
    uint64_t raisedAt = now - 1000;
    t.alerts.clear();

    pass(20, 0); // still 5 of 205 in the window
    // One millisecond short of the minute, so 10 lost packets in the window still raise nothing.
    now = raisedAt + 59'999;
    pass(20, 5);
    EXPECT_THAT(t.alerts, IsEmpty());
    now = raisedAt + 60'000;
    // The window is the last ten samples, not ten seconds of clock time. Across the jump of nearly
    // a minute it still holds 200 received, plus losses of 5, 5 and 5: 15 of 215, or 7 %. Counted
    // by the clock, just the last two passes would be in it.
    pass(20, 5);
    ASSERT_EQ(t.alerts.size(), 1u);
    EXPECT_EQ(t.alerts[0].text, "\"X\" lost 15 of 215 packets in 10 s (7 %).");
}

TEST(Traffic, FourLostPacketsRaiseNothingWhateverTheRate) {
    Traffic t;
    TrafficCounters c = counters("rtpPeer", "");
    t.sample(kT0, {{"peer:2", c}});
    // With no packet received this is a loss of 100 %, yet it stays below the least number of five
    // that raises an alert.
    c.lost = 4;
    t.sample(kT0 + 1000, {{"peer:2", c}});
    EXPECT_THAT(t.alerts, IsEmpty());
    c.lost = 5; // the name is empty: the identifier stands in
    t.sample(kT0 + 2000, {{"peer:2", c}});
    EXPECT_THAT(texts(t), ElementsAre("warning: \"peer:2\" lost 5 of 5 packets in 10 s (100 %)."));
}

// One second of traffic and the alerts it must raise. Apart from `heldBefore`, the numbers are
// what is added between two passes, not totals.
struct RateCase {
    const char* what;
    const char* key;
    uint64_t heldBefore; // held total before this second
    uint64_t in, out, dropped, held, thinned;
    std::vector<std::string> expected;
};

TEST(Traffic, FloodsAndRoutesOverTheirRateRaiseTheirAlerts) {
    const std::string route = "Route Keys \u2192 Synth";
    // The flood limit is on messages in and out together: 1600 + 1500 = 3100 is over it, 1500 +
    // 1500 = 3000 is not. Routes are exempt from it even at 5000. Drops on a route count as a
    // problem once it has ever held a message, be it earlier or in the same second, and that alert
    // then replaces the milder one about thinning.
    const RateCase cases[] = {
        {"flood", "port:1", 0, 1600, 1500, 0, 0, 0, {"warning: \"Pads\" carries 3100 messages a second."}},
        {"exactly the flood rate", "port:1", 0, 1500, 1500, 0, 0, 0, {}},
        {"route drops after holding",
         "route:4",
         2,
         0,
         100,
         3,
         0,
         0,
         {"problem: " + route + " is far over its rate: messages were dropped."}},
        {"route drops while holding",
         "route:4",
         0,
         0,
         100,
         3,
         1,
         0,
         {"problem: " + route + " is far over its rate: messages were dropped."}},
        {"route thins",
         "route:4",
         0,
         0,
         100,
         0,
         0,
         9,
         {"info: " + route + " is over its rate: lower-priority messages are thinned to the newest value."}},
        {"route holds",
         "route:4",
         0,
         0,
         100,
         0,
         2,
         0,
         {"info: " + route + " is over its rate: lower-priority messages are thinned to the newest value."}},
        {"route drops with nothing ever held", "route:4", 0, 0, 100, 3, 0, 0, {}},
        {"route carries 5000 a second", "route:4", 0, 0, 5000, 0, 0, 0, {}},
    };
    for (const RateCase& rc : cases) {
        SCOPED_TRACE(rc.what);
        // A new sampler for each case, so that neither a base nor an alert of the case before
        // shows up in this one.
        Traffic t;
        bool isRoute = std::string(rc.key).rfind("route:", 0) == 0;
        TrafficCounters c = isRoute ? counters("route", "Keys \u2192 Synth") : counters("midiPort", "Pads");
        // Set before the base pass, so it is part of the total but adds nothing to the second that
        // is judged.
        c.held = rc.heldBefore;
        t.sample(kT0, {{rc.key, c}});
        c.msgsIn += rc.in;
        c.msgsOut += rc.out;
        c.dropped += rc.dropped;
        c.held += rc.held;
        c.thinned += rc.thinned;
        t.sample(kT0 + 1000, {{rc.key, c}});
        EXPECT_EQ(texts(t), rc.expected);
    }
}

TEST(Traffic, KeepMinutesIsClampedAndLoweringItDropsTheOldestSamplesAtOnce) {
    Traffic t;
    TrafficCounters c = counters("midiIn", "Keys");
    // 131 passes give 130 samples, at seconds 1 to 130, as the pass at 0 is the base.
    for (uint64_t i = 0; i <= 130; ++i) t.sample(kT0 + i * 1000, {{"midiin:Keys", c}});
    EXPECT_EQ(t.history("midiin:Keys", 0).size(), 130u);

    t.setKeep(0);
    EXPECT_EQ(t.keepMinutes, 1);
    auto kept = t.history("midiin:Keys", 0);
    // One minute is 60 samples, so seconds 71 to 130 remain and the oldest is at 71. The cut comes
    // with the setting and does not wait for the next pass.
    ASSERT_EQ(kept.size(), 60u);
    EXPECT_EQ(kept.front().t, kT0 + 71'000);

    t.setKeep(500);
    EXPECT_EQ(t.keepMinutes, 120);
    // 7170 passes on top of the 60 kept would make 7230 samples, enough to go past the limit of
    // 120 × 60 = 7200.
    for (uint64_t i = 131; i <= 7300; ++i) t.sample(kT0 + i * 1000, {{"midiin:Keys", c}});
    EXPECT_EQ(t.history("midiin:Keys", 0).size(), 7200u);
}

TEST(Traffic, HistoryLeavesOutTheSampleAtSinceAndUnknownKeysGiveNothing) {
    Traffic t;
    TrafficCounters c = counters("ipMidi", "ipMIDI 1");
    // Samples lie at 1, 2 and 3 seconds. Asking from 2 gives just the one at 3, so a reader can
    // pass the time of its newest sample and get no duplicate.
    for (uint64_t i = 0; i < 4; ++i) t.sample(kT0 + i * 1000, {{"ipmidi:1", c}});
    auto h = t.history("ipmidi:1", kT0 + 2000);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].t, kT0 + 3000);
    EXPECT_THAT(t.history("ipmidi:2", 0), IsEmpty());
}

TEST(Traffic, CurrentGivesEverySeriesInIdentifierOrderAndKeepsEndpointsThatWentAway) {
    Traffic t;
    TrafficCounters peer = counters("rtpPeer", "Desk");
    TrafficCounters port = counters("midiPort", "Orvane \u00b7 Desk");
    peer.msgsIn = 10;
    // The port is given first and is left out of the next pass. It must still have a row, and that
    // row comes second because keys are sorted.
    t.sample(kT0, {{"port:1", port}, {"peer:1", peer}});
    peer.msgsIn = 30;
    t.sample(kT0 + 1000, {{"peer:1", peer}});

    auto rows = t.current();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "peer:1");
    EXPECT_EQ(rows[0].name, "Desk");
    EXPECT_FLOAT_EQ(rows[0].now.msgsIn, 20);
    EXPECT_EQ(rows[0].totals.msgsIn, 30u);
    EXPECT_EQ(rows[1].key, "port:1");
    EXPECT_EQ(rows[1].kind, "midiPort");
    EXPECT_EQ(rows[1].now.t, 0u); // never sampled twice: no sample yet
}

// Splits one CSV line by RFC 4180 rules.
std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field, so text always has a field to go to, and a comma at the end of
    // the line leaves an empty last one.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one. The second is taken and skipped
            // here, or it would be read as the end of the field.
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else if (ch == '"')
                quoted = false;
            else
                fields.back() += ch;
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

TEST(TrafficExport, JsonAndCsvHoldTheWholeHistoryInTheirFixedForm) {
    Traffic t;
    // Set directly rather than through setKeep; the export has to report the value as it stands.
    t.keepMinutes = 5;
    TrafficCounters c = counters("midiPort", "Say \"hi\"\tnow");
    t.sample(kT0, {{"port:3", c}});
    c.msgsIn = 12;
    c.bytesIn = 1234;
    c.lost = 1;
    t.sample(kT0 + 1000, {{"port:3", c}});
    // The other totals stay as they were, so the second row has 0 for messages in and for lost:
    // the export holds changes, not totals.
    c.msgsOut = 3;
    c.thinned = 2;
    t.sample(kT0 + 2000, {{"port:3", c}});

    EXPECT_EQ(t.json(), "{\"keepMinutes\":5,\"series\":[{\"key\":\"port:3\",\"kind\":\"midiPort\","
                        "\"name\":\"Say \\\"hi\\\"\\u0009now\",\"samples\":["
                        "[1700000001000,12.0,0.0,1.234,0.000,1,0,0,0,0,0],"
                        "[1700000002000,0.0,3.0,0.000,0.000,0,0,0,0,0,2]]}],"
                        "\"columns\":[\"time_ms\",\"msgs_in_per_s\",\"msgs_out_per_s\",\"kb_in_per_s\","
                        "\"kb_out_per_s\",\"lost\",\"recovered\",\"resent\",\"dropped\",\"held\",\"thinned\"]}");
    // CSV doubles a quote and leaves the tab as it is, whereas JSON escapes both.
    EXPECT_EQ(t.csv(),
              "time_ms,key,kind,name,msgs_in_per_s,msgs_out_per_s,kb_in_per_s,kb_out_per_s,lost,recovered,"
              "resent,dropped,held,thinned\n"
              "1700000001000,\"port:3\",\"midiPort\",\"Say \"\"hi\"\"\tnow\",12.0,0.0,1.234,0.000,1,0,0,0,0,0\n"
              "1700000002000,\"port:3\",\"midiPort\",\"Say \"\"hi\"\"\tnow\",0.0,3.0,0.000,0.000,0,0,0,0,0,2\n");

    // Without any series the column names are still there, so a reader can rely on them.
    Traffic empty;
    EXPECT_EQ(empty.json(), "{\"keepMinutes\":10,\"series\":[],\"columns\":[\"time_ms\",\"msgs_in_per_s\","
                            "\"msgs_out_per_s\",\"kb_in_per_s\",\"kb_out_per_s\",\"lost\",\"recovered\",\"resent\","
                            "\"dropped\",\"held\",\"thinned\"]}");
}

TEST(TrafficExport, AnIdentifierWithACommaStaysInItsCsvColumn) {
    Traffic t;
    TrafficCounters c = counters("midiIn", "Keys, upper");
    t.sample(kT0, {{"midiin:Keys, upper", c}});
    t.sample(kT0 + 1000, {{"midiin:Keys, upper", c}});
    std::string csv = t.csv();
    // Skips the header line. The newline at the end is then removed, since it would otherwise
    // become part of the last field.
    std::string line = csv.substr(csv.find('\n') + 1);
    line.pop_back();
    auto fields = csvFields(line);
    // A split at every comma would give 16 fields, as key and name contain one each.
    ASSERT_EQ(fields.size(), 14u) << line;
    EXPECT_EQ(fields[1], "midiin:Keys, upper");
    EXPECT_EQ(fields[2], "midiIn");
    EXPECT_EQ(fields[3], "Keys, upper");
    EXPECT_EQ(fields[13], "0");
}

TEST(TrafficExport, EscQuotesLikeJsonAndKeepsUtf8) {
    EXPECT_EQ(Traffic::esc("a\"b\\c\td\x01\x1f \u00e9"), "a\\\"b\\\\c\\u0009d\\u0001\\u001f \u00e9");
}

} // namespace

namespace {

TEST(TrafficExport, RatesAreWrittenAsPrintfWritesThemWithOneAndThreeDecimals) {
    // 0.25 and 0.0625 are exact in binary and so lie exactly halfway at one and three decimals.
    // Others, such as 0.35, are stored slightly off and must round by the stored value, not by the
    // decimal that was typed.
    std::vector<float> values = {0.0f, 0.05f, 0.25f,  0.35f,   0.0625f, 0.0005f, 0.9995f,
                                 2.5f, 1.25f, 99.95f, 3100.0f, 1e15f,   3.4e38f, 1.234f};
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> small(0.0f, 10.0f);
    std::uniform_real_distribution<float> large(0.0f, 1e7f);
    for (int i = 0; i < 20000; ++i) values.push_back(i % 2 ? small(random) : large(random));
    for (int i = 0; i < 4000; ++i) values.push_back(static_cast<float>(i) / 8000.0f); // ties at the last digit

    Traffic t;
    std::string expected = "time_ms,key,kind,name,msgs_in_per_s,msgs_out_per_s,kb_in_per_s,kb_out_per_s,lost,"
                           "recovered,resent,dropped,held,thinned\n";
    // Filling the series directly allows values no counter would give, and nothing trims the
    // roughly 24,000 samples to the ten minutes kept. Kind, name and time stay at their defaults,
    // hence the empty texts and the 0 in the expected lines.
    Traffic::Series& s = t.series["k"];
    // 3.4e38 takes 39 digits before the point and is printed twice in a line; a shorter buffer
    // could cut that line off.
    char line[512];
    for (float v : values) {
        TrafficSample sample;
        sample.msgsIn = v;
        sample.kbIn = v;
        s.samples.push_back(sample);
        std::snprintf(line, sizeof line, "0,\"k\",\"\",\"\",%.1f,0.0,%.3f,0.000,0,0,0,0,0,0\n", static_cast<double>(v),
                      static_cast<double>(v));
        expected += line;
    }
    std::string csv = t.csv();
    ASSERT_EQ(csv.size(), expected.size());
    // Compared as a plain condition, so that a failure does not print both texts of some 24,000
    // lines.
    EXPECT_TRUE(csv == expected);
}

} // namespace
