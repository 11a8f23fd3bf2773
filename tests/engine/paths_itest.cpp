// Two Orvanes on two computers joined by two networks (network namespaces):
// they announce their links, make their automatic paths, and keep the
// session when the main link of one of them goes down. Both engines run on
// one stepped clock.
#include "engine_support.h"
#include "paths_namespaces.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane::test {
namespace {

EngineConfig hostConfig(const std::string& name, std::shared_ptr<SteppedClock> clock) {
    auto config = quietConfig(name, 5008); // each computer has its own ports
    config.bind.clear();                   // every address, and links on each
    config.autoLinks = true;
    config.clock = std::move(clock);
    return config;
}

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr auto kAuxPace = std::chrono::milliseconds(20); // the addresses are read on the aux thread

int sessionPathOf(const PeerInfo& row) {
    for (size_t i = 0; i < row.pathList.size(); ++i)
        if (row.pathList[i].session) return static_cast<int>(i);
    return -1;
}

// Left started inside computer A and Right inside computer B, on one clock.
void startLeftAndRight(TwoHosts& hosts, const std::shared_ptr<SteppedClock>& clock, std::unique_ptr<Engine>& a,
                       std::unique_ptr<Engine>& b) {
    std::string error;
    hosts.enterA();
    a = std::make_unique<Engine>(hostConfig("Left", clock));
    ASSERT_TRUE(a->start(error)) << error;
    hosts.enterB();
    b = std::make_unique<Engine>(hostConfig("Right", clock));
    ASSERT_TRUE(b->start(error)) << error;
    hosts.leave();
}

TEST(TwoNetworks, PathsAreAnnouncedAndCarryTheSessionWhenTheMainLinkGoesDown) {
    TwoHosts hosts(2);
    if (!hosts.ready()) GTEST_SKIP() << hosts.why;
    auto clock = std::make_shared<SteppedClock>();
    std::unique_ptr<Engine> a, b;
    ASSERT_NO_FATAL_FAILURE(startLeftAndRight(hosts, clock, a, b));
    Tapped heard;
    heard.attach(*b);

    const int toB = a->connect(testAddress(1, 2), 5008, "Right", true, nullptr);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*a, toB).orvane && peerInfo(*b, 1).orvane; }, std::chrono::seconds(5)));
    // Each side's two links reach the other's two addresses, one network each.
    ASSERT_TRUE(waitFor([&] { return peerInfo(*a, toB).paths == 3 && peerInfo(*b, 1).paths == 3; })) << [&] {
        std::string s;
        for (auto& r : {peerInfo(*a, toB), peerInfo(*b, 1)})
            for (auto& p : r.pathList) s += p.describe + " | ";
        return s;
    }();
    for (auto [row, here, there] : {std::tuple{peerInfo(*a, toB), 1, 2}, std::tuple{peerInfo(*b, 1), 2, 1}}) {
        for (int n = 1; n <= 2; ++n) {
            const auto& path = row.pathList[static_cast<size_t>(n)].describe;
            EXPECT_TRUE(startsWith(path, testAddress(n, there) + ":")) << path;
            EXPECT_TRUE(endsWith(path, " from " + testAddress(n, here))) << path;
        }
    }

    // Learned paths carry traffic with dual path on: both hear them.
    a->setDualPath(toB, true);
    b->setDualPath(1, true);
    auto up = [](const PeerInfo& row) { return row.pathList[1].up && row.pathList[2].up; };
    ASSERT_TRUE(advanceUntil(
        *clock, {a.get(), b.get()}, [&] { return up(peerInfo(*a, toB)) && up(peerInfo(*b, 1)); }, 5'000'000));

    ASSERT_TRUE(a->setLinkDown(testAddress(1, 1), true)) << "the primary address names the main link";
    EXPECT_GT(sessionPathOf(peerInfo(*a, toB)), 0) << "the side whose main link is down moves at once";
    // The main path counts as silent 2.5 s after it was last heard, which
    // was at most one keepalive (1 s) before the link went down.
    advance(*clock, {a.get(), b.get()}, 1'400'000);
    EXPECT_EQ(sessionPathOf(peerInfo(*b, 1)), 0) << "the main path is not silent long enough yet";
    advance(*clock, {a.get(), b.get()}, 1'200'000);
    EXPECT_GT(sessionPathOf(peerInfo(*b, 1)), 0);

    // The session lives on over the paths, well past the keepalive time-out,
    // and MIDI still arrives.
    advance(*clock, {a.get(), b.get()}, 4'500'000);
    EXPECT_EQ(peerInfo(*a, toB).state, "connected");
    EXPECT_EQ(peerInfo(*b, 1).state, "connected");
    const uint8_t note[] = {0x90, 60, 100};
    ASSERT_TRUE(a->send(toB, note, sizeof note));
    EXPECT_TRUE(waitFor([&] { return heard.size() > 0; }));
}

