// Path announcements by hand: which paths a peer's D packet makes over this
// engine's links and main sockets, what a malformed one leaves alone, and the
// paths that other components add.
#include "engine/Extension.h"
#include "engine/Path.h"
#include "engine_support.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kMain = parseIp("127.0.0.9"); // the peer's main address

PathEntry entry(const char* ip, uint16_t port) { return {parseIp(ip), port, static_cast<uint16_t>(port + 1)}; }

// Each method takes the engine's recursive lock itself, so a test calls them without holding it.
// paths() and ids() walk the same peer->extras in stored order, so the entries at one index belong
// to the same path and a comparison checks the order too.
struct Announcing {
    // The engine is never started: no datagram leaves, and paths only describe.
    explicit Announcing(std::vector<std::string> linkAddresses)
        : engine([&] {
              auto config = quietConfig("Here");
              config.linkAddresses = std::move(linkAddresses);
              return config;
          }()) {
        // Held to the end of the constructor, because opening the links and creating the peer both
        // touch engine state that this lock guards.
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).openLinksLocked();
        peer = internals(engine).newPeer(true);
        peer->ip = kMain;
        peer->port = 6008;
        peer->dataPort = 6009;
    }
    void announce(const Bytes& packet) {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).onPathsAnnounced(*peer, packet.data(), packet.size());
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        for (const auto& extra : peer->extras) out.push_back(extra.path->describe());
        return out;
    }
    std::vector<int32_t> ids() {
        std::vector<int32_t> out;
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        for (const auto& extra : peer->extras) out.push_back(extra.id);
        return out;
    }

    // Declared before peer: members are destroyed in reverse order, so the fixture lets go of its
    // peer before the engine goes.
    Engine engine;
    std::shared_ptr<Engine::Peer> peer;
};

