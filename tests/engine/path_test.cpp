// Extra paths: what a UDP path says and matches, where it sends, and which
// path session packets take as the main path falls silent.
#include "engine_support.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

struct SentBy {
    int link, channel;
    uint32_t ip;
    uint16_t port;
};

const uint32_t kPathThere = parseIp("10.0.0.7"); // never sent to: the sender below only records

TEST(UdpPath, DescribesMatchesAndSendsToThePortOfItsChannel) {
    std::vector<SentBy> sent;
    auto path = makeUdpPath(
        [&](int link, int channel, uint32_t ip, uint16_t port, std::vector<uint8_t>) {
            sent.push_back({link, channel, ip, port});
        },
        -1, kPathThere, 5008, 5009, "");
    EXPECT_EQ(path->kind(), "direct");
    EXPECT_EQ(path->describe(), "10.0.0.7:5009 from the main network");
    EXPECT_TRUE(path->matches(kPathThere, 5008));
    EXPECT_TRUE(path->matches(kPathThere, 5009));
    EXPECT_FALSE(path->matches(kPathThere, 5010));
    EXPECT_FALSE(path->matches(kLocal, 5008));
    const uint8_t byte = 0;
    path->send(0, &byte, 1);
    path->send(1, &byte, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].port, 5008);
    EXPECT_EQ(sent[1].port, 5009);
    EXPECT_EQ(sent[1].link, -1);
    EXPECT_EQ(makeUdpPath({}, 2, kPathThere, 1, 2, "192.0.2.1")->describe(), "10.0.0.7:2 from 192.0.2.1");
}

TEST(SessionPath, SessionPacketsMoveToALiveExtraPathOnlyWhenTheMainPathIsSilent) {
    auto config = quietConfig("A", 5008);
    Engine engine(config);
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    auto peer = internals(engine).newPeer(true);
    peer->ip = kLocal;
    peer->port = 6008;
    peer->dataPort = 6009;
    const uint64_t now = 10'000'000;
    EXPECT_EQ(internals(engine).sessionPath(*peer, now), 0); // no extra paths
    Engine::Peer::Extra learned;
    learned.id = 1;
    learned.dualOnly = true;
    learned.path = makeUdpPath({}, -1, kPathThere, 5008, 5009, "");
    learned.path->heardAt = now - 1'000'000;
    peer->extras.push_back(std::move(learned));
    peer->mainHeardAt = now - 2'600'000;                     // silent for more than 2.5 s
    EXPECT_EQ(internals(engine).sessionPath(*peer, now), 0); // a learned path is used only with dual path on
    peer->dualPath = true;
    EXPECT_EQ(internals(engine).sessionPath(*peer, now), 1);
    peer->mainHeardAt = now - 1'000'000;
    EXPECT_EQ(internals(engine).sessionPath(*peer, now), 0);
    engine.setMainLinkDown(true);
    EXPECT_EQ(internals(engine).sessionPath(*peer, now), 1);
    peer->extras[0].path->heardAt = 0; // never heard: never chosen
    EXPECT_EQ(internals(engine).sessionPath(*peer, now), 0);
    engine.setMainLinkDown(false);

    peer->extras[0].path->heardAt = engine.nowUs();
    peer->mainHeardAt = 0;
    const auto row = peerInfo(engine, peer->id);
    ASSERT_EQ(row.paths, 2);
    EXPECT_EQ(row.pathList[0].describe, "127.0.0.1:6009");
    EXPECT_FALSE(row.pathList[0].up);
    EXPECT_EQ(row.pathList[0].lastHeard, 0u);
    EXPECT_TRUE(row.pathList[1].up);
    EXPECT_NE(row.pathList[1].lastHeard, 0u);
}

} // namespace
} // namespace orvane::test
