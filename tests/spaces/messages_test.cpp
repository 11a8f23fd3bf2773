// Space messages from other Orvanes as this Orvane applies them: only
// owners change definitions, every operation is weighed against the
// sender's role, and what cannot be used is ignored.
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::Here;

// "B" is an operator of space "s"; A owns it, C views it, D operates it.
struct Member : Here {
    // The fixture's starting point, which the tests count from: this Orvane is B, its person is
    // Bea (the "by" of what it sends), and the copy is at revision 5. A definition at 4 or 5 is
    // therefore not newer, and one at 6 is. The second entry of the order carries an announcement,
    // so a cue at index 1 also raises a banner. A failed load is only an EXPECT, because ASSERT
    // cannot be used in a constructor.
    Member() : Here("B") {
        EXPECT_TRUE(spaces->load(R"({"person":"Bea","spaces":[{"id":"s","name":"Show","rev":5,"members":[
            {"orvane":"A","role":"owner"},{"orvane":"B","role":"operator"},{"orvane":"C","role":"viewer"},
            {"orvane":"D","role":"operator"}],
            "scenes":[{"id":1,"name":"Verse","parts":{"B":[]}}],
            "order":[{"name":"Intro"},{"name":"Song","announce":"Places"}]}]})"));
    }
    // Hands over one message as if it had arrived from the sender. The state lock is held just for
    // the call, so the tests look at the result after it has been released.
    void from(const std::string& sender, const std::string& text) {
        std::lock_guard hold(spaces->stateLock());
        spaces->onMessage(sender, text);
    }
    // Null when there is no such space, which is how removal and ignored invitations are checked.
    // It looks the space up anew on each call, so a message that removes or adds spaces leaves no
    // old pointer in use.
    Space* space(const std::string& id = "s") { return spaces->find(id); }
    // The space's last log line as who|kind|level|event|detail; "" without one.
    std::string last(const std::string& id = "s") {
        // A missing space and an empty log both give "", so a test that expects "" first asserts
        // that the space exists.
        const Space* s = space(id);
        if (s == nullptr || s->log.empty()) return "";
        const auto& l = s->log.back();
        return l.who + "|" + l.kind + "|" + l.level + "|" + l.event + "|" + l.detail;
    }
    // Joins the texts still in the outbox for one Orvane, in outbox order, each ended by a
    // newline. Comparing the whole result with one text thus also shows that nothing else waits
    // for that Orvane.
    std::string waitingFor(const std::string& orvane) {
        std::string texts;
        for (const auto& entry : spaces->outbox)
            if (entry.orvane == orvane) texts += entry.text + "\n";
        return texts;
    }
    // Builds a definition with members but no scenes and no order. A copy that takes it ends up
    // with an empty order, which tells a full replacement from a merge. The id and members go in
    // unescaped, so they must already be valid inside JSON.
    static std::string def(const std::string& members, int rev, const std::string& id = "s") {
        return R"({"t":"space","space":{"id":")" + id + R"(","name":"Show","rev":)" + std::to_string(rev) +
               R"(,"members":[)" + members + "]}}";
    }
};

// The same members and roles as the fixture loads, so taking a definition built from it turns on
// the sender and the revision, not on who is named.
constexpr const char* kAll = R"({"orvane":"A","role":"owner"},{"orvane":"B","role":"operator"},
    {"orvane":"C","role":"viewer"},{"orvane":"D","role":"operator"})";

TEST(SpaceMessages, AnOperationBelowTheSendersRoleIsRefusedWithItsNeed) {
    struct Case {
        const char* sender;
        const char* op;
        const char* detail;
    };
    // Each row pairs a sender with an operation just out of its reach. An operation name that is
    // not known is weighed too: "something.new" asks for an operator, so a viewer is refused
    // instead of being passed over in silence.
    const Case cases[] = {
        {"C", "cue", R"(C is viewer: "cue" needs an operator)"},
        {"D", "scene.capture", R"(D is operator: "scene.capture" needs an owner)"},
        {"X", "ack", R"(X is not in this space: "ack" needs a member)"},
        {"C", "something.new", R"(C is viewer: "something.new" needs an operator)"},
        {"C", "show.start", R"(C is viewer: "show.start" needs an operator)"},
    };
    for (const auto& c : cases) {
        Member b;
        // Index 0 is a real entry of the order, so the role alone keeps current at -1. Each case
        // gets its own Member, so the log line and the empty outbox belong to this message.
        b.from(c.sender, R"({"t":"op","space":"s","op":")" + std::string(c.op) + R"(","index":0})");
        EXPECT_EQ(b.last(), std::string(c.sender) + "|changes|warn|Refused|" + c.detail);
        EXPECT_EQ(b.space()->current, -1);
        EXPECT_FALSE(b.space()->showOn);
        EXPECT_EQ(b.spaces->outbox.size(), 0u) << "refusals get no answer";
    }
    Member b;
    // An ack needs no more than membership, so a viewer may send it. The index is stored as sent:
    // 3 is kept although the order has just two entries.
    b.from("C", R"({"t":"op","space":"s","op":"ack","index":3})");
    EXPECT_EQ(b.space()->acks["C"], 3);
}

