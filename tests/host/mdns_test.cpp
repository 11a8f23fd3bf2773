// The DNS-SD service over the in-process daemon.
#include "host/Mdns.h"
#include "platform/dnssd/InProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>

namespace orvane {
namespace {

using dnssd::InProcessDaemon;
// Drives Mdns through its public calls while an in-process daemon plays the network. A test
// changes the daemon's world with appear(), disappear() and setAddresses(), calls flush() so that
// the resulting events reach the Mdns objects, and then reads services() or advertisedOk(). Tests
// about time switch to a manual clock and move it with advance(), so they need no real waiting.
// Each test gets its own daemon from the fixture, which must be installed before the first Mdns is
// made.
const std::string kType = "_apple-midi._udp";

uint32_t mdnsIp(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

class MdnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon = InProcessDaemon::make();
        daemon->install();
    }
    // Mdns objects local to a test body are destroyed before TearDown runs, so they shut down
    // while their daemon is still installed.
    void TearDown() override { InProcessDaemon::uninstall(); }

    // Browses and returns the services once every event has arrived.
    std::vector<Mdns::Service> seen(Mdns& m) {
        std::string error;
        // EXPECT is used because gtest's ASSERT macros need a function returning void. If browsing
        // fails, the test still goes on with whatever services() holds.
        EXPECT_TRUE(m.browse(error)) << error;
        daemon->flush();
        return m.services();
    }
    // Keeps the order of the list, so comparing the result also checks the sorting.
    static std::vector<std::string> names(const std::vector<Mdns::Service>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.name);
        return out;
    }

    std::shared_ptr<InProcessDaemon> daemon;
};

TEST_F(MdnsTest, AdvertisesUnderTheTypeWithoutItsDomainAndOthersFindIt) {
    Mdns engine(L"_apple-midi._udp.local");
    // The type is given here without ".local" and above with it; both objects must end up on the
    // same service type to find each other.
    Mdns other(L"_apple-midi._udp");
    std::string error;
    ASSERT_TRUE(engine.advertise("Studio Mac", 5008, 0, error, {{"v", "2"}}));
    // The confirmation is an event too, so advertisedOk() is read after the flush.
    daemon->flush();
    EXPECT_TRUE(engine.advertisedOk());
    EXPECT_EQ(engine.advertisedName(), "Studio Mac");

    daemon->setAddresses("studio.local.", {mdnsIp("192.0.2.7")});
    const auto found = seen(other);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Studio Mac");
    // The daemon knows the host as "studio.local."; the service reports it without the final dot.
    EXPECT_EQ(found[0].host, "studio.local");
    EXPECT_EQ(found[0].port, 5008);
    EXPECT_EQ(found[0].txt, (std::map<std::string, std::string>{{"v", "2"}}));
    EXPECT_EQ(found[0].addresses, std::vector<uint32_t>{mdnsIp("192.0.2.7")});
    EXPECT_EQ(found[0].generation, 1);

    engine.withdraw();
    // The withdrawing side changes state at once, without a flush. The browsing side learns of it
    // through a remove event, hence the flush before its list is read.
    EXPECT_FALSE(engine.advertisedOk());
    EXPECT_EQ(engine.advertisedName(), "Studio Mac") << "kept until the next advertise";
    daemon->flush();
    EXPECT_TRUE(other.services().empty());
}

TEST_F(MdnsTest, AConflictingNameIsRenamedByTheDaemonAndReported) {
    Mdns first(L"_apple-midi._udp.local"), second(L"_apple-midi._udp.local");
    std::string error;
    ASSERT_TRUE(first.advertise("Stage Left", 5008, 0, error));
    ASSERT_TRUE(second.advertise("stage left", 5010, 0, error));
    daemon->flush();
    EXPECT_TRUE(second.advertisedOk());
    // The names collide although their case differs, and the suffix goes onto the second session's
    // own spelling.
    EXPECT_EQ(second.advertisedName(), "stage left (2)");
}

