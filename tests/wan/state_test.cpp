// The internet-link service's identity and "wan.json": made once, kept across
// restarts, never lost to a sealed store that cannot be read or to a file
// that cannot be.
#include "host/Vault.h"
#include "midi/TextWidth.h"
#include "midi/Utf8.h"
#include "wan/Wan.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace orvane {
namespace {

// Runs the Wan service in a throwaway folder and checks what it reads from and writes to its JSON
// state file. Each test gets a new root from the fixture and starts services through started(),
// which checks the result of start() and hands over ownership. Many tests write a state file by
// hand, start a service, stop or destroy it, then compare status() or the file's text with what is
// expected. The master key lies under the same root, so state and key can be damaged separately.
// Tests that reach into links hold the service's mutex and release it before asking for the
// status.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class WanState : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() fills in the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/wan-state-XXXXXX";
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs with an
        // empty root, where file() would be "/wan.json".
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The sealed store's master key lies in the support folder.
        setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    }
    void TearDown() override {
        // With an error_code, remove_all() reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        // The environment belongs to the whole process; left set, it would point later code at a
        // folder that is gone.
        unsetenv("XDG_DATA_HOME");
    }

    WanConfig config(bool seal = true) const {
        WanConfig c;
        c.stateFile = widen(file());
        c.name = "Desk";
        c.bind = "127.0.0.1";
        c.relayHost = "127.0.0.1"; // never a name look-up
        c.seal = seal;
        return c;
    }

    // A started service; its start's reason in `reason`.
    std::unique_ptr<Wan> started(const WanConfig& c, bool expectStart = true) {
        auto wan = std::make_unique<Wan>(nullptr, c);
        // Cleared first so that a text left by an earlier start cannot pass for this one's reason.
        reason.clear();
        // EXPECT and not ASSERT, because ASSERT macros return without a value and this method has
        // to return the service.
        EXPECT_EQ(wan->start(reason), expectStart) << reason;
        return wan;
    }

    std::string file() const { return root + "/wan.json"; }
    std::string keyFile() const { return root + "/share/Orvane/seal.key"; }
    // Paths of the state files that were set aside, told by their name's prefix: rfind(prefix, 0)
    // can match only at position 0. The directory gives them in no fixed order, so callers count
    // them or compare them as a set.
    std::vector<std::string> asides() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            if (entry.path().filename().string().rfind("wan.json.unreadable-", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    }

    std::string root;
    std::string reason;
};

TEST_F(WanState, AFreshServiceMakesAnIdentityAndKeepsItAcrossRestarts) {
    auto wan = started(config());
    const WanStatus first = wan->status();
    EXPECT_TRUE(std::regex_match(first.device, std::regex("t[0-9a-f]{24}"))) << first.device;
    EXPECT_EQ(first.fingerprint.size(), 29u);
    EXPECT_FALSE(first.signedIn);
    EXPECT_NE(wan->localPort, 0);
    wan->stop();

    const std::string text = slurp(file());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.rfind("{\"version\":1,", 0), 0u);
    // Each search starts where the last key was found, so a key that exists but stands too early
    // is missed and the test fails. This pins the order of the members, not just their presence.
    size_t at = 0;
    for (const char* key : {"\"version\":1,", "\"device\":", "\"key\":", "\"account\":{\"id\":\"\",\"name\":\"\"}",
                            "\"ticket\":", "\"ticketKey\":\"\"", "\"expires\":0", "\"udpPort\":0",
                            "\"place\":{\"mode\":\"auto\"}", "\"links\":[]}"}) {
        const size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in order in " << text;
        at = found;
    }
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits,
    // so the mode must be exactly owner read and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::vector<uint8_t> key = unb64(wanjson::parse(text)["key"].asText());
    // Fatal, because the next line reads four bytes from the start and would run past the end of a
    // shorter blob.
    ASSERT_GE(key.size(), 4u);
    EXPECT_EQ(std::string(key.begin(), key.begin() + 4), "QZS1"); // a sealed blob, not the key

    // A second service object shares nothing with the first but the files under root, so equal ids
    // and fingerprints must have come from there.
    auto again = started(config());
    EXPECT_EQ(again->status().device, first.device);
    EXPECT_EQ(again->status().fingerprint, first.fingerprint);
}