TEST(SpaceMessages, OnlyAnOwnersNewerDefinitionReplacesTheCopy) {
    Member b;
    // Taken before D's refused definition and compared at the end of the next block: the refusal
    // leaves the revision at 5 but still counts as a change, since it adds a log line.
    const uint64_t count = b.spaces->changeCount();
    b.from("D", Member::def(kAll, 9));
    EXPECT_EQ(b.last(), "D|changes|warn|Refused|D is not an owner: its change to the space was ignored");
    EXPECT_EQ(b.space()->rev, 5u);

    const size_t lines = b.space()->log.size();
    const uint64_t before = b.spaces->changeCount();
    // An owner's copy at the revision already held is no news: 5 against 5 adds no log line and
    // does not move the change count.
    b.from("A", Member::def(kAll, 5));
    EXPECT_EQ(b.space()->log.size(), lines);
    EXPECT_EQ(b.spaces->changeCount(), before);
    EXPECT_GT(before, count);

    b.space()->cueOut = "midiout:Synth"; // local: kept across a new revision
    // Revision 6 lowers B from operator to viewer and drops C and D. B is still named, so the
    // space stays.
    b.from("A", Member::def(R"({"orvane":"A","role":"owner"},{"orvane":"B","role":"viewer"})", 6));
    EXPECT_EQ(b.last(), "A|changes|ok|Changed|the space was changed by A");
    EXPECT_EQ(b.space()->rev, 6u);
    EXPECT_EQ(b.space()->members.size(), 2u);
    EXPECT_EQ(b.space()->cueOut, "midiout:Synth");
    EXPECT_TRUE(b.space()->order.empty());
}

TEST(SpaceMessages, AnOwnersDefinitionWithoutThisOrvaneOrItsGoneRemovesTheSpace) {
    Member b;
    // The revision is checked before the member list has its effect: revision 4 leaves B out, yet
    // the space stays because 4 is older than 5. The same list at 7 removes it.
    b.from("A", Member::def(R"({"orvane":"A","role":"owner"})", 4)); // not newer: kept
    ASSERT_NE(b.space(), nullptr);
    b.from("A", Member::def(R"({"orvane":"A","role":"owner"})", 7));
    EXPECT_EQ(b.space(), nullptr);

    Member c;
    c.from("D", R"({"t":"gone","space":"s"})");
    ASSERT_NE(c.space(), nullptr);
    EXPECT_EQ(c.last(), "") << "a non-owner's gone leaves no trace";
    c.from("A", R"({"t":"gone","space":"s"})");
    EXPECT_EQ(c.space(), nullptr);
}

TEST(SpaceMessages, AnInvitationNeedsAnOwnerSenderAndNamesThisOrvanesRole) {
    Member b;
    // The id is unknown here, so there is no copy to check the sender against: the role comes from
    // the member list inside the message. The space is added as pending.
    b.from("A", Member::def(R"({"orvane":"A","role":"owner"},{"orvane":"B","role":"viewer"})", 1, "new"));
    ASSERT_NE(b.space("new"), nullptr);
    EXPECT_TRUE(b.space("new")->pending);
    EXPECT_EQ(b.last("new"), "A|people|ok|Invitation|from A as viewer");

    // Three definitions that each miss one condition: D is not an owner in the list it sends, "n3"
    // does not name B, and the last has no id. The list stays at two spaces, "s" and "new".
    b.from("D", Member::def(R"({"orvane":"A","role":"owner"},{"orvane":"B","role":"operator"})", 1, "n2"));
    b.from("A", Member::def(R"({"orvane":"A","role":"owner"},{"orvane":"C","role":"operator"})", 1, "n3"));
    b.from("A", R"({"t":"space","space":{"name":"no id","members":[{"orvane":"A","role":"owner"}]}})");
    EXPECT_EQ(b.space("n2"), nullptr);
    EXPECT_EQ(b.space("n3"), nullptr);
    EXPECT_EQ(b.spaces->list.size(), 2u);
}

