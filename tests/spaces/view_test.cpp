// One space in the state view: its keys, each member's link judged against
// the peers, this Orvane's scene groups, the log window and the live state
// with its stored times.
#include "spaces/SpaceView.h"
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A fixed time handed to the view in place of the clock, so elapsed times can be compared exactly.
constexpr uint64_t kViewNow = 1'700'000'000'000;

// Gives each peer the same latency numbers, so a member's row shows them when a peer was matched
// and zeros when none was. Only id, name, state and the Orvane flag steer the matching.
PeerInfo peer(int32_t id, const std::string& name, const std::string& state, bool orvane = true) {
    PeerInfo p;
    p.id = id;
    p.name = name;
    p.state = state;
    p.orvane = orvane;
    p.hasLatency = true;
    p.rtt = 1.5;
    p.lossPct = 0.25;
    return p;
}

// Writes the view as seen by "Stage Mac" and parses it back. A space without a member of that name
// is thus seen from outside, with no role.
sj::V viewOf(const Space& space, const std::vector<PeerInfo>& peers = {},
             const std::deque<Spaces::Outgoing>& outbox = {}) {
    Json out;
    out.first = true;
    writeSpaceView(out, space, kViewNow, "Stage Mac", peers, outbox);
    return sj::parse(out.text);
}

// The parsed members keep document order, so comparing with a list checks the order of the keys as
// well as their presence, and an added key fails too.
std::vector<std::string> viewKeys(const sj::V& object) {
    std::vector<std::string> names;
    for (const auto& member : object.members) names.push_back(member.first);
    return names;
}

// The key lists are compared whole, which is what keeps private data out: a new key holding the
// PIN's hash or a scene's items would break the match.
TEST(SpaceView, ShowsTheKeysInOrderAndNeverThePinOrTheScenesItems) {
    Space s;
    s.id = "x";
    s.pinHash = "0123456789abcdef";
    s.scenes.push_back({1, "Intro", {{"FOH", {{"route:1", "secret"}}}}, {}, 0, ""});
    s.order.push_back({"Cue", 0, {0xF0, 0x7E, 0xF7}, ""});
    const sj::V v = viewOf(s);
    EXPECT_EQ(viewKeys(v),
              (std::vector<std::string>{"id",        "name",   "kind",    "org",      "rev",     "role",
                                        "pending",   "locked", "cueOut",  "budgetMs", "hasPin",  "blockChanges",
                                        "scheduler", "sites",  "devices", "shared",   "members", "schedule",
                                        "scenes",    "order",  "setlist", "live",     "sentAnn", "log"}));
    // The space has no members, so this Orvane has no role in it.
    EXPECT_EQ(v["role"].str(), "");
    EXPECT_TRUE(v["hasPin"].yes(false));
    EXPECT_EQ(viewKeys(v["scenes"][size_t{0}]),
              (std::vector<std::string>{"id", "name", "safe", "savedMs", "savedBy", "orvanes", "groups"}));
    // The scene names the Orvanes that have a part in it, but its keys leave no place for the
    // items themselves.
    EXPECT_EQ(test::render(v["scenes"][size_t{0}]["orvanes"]), R"(["FOH"])");
    EXPECT_EQ(v["scenes"][size_t{0}]["groups"].size(), 0u); // no part of this Orvane
    // A cue's MIDI is shown as its number of bytes, here 3, not as the bytes.
    EXPECT_EQ(v["order"][size_t{0}]["midi"].i64(0), 3);
    EXPECT_EQ(viewKeys(v["live"]), (std::vector<std::string>{"showOn", "showSince", "showBy", "current", "cueAt",
                                                             "cueBy", "timers", "reh"}));
}