TEST_F(WanState, StartingTwiceAndStoppingTwiceAreHarmless) {
    Wan idle(nullptr, config());
    idle.stop(); // never started
    EXPECT_FALSE(std::filesystem::exists(file()));

    auto wan = started(config());
    // The same port after a second start() shows that the call succeeded by keeping the open
    // socket, not by binding another one.
    const uint16_t port = wan->localPort;
    EXPECT_TRUE(wan->start(reason));
    EXPECT_EQ(wan->localPort, port);
    wan->stop();
    wan->stop();
    EXPECT_FALSE(wan->running);
    EXPECT_EQ(wan->sock, -1);
}

TEST_F(WanState, OnlyVersionOneLoadsAndAnythingElseIsKeptAside) {
    started(config()).reset();
    const std::string original = slurp(file());
    const std::string device = wanjson::parse(original)["device"].asText();
    // The version is compared as a number: true counts as 1 and 1.0 equals 1, but the string "1"
    // does not. The empty case removes the member altogether.
    const struct {
        std::string version;
        bool loads;
    } cases[] = {{"true", true}, {"1.0", true}, {"\"1\"", false}, {"2", false}, {"", false}};
    for (const auto& c : cases) {
        std::string text = original;
        // 12 is the length of "version":1, with its quotes and comma, so the replacement leaves
        // the rest of the file untouched.
        text.replace(text.find("\"version\":1,"), 12, c.version.empty() ? "" : "\"version\":" + c.version + ",");
        spit(file(), text);
        // Files set aside by earlier cases stay in the folder, so each case is measured against
        // the count just before it. A refused file also costs the old identity, which is why the
        // device id then differs.
        const size_t before = asides().size();
        auto wan = started(config());
        EXPECT_EQ(wan->status().device == device, c.loads) << c.version;
        EXPECT_EQ(asides().size(), before + (c.loads ? 0 : 1)) << c.version;
        wan.reset();
        spit(file(), original);
    }
    // What was kept aside is the file as it stood, whole.
    for (const auto& aside : asides()) EXPECT_NE(slurp(aside).find(device), std::string::npos);
}

TEST_F(WanState, LinksPinsPlaceAndNumbersLoadAsTheFileSays) {
    const std::string pin = b64(std::vector<uint8_t>(32, 7).data(), 32);
    // One byte short of the 32 a pin needs. Such a pin loads as no pin at all and does not spoil
    // its link.
    const std::string shortPin = b64(std::vector<uint8_t>(31, 7).data(), 31);
    // The numbers lie outside their ranges on purpose: expires -5 comes back as 0 and udpPort
    // 70000 as 65535, the highest 16-bit port. The last link has no device id and must be dropped,
    // not stored under an empty one.
    spit(file(), R"({"version":1,"device":"t000000000000000000000001","key":"","expires":-5,"udpPort":70000,)"
                 R"("place":{"mode":"city"},"links":[)"
                 R"({"device":"tA","name":"Gone","wanted":false,"pin":""},)"
                 R"({"device":"tB","name":"Short pin","wanted":true,"pin":")" +
                     shortPin +
                     R"("},)"
                     R"({"device":"tC","name":"Pinned","wanted":false,"pin":")" +
                     pin +
                     R"(","check":"2SXF"},)"
                     R"({"name":"no device","wanted":true}]})");
    auto wan = started(config());
    {
        // find() gives a pointer to a link inside the running service, so the lock is held for as
        // long as the links are looked at.
        std::lock_guard hold(wan->mutex);
        ASSERT_NE(wan->find("tB"), nullptr);
        EXPECT_FALSE(wan->find("tB")->pinned);
        EXPECT_EQ(wan->find("tB")->state, "waiting");
        ASSERT_NE(wan->find("tC"), nullptr);
        EXPECT_TRUE(wan->find("tC")->pinned);
        EXPECT_EQ(wan->find(""), nullptr);
    }
    const WanStatus status = wan->status();
    EXPECT_EQ(status.device, "t000000000000000000000001");
    EXPECT_EQ(status.place, "auto");    // "city" without a place
    ASSERT_EQ(status.links.size(), 1u); // tC is pinned but neither wanted nor busy
    EXPECT_EQ(status.links[0].device, "tB");
    EXPECT_EQ(status.links[0].path, "none");
    wan->stop();

    // The service has rewritten the file in its own form by now: viaInvite, which the input
    // lacked, is filled in, and the short pin is saved as an empty one.
    const std::string text = slurp(file());
    EXPECT_EQ(text.find("\"tA\""), std::string::npos); // neither wanted nor pinned: gone
    EXPECT_NE(text.find(R"({"device":"tB","name":"Short pin","wanted":true,"viaInvite":false,"pin":"","check":""})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"device":"tC","name":"Pinned","wanted":false,"viaInvite":false,"pin":")" + pin +
                        R"(","check":"2SXF"})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("expires":0,"udpPort":65535,"place":{"mode":"auto"})"), std::string::npos) << text;
}