TEST(SpaceMessages, ACueRunsHereAndIsConfirmedToItsSender) {
    Member b;
    b.from("A", R"({"t":"op","space":"s","by":"Ann","op":"cue","index":1})");
    const Space& s = *b.space();
    EXPECT_EQ(s.current, 1);
    EXPECT_EQ(s.cueBy, "Ann");
    EXPECT_EQ(s.acks.at("B"), 1);
    // The log counts cues from 1 while the message counts from 0, so index 1 reads "Cue 2". The
    // two escaped bytes are the middle dot in UTF-8.
    EXPECT_EQ(b.last(), "Ann|cues|ok|Cue|Cue 2 \xC2\xB7 Song");
    ASSERT_EQ(b.spaces->banners.size(), 1u);
    EXPECT_EQ(b.spaces->banners[0].text, "Places");
    EXPECT_EQ(b.waitingFor("A"), R"({"t":"op","space":"s","by":"Bea","op":"ack","index":1})"
                                 "\n");

    Member c;
    // Without an index the cue reads as -1. Nothing is made current, but the sender still gets an
    // ack, with index -1, so it learns that the message arrived.
    c.from("A", R"({"t":"op","space":"s","op":"cue"})");
    EXPECT_EQ(c.space()->current, -1);
    EXPECT_EQ(c.waitingFor("A"), R"({"t":"op","space":"s","by":"Bea","op":"ack","index":-1})"
                                 "\n");
}

TEST(SpaceMessages, AnAnnouncementShowsOneBannerPerIdAndNoneWhenAddressedToOthers) {
    Member b;
    // Left open after the text so that both messages share the id "a1" and differ only in what
    // follows.
    const std::string ann = R"({"t":"op","space":"s","op":"announce","ann":{"id":"a1","from":"Ann","text":"Doors",)";
    b.from("A", ann + R"("to":[]}})");
    // This one names B and would show by its address; the repeated id is what stops it. It also
    // asks for no "seen", so askSeen being true below shows that the first banner was left as it
    // was, with the default for a missing askSeen.
    b.from("A", ann + R"("to":["B","C"],"askSeen":false}})");
    ASSERT_EQ(b.spaces->banners.size(), 1u);
    const auto& banner = b.spaces->banners[0];
    EXPECT_EQ(banner.fromOrvane, "A");
    EXPECT_TRUE(banner.askSeen);
    EXPECT_EQ(banner.space, "s");
    EXPECT_EQ(b.last(), "Ann|people|ok|Announcement|\"Doors\" from A");

    b.from("A", R"({"t":"op","space":"s","op":"announce","ann":{"id":"a2","text":"x","to":["C"]}})");
    EXPECT_EQ(b.spaces->banners.size(), 1u);
    EXPECT_EQ(b.space()->log.back().event, "Announcement");
}

TEST(SpaceMessages, AScenePartIsTakenOnlyByAnOwner) {
    Member b;
    const uint64_t count = b.spaces->changeCount();
    const size_t lines = b.space()->log.size();
    // What decides here is the receiver's role, not the sender's: B is an operator, so C's part is
    // passed over without a refusal line. The same text is taken below, once B is an owner.
    b.from("C", R"({"t":"op","space":"s","op":"scene.part","scene":1,"items":[["filter:X","1,0,0,65535"]]})");
    EXPECT_EQ(b.spaces->changeCount(), count);
    EXPECT_EQ(b.space()->log.size(), lines);
    EXPECT_EQ(b.space()->scenes[0].parts.count("C"), 0u);

    Member a;
    a.spaces->list[0].members[0].orvane = "Z"; // hand ownership to this Orvane
    a.spaces->list[0].members[1].role = roleOwner;
    a.from("C", R"({"t":"op","space":"s","op":"scene.part","scene":1,"items":[["filter:X","1,0,0,65535"]]})");
    ASSERT_EQ(a.space()->scenes[0].parts.at("C").size(), 1u);
    EXPECT_EQ(a.last(), "C|changes|ok|Scene part|C sent its part of \"Verse\"");
    // Taking a part changes the definition, so the owner gives it a new revision and sends it out,
    // also to the member the part came from.
    EXPECT_GT(a.space()->rev, 5u);
    EXPECT_NE(a.waitingFor("C").find(R"("t":"space")"), std::string::npos);
}