// Among the peers with a member's name, a connected Orvane is preferred, and the later one if
// there are several. Failing that, the first peer of the name is shown with its own state, and
// with no peer at all the state is "absent".
TEST(SpaceView, EachMembersLinkIsJudgedByThePeersOfItsName) {
    Space s;
    s.members = {{"Stage Mac", "Ana", "", roleOwner}, {"A", "", "", roleOperator}, {"B", "", "", roleViewer},
                 {"C", "", "", roleViewer},           {"D", "", "", roleViewer},   {"E", "", "", roleViewer},
                 {"Gone", "", "", roleNone}};
    s.acks["A"] = 3;
    // A and E have the connected peer on either side of one that is not, so neither the first nor
    // the last can win by position alone. D is connected but is not an Orvane: its state still
    // reads "connected" while the member counts as offline.
    const std::vector<PeerInfo> peers = {
        peer(1, "A", "inviting"),
        peer(2, "A", "connected"), // the connected one
        peer(3, "B", "connected"),
        peer(4, "B", "connected"), // the later one
        peer(5, "C", "lost"),
        peer(6, "C", "inviting"),         // the first one
        peer(7, "D", "connected", false), // not an Orvane
        peer(8, "E", "connected"),
        peer(9, "E", "lost"), // a later one not connected
    };
    // Waiting texts are counted by the addressee's name alone. A has three, including the one that
    // belongs to another space.
    std::deque<Spaces::Outgoing> outbox = {
        {"A", "1", 0, 0, "x"}, {"B", "2", 0, 0, "x"}, {"A", "3", 0, 0, "x"}, {"A", "4", 0, 0, "another space's"}};
    const sj::V members = viewOf(s, peers, outbox)["members"];
    // This Orvane's own row is online with the state "self" though no peer carries its name, and
    // its peer is then 0. An ack of -1 means that none is recorded; only A has one.
    const struct {
        const char* orvane;
        bool self, online;
        const char* state;
        int64_t peer;
        int64_t ack, waiting;
    } cases[] = {
        {"Stage Mac", true, true, "self", 0, -1, 0}, {"A", false, true, "connected", 2, 3, 3},
        {"B", false, true, "connected", 4, -1, 1},   {"C", false, false, "lost", 5, -1, 0},
        {"D", false, false, "connected", 7, -1, 0},  {"E", false, true, "connected", 8, -1, 0},
        {"Gone", false, false, "absent", 0, -1, 0},
    };
    ASSERT_EQ(members.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const sj::V& m = members[i];
        EXPECT_EQ(viewKeys(m), (std::vector<std::string>{"orvane", "person", "site", "role", "self", "online", "state",
                                                         "peer", "hasLatency", "rtt", "loss", "ack", "waiting"}));
        EXPECT_EQ(m["orvane"].str(), c.orvane);
        // The fallback is the opposite of the expected value, so a missing key fails instead of
        // passing by chance. The -9 and -1 given further down do the same for the numbers.
        EXPECT_EQ(m["self"].yes(!c.self), c.self) << c.orvane;
        EXPECT_EQ(m["online"].yes(!c.online), c.online) << c.orvane;
        EXPECT_EQ(m["state"].str(), c.state) << c.orvane;
        EXPECT_EQ(m["peer"].i64(-9), c.peer) << c.orvane;
        // Latency comes from whichever peer was matched, whether connected or not: C shows the
        // numbers of its lost peer. Without a match the flag is false and both numbers are 0.
        EXPECT_EQ(m["hasLatency"].yes(true), c.peer != 0) << c.orvane;
        EXPECT_EQ(m["rtt"].num(-1), c.peer != 0 ? 1.5 : 0) << c.orvane;
        EXPECT_EQ(m["loss"].num(-1), c.peer != 0 ? 0.25 : 0) << c.orvane;
        EXPECT_EQ(m["ack"].i64(-9), c.ack) << c.orvane;
        EXPECT_EQ(m["waiting"].i64(-9), c.waiting) << c.orvane;
    }
    EXPECT_EQ(members[size_t{6}]["role"].str(), "");
    // A peer that bears this Orvane's own name lends it its numbers.
    EXPECT_EQ(viewOf(s, {peer(11, "Stage Mac", "lost")})["members"][size_t{0}]["peer"].i64(0), 11);
    // The role of the space itself is taken from the member entry that bears this Orvane's name.
    EXPECT_EQ(viewOf(s)["role"].str(), "owner");
}

// The prefix of a "dev:" item runs through the slash, so two channels of one desk form a group;
// for the others it ends with the colon. Items without a colon share the empty prefix.
TEST(SpaceView, SummarisesThisOrvanesSceneItemsByPrefix) {
    Space s;
    Scene scene;
    scene.parts["Stage Mac"] = {{"route:1", "a"}, {"filter:2", "b"}, {"dev:desk/ch:1.fader", "c"},
                                {"route:9", "d"}, {"plain", "e"},    {"dev:desk/ch:2.mute", "f"},
                                {"other", "g"}};
    scene.parts["FOH"] = {{"route:1", "x"}};
    s.scenes = {scene};
    // Groups stand in the order their prefix first appears, and items need not be neighbours:
    // "route:9" joins "route:1" across two others. FOH's own "route:1" is left out, or the first
    // count would be 3.
    EXPECT_EQ(test::render(viewOf(s)["scenes"][size_t{0}]["groups"]),
              R"([{"prefix":"route:","count":2},{"prefix":"filter:","count":1},{"prefix":"dev:desk/","count":2},)"
              R"({"prefix":"","count":2}])");
    // The names come out sorted, although the part of "Stage Mac" was put in first.
    EXPECT_EQ(test::render(viewOf(s)["scenes"][size_t{0}]["orvanes"]), R"(["FOH","Stage Mac"])");
}