TEST_F(WanState, TextsThatAreNoUtf8AreWrittenAsReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD"; // U+FFFD
    // Lone halves escaped, as another program may write them, read as their three bytes.
    spit(file(), R"({"version":1,"device":"t1","account":{"id":"a1","name":"Ann \ud83c"},)"
                 R"("links":[{"device":"tB","name":"Pad \udfb9x","wanted":true}]})");
    auto wan = started(config());
    WanGeo place;
    place.city = "Z\xED\xA0\xBC"
                 "rich";
    place.cc = "C\xFF";
    place.lat = 47.37;
    place.lon = 8.54;
    std::string error;
    ASSERT_TRUE(wan->setPlace("city", place, error)) << error;
    wan->stop();
    wan.reset();

    const std::string text = slurp(file());
    EXPECT_TRUE(isCleanUtf8(text)) << text;
    for (const std::string& saved : {R"("name":"Ann )" + R + R + R + "\"", R"("name":"Pad )" + R + R + R + "x\"",
                                     R"("city":"Z)" + R + R + R + "rich\"", R"("cc":"C)" + R + "\""})
        EXPECT_NE(text.find(saved), std::string::npos) << saved;
    // What is written is what comes back.
    EXPECT_EQ(started(config())->status().placeGeo.city, "Z" + R + R + R + "rich");
}

TEST_F(WanState, NumbersSaturateInsteadOfWrapping) {
    // 1e30 is beyond 64 bits and stops at 2^64 - 1, -1 stops at 0, and nan gives 0. 9.9 loses its
    // fraction and becomes 9, true counts as 1, and a quoted "12" is not taken as a number, so it
    // gives 0.
    const struct {
        std::string expires, udpPort;
        std::string saved;
    } cases[] = {
        {"1e30", "-1", R"("expires":18446744073709551615,"udpPort":0)"},
        {"nan", "9.9", R"("expires":0,"udpPort":9)"},
        {"\"12\"", "true", R"("expires":0,"udpPort":1)"},
    };
    for (const auto& c : cases) {
        spit(file(), R"({"version":1,"device":"t1","expires":)" + c.expires + R"(,"udpPort":)" + c.udpPort + "}");
        started(config()).reset();
        EXPECT_NE(slurp(file()).find(c.saved), std::string::npos) << c.expires << " " << c.udpPort;
    }
}

