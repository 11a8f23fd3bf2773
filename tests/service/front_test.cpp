// The front's pieces that need no socket and no engine: the dispatcher's
// chain, the reply envelope, the histories, the save timing and the log line.
#include "midi/FrontJson.h"
#include "service/Program.h"
#include "service/api/ApiMessages.h"
#include "service/front/EngineLog.h"
#include "service/front/History.h"
#include "service/front/Service.h"
#include "tests/service/front_answer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace orvane {
namespace {

using test::FrontAnswer;

// The front runs inside the test's own process, so the pid it reports has to equal getpid(). On
// success the error property must be missing altogether, not present and empty. The HelloRecord
// test below expects the same version text, so a new version changes both.
TEST(Dispatcher, PingAnswersWithTheProcessAndTheVersion) {
    Service service;
    const FrontAnswer a = test::askFront(service, R"({"cmd":"ping"})");
    EXPECT_TRUE(a.ok);
    EXPECT_FALSE(a.reply.hasProperty("error"));
    EXPECT_EQ(static_cast<int>(a.result["pid"]), getpid());
    EXPECT_EQ(a.result["version"].toString(), "0.9.13");
}

// An empty name in the refusal covers several inputs: text that does not parse, an array instead
// of an object, a request without "cmd" and a "cmd" that is itself an object. A number is turned
// into text first, so 7 is refused as "7". Matching is case-sensitive, which is why "Ping" is
// refused while "ping" is answered.
TEST(Dispatcher, RequestsThatNameNoKnownCommandAreRefusedByName) {
    Service service;
    const struct {
        std::string request;
        juce::String error;
    } cases[] = {
        {R"({"cmd":"pong"})", "Unknown command \"pong\"."},
        {R"({"cmd":"Ping"})", "Unknown command \"Ping\"."},
        {R"({"id":3})", "Unknown command \"\"."},
        {"", "Unknown command \"\"."},
        {R"({"cmd":"pi)", "Unknown command \"\"."},
        {R"([1,2])", "Unknown command \"\"."},
        {R"({"cmd":{"a":1}})", "Unknown command \"\"."},
        {R"({"cmd":7})", "Unknown command \"7\"."},
        {R"({"cmd":"spaces"})", "Unknown command \"spaces\"."}, // no spaces here
        {R"({"cmd":"presets"})", "Unknown command \"presets\"."},
        // A family's name that names none of its commands.
        {R"({"cmd":"account.x"})", "Unknown command \"account.x\"."},
        // Test hooks exist only in test mode.
        {R"({"cmd":"testDelay","ms":5})", "Unknown command \"testDelay\"."},
        {R"({"cmd":"tapTake"})", "Unknown command \"tapTake\"."},
        {R"({"cmd":"device.midi"})", "Unknown command \"device.midi\"."},
    };
    for (const auto& c : cases) {
        const FrontAnswer a = test::askFront(service, c.request);
        EXPECT_FALSE(a.ok) << c.request;
        EXPECT_EQ(a.error, c.error) << c.request;
        // A void result is the null of the reply, which tells these refusals from a success that
        // has nothing to say and answers {}.
        EXPECT_TRUE(a.result.isVoid()) << c.request;
    }
}