TEST(TwoNetworks, AChangedAddressMovesItsLinkAndOneThatGoesAwayClosesTheAutomaticLinks) {
    TwoHosts hosts(2);
    if (!hosts.ready()) GTEST_SKIP() << hosts.why;
    auto clock = std::make_shared<SteppedClock>();
    std::unique_ptr<Engine> a, b;
    // Without system notices: the aux thread's reading finds the change.
    ASSERT_NO_FATAL_FAILURE(startLeftAndRight(hosts, clock, a, b));
    const int toB = a->connect(testAddress(1, 2), 5008, "Right", true, nullptr);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*b, 1).paths == 3; }, std::chrono::seconds(5)));
    a->setDualPath(toB, true);
    b->setDualPath(1, true);
    a->takeAlerts();
    auto described = [](const PeerInfo& row, size_t i) {
        return row.pathList.size() > i ? row.pathList[i].describe : "";
    };

    // Another address in network 2 between two readings: its link takes the
    // old one's place (and likely its socket numbers), and is read.
    ASSERT_EQ(quietly("ip -n " + hosts.a + " addr del " + testAddress(2, 1) + "/24 dev " + hosts.vethA(2) +
                      " && ip -n " + hosts.a + " addr add " + testAddress(2, 5) + "/24 dev " + hosts.vethA(2)),
              0);
    ASSERT_TRUE(advanceUntil(
        *clock, {a.get(), b.get()}, [&] { return startsWith(described(peerInfo(*b, 1), 2), testAddress(2, 5) + ":"); },
        15'000'000, 100'000, kAuxPace))
        << "the addresses are read again at least every 10 s";
    EXPECT_TRUE(advanceUntil(
        *clock, {a.get(), b.get()},
        [&] {
            const auto row = peerInfo(*a, toB);
            return row.paths == 3 && endsWith(row.pathList[2].describe, " from " + testAddress(2, 5)) &&
                   row.pathList[2].up;
        },
        5'000'000))
        << described(peerInfo(*a, toB), 2);

    // Left keeps one address: no automatic links, and Right hears an empty
    // announcement, which leaves it the path over its own link in Left's main network.
    ASSERT_EQ(quietly("ip -n " + hosts.a + " addr del " + testAddress(2, 5) + "/24 dev " + hosts.vethA(2)), 0);
    ASSERT_TRUE(advanceUntil(
        *clock, {a.get(), b.get()}, [&] { return peerInfo(*b, 1).paths == 2; }, 15'000'000, 100'000, kAuxPace));
    EXPECT_TRUE(startsWith(described(peerInfo(*b, 1), 1), testAddress(1, 1) + ":"));
    EXPECT_TRUE(endsWith(described(peerInfo(*b, 1), 1), " from " + testAddress(1, 2)));
    EXPECT_EQ(a->networkChanges(), 2u);
    int changed = 0;
    for (const auto& alert : a->takeAlerts())
        changed += alert.text == "This computer's network changed: telling the other Orvanes where it is now.";
    EXPECT_EQ(changed, 2) << "one for each change";
    EXPECT_EQ(peerInfo(*a, toB).state, "connected");
}

} // namespace
} // namespace orvane::test