TEST(SpaceMessages, AJoinFillsAnEmptyPersonAtAnOwner) {
    Member a;
    a.spaces->list[0].members[1].role = roleOwner; // B owns it too
    // Without "by" the sender's Orvane name fills the empty person, hence "C (C)" in the log. D's
    // join carries "by", so its person becomes "Dee".
    a.from("C", R"({"t":"op","space":"s","op":"join"})");
    EXPECT_EQ(a.space()->members[2].person, "C");
    EXPECT_EQ(a.last(), "C|people|ok|Joined|C (C) accepted the invitation");
    a.from("D", R"({"t":"op","space":"s","op":"join","by":"Dee"})");
    EXPECT_EQ(a.space()->members[3].person, "Dee");
    a.from("D", R"({"t":"op","space":"s","op":"leave","by":"Dee"})");
    EXPECT_EQ(a.space()->members.size(), 3u);
    EXPECT_EQ(a.last(), "Dee|people|ok|Left|D left the space");
}

// A copy the owner sent before it saw this Orvane leave still names it: it
// must not come back as an invitation. The owner's copy without it ends
// that, and a later one that names it again is a new invitation.
TEST(SpaceMessages, ACopySentBeforeTheOwnerSawTheLeaveDoesNotBringTheSpaceBack) {
    Member b;
    b.must(R"({"cmd":"space.leave","space":"s"})");
    ASSERT_EQ(b.space(), nullptr);
    // Revision 9 is well above the 5 this Orvane last held, so the revision is not what keeps the
    // space away: the leave itself is remembered until an owner's copy without B arrives.
    b.from("A", Member::def(kAll, 9));
    EXPECT_EQ(b.space(), nullptr) << "sent before the leave reached A";
    b.from("A", Member::def(R"({"orvane":"A","role":"owner"},{"orvane":"C","role":"viewer"})", 10));
    EXPECT_EQ(b.space(), nullptr);
    b.from("A", Member::def(kAll, 11));
    ASSERT_NE(b.space(), nullptr);
    EXPECT_TRUE(b.space()->pending);
    EXPECT_EQ(b.last(), "A|people|ok|Invitation|from A as operator");

    // The owner sends its copy without the leaver to the leaver too.
    Member a;
    a.spaces->list[0].members[1].role = roleOwner; // this Orvane owns it
    a.from("D", R"({"t":"op","space":"s","op":"leave","by":"Dee"})");
    const std::string toD = a.waitingFor("D");
    EXPECT_NE(toD.find(R"("t":"space")"), std::string::npos) << toD;
    EXPECT_EQ(toD.find(R"("orvane":"D")"), std::string::npos) << toD;
}

TEST(SpaceMessages, ShowStartAndStopSetTheLiveStateAndTheLock) {
    Member b;
    // Planted so that the start has something to clear: acks from before a show must not count for
    // its cues.
    b.space()->acks["A"] = 4;
    b.from("D", R"({"t":"op","space":"s","by":"Dan","op":"show.start"})");
    EXPECT_TRUE(b.space()->showOn);
    EXPECT_TRUE(b.space()->locked);
    EXPECT_EQ(b.space()->showBy, "Dan");
    EXPECT_TRUE(b.space()->acks.empty());
    EXPECT_EQ(b.last(), "Dan|cues|ok|Service started|by Dan at D");
    b.from("D", R"({"t":"op","space":"s","op":"show.stop"})");
    EXPECT_FALSE(b.space()->showOn || b.space()->locked);
    EXPECT_EQ(b.last(), "D|cues|ok|Service stopped|by D at D");
}