TEST(Dispatcher, JsonNestedDeeperThanSixtyFourLevelsIsNoRequest) {
    Service service;
    // The request object is the first level and the arrays add depth - 1 more. nested(64) opens 63
    // brackets inside the object and still passes; nested(65) opens 64 and is treated like text
    // that does not parse, so the refusal names an empty command although "ping" stands in it.
    const auto nested = [](int depth) {
        return R"({"cmd":"ping","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(test::askFront(service, nested(64)).ok);
    EXPECT_EQ(test::askFront(service, nested(65)).error, "Unknown command \"\".");
}

// A Service that is only constructed has none of these subsystems. The family prefix decides the
// refusal before the rest of the name matters, and "ble." and "m2." share one text because they
// are reported as one subsystem.
TEST(Dispatcher, FamiliesWithoutTheirSubsystemSayItIsNotRunning) {
    Service service;
    const FrontAnswer ble = test::askFront(service, R"({"cmd":"ble.scan"})");
    EXPECT_EQ(ble.error, "Bluetooth MIDI and Network MIDI 2.0 are not running.");
    EXPECT_TRUE(ble.result.isObject()); // {} with the error, unlike every other refusal
    const FrontAnswer m2 = test::askFront(service, R"({"cmd":"m2.list"})");
    EXPECT_EQ(m2.error, "Bluetooth MIDI and Network MIDI 2.0 are not running.");
    const FrontAnswer wan = test::askFront(service, R"({"cmd":"wan.status"})");
    EXPECT_EQ(wan.error, "Internet links are not running.");
    EXPECT_TRUE(wan.result.isVoid());
}

// The command itself only raises the flag and still gets its reply. The stopping is done by run(),
// which looks at the same flag, as the test of an early quit further down shows.
TEST(Dispatcher, QuitSetsTheQuitFlagAndAnswersAnEmptyObject) {
    Service service;
    const FrontAnswer a = test::askFront(service, R"({"cmd":"quit"})");
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(a.result.isObject());
    EXPECT_EQ(a.result.getDynamicObject()->getProperties().size(), 0);
    EXPECT_TRUE(service.quit.load());
}

// Comparing whole texts fixes the order of the keys, the blanks after colons and commas, and the
// null written for a void result. A client that reads line by line depends on there being no line
// break within a reply.
TEST(ApiMessages, TheReplyIsOneLineWithOkFirstAndErrorOnlyWhenSet) {
    const std::string good = api::replyText(obj(), {});
    EXPECT_EQ(good, R"({"ok": true, "result": {}})");
    const std::string bad = api::replyText({}, "No such route.");
    EXPECT_EQ(bad, R"({"ok": false, "result": null, "error": "No such route."})");
    EXPECT_EQ(bad.find('\n'), std::string::npos);
}

TEST(ApiMessages, ACommandThatThrowsGetsTheEnginesFailureText) {
    // The handler's exception must end inside answer(). Its own text, "inside", does not appear in
    // the reply, so the client gets a fixed sentence and the details stay in the engine.
    const std::string reply =
        api::answer([](const juce::var&, juce::String&) -> juce::var { throw std::runtime_error("inside"); }, "{}");
    EXPECT_EQ(reply, R"({"ok": false, "result": null, "error": "The engine failed on this request."})");
}

// The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the letters
// around it survive, so the handler sees a command of four characters instead of an unparsable
// request.
TEST(ApiMessages, InvalidUtf8IsRepairedBeforeParsing) {
    juce::String seen;
    api::answer(
        [&](const juce::var& request, juce::String&) {
            seen = request["cmd"].toString();
            return juce::var();
        },
        "{\"cmd\":\"p\xFFng\"}");
    EXPECT_EQ(seen, juce::String::fromUTF8("p\xEF\xBF\xBDng"));
}

// Numbers start at 1 and are not reused when old entries fall out. With a capacity of 300 and 301
// added, the entry numbered 1 goes, 2 to 301 stay and the next number is 302. The row with exactly
// 300 shows that a full history has not dropped anything yet.
TEST(Histories, EachKeepsItsNewestEntriesWithTheirNumbers) {
    const struct {
        size_t capacity;
        int added;
        uint64_t first, last;
    } cases[] = {{5000, 5001, 2, 5001}, {300, 301, 2, 301}, {300, 300, 1, 300}, {300, 1, 1, 1}};
    for (const auto& c : cases) {
        NumberedHistory<int> history(c.capacity);
        for (int i = 0; i < c.added; ++i) history.add(i);
        ASSERT_EQ(history.entries().size(), std::min<size_t>(c.capacity, c.added));
        EXPECT_EQ(history.entries().front().first, c.first);
        EXPECT_EQ(history.entries().back().first, c.last);
        // The stored values count from 0 and the numbers from 1, so the newest value is one less
        // than its number.
        EXPECT_EQ(history.entries().back().second, c.added - 1);
        EXPECT_EQ(history.nextNumber(), c.last + 1);
    }
}

// Both histories get one entry more than they hold, then a second pass adds one more alert. That
// makes 302 alerts for 300 places, so numbers 1 and 2 are gone. Number 3 carries the text "alert
// 2" because the texts count from 0.
TEST(MainLoop, TheEnginesReportsJoinTheHistoriesWithRisingNumbers) {
    Service service;
    service.engine = std::make_unique<Engine>(EngineConfig{});
    const uint8_t note[] = {0x90, 0x3C, 0x7F};
    for (int i = 0; i < 5001; ++i) service.engine->log(1, false, kLogPeer, note, sizeof note, -1);
    for (int i = 0; i < 301; ++i) service.engine->alert(0, "info", "alert " + std::to_string(i));
    service.takeReports();
    service.engine->alert(2, "warning", "one more");
    service.takeReports();

    // The lock is taken after the last takeReports() and held while the histories are read.
    std::lock_guard lock(service.historyMutex);
    ASSERT_EQ(service.logHistory.entries().size(), 5000u);
    EXPECT_EQ(service.logHistory.entries().front().first, 2u);
    EXPECT_EQ(service.logHistory.entries().back().first, 5001u);
    EXPECT_EQ(service.logHistory.entries().back().second.bytes[1], 0x3C);
    ASSERT_EQ(service.alertHistory.entries().size(), 300u);
    EXPECT_EQ(service.alertHistory.entries().front().first, 3u);
    EXPECT_EQ(service.alertHistory.entries().front().second.text, "alert 2");
    EXPECT_EQ(service.alertHistory.entries().back().first, 302u); // the next pass goes on counting
    EXPECT_EQ(service.alertHistory.entries().back().second.text, "one more");
    // The log entry that fell off the old end of the history does not count as lost.
    EXPECT_EQ(service.logLost, 0u);
}

// The file and the list in memory are filled independently. The first message reaches the file
// alone because tapOn is still false; the later two reach both. A message of no bytes still
// counts, as an empty line and an empty entry.
TEST(TrafficTap, CapturesWhenAskedAndWritesEveryMessageAsAHexLine) {
    char name[] = "/tmp/orvane-tap-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // mkstemp creates the file and opens it, but just the name is needed here. The service gets
    // its own stream, opened for appending.
    close(fd);
    Service service;
    service.tapOut.reset(std::fopen(name, "ab"));
    const uint8_t note[] = {0x90, 0x3C, 0x7F};
    const uint8_t clock[] = {0xF8};
    service.tap(4, note, sizeof note);
    service.tapOn = true;
    service.tap(5, clock, sizeof clock);
    service.tap(5, clock, 0);

    // The service still has tapOut open at this point, so the read finds the lines only if tap()
    // does not leave them waiting in the stream's buffer.
    std::ifstream in(name, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is removed before the checks, so a failing one leaves nothing behind in /tmp.
    unlink(name);
    EXPECT_EQ(written, "903C7F\nF8\n\n");
    ASSERT_EQ(service.tapped.size(), 2u);
    EXPECT_EQ(service.tapped[0].first, 5);
    EXPECT_EQ(service.tapped[0].second, std::vector<uint8_t>{0xF8});
    EXPECT_TRUE(service.tapped[1].second.empty());
}

// Both limits are exclusive: 500 ms after the last save a change still waits and at 501 it is due,
// and without a change 10000 waits and 10001 is due. The arguments are the change flag, the time
// now and the time of the last save, so the base of 1,000,000 cancels out.
TEST(MainLoop, SettingsAreSavedHalfASecondAfterAChangeAndEveryTenSecondsAnyway) {
    const struct {
        bool changed;
        uint64_t since;
        bool due;
    } cases[] = {
        {true, 500, false},    {true, 501, true},    {false, 501, false},
        {false, 10000, false}, {false, 10001, true}, {true, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Service::saveDue(c.changed, 1'000'000 + c.since, 1'000'000), c.due)
            << c.changed << " after " << c.since;
}

// With the flag already up, run() has to return true without waiting for work. The two seconds are
// a generous limit for the stop, measured on the steady clock so that a change of the system time
// cannot disturb it.
TEST(MainLoop, QuitBeforeTheFirstPassGoesStraightToTheStop) {
    Service service;
    service.quit = true;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(service.run());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(EngineLogFile, LinesCarryTheLocalTimeTwoBlanksAndCrLf) {
    // In std::tm months count from 0 and years from 1900, so 2 and 126 mean March 2026. Day and
    // hour are written without a leading zero, minutes and seconds with two digits.
    std::tm t{};
    t.tm_mday = 4;
    t.tm_mon = 2;
    t.tm_year = 126;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(logLineText(t, "stall: network 1200 ms"), "4 Mar 2026 9:05:07  stall: network 1200 ms\r\n");
    // A lone LF, a CR LF pair and a lone CR each become one CR LF, so the pair must not be
    // doubled. The bad byte at the end is repaired to U+FFFD as in requests.
    EXPECT_EQ(logLineText(t, "a\nb\r\nc\rd\xFF"), "4 Mar 2026 9:05:07  a\r\nb\r\nc\r\nd\xEF\xBF\xBD\r\n");
    t.tm_mday = 31;
    t.tm_mon = 11;
    t.tm_hour = 23;
    EXPECT_EQ(logLineText(t, ""), "31 Dec 2026 23:05:07  \r\n");
}

TEST(EngineLogFile, LinesAreAppended) {
    char folder[] = "/tmp/orvane-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Service service;
    service.dataDir = folder;
    service.logLine("one");
    service.logLine("two");
    juce::StringArray lines;
    juce::File(juce::String(folder) + "/engine-log.txt").readLines(lines);
    // The folder goes before the checks, since a failing ASSERT would leave the test early.
    juce::File(folder).deleteRecursively();
    ASSERT_GE(lines.size(), 2);
    // The time differs from run to run, so the ends of the lines are compared, including the two
    // blanks before the text.
    EXPECT_TRUE(lines[0].endsWith("  one"));
    EXPECT_TRUE(lines[1].endsWith("  two"));
}

// The third argument decides between "wired" and "wifi". The first two add the last entries of the
// list: with both set there are nine capabilities, with neither seven.
TEST(HelloRecord, CapabilitiesFollowTheTransportsThatRun) {
    const juce::var all = juce::JSON::parse(juce::String(helloRecord(true, true, false)));
    EXPECT_EQ(all["version"].toString(), "0.9.13");
    EXPECT_EQ(static_cast<int>(all["protocol"]), 2);
    EXPECT_EQ(all["net"].toString(), "wired");
    // The second argument of toString asks for a single line. Comparing the text also fixes the
    // order of the capabilities.
    EXPECT_EQ(juce::JSON::toString(all["caps"], true),
              R"(["midi", "lane", "audio", "pcm24", "opus", "talk", "wan", "midi2", "ble"])");
    const juce::var none = juce::JSON::parse(juce::String(helloRecord(false, false, true)));
    EXPECT_EQ(none["net"].toString(), "wifi");
    EXPECT_EQ(none["caps"].size(), 7);
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST(RelayStep, TheRelaySignInFollowsTheAccountsSessionAndItsTicketsEnd) {
    using Step = Service::RelayStep;
    const int64_t now = 1'700'000'000;
    // Times are in seconds. 3599 is one second inside the hour in which a ticket is renewed, and
    // 7200 is well outside it.
    const uint64_t later = now + 7200, soon = now + 3599;
    // heldBefore and holdsNow are compared to find a sign-out: only a session that was there and
    // is gone ends the relay sign-in. The ticket's end matters while the account still holds a
    // session. UINT64_MAX must count as far in the future; read as a signed number it would be -1
    // and look long past.
    const struct {
        bool relaySignedIn, heldBefore, holdsNow;
        uint64_t ticketExpires;
        Step step;
    } cases[] = {
        {false, false, true, 0, Step::signIn},      // a kept session at the first run
        {false, false, false, 0, Step::nothing},    // nothing to sign in with
        {true, true, false, later, Step::signOut},  // the account signed out since
        {true, false, false, later, Step::nothing}, // restored from "wan.json" without an account
        {true, true, true, soon, Step::signIn},     // a ticket that ends within the hour
        {true, true, true, later, Step::nothing},   {true, true, true, UINT64_MAX, Step::nothing},
        {false, true, false, 0, Step::nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Service::relayStep(c.relaySignedIn, c.heldBefore, c.holdsNow, c.ticketExpires, now), c.step)
            << c.relaySignedIn << c.heldBefore << c.holdsNow << " " << c.ticketExpires;
}

} // namespace
} // namespace orvane