TEST_F(WanState, TheTicketStaysPlainAndItsKeySealed) {
    const std::vector<uint8_t> ticketKey(32, 0x42);
    std::vector<uint8_t> blob;
    // The test seals the key itself, with the master key under this root and the links purpose, so
    // the service started below can open it.
    ASSERT_TRUE(vault::seal(std::string(ticketKey.begin(), ticketKey.end()), vault::kLinksPurpose, blob));
    const struct {
        std::string ticketKey;
        bool signedIn;
    } cases[] = {
        {b64(blob.data(), blob.size()), true},
        {b64(ticketKey.data(), ticketKey.size()), false}, // not sealed: does not open
        {"", false},
    };
    for (const auto& c : cases) {
        spit(file(), R"({"version":1,"device":"t1","ticket":"T-1","ticketKey":")" + c.ticketKey +
                         R"(","account":{"id":"a1","name":"Ann"},"expires":99})");
        auto wan = started(config());
        const WanStatus status = wan->status();
        EXPECT_EQ(status.signedIn, c.signedIn) << c.ticketKey;
        // The account's name outlives a ticket key that does not open; only the sign-in is lost.
        EXPECT_EQ(status.account, "Ann");
        wan.reset();
        const wanjson::V saved = wanjson::parse(slurp(file()));
        // A ticket is of no use without its key, so both are emptied together in the saved file.
        EXPECT_EQ(saved["ticket"].asText(), c.signedIn ? "T-1" : "");
        const std::vector<uint8_t> written = unb64(saved["ticketKey"].asText());
        if (c.signedIn) {
            ASSERT_GE(written.size(), 4u);
            EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "QZS1");
        } else {
            EXPECT_TRUE(written.empty());
        }
    }
}

TEST_F(WanState, AMasterKeyThatCannotBeReadStopsTheStartAndChangesNothing) {
    // The unnamed service lives until the end of this statement, so it is gone before the file is
    // read on the next line.
    const std::string fingerprint = started(config())->status().fingerprint;
    const std::string before = slurp(file());
    const std::string key = slurp(keyFile());
    ASSERT_EQ(key.size(), 32u);

    spit(keyFile(), key.substr(0, 10)); // cut short: the store never replaces it
    // The start has to fail here: going on with a new key would overwrite an identity that is
    // still good once the master key can be read again.
    started(config(), false);
    EXPECT_EQ(reason, "This computer's internet key could not be read.");
    EXPECT_EQ(slurp(file()), before);
    EXPECT_FALSE(std::filesystem::exists(file() + ".tmp"));
    EXPECT_TRUE(asides().empty());

    // With the right master key back, the old fingerprint returns, which proves that the failed
    // start cost nothing.
    spit(keyFile(), key);
    EXPECT_EQ(started(config())->status().fingerprint, fingerprint);
}

TEST_F(WanState, AKeyThatTrulyDoesNotOpenGivesANewKeyUnderTheSameId) {
    const WanStatus first = started(config())->status();
    // Unlike a key file cut short, this one has the full 32 bytes and is accepted as a master key,
    // so the start succeeds. The device id is stored unsealed and survives; the fingerprint
    // changes along with the key.
    spit(keyFile(), std::string(32, 'k')); // another master key: the blob no longer opens
    const WanStatus second = started(config())->status();
    EXPECT_EQ(second.device, first.device);
    EXPECT_NE(second.fingerprint, first.fingerprint);
}

TEST_F(WanState, AFileThatCannotBeReadIsKeptAsideBeforeANewOneIsWritten) {
    started(config()).reset();
    const std::string good = slurp(file());
    const std::string cases[] = {
        good.substr(0, good.size() / 2),                      // cut
        "this is not JSON",                                   //
        R"({"version":1,"x":)" + std::string(66, '[') + "]}", // nested too deep
        std::string("\x00\xFF{", 3),                          //
    };
    for (const auto& text : cases) {
        spit(file(), text);
        const size_t before = asides().size();
        auto wan = started(config());
        EXPECT_EQ(asides().size(), before + 1);
        wan.reset();
        EXPECT_EQ(wanjson::parse(slurp(file()))["version"].asNumber(), 1);
    }
    // A multiset ignores the directory's order but still counts copies, so each bad file must have
    // been kept exactly once, byte for byte, without one replacing another.
    std::multiset<std::string> kept, expected(std::begin(cases), std::end(cases));
    for (const auto& aside : asides()) kept.insert(slurp(aside));
    EXPECT_EQ(kept, expected);
}