TEST(SpaceMessages, TimersAreReplacedByIdAndRemoved) {
    Member b;
    b.from("A", R"({"t":"op","space":"s","op":"timer","timer":{"id":4,"name":"Walk-in"}})");
    // The same id replaces the timer in its place, so "Walk in" is still first and 5 comes second.
    // Removal takes the bare id, not a timer object.
    b.from("A", R"({"t":"op","space":"s","op":"timer","timer":{"id":4,"name":"Walk in"}})");
    b.from("A", R"({"t":"op","space":"s","op":"timer","timer":{"id":5,"name":"Set"}})");
    ASSERT_EQ(b.space()->timers.size(), 2u);
    EXPECT_EQ(b.space()->timers[0].name, "Walk in");
    b.from("A", R"({"t":"op","space":"s","op":"timer.remove","timer":4})");
    ASSERT_EQ(b.space()->timers.size(), 1u);
    EXPECT_EQ(b.space()->timers[0].id, 5);
}

TEST(SpaceMessages, TextsThatCannotBeUsedChangeNothing) {
    const char* texts[] = {
        "",
        "not json",
        "[1,2]",
        "\"text\"",
        "null",
        R"({"t":5})",
        R"({"t":"op"})",
        R"({"t":"op","space":"elsewhere","op":"cue","index":0})",
        R"({"t":"nonsense","space":"s"})",
        R"({"t":"space","space":"not an object"})",
        R"({"t":"gone","space":["s"]})",
    };
    for (const char* text : texts) {
        Member b;
        const uint64_t count = b.spaces->changeCount();
        b.from("A", text);
        EXPECT_EQ(b.spaces->changeCount(), count) << text;
        EXPECT_NE(b.space(), nullptr) << text;
    }
    // Odd members of an operation that is carried out: read with their defaults.
    Member b;
    b.from("A", R"({"t":"op","space":"s","op":"cue","index":"1"})");
    // Too large for an index, so it does not move the cue. Current is checked after all five
    // messages, so the 1 from the text index has also outlasted the odd recall, announcement and
    // live state.
    b.from("A", R"({"t":"op","space":"s","op":"cue","index":1e300})");
    b.from("A", R"({"t":"op","space":"s","op":"scene.recall","scene":{"id":1}})");
    b.from("A", R"({"t":"op","space":"s","op":"announce","ann":7})");
    b.from("A", R"({"t":"op","space":"s","op":"live","live":"on"})");
    EXPECT_EQ(b.space()->current, 1) << "a text index reads as its number";
}

TEST(SpaceMessages, ALiveStateWithAnOlderCueDoesNotTakeTheShowBack) {
    Member b;
    b.from("A", R"({"t":"op","space":"s","op":"show.start"})");
    b.from("A", R"({"t":"op","space":"s","by":"Ann","op":"cue","index":1})");
    const uint64_t cueAt = b.space()->cueAt;
    // D comes back with what it knew before the cue.
    b.from("D", R"({"t":"op","space":"s","op":"live","live":{"showOn":true,"current":-1,"cueAgoMs":-1,"cueBy":""}})");
    EXPECT_EQ(b.space()->current, 1);
    EXPECT_EQ(b.space()->cueAt, cueAt);
    EXPECT_EQ(b.space()->cueBy, "Ann");
    // The same cue takes the sender's time; a newer cue elsewhere is taken.
    b.from("A",
           R"({"t":"op","space":"s","op":"live","live":{"showOn":true,"current":1,"cueAgoMs":5000,"cueBy":"Ann"}})");
    EXPECT_EQ(b.space()->current, 1);
    EXPECT_LT(b.space()->cueAt, cueAt);
    // After the state before it the held cue is 5000 ms old, so an age of 0 is newer and D's cue
    // wins.
    b.from("D", R"({"t":"op","space":"s","op":"live","live":{"showOn":true,"current":0,"cueAgoMs":0,"cueBy":"Dan"}})");
    EXPECT_EQ(b.space()->current, 0);
    EXPECT_EQ(b.space()->cueBy, "Dan");
}

