// Remote management inside one front: who may manage this engine and in
// which order the checks refuse, the relay's device list and how often it
// is asked for, the burst's arguments and message, and the log's tail.
#include "midi/JsonText.h"
#include "tests/support/ManagedFront.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvane {
namespace {

using test::ManagedFront;

// Puts requests to a service held in the test's own process, after changing its links, ticket,
// settings or device list directly, and reads the refusal from the JSON reply. Most checks use
// made-up command names: "Unknown remote command." then proves that every permission check has
// passed, since the name is looked at only afterwards. The message bytes and the log tail are
// tested by calling the service's static functions without a front.
juce::var parsed(const std::string& text) { return juce::JSON::parse(juce::String::fromUTF8(text.c_str())); }
// A reply without an error gives an empty string, and so does text that isn't valid JSON.
std::string errorOf(const std::string& text) { return parsed(text)["error"].toString().toStdString(); }

// Expected when no link that is up belongs to the asking peer; the next constant is for a link
// that fits but whose device isn't shown to be of the same account.
constexpr const char* kOverLink = "Remote management works over an internet link between your own Orvanes.";
constexpr const char* kOwnOnly = "Only your own Orvanes (same QZ ID) can manage this one.";

TEST(RemoteChecks, TheChecksRefuseInTheirOrder) {
    // Each case starts from a front that accepts the asker and spoils something in it, so the
    // error names the check that caught it.
    const struct {
        const char* what;
        std::function<void(ManagedFront&)> set;
        std::string error; // empty: managed
    } cases[] = {
        {"an up link of this peer", [](ManagedFront&) {}, ""},
        {"a link still in its handshake",
         [](ManagedFront& f) { f.withLink([](Wan::Link& l) { l.state = "handshake"; }); }, kOverLink},
        {"a link of another peer", [](ManagedFront& f) { f.withLink([](Wan::Link& l) { l.peerId = 999; }); },
         kOverLink},
        {"the peer at the link's bridge port pair",
         [](ManagedFront& f) {
             f.withLink([](Wan::Link& l) {
                 // Without a peer id the link can be matched only by its bridge port. Here 5004 is
                 // accepted, while 5006 in the next case lies outside the pair and is refused.
                 l.peerId = 0;
                 l.bridgePort = 5004;
             });
         },
         ""},
        {"a port beside the bridge pair",
         [](ManagedFront& f) {
             f.withLink([](Wan::Link& l) {
                 l.peerId = 0;
                 l.bridgePort = 5006;
             });
         },
         kOverLink},
        {"no relay ticket",
         [](ManagedFront& f) {
             // The link stays up and only the ticket goes, so this refusal can't be mistaken for
             // the link check. The ticket is changed under the mutex of the object that owns it.
             std::lock_guard<std::recursive_mutex> hold(f.service.wan->mutex);
             f.service.wan->ticket.clear();
         },
         "That Orvane isn't signed in."},
        {"a link made by invitation", [](ManagedFront& f) { f.withLink([](Wan::Link& l) { l.viaInvite = true; }); },
         kOwnOnly},
        {"a device of another account", [](ManagedFront& f) { f.listed(R"({"ok":true,"devices":[{"id":"tx"}]})"); },
         kOwnOnly},
        {"a relay that cannot list the devices", [](ManagedFront& f) { f.listed(""); }, kOwnOnly},
        {"managing switched off here",
         [](ManagedFront& f) {
             f.service.allowManage = false;
             // Two things are wrong here, the setting and the link. The answer names the setting,
             // which shows that it is checked before the link.
             f.withLink([](Wan::Link& l) { l.state = "idle"; });
         },
         "\"Right\" doesn't let other Orvanes manage it (Settings)."},
    };
    for (const auto& c : cases) {
        // A fresh front for each case keeps one case's changes and its stored device list out of
        // the next.
        ManagedFront front;
        c.set(front);
        const std::string reply = front.ask(R"({"cmd":"remote.nothing"})");
        EXPECT_EQ(errorOf(reply), c.error.empty() ? "Unknown remote command." : c.error) << c.what;
    }
}

TEST(RemoteChecks, TheDeviceListIsAskedForOnceAMinuteAndAMissingDeviceAgainAfterFiveSeconds) {
    ManagedFront front;
    EXPECT_EQ(errorOf(front.ask(R"({"cmd":"remote.x"})")), "Unknown remote command.");
    EXPECT_EQ(errorOf(front.ask(R"({"cmd":"remote.x"})")), "Unknown remote command.");
    // Two commands, one request: the second was answered from the stored list.
    EXPECT_EQ(front.devicesAsked.load(), 1);
    {
        std::lock_guard<std::mutex> hold(front.service.ownDevicesMutex);
        // Moving the stored time back by just over 60000 ms ages the list without waiting.
        front.service.ownDevicesAt -= 60001; // a minute on
    }
    // The new list lacks the asker, so the refusal below shows that the list was really fetched
    // again.
    front.listed(R"({"ok":true,"devices":[{"id":"tx"}]})");
    EXPECT_EQ(errorOf(front.ask(R"({"cmd":"remote.x"})")), kOwnOnly);
    EXPECT_EQ(front.devicesAsked.load(), 2);
    front.listed(std::string(R"({"ok":true,"devices":[{"id":")") + ManagedFront::kAsker + "\"}]}");
    EXPECT_EQ(errorOf(front.ask(R"({"cmd":"remote.x"})")), kOwnOnly); // within 5 s: not asked
    EXPECT_EQ(front.devicesAsked.load(), 2);
    {
        std::lock_guard<std::mutex> hold(front.service.ownDevicesMutex);
        // Just over 5000 ms is enough now because the stored list lacks the asker. A list that
        // holds the asker would stand for the full minute.
        front.service.ownDevicesAt -= 5001;
    }
    EXPECT_EQ(errorOf(front.ask(R"({"cmd":"remote.x"})")), "Unknown remote command.");
    EXPECT_EQ(front.devicesAsked.load(), 3);
    // Every command is logged with the asker's name, unknown ones too.
    std::ifstream in(front.folder / "engine-log.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("remote remote.x from Stage left\r\n"), std::string::npos);
}

TEST(RemoteCommands, BurstArgumentsAreClampedAndSoundNeedsAnInputOnlyToStart) {
    ManagedFront front;
    // Seconds are held to 1..1800 and the rate to 1..500. Numeric text counts ("12" gives 12),
    // while "x" and an absent value end at the minimum. 99999999999 and 1e300 don't fit an int, so
    // they must be limited before they are narrowed to one.
    const struct {
        const char* request;
        int seconds, rate;
    } cases[] = {
        {R"({"cmd":"remote.testSend","seconds":0,"rate":1000})", 1, 500},
        {R"({"cmd":"remote.testSend","seconds":"12","rate":"x"})", 12, 1},
        {R"({"cmd":"remote.testSend","seconds":-5,"rate":1e300})", 1, 500},
        {R"({"cmd":"remote.testSend","seconds":99999999999,"rate":2})", 1800, 2},
        {R"({"cmd":"remote.testSend"})", 1, 1},
    };
    for (const auto& c : cases) {
        // Each burst ends at the quit flag, which is then cleared for the next.
        const juce::var reply = parsed(front.ask(c.request));
        // Without this the 1800 second case would hold up the test. The flag may be cleared only
        // once burstRunning has dropped; otherwise the old burst could miss it, and the next
        // request would be refused because a burst is running.
        front.service.quit = true;
        while (front.service.burstRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        front.service.quit = false;
        ASSERT_TRUE(static_cast<bool>(reply["ok"])) << c.request;
        EXPECT_EQ(static_cast<int>(reply["result"]["seconds"]), c.seconds) << c.request;
        EXPECT_EQ(static_cast<int>(reply["result"]["rate"]), c.rate) << c.request;
        // The total follows from the limited values, not the requested ones: 99999999999 seconds
        // at rate 2 gives 1800 * 2 = 3600.
        EXPECT_EQ(static_cast<int>(reply["result"]["expected"]), c.seconds * c.rate) << c.request;
    }
    EXPECT_EQ(errorOf(front.ask(R"({"cmd":"remote.sound","on":true})")), "No sound input is chosen on that Orvane.");
    const juce::var off = parsed(front.ask(R"({"cmd":"remote.sound","on":false})"));
    ASSERT_TRUE(static_cast<bool>(off["ok"])) << off["error"].toString();
    // A missing field would also read as false below, so the type is checked first.
    EXPECT_TRUE(off["result"]["sending"].isBool());
    EXPECT_FALSE(static_cast<bool>(off["result"]["sending"]));
    // A command that is an array or a number, a request that is no object and text that is no JSON
    // must each get a reply without "ok".
    for (const char* odd : {R"({"cmd":["remote.status"]})", R"({"cmd":7})", "[]", "remote.status"})
        EXPECT_FALSE(static_cast<bool>(parsed(front.ask(odd))["ok"])) << odd;
}

TEST(RemoteCommands, TheBurstMessageCarriesItsNumberInFourSevenBitGroups) {
    // MIDI data bytes must stay below 0x80, hence seven bits a byte, highest group first. 499 is 3
    // * 128 + 115, so its last groups are 0x03 and 0x73. 0x0FFFFFFF fills all 28 bits, and bit 21
    // is the lowest bit of the first group.
    const struct {
        uint32_t n;
        std::array<uint8_t, 8> bytes;
    } cases[] = {
        {0, {0xF0, 0x7D, 0x4A, 0, 0, 0, 0, 0xF7}},
        {499, {0xF0, 0x7D, 0x4A, 0, 0, 0x03, 0x73, 0xF7}},
        {0x0FFFFFFF, {0xF0, 0x7D, 0x4A, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7}},
        {(1u << 21) | 1u, {0xF0, 0x7D, 0x4A, 0x01, 0, 0, 0x01, 0xF7}},
    };
    for (const auto& c : cases) EXPECT_EQ(Service::burstMessage(c.n), c.bytes) << c.n;
}

TEST(RemoteCommands, TheLogTailKeepsTheLastPiecesWhateverTheLineEnds) {
    test::TempFolder folder;
    const std::string file = folder / "engine-log.txt";
    std::string many;
    for (int i = 1; i <= 100; ++i) many += "line " + std::to_string(i) + "\r\n";
    std::string expectMany;
    for (int i = 42; i <= 100; ++i) expectMany += "line " + std::to_string(i) + "\n";
    // Lines long enough that the last sixty begin in an earlier read.
    std::string wide, expectWide;
    for (int i = 0; i < 70; ++i) wide += std::string(3000, static_cast<char>('a' + i % 26)) + "\r\n";
    for (int i = 11; i < 70; ++i) expectWide += std::string(3000, static_cast<char>('a' + i % 26)) + "\n";
    const struct {
        // A missing file and an empty one both give an empty tail. CR LF, a lone CR and a lone LF
        // each become one line feed, and none is added after an unfinished last line. In the last
        // case the CR is byte 65536 and the LF the one after it, so the pair straddles a 64 KiB
        // boundary and must still count as one break.
        const char* what;
        std::string content, tail;
        bool exists;
    } cases[] = {
        {"missing", "", "", false},
        {"empty", "", "", true},
        {"mixed ends", "a\r\nb\rc\nd", "a\nb\nc\nd", true},
        {"final break", "a\r\nb\r\n", "a\nb\n", true},
        {"a hundred lines", many, expectMany, true},
        {"long lines", wide, expectWide, true},
        {"a CR LF split by the read", std::string(65535, 'x') + "\r\n" + "y", std::string(65535, 'x') + "\ny", true},
    };
    for (const auto& c : cases) {
        // The file of the previous case goes first, so that "missing" really finds none.
        std::filesystem::remove(file);
        // Binary mode keeps the line ends as written. The temporary stream closes at the end of
        // the statement, so the content is on file before logTail reads it.
        if (c.exists) std::ofstream(file, std::ios::binary) << c.content;
        EXPECT_EQ(Service::logTail(file, 60), c.tail) << c.what;
    }
}

} // namespace
} // namespace orvane
