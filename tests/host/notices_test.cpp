/*
 * Drives PrimaryWatch with a simulated clock and checks which network notices end in a reported
 * change, then checks how the user and computer names are formed. start() sets the known net,
 * onKeys() marks the watch pending when a key matters, and poll() reads the net through a callback
 * once the notices have settled. A reported change leaves the new net in watch.net. Times are
 * plain numbers passed in, so no test sleeps.
 */
#include "host/SystemNotices.h"

#include <gtest/gtest.h>

#include <pwd.h>

namespace orvane::mac {
namespace {

using Net = PrimaryWatch::Net;
const std::string kGlobal = "State:/Network/Global/IPv4";

// Drives the watch the way the notice thread does: notices at given times and
// a look every 250 ms; gives the times at which a change was reported.
std::vector<uint64_t> run(PrimaryWatch& watch, const std::vector<std::pair<uint64_t, std::string>>& notices,
                          const std::function<Net()>& read, uint64_t untilMs = 5000) {
    std::vector<uint64_t> reported;
    size_t next = 0;
    // Steps of 50 ms let notices fall between two looks, which come at 0, 250, 500 and so on.
    for (uint64_t now = 0; now <= untilMs; now += 50) {
        // The notices must be sorted by time, as just the next one is compared. Those due are
        // handed over before the look of the same step.
        while (next < notices.size() && notices[next].first <= now) {
            watch.onKeys({notices[next].second}, notices[next].first);
            ++next;
        }
        if (now % 250 == 0 && watch.poll(now, read)) reported.push_back(now);
    }
    return reported;
}

TEST(PrimaryWatch, ABurstOfNoticesGivesOneChangeAboutASecondAfterTheLast) {
    PrimaryWatch watch;
    watch.start({"eth0", "192.0.2.10"});
    int reads = 0;
    const auto reported = run(watch, {{100, kGlobal}, {400, kGlobal}, {700, kGlobal}, {1000, kGlobal}}, [&] {
        ++reads;
        return Net{"wlan0", "192.0.2.20"};
    });
    // The last notice comes at 1000 and must be a second old, so the look at 2000 is the first
    // that may read. Counting from the first notice at 100 would already report at 1250.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_GE(reported[0], 2000u);
    EXPECT_LE(reported[0], 2250u);
    EXPECT_EQ(reads, 1) << "the burst gives one look";
    EXPECT_EQ(watch.net, (Net{"wlan0", "192.0.2.20"}));
}

TEST(PrimaryWatch, OnlyTheGlobalKeyAndThePrimaryInterfaceKeyMatter) {
    PrimaryWatch watch;
    watch.start({"eth0", "192.0.2.10"});
    const auto other = [] { return Net{"eth0", "192.0.2.99"}; };
    // The callback gives a changed address, so a key wrongly accepted here would show up as a
    // report.
    EXPECT_TRUE(
        run(watch, {{0, "State:/Network/Interface/eth1/IPv4"}, {0, "State:/Network/Interface/eth0/IPv6"}}, other)
            .empty());
    EXPECT_FALSE(watch.pending);
    EXPECT_EQ(run(watch, {{0, "State:/Network/Interface/eth0/IPv4"}}, other).size(), 1u);
    EXPECT_EQ(watch.net.address, "192.0.2.99");

    // An empty name put into the key pattern gives exactly "Interface//IPv4", which must still not
    // match.
    PrimaryWatch none; // without a primary interface no interface key counts
    EXPECT_TRUE(run(none, {{0, "State:/Network/Interface//IPv4"}}, other).empty());
}

TEST(PrimaryWatch, TunnelsAndAccessPointsNeverBecomeThePrimaryInterface) {
    struct Case {
        const char* name;
        bool change;
    };
    const Case cases[] = {{"utun3", false}, {"ap1", false},    {"awdl0", false}, {"bridge0", false},
                          {"ppp0", false},  {"ipsec0", false}, {"tun0", false},  {"wg0", false},
                          {"en1", true},    {"wlan0", true},   {"eth1", true},   {"", true}};
    for (const Case& c : cases) {
        PrimaryWatch watch;
        watch.start({"eth0", "192.0.2.10"});
        // An empty name with an empty address means the network is gone, and that counts as a
        // change.
        const auto reported = run(watch, {{0, kGlobal}}, [&] { return Net{c.name, c.name[0] ? "192.0.2.30" : ""}; });
        EXPECT_EQ(reported.size(), c.change ? 1u : 0u) << c.name;
        EXPECT_EQ(watch.net.name, c.change ? c.name : "eth0") << c.name;
        // A refused interface also ends the wait, otherwise each later look would read the net
        // again.
        EXPECT_FALSE(watch.pending) << c.name;
    }
}

TEST(PrimaryWatch, ASettledLookThatFindsNoChangeClearsPending) {
    PrimaryWatch watch;
    watch.start({"eth0", "192.0.2.10"});
    watch.onKeys({kGlobal}, 1000);
    // The notice came at 1000, so 1999 is 999 ms later and too early, while 2000 is exactly on the
    // limit and reads.
    EXPECT_FALSE(watch.poll(1999, [] { return Net{"eth0", "192.0.2.10"}; }));
    EXPECT_TRUE(watch.pending) << "too early to look";
    EXPECT_FALSE(watch.poll(2000, [] { return Net{"eth0", "192.0.2.10"}; }));
    EXPECT_FALSE(watch.pending);
    EXPECT_FALSE(watch.poll(9000, [] { return Net{"eth9", ""}; })) << "nothing pending, nothing read";
}

TEST(ComputerFacts, UserNameIsTheFullNameBeforeTheFirstCommaElseTheLogin) {
    struct Case {
        const char* gecos;
        const char* expected;
    };
    // Text that starts with a comma leaves nothing before it, so the login name is used as for an
    // empty or null field.
    const Case cases[] = {{"Ann Smith,Room 4,,", "Ann Smith"},
                          {"Ann Smith", "Ann Smith"},
                          {"", "ann"},
                          {",Room 4", "ann"},
                          {nullptr, "ann"},
                          {"Zoë Ångström", "Zoë Ångström"}};
    for (const Case& c : cases) {
        passwd account{};
        account.pw_name = const_cast<char*>("ann");
        account.pw_gecos = const_cast<char*>(c.gecos);
        EXPECT_EQ(macsvc::userNameFrom(&account), c.expected) << (c.gecos ? c.gecos : "(none)");
    }
    EXPECT_EQ(macsvc::userNameFrom(nullptr), "Linux user");
    EXPECT_FALSE(macsvc::userName().isEmpty());
}

TEST(ComputerFacts, ComputerNameHasNoDomain) {
    const std::string name = computerName();
    EXPECT_EQ(name.find('.'), std::string::npos) << name;
}

} // namespace
} // namespace orvane::mac