TEST_F(MdnsTest, TxtValuesAreCutToFitAndBadKeysAreLeftOut) {
    Mdns engine(L"_apple-midi._udp.local"), other(L"_apple-midi._udp.local");
    std::string error;
    const std::string big(300, 'v');
    // Two of the four entries must vanish: an empty key, and a key containing '=', which a reader
    // would split at the first '=' into key "a" and value "b=x". A key with an empty value is
    // valid and stays.
    ASSERT_TRUE(engine.advertise("Cut", 5008, 0, error, {{"k", big}, {"", "empty key"}, {"a=b", "x"}, {"ok", ""}}));
    const auto found = seen(other);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].txt.size(), 2u);
    EXPECT_EQ(found[0].txt.at("k"), big.substr(0, 253)) << "k=value fills one 255-byte string";
    EXPECT_EQ(found[0].txt.at("ok"), "");
}

TEST_F(MdnsTest, AdvertisingANameRightAfterItsWithdrawalWaitsOutTheRestOf1500Ms) {
    daemon->useManualClock(1000000);
    Mdns engine(L"_apple-midi._udp.local");
    std::string error;
    ASSERT_TRUE(engine.advertise("Wait Mac", 5008, 0, error));
    engine.withdraw();
    daemon->advance(1000);
    ASSERT_TRUE(engine.advertise("WAIT MAC", 5008, 0, error)); // same name in another case
    // 1000 of the 1500 ms have passed since the withdrawal, so 500 remain to be slept. The wait is
    // found although the name now has another case.
    EXPECT_EQ(daemon->sleptMs(), 500u);

    Mdns midi2(L"_midi2._udp.local");
    ASSERT_TRUE(midi2.advertise("Other Type", 5673, 0, error));
    midi2.withdraw();
    engine.withdraw();
    daemon->advance(2000);
    // The counter already holds the earlier sleep, so the check is that it does not grow.
    const uint64_t before = daemon->sleptMs();
    ASSERT_TRUE(engine.advertise("Wait Mac", 5008, 0, error));
    EXPECT_EQ(daemon->sleptMs(), before) << "2 s later there is no wait";
    ASSERT_TRUE(midi2.advertise("Wait Mac", 5673, 0, error));
    EXPECT_EQ(daemon->sleptMs(), before) << "another type does not wait";
}

TEST_F(MdnsTest, AServiceStaysUntilItIsGoneFromEveryInterfaceAndComesBackAsANewGeneration) {
    Mdns m(L"_apple-midi._udp.local");
    daemon->setAddresses("box.local.", {mdnsIp("192.0.2.1"), mdnsIp("198.51.100.1")});
    daemon->appear("Box", kType, 1, "box.local.", 5004);
    // The same instance on a second interface must not make a second entry; the entry records that
    // it is seen on both.
    daemon->appear("Box", kType, 2, "box.local.", 5004);
    auto found = seen(m);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].addresses, (std::vector<uint32_t>{mdnsIp("192.0.2.1"), mdnsIp("198.51.100.1")}));

    daemon->disappear("Box", kType, 1);
    daemon->flush();
    EXPECT_EQ(names(m.services()), std::vector<std::string>{"Box"});
    daemon->setAddresses("box.local.", {mdnsIp("198.51.100.1")});
    daemon->flush();
    EXPECT_EQ(m.services()[0].addresses, std::vector<uint32_t>{mdnsIp("198.51.100.1")});

    daemon->disappear("Box", kType, 2);
    daemon->flush();
    EXPECT_TRUE(m.services().empty());
    // Once the last interface is gone, the requests made for this entry must end as well;
    // otherwise they would pile up as services come and go.
    EXPECT_EQ(daemon->running(InProcessDaemon::Kind::resolve), 0u) << "its resolve ended";
    EXPECT_EQ(daemon->running(InProcessDaemon::Kind::lookup), 0u) << "its address look-up ended";

    daemon->appear("Box", kType, 1, "box.local.", 5006);
    daemon->flush();
    found = m.services();
    ASSERT_EQ(found.size(), 1u);
    // The generation counts appearances: 1 for the first, 2 after a complete disappearance. A
    // caller can thus tell a returned service from one that stayed, even under the same name.
    EXPECT_EQ(found[0].generation, 2);
    EXPECT_EQ(found[0].port, 5006);
    EXPECT_EQ(found[0].addresses, std::vector<uint32_t>{mdnsIp("198.51.100.1")});
}