// The two lists run in opposite directions: the log keeps its oldest entry first within the
// window, while announcements are turned round.
TEST(SpaceView, ShowsTheNewest200LogEntriesAndTheNewestAnnouncementFirst) {
    Space s;
    for (uint64_t t = 1; t <= 350; ++t) s.log.push_back({t, "", "", "", "", ""});
    for (const char* id : {"first", "second", "third"}) {
        Announcement ann;
        ann.id = id;
        ann.reached = {"A", "B"};
        ann.seen = {"A"};
        s.sentAnn.push_back(ann);
    }
    const sj::V v = viewOf(s);
    ASSERT_EQ(v["log"].size(), 200u);
    // Of the entries 1 to 350 the last 200 remain, so the window starts at 350 - 200 + 1 = 151.
    EXPECT_EQ(v["log"][size_t{0}]["t"].i64(0), 151);
    EXPECT_EQ(v["log"][size_t{199}]["t"].i64(0), 350);
    EXPECT_EQ(v["sentAnn"][size_t{0}]["id"].str() + v["sentAnn"][size_t{2}]["id"].str(), "thirdfirst");
    EXPECT_EQ(viewKeys(v["sentAnn"][size_t{0}]), (std::vector<std::string>{"id", "text", "when", "at", "sent", "sentMs",
                                                                           "askSeen", "to", "reached", "seen"}));
    // The view gives only how many Orvanes were reached and how many have seen the text, not their
    // names.
    EXPECT_EQ(v["sentAnn"][size_t{0}]["reached"].i64(0), 2);
    EXPECT_EQ(v["sentAnn"][size_t{0}]["seen"].i64(0), 1);
}

TEST(SpaceView, GivesTheStoredTimesOfTheLiveState) {
    Space s;
    s.showOn = false;
    s.showSince = 1234; // a show that ended: shown as stored
    // Running since 4000 ms ago with 500 ms stored from before: 4500 ms have elapsed, and 10000 -
    // 4500 = 5500 are left.
    s.timers = {{1, "T", 10000, true, kViewNow - 4000, 500}};
    s.reh.startedMs = kViewNow - 999; // not playing
    const sj::V live = viewOf(s)["live"];
    EXPECT_EQ(live["showSince"].i64(0), 1234);
    EXPECT_EQ(live["cueAt"].i64(-1), 0);
    // No cue has been taken, which is shown as -1 because 0 is the index of the first cue.
    EXPECT_EQ(live["current"].i64(0), -1);
    EXPECT_EQ(live["timers"][size_t{0}]["elapsedMs"].i64(0), 4500);
    EXPECT_EQ(live["timers"][size_t{0}]["leftMs"].i64(0), 5500);
    // The rehearsal has a start time but is not playing, so the 999 ms since then must not be
    // shown.
    EXPECT_EQ(live["reh"]["elapsedMs"].i64(-1), 0);
}

// Loading keeps both spaces although they share an id, so a banner's name depends on which one the
// lookup settles on.
TEST(SpacesView, NamesABannersSpaceByTheLastSpaceOfItsId) {
    test::Here here;
    ASSERT_TRUE(here.spaces->load(R"({"spaces":[{"id":"a","name":"First"},{"id":"a","name":"Second"}],
        "banners":[{"id":"1","space":"a","text":"Hi"},{"id":"2","space":"gone"}]})"));
    const sj::V banners = here.view()["banners"];
    EXPECT_EQ(viewKeys(banners[size_t{0}]),
              (std::vector<std::string>{"id", "space", "spaceName", "from", "fromOrvane", "text", "askSeen", "at"}));
    EXPECT_EQ(banners[size_t{0}]["spaceName"].str(), "Second");
    // The type is checked as well as the text, so that a banner of an unknown space still has to
    // carry a real, empty string.
    EXPECT_EQ(banners[size_t{1}]["spaceName"].type, sj::V::string);
    EXPECT_EQ(banners[size_t{1}]["spaceName"].str(), "");
}

// Unlike the tests that parse the view, this one looks for pieces of the raw text, so key order,
// escapes and number format all count.
TEST(SpacesView, WritesCuesAnnouncementsAndWaitingTextsByteForByte) {
    test::Here here;
    ASSERT_TRUE(here.spaces->load(R"({"spaces":[{"id":"s",
        "order":[{"name":"Go \"1\"","scene":2,"announce":"Places","midi":[144,60,100]}],
        "sentAnn":[{"id":"A#1@5","text":"Doors","from":"Ana","when":"at","to":["FOH","Booth"],"askSeen":false,
                    "at":7,"sentMs":9,"sent":true,"seen":["FOH"],"reached":["FOH","Booth"]}]}],
        "outbox":[{"orvane":"FOH","text":"{}","deadlineMs":11,"queuedMs":4,"what":"cue confirmation"}]})"));
    const std::string view = here.spaces->json();
    // The loaded data holds more than the view may show: the announcement's sender and the waiting
    // text itself do not appear in these pieces, and the MIDI bytes and the lists of who was
    // reached and who has seen it are reduced to counts. The recipients in "to" stay as names.
    for (const char* expected : {
             R"("order":[{"name":"Go \"1\"","scene":2,"announce":"Places","midi":3}])",
             R"("sentAnn":[{"id":"A#1@5","text":"Doors","when":"at","at":7,"sent":true,"sentMs":9,"askSeen":false,)"
             R"("to":["FOH","Booth"],"reached":2,"seen":1}])",
             R"("outbox":[{"orvane":"FOH","what":"cue confirmation","queuedMs":4,"deadlineMs":11}])",
         })
        EXPECT_NE(view.find(expected), std::string::npos) << expected << "\n" << view;
}

} // namespace
} // namespace orvane