TEST(SpaceMessages, ALiveStateThatMissedAStartOrStopDoesNotTurnTheShow) {
    Member b;
    b.from("A", R"({"t":"op","space":"s","op":"show.start","showSeq":1})");
    // A stop without a count adds one to what this copy holds: 1 becomes 2. That makes D's later
    // state with 1 the older one.
    b.from("A", R"({"t":"op","space":"s","op":"show.stop"})");
    EXPECT_EQ(b.space()->showSeq, 2u);
    // A negative seq leaves the count out of the message, to stand for a sender that does not
    // write it.
    const auto live = [&](const std::string& from, bool on, int seq) {
        const std::string count = seq < 0 ? "" : R"(,"showSeq":)" + std::to_string(seq);
        b.from(from, R"({"t":"op","space":"s","op":"live","live":{"showOn":)" + std::string(on ? "true" : "false") +
                         R"(,"showAgoMs":60000,"showBy":"Dan","current":-1,"cueAgoMs":-1)" + count + "}}");
    };
    // D crashed while the show ran and comes back with what it knew then.
    live("D", true, 1);
    EXPECT_FALSE(b.space()->showOn || b.space()->locked);
    EXPECT_EQ(b.space()->showSeq, 2u);
    // The other way: a show started while D was away stays on.
    b.from("A", R"({"t":"op","space":"s","op":"show.start","showSeq":3})");
    live("D", false, 2);
    EXPECT_TRUE(b.space()->showOn && b.space()->locked);
    // A state that saw as much or more is taken, and so is one without the count.
    live("A", false, 4);
    EXPECT_FALSE(b.space()->showOn);
    EXPECT_EQ(b.space()->showSeq, 4u);
    // Taken without a count, this state turns the show on but leaves showSeq at 4, which is what
    // liveJson writes below.
    live("A", true, -1);
    EXPECT_TRUE(b.space()->showOn && b.space()->locked);
    EXPECT_EQ(b.space()->showBy, "Dan");
    // What this Orvane writes carries its count.
    std::lock_guard hold(b.spaces->stateLock());
    EXPECT_EQ(sj::parse(b.spaces->liveJson(*b.space()))["showSeq"].i64(-1), 4);
}

TEST(SpaceMessages, ALiveStateThatRanFewerCuesDoesNotTakeTheCurrentCueBack) {
    Member b;
    b.from("A", R"({"t":"op","space":"s","op":"show.start","showSeq":1})");
    b.from("A", R"({"t":"op","space":"s","by":"Ann","op":"cue","index":0,"cueSeq":1})");
    b.from("A", R"({"t":"op","space":"s","by":"Ann","op":"cue","index":1,"cueSeq":2})");
    EXPECT_EQ(b.space()->cueSeq, 2u);
    const auto live = [&](const std::string& from, int current, int cues, int showSeq = 1) {
        const std::string count = cues < 0 ? "" : R"(,"cueSeq":)" + std::to_string(cues);
        b.from(from, R"({"t":"op","space":"s","op":"live","live":{"showOn":true,"showSeq":)" + std::to_string(showSeq) +
                         R"(,"current":)" + std::to_string(current) + R"(,"cueAgoMs":0,"cueBy":"Dan")" + count + "}}");
    };
    // D, back from a crash, has run the first of the cues it missed: its cue
    // is newer by the clock, but it ran fewer.
    live("D", 0, 1);
    EXPECT_EQ(b.space()->current, 1);
    EXPECT_EQ(b.space()->cueBy, "Ann");
    // As many cues, more, a start this copy missed, or no count: taken.
    live("D", 1, 2);
    EXPECT_EQ(b.space()->cueBy, "Dan");
    live("A", 0, 3);
    EXPECT_EQ(b.space()->current, 0);
    EXPECT_EQ(b.space()->cueSeq, 3u);
    // The start count 2 is ahead of the 1 held, so the cue is taken although it ran none. The cue
    // count keeps the larger of 0 and 3.
    live("A", -1, 0, 2);
    EXPECT_EQ(b.space()->current, -1);
    EXPECT_EQ(b.space()->cueSeq, 3u) << "the count never goes back";
    live("D", 1, -1);
    EXPECT_EQ(b.space()->current, 1);
    // A cue from elsewhere without the count, and one run here, count on;
    // what this Orvane writes carries its count.
    b.from("A", R"({"t":"op","space":"s","op":"cue","index":0})");
    EXPECT_EQ(b.space()->cueSeq, 4u);
    std::lock_guard hold(b.spaces->stateLock());
    EXPECT_EQ(sj::parse(b.spaces->liveJson(*b.space()))["cueSeq"].i64(-1), 4);
}

} // namespace
} // namespace orvane