TEST_F(MdnsTest, NamesDifferingOnlyInCaseShareOneEntryAndTheListIsSortedByLowerCase) {
    Mdns m(L"_apple-midi._udp.local");
    daemon->appear("Studio Mac", kType, 1, "a.local.", 5004);
    daemon->appear("STUDIO MAC", kType, 2, "a.local.", 5004);
    daemon->appear("bass rig", kType, 1, "b.local.", 5004);
    daemon->appear("Zed", kType, 1, "c.local.", 5004);
    daemon->appear("alpha", kType, 1, "d.local.", 5004);
    // The shared entry takes the spelling seen last, "STUDIO MAC". Plain byte order would put
    // "STUDIO MAC" and "Zed" ahead of "alpha", because capitals sort before small letters.
    EXPECT_EQ(names(seen(m)), (std::vector<std::string>{"alpha", "bass rig", "STUDIO MAC", "Zed"}));

    // Removes interface 1 under the first spelling, although the entry now shows the other one;
    // interface 2 still holds it, so the count stays at 4.
    daemon->disappear("Studio Mac", kType, 1);
    daemon->flush();
    EXPECT_EQ(m.services().size(), 4u) << "still seen on the other interface";
}

TEST_F(MdnsTest, AfterRestartBrowseAServiceNotSeenAgainWithin5sDropsOut) {
    daemon->useManualClock(5000000);
    Mdns m(L"_apple-midi._udp.local");
    daemon->appear("Stays", kType, 1, "a.local.", 5004);
    daemon->appear("Leaves", kType, 1, "b.local.", 5004);
    ASSERT_EQ(seen(m).size(), 2u);

    m.stopBrowse();
    daemon->disappear("Leaves", kType, 1); // nobody browses: no remove arrives
    daemon->flush();
    EXPECT_EQ(m.services().size(), 2u) << "found services stay after stopBrowse";
    m.restartBrowse();
    // The new browse reports "Stays" again, which ends its probation. "Leaves" gets no such event
    // and keeps running towards the limit.
    daemon->flush();
    daemon->advance(5000);
    EXPECT_EQ(m.services().size(), 2u) << "still on probation";
    // The limit is exclusive: at exactly 5000 ms the entry is still listed, at 5001 ms it is gone.
    // No flush is needed, since time alone decides.
    daemon->advance(1);
    EXPECT_EQ(names(m.services()), std::vector<std::string>{"Stays"});

    daemon->appear("Leaves", kType, 1, "b.local.", 5004);
    daemon->flush();
    const auto found = m.services();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Leaves");
    EXPECT_EQ(found[0].generation, 2) << "it counted as gone";
}

TEST_F(MdnsTest, ResolveChangesArriveAndTxtKeysAccumulate) {
    Mdns m(L"_apple-midi._udp.local");
    daemon->appear("Box", kType, 1, "box.local.", 5004, {{"a", "1"}, {"b", "2"}});
    seen(m);
    // The same name on the same interface is an update, not a new service. Host and port are
    // replaced, while TXT is merged: "a" goes from 1 to 9 and "b", missing from the new record,
    // keeps 2. The addresses must now come from box2.local.
    daemon->appear("Box", kType, 1, "box2.local.", 5008, {{"a", "9"}});
    daemon->setAddresses("box2.local.", {mdnsIp("192.0.2.9")});
    daemon->flush();
    const auto found = m.services();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].host, "box2.local");
    EXPECT_EQ(found[0].port, 5008);
    EXPECT_EQ(found[0].txt, (std::map<std::string, std::string>{{"a", "9"}, {"b", "2"}}));
    EXPECT_EQ(found[0].addresses, std::vector<uint32_t>{mdnsIp("192.0.2.9")});
}