TEST(PathAnnouncements, MakeAtMostTwoPathsOverUnusedLinksFirstThenTheMainSockets) {
    struct Case {
        const char* what;
        bool link; // one link on 127.0.0.1: its network 127/8 holds every address here
        std::vector<PathEntry> entries;
        std::vector<std::string> paths;
        size_t aliases;
    };
    // Aliases count the usable entries, not the paths. Three announced addresses give three
    // aliases but two paths, and the main address alone gives an alias without a path. In the last
    // row three of the four entries have a zero field, which leaves one alias and one path.
    const Case cases[] = {
        {"the main address alone, no link: nothing", false, {entry("127.0.0.9", 6008)}, {}, 1},
        {"three others, no link: two over the main sockets",
         false,
         {entry("127.0.0.5", 7008), entry("127.0.0.6", 7010), entry("127.0.0.7", 7012)},
         {"127.0.0.5:7009 from the main network", "127.0.0.6:7011 from the main network"},
         3},
        {"three others in the link's network: one over the link, one over the main sockets",
         true,
         {entry("127.0.0.5", 7008), entry("127.0.0.6", 7010), entry("127.0.0.7", 7012)},
         {"127.0.0.5:7009 from 127.0.0.1", "127.0.0.6:7011 from the main network"},
         3},
        {"nothing announced, a link in the main address's network: a path to the main address",
         true,
         {},
         {"127.0.0.9:6009 from 127.0.0.1"},
         0},
        {"entries naming a zero address or port are left out",
         false,
         {{0, 7008, 7009}, {parseIp("127.0.0.5"), 0, 7009}, {parseIp("127.0.0.6"), 7010, 0}, entry("127.0.0.7", 7012)},
         {"127.0.0.7:7013 from the main network"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine and peer for each row, so that no path, alias or id carries over into the
        // next.
        Announcing here(c.link ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{});
        here.announce(pathsPacket(0x01020304, c.entries));
        EXPECT_EQ(here.paths(), c.paths);
        EXPECT_EQ(here.peer->aliases.size(), c.aliases);
    }
}

TEST(PathAnnouncements, ANewAnnouncementReplacesTheAutomaticPathsAndKeepsAddedOnesInPlace) {
    Announcing here({});
    here.announce(pathsPacket(1, {entry("127.0.0.5", 7008)}));
    // Automatic and added paths draw ids from one counter: the announcement above took 1, this
    // path takes 2, and the two paths of the next announcement get 3 and 4.
    const int added = here.engine.addPath(here.peer->id, makeUdpPath({}, -1, parseIp("127.0.0.20"), 9000, 9001, ""));
    here.announce(pathsPacket(1, {entry("127.0.0.6", 7010), entry("127.0.0.7", 7012)}));
    EXPECT_EQ(here.paths(),
              (std::vector<std::string>{"127.0.0.20:9001 from the main network", "127.0.0.6:7011 from the main network",
                                        "127.0.0.7:7013 from the main network"}));
    EXPECT_EQ(here.ids(), (std::vector<int32_t>{added, 3, 4})) << "path ids are never used twice";

    // Count 0: the aliases and the automatic paths go, the added one stays.
    here.announce(pathsPacket(1, {}));
    // No link is open here, so an empty announcement makes no path to the main address, unlike the
    // case above that has a link.
    EXPECT_EQ(here.ids(), std::vector<int32_t>{added});
    EXPECT_TRUE(here.peer->aliases.empty());
}

TEST(PathAnnouncements, AMalformedAnnouncementChangesNothing) {
    Announcing here({});
    here.announce(pathsPacket(1, {entry("127.0.0.5", 7008)}));
    const auto before = here.ids();
    // An entry takes eight bytes: four of address, two of port, two of data port, so 1B 58 1B 59
    // is 7000 and 7001. The second packet announces three entries, 24 bytes, but holds 16.
    const Bytes malformed[] = {
        bytes("FF FF 'JD' 00 00 00 01"),                           // no count
        bytes("FF FF 'JD' 00 00 00 01 03"                          // three entries announced,
              "7F 00 00 06 1B 58 1B 59  7F 00 00 07 1B 5A 1B 5B"), // two there
        [] {                                                       // nine entries: more than there may be
            auto nine = bytes("FF FF 'JD' 00 00 00 01 09");
            // All nine entries are complete, 72 bytes in all, so the length agrees with the count
            // and only the count itself can be the reason to refuse.
            for (int i = 0; i < 9; ++i) nine.insert(nine.end(), {127, 0, 0, 6, 0x1B, 0x58, 0x1B, 0x59});
            return nine;
        }(),
    };
    for (const auto& packet : malformed) {
        SCOPED_TRACE(hex(packet));
        here.announce(packet);
        // Comparing ids is stricter than comparing descriptions: a path that was dropped and built
        // again would look the same but have a new id.
        EXPECT_EQ(here.ids(), before);
        ASSERT_EQ(here.peer->aliases.size(), 1u);
        EXPECT_EQ(here.peer->aliases[0].ip, parseIp("127.0.0.5"));
    }
}

TEST(AddedPaths, AreNumberedPerPeerRemovedInPlaceAndRefusedWithoutAPeerOrAPath) {
    Announcing here({});
    const int id = here.peer->id;
    auto path = [](const char* ip) { return makeUdpPath({}, -1, parseIp(ip), 9000, 9001, ""); };
    EXPECT_EQ(here.engine.addPath(id, path("127.0.0.21")), 1);
    EXPECT_EQ(here.engine.addPath(id, path("127.0.0.22")), 2);
    EXPECT_EQ(here.engine.addPath(id, path("127.0.0.23")), 3);
    // No peer has this id. Refusal is reported as 0, which cannot be mistaken for a path because
    // the numbers start at 1.
    EXPECT_EQ(here.engine.addPath(id + 1, path("127.0.0.24")), 0);
    EXPECT_EQ(here.engine.addPath(id, nullptr), 0);
    here.engine.removePath(id, 2);
    here.engine.removePath(id, 7);
    // Path 1 exists, but on another peer; it must survive a removal that names the wrong one.
    here.engine.removePath(id + 1, 1);
    EXPECT_EQ(here.ids(), (std::vector<int32_t>{1, 3}));
    // The next number is 4: the refused calls used none up, and the gap left by path 2 is not
    // filled.
    EXPECT_EQ(here.engine.addPath(id, path("127.0.0.25")), 4);
}

} // namespace
} // namespace orvane::test