TEST_F(WanState, MistypedMembersGiveWhatCanBeReadAndMakeTheRest) {
    // The file is valid JSON of version 1, but its members have the wrong types. A device that is
    // a number gives a newly made id, links that are an object give no links, and a place that is
    // a number falls back to "auto".
    spit(file(), R"({"version":1,"device":5,"key":[1],"account":"x","ticket":{},"links":{"device":"tX"},)"
                 R"("place":7,"udpPort":"9"})");
    auto wan = started(config());
    const WanStatus status = wan->status();
    EXPECT_TRUE(std::regex_match(status.device, std::regex("t[0-9a-f]{24}")));
    EXPECT_EQ(status.fingerprint.size(), 29u);
    EXPECT_TRUE(status.links.empty());
    EXPECT_EQ(status.place, "auto");
}

TEST_F(WanState, AStaleTemporaryFileDoesNotLendItsModeToTheState) {
    spit(file() + ".tmp", "left behind");
    // Set outright, because the mode of a newly created file depends on the umask. If the service
    // wrote into this file and renamed it as it was, the state would end up readable by everyone.
    ASSERT_EQ(chmod((file() + ".tmp").c_str(), 0644), 0);
    started(config()).reset();
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(file() + ".tmp"));
}

TEST_F(WanState, ASocketThatCannotBeBoundStopsTheStartBeforeAnythingIsWritten) {
    WanConfig c = config();
    // This address is from a range reserved for documentation, so binding to it is expected to
    // fail on an ordinary machine.
    c.bind = "203.0.113.1"; // not an address of this computer
    started(c, false);
    EXPECT_EQ(reason, "The internet socket could not be opened.");
    // No state file may appear: the socket has to be open before a new identity is saved.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(WanState, BridgePortsAreKnownByEitherPortOfThePair) {
    auto wan = started(config());
    {
        std::lock_guard hold(wan->mutex);
        // getLink() makes the link when there is none with that id. This one never gets a bridge
        // port, and the case with port 0 below checks that such a link does not make 0 a bridge
        // port.
        wan->getLink("tNoBridge");
        wan->getLink("tBridge").bridgePort = 41000;
    }
    // A bridge at 41000 also takes the next port, 41001; the neighbours on both sides, 40999 and
    // 41002, must not match.
    const struct {
        uint16_t port;
        bool bridge;
    } cases[] = {{41000, true}, {41001, true}, {40999, false}, {41002, false}, {0, false}};
    for (const auto& c : cases) EXPECT_EQ(wan->isBridgePort(c.port), c.bridge) << c.port;
}

TEST_F(WanState, ALinkThatIsNotUpShowsNoPathOrRoundTrip) {
    auto wan = started(config());
    {
        std::lock_guard hold(wan->mutex);
        Wan::Link& link = wan->getLink("tDown");
        link.wanted = true;
        link.state = "down";
        // Left over as if from a time when the link was up, so the test can tell a status that
        // hides the path from one that merely copies it.
        link.path = "direct";
        link.rttDirect = 12.5;
        // The address is held in network byte order: on a little-endian machine this number lies
        // in memory as 7F 00 00 01. The port below is a plain number and is printed as 9000.
        link.directIp = 0x0100007F; // 127.0.0.1
        link.directPort = 9000;
        wan->getLink("tIdle").name = "never heard of";
    }
    const WanStatus status = wan->status();
    // Only tDown is listed; tIdle is known to the service but was never marked as wanted.
    ASSERT_EQ(status.links.size(), 1u);
    EXPECT_EQ(status.links[0].path, "none");
    // -1 stands for no round trip on a link that is not up, while the figure measured for the
    // direct path is still reported on its own.
    EXPECT_EQ(status.links[0].rtt, -1);
    EXPECT_EQ(status.links[0].rttDirect, 12.5);
    EXPECT_EQ(status.links[0].direct, "127.0.0.1:9000");
}

} // namespace
} // namespace orvane