TEST_F(MdnsTest, DaemonErrorsAreReportedInWords) {
    {
        daemon->setRunning(false);
        Mdns m(L"_apple-midi._udp.local");
        std::string error;
        EXPECT_FALSE(m.advertise("X", 5008, 0, error));
        EXPECT_EQ(error, "Avahi (avahi-daemon) is not available.");
        // Cleared so that the next comparison cannot pass on the text left by advertise().
        error.clear();
        EXPECT_FALSE(m.browse(error));
        EXPECT_EQ(error, "Avahi (avahi-daemon) is not available.");
        EXPECT_TRUE(m.services().empty());
        // With no browse or registration behind them, both calls must simply return.
        m.restartBrowse();
        m.withdraw();
        daemon->setRunning(true);
    }
    Mdns m(L"_apple-midi._udp.local");
    std::string error;
    daemon->failNext(InProcessDaemon::Kind::registration, -12);
    EXPECT_FALSE(m.advertise("X", 5008, 0, error));
    EXPECT_EQ(error, "This computer refused to advertise the session (DNS-SD error -12).");
    daemon->failNext(InProcessDaemon::Kind::browse, -3);
    EXPECT_FALSE(m.browse(error));
    EXPECT_EQ(error, "This computer refused to look for Avahi sessions (DNS-SD error -3).");

    // The injected failure hit one registration; the same object must be able to advertise
    // afterwards.
    ASSERT_TRUE(m.advertise("X", 5008, 0, error));
    daemon->flush();
    ASSERT_TRUE(m.advertisedOk());
    daemon->failRegistrations(-5);
    daemon->flush();
    EXPECT_FALSE(m.advertisedOk()) << "a daemon error after confirmation";
}

TEST_F(MdnsTest, TheTracePrintsOneLinePerBrowseEventWithNetworkNamesEscaped) {
    setenv("ORVANE_MDNS_TRACE", "", 1);
    Mdns m(L"_apple-midi._udp.local");
    std::string error;
    ASSERT_TRUE(m.browse(error));
    // Capturing starts after browse(), so the trace compared below comes from the two events that
    // follow.
    testing::internal::CaptureStderr();
    daemon->appear("Evil\nname\x1b[2J\\", kType, 3, "e.local.", 5004);
    daemon->disappear("Evil\nname\x1b[2J\\", kType, 3);
    daemon->flush();
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("ORVANE_MDNS_TRACE");

    // Newline, escape and backslash turn into \x0A, \x1B and \x5C, while printable text such as
    // "[2J" stays. Escaping the backslash itself keeps the output unambiguous: a name containing a
    // literal "\x0A" cannot be mistaken for one with a newline.
    const std::string name = "Evil\\x0Aname\\x1B[2J\\x5C";
    const size_t add = trace.find(" add " + name + " if 3 flags 2\n");
    const size_t remove = trace.find(" remove " + name + " if 3 flags 0\n");
    EXPECT_EQ(trace.rfind("mdns 0x", 0), 0u) << trace;
    EXPECT_NE(add, std::string::npos) << trace;
    EXPECT_NE(remove, std::string::npos) << trace;
    // Two newlines for two events show that the one inside the name was not printed raw.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2) << trace;
}

TEST_F(MdnsTest, DestroyingTheObjectWithdrawsItsAdvertisement) {
    Mdns other(L"_apple-midi._udp.local");
    {
        Mdns engine(L"_apple-midi._udp.local");
        std::string error;
        ASSERT_TRUE(engine.advertise("Short Lived", 5008, 0, error));
        EXPECT_EQ(seen(other).size(), 1u);
    }
    // The destructor has run at the closing brace; the flush carries the remove event to `other`,
    // whose browse is still active.
    daemon->flush();
    EXPECT_TRUE(other.services().empty());
}

} // namespace
} // namespace orvane
