// The space commands on one engine: making spaces from templates, their
// settings, members and shared devices, the refusals word for word, and
// what each sends or leaves in the outbox.
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvane {
namespace {

using test::Here;

// Gives the names in the order the object holds them. The tests compare the result with a whole
// list, so an added, missing or moved member fails them.
std::vector<std::string> keys(const sj::V& object) {
    std::vector<std::string> names;
    for (const auto& member : object.members) names.push_back(member.first);
    return names;
}

// A hand-made "spaces.json" with one space "Sunday" in which this Orvane
// ("Stage Mac") has the given role beside "FOH" as owner, or the members
// given; extra keys go into the space.
std::string oneSpace(const std::string& role, const std::string& extra = "", const std::string& members = "") {
    // A given member list replaces the default one and the role is then not used. The default list
    // makes FOH an owner too, so oneSpace("owner") has two owners; a test that needs a sole owner
    // passes its own members.
    const std::string list =
        !members.empty() ? members
                         : R"([{"orvane":"Stage Mac","role":")" + role + R"("},{"orvane":"FOH","role":"owner"}])";
    // The extra text is pasted straight after the member array, so it must begin with a comma, as
    // in ,"pending":true. A person "Ana" is set at the top, while the default members carry none.
    return R"({"person":"Ana","spaces":[{"id":"s1","name":"Sunday","members":)" + list + extra + "}]}";
}

// Pins the shape of the view before anything is made: lists that are empty must still be there
// with their type, since a reader of the view meets them on a fresh start.
TEST(SpaceCommands, AFreshViewHasEveryTemplateAndNoSpaces) {
    Here here;
    const sj::V view = here.must(R"({"cmd":"spaces"})");
    EXPECT_EQ(keys(view), (std::vector<std::string>{"self", "person", "now", "templates", "spaces", "banners", "outbox",
                                                    "blocked", "blockedIn"}));
    EXPECT_EQ(view["self"].str(), "Stage Mac");
    EXPECT_EQ(view["person"].str(), "");
    // A bound in milliseconds: a clock given in seconds since 1970 would be about a thousand times
    // too small and fail here.
    EXPECT_GT(view["now"].i64(0), 1'600'000'000'000);
    std::string order;
    // The order counts as well as the set of keys, because the checks below pick templates by
    // position: 0 is remote, 1 is church and 7 is blank.
    for (const auto& row : view["templates"].items) order += row["key"].str() + " ";
    EXPECT_EQ(order, "remote church rehearse lights dj studio tour blank ");
    const sj::V& remote = view["templates"][size_t{0}];
    EXPECT_EQ(keys(remote),
              (std::vector<std::string>{"key", "name", "icon", "line", "features", "companion", "sites"}));
    EXPECT_EQ(test::render(remote),
              R"({"key":"remote","name":"Remote mixing","icon":"mix","line":"Control a desk or DAW in another room or )"
              R"(city.","features":["Mackie Control / HUI surface, both ways","Control lock and hand-over",)"
              R"("Latency budget: faders 40 ms"],"companion":false,"sites":["Control room","Remote studio"]})");
    EXPECT_EQ(view["templates"][size_t{7}]["features"].size(), 2u); // the blank template's third slot is empty
    EXPECT_TRUE(view["templates"][size_t{1}]["companion"].yes(false));
    EXPECT_EQ(view["spaces"].type, sj::V::array);
    EXPECT_EQ(view["spaces"].size(), 0u);
    // The value handed to yes() is the opposite of the one expected, so the check can't pass on
    // that value alone.
    EXPECT_FALSE(view["blocked"].yes(true));
    // The type is checked besides the text: blockedIn has to be present as a string even when
    // nothing is blocked.
    EXPECT_EQ(view["blockedIn"].type, sj::V::string);
    EXPECT_EQ(view["blockedIn"].str(), "");
}

// Walks through one church space field by field, then runs the other templates through a table,
// and ends with a refused template that must leave no trace.
TEST(SpaceCommands, CreateMakesASpaceFromItsTemplate) {
    Here here;
    here.must(R"({"cmd":"space.person","name":"Ana"})");
    // Read after the person was set, so that only the creation can account for the rise checked
    // below.
    const uint64_t before = here.spaces->changeCount();
    const std::string id = here.create("church");
    // The id is the template's key, a dash and eight lowercase hex digits; the table below relies
    // on the dash to cut the key out again.
    EXPECT_TRUE(std::regex_match(id, std::regex("church-[0-9a-f]{8}"))) << id;
    EXPECT_GT(here.spaces->changeCount(), before);
    const sj::V space = here.view()["spaces"][size_t{0}];
    EXPECT_EQ(space["name"].str(), "Church multi-campus");
    EXPECT_EQ(space["kind"].str(), "church");
    // A new space starts at revision 1. Later changes stamp the revision with the clock, so any of
    // them is far above this.
    EXPECT_EQ(space["rev"].i64(0), 1);
    EXPECT_EQ(space["role"].str(), "owner");
    EXPECT_EQ(space["scheduler"].str(), "Stage Mac");
    EXPECT_EQ(space["budgetMs"].i64(0), 80);
    EXPECT_EQ(test::render(space["sites"]), R"(["Main campus","North campus","East campus","Youth hall"])");
    // Flattens each cue to name/scene/midi/announce with a space after it. An empty announce
    // leaves the last slash bare, as in "Walk-in/0/0/ ".
    std::string cues;
    for (const auto& cue : space["order"].items)
        cues +=
            cue["name"].str() + "/" + cue["scene"].str() + "/" + cue["midi"].str() + "/" + cue["announce"].str() + " ";
    EXPECT_EQ(cues,
              "Walk-in/0/0/ Welcome/0/0/ Announcements/0/0/ Worship/0/0/ Sermon/0/0/ Response/0/0/ Closing/0/0/ ");
    // Each event becomes id:days:minute:action:arg:at:fired. An empty arg shows as two colons
    // together, as in "1:1:510:connect::0:0"; only the announce event has one.
    std::string events;
    for (const auto& e : space["schedule"].items)
        events += e["id"].str() + ":" + e["days"].str() + ":" + e["minute"].str() + ":" + e["action"].str() + ":" +
                  e["arg"].str() + ":" + e["at"].str() + ":" + e["fired"].str() + " ";
    EXPECT_EQ(events, "1:1:510:connect::0:0 2:1:540:show.start::0:0 3:1:655:announce:Doors in 5 min:0:0 "
                      "4:1:750:show.stop::0:0 5:1:751:disconnect::0:0 ");
    ASSERT_EQ(space["members"].size(), 1u);
    // The person comes from the space.person command sent before the creation, and the site is the
    // first of the template's sites.
    const sj::V& me = space["members"][size_t{0}];
    EXPECT_EQ(me["orvane"].str() + "|" + me["person"].str() + "|" + me["site"].str() + "|" + me["role"].str(),
              "Stage Mac|Ana|Main campus|owner");
    ASSERT_EQ(space["log"].size(), 1u);
    const sj::V& line = space["log"][size_t{0}];
    EXPECT_EQ(line["who"].str() + "|" + line["kind"].str() + "|" + line["level"].str() + "|" + line["event"].str() +
                  "|" + line["detail"].str(),
              "Ana|changes|ok|Created|from the template \"Church multi-campus\"");
    EXPECT_EQ(here.spaces->outboxSize(), 0u); // its only member is this Orvane

    // The first two rows show that a missing template and an empty one both mean blank, and that
    // an empty name falls back to the template's. The last row gives 100 letters and expects 80,
    // the longest name kept. Only the rehearse row expects a leader, the Orvane that made the
    // space.
    const struct {
        std::string request;
        std::string name;
        std::string kind;
        size_t sites, cues;
        int64_t budget;
        std::string leader;
    } cases[] = {
        {R"({"cmd":"space.create"})", "Blank space", "blank", 1, 0, 80, ""},
        {R"({"cmd":"space.create","template":"","name":""})", "Blank space", "blank", 1, 0, 80, ""},
        {R"({"cmd":"space.create","template":"dj","name":"Booth B"})", "Booth B", "dj", 1, 0, 5, ""},
        {R"({"cmd":"space.create","template":"remote"})", "Remote mixing", "remote", 2, 0, 40, ""},
        {R"({"cmd":"space.create","template":"rehearse"})", "Rehearsal room", "rehearse", 1, 0, 30, "Stage Mac"},
        {R"({"cmd":"space.create","template":"tour","name":")" + std::string(100, 'n') + R"("})", std::string(80, 'n'),
         "tour", 3, 4, 10, ""},
    };
    // All rows run on the same engine, so the spaces pile up behind the church one; the index and
    // the total checked after the loop count on that.
    for (const auto& c : cases) {
        const std::string made = here.must(c.request)["id"].str();
        // Kept in a variable because the next line takes a reference into it.
        const sj::V view = here.view();
        // A new space goes to the end of the list, so the last one is the one just made.
        const sj::V& s = view["spaces"][view["spaces"].size() - 1];
        EXPECT_EQ(s["id"].str(), made);
        // Takes the text before the first dash: "dj-" and eight digits give "dj".
        EXPECT_EQ(made.substr(0, made.find('-')), c.kind) << c.request;
        EXPECT_EQ(s["name"].str(), c.name) << c.request;
        EXPECT_EQ(s["sites"].size(), c.sites) << c.request;
        EXPECT_EQ(s["order"].size(), c.cues) << c.request;
        EXPECT_EQ(s["schedule"].size(), 0u) << c.request;
        EXPECT_EQ(s["budgetMs"].i64(0), c.budget) << c.request;
        EXPECT_EQ(s["live"]["reh"]["leader"].str(), c.leader) << c.request;
    }
    // Index 3 is the dj space: church is 0 and the two blank ones are 1 and 2.
    EXPECT_EQ(here.view()["spaces"][size_t{3}]["sites"][size_t{0}].str(), "Booth");

    // Taken after the loop, so that the refused creation is measured alone.
    const uint64_t count = here.spaces->changeCount();
    const auto foo = here.ask(R"({"cmd":"space.create","template":"foo"})");
    EXPECT_FALSE(foo.ok);
    EXPECT_EQ(foo.error, "Unknown template.");
    EXPECT_EQ(foo.reply, "{}");
    EXPECT_EQ(here.spaces->changeCount(), count);
    // The church space and the six from the table; the refused one added none.
    EXPECT_EQ(here.view()["spaces"].size(), 7u);
}

// The saved document without the show's age, which grows with the clock.
std::string withoutAge(const std::string& saved) {
    // Two saves taken moments apart differ in this number while a show is on. With the digits
    // replaced, as in "showAgoMs":_ for both 12 and 15, the rest can be compared as text.
    return std::regex_replace(saved, std::regex(R"("showAgoMs":\d+)"), R"("showAgoMs":_)");
}

// Each row is one request that must fail with exactly this sentence and leave the saved document,
// the change count and the outbox as they were.
TEST(SpaceCommands, RefusalsAreWordForWordAndChangeNothing) {
    // Some rows fix which check speaks first. An unknown space is reported before a missing
    // command, and text that is no JSON ends there too. A pending viewer is told to accept the
    // invitation, not that a viewer can't change the set-up. A role that is none of the three,
    // such as "admin", counts as not being in the space. A show that is on is enough to refuse an
    // owner.
    const struct {
        std::string file; // loaded first ("" for a fresh start)
        std::string request;
        std::string error;
    } cases[] = {
        {"", R"({"space":"nope"})", "No such space."},
        {"", R"({"cmd":"space.set","space":"nope","name":"x"})", "No such space."},
        {"", R"({"cmd":"space.seen","space":"nope"})", "That announcement is gone."},
        {"", "not json", "No such space."},
        {oneSpace("owner"), R"({"space":"s1"})", "Unknown command \"\"."},
        {oneSpace("owner"), R"({"cmd":"space.show.pause","space":"s1"})", "Unknown command \"space.show.pause\"."},
        {oneSpace("owner"), R"({"cmd":"spacex","space":"s1"})", "Unknown command \"spacex\"."},
        {oneSpace("owner", "", R"([{"orvane":"Stage Mac","role":"owner"}])"), R"({"cmd":"space.leave","space":"s1"})",
         "You are its only owner: delete the space instead."},
        {oneSpace("owner"), R"({"cmd":"space.member","space":"s1","role":"viewer"})",
         "A Orvane and a role (owner, operator, viewer) are needed."},
        {oneSpace("owner"), R"({"cmd":"space.member","space":"s1","orvane":"X","role":"Owner"})",
         "A Orvane and a role (owner, operator, viewer) are needed."},
        {oneSpace("owner", "", R"([{"orvane":"Stage Mac","role":"owner"},{"orvane":"FOH","role":"viewer"}])"),
         R"({"cmd":"space.member","space":"s1","orvane":"Stage Mac","role":"operator"})",
         "A space needs at least one owner."},
        {oneSpace("owner"), R"({"cmd":"space.member.remove","space":"s1","orvane":"Stage Mac"})",
         "Use Leave to take this Orvane out."},
        {oneSpace("viewer"), R"({"cmd":"space.set","space":"s1","name":"x"})",
         "You are a viewer in \"Sunday\": only an owner can change the set-up."},
        {oneSpace("operator"), R"({"cmd":"space.delete","space":"s1"})",
         "You are an operator in \"Sunday\": only an owner can change the set-up."},
        {oneSpace("admin"), R"({"cmd":"space.share","space":"s1"})", "This Orvane is not in \"Sunday\"."},
        {oneSpace("viewer", R"(,"pending":true)"),
         R"({"cmd":"space.member","space":"s1","orvane":"X","role":"viewer"})",
         "Accept the invitation to \"Sunday\" first."},
        {oneSpace("owner", R"(,"live":{"showOn":true})"), R"({"cmd":"space.set","space":"s1","name":"x"})",
         "Service mode is on: unlock it with the PIN before changing \"Sunday\"."},
        {oneSpace("owner", R"(,"live":{"showOn":true})"),
         R"({"cmd":"space.member.remove","space":"s1","orvane":"FOH"})",
         "Service mode is on: unlock it with the PIN before changing \"Sunday\"."},
        {oneSpace("owner", R"(,"live":{"showOn":true})"), R"({"cmd":"space.delete","space":"s1"})",
         "Service mode is on: unlock it with the PIN before changing \"Sunday\"."},
    };
    for (const auto& c : cases) {
        // A new engine for each row, so that no space or log line of one row can reach the next.
        Here here;
        if (!c.file.empty()) {
            ASSERT_TRUE(here.spaces->load(c.file));
        }
        // Taken after the load, not from the row's file, so that whatever loading fills in is not
        // mistaken for a change by the request.
        const std::string saved = withoutAge(here.spaces->save());
        const uint64_t count = here.spaces->changeCount();
        const auto a = here.ask(c.request);
        EXPECT_FALSE(a.ok) << c.request;
        EXPECT_EQ(a.error, c.error) << c.request;
        EXPECT_EQ(a.reply, "{}") << c.request;
        EXPECT_EQ(withoutAge(here.spaces->save()), saved) << c.request;
        EXPECT_EQ(here.spaces->changeCount(), count) << c.request;
        // Most files here have FOH as a second member, so a definition sent by mistake would be
        // found waiting for it.
        EXPECT_EQ(here.spaces->outboxSize(), 0u) << c.request;
    }
}

// Covers how space.set reads its values: limits on the budget, empty against missing text, null
// for a switch, and a PIN that goes in but is shown only as a flag.
TEST(SpaceCommands, SetKeepsItsLimitsAndShowsAPinOnlyAsHasPin) {
    Here here;
    const std::string id = here.create("church");
    // Takes the JSON members without their braces, sends them as one command and returns the space
    // by value, so the result outlives the view it was taken from.
    const auto set = [&](const std::string& members) {
        here.must(R"({"cmd":"space.set","space":")" + id + R"(",)" + members + "}");
        return here.view()["spaces"][size_t{0}];
    };
    // The budget is held between 1 and 5000: 0 and -4 become 1, 9999 and 1e300 become 5000. A text
    // is read by its leading number and 12.6 is rounded to 13. The rows follow each other on one
    // space, so null giving 80 right after 5000 is a return to the default, not the old value
    // kept.
    for (const auto& [given, stored] : std::vector<std::pair<std::string, int64_t>>{
             {"0", 1}, {"9999", 5000}, {"null", 80}, {"-4", 1}, {"\"250ms\"", 250}, {"12.6", 13}, {"1e300", 5000}})
        EXPECT_EQ(set(R"("budgetMs":)" + given)["budgetMs"].i64(0), stored) << given;

    sj::V space = set(R"("name":"Easter","org":"St Mary","sites":["Nave"],"scheduler":"FOH","devices":["FOH/*"])");
    EXPECT_EQ(space["name"].str() + "|" + space["org"].str() + "|" + space["scheduler"].str(), "Easter|St Mary|FOH");
    EXPECT_EQ(test::render(space["sites"]) + test::render(space["devices"]), R"(["Nave"]["FOH/*"])");
    space = set(R"("name":"","org":"")"); // an empty name is ignored, an empty organisation clears it
    EXPECT_EQ(space["name"].str() + "|" + space["org"].str(), "Easter|");
    // A null is stored as false, and the member stays in the view instead of vanishing.
    EXPECT_TRUE(set(R"("blockChanges":null)").has("blockChanges"));
    EXPECT_FALSE(here.view()["spaces"][size_t{0}]["blockChanges"].yes(true));

    // The result is kept in space and not assigned again, so the log and revision checks at the
    // end look at this change, not at the clearing of the PIN after it.
    space = set(R"("pin":"1234")");
    EXPECT_TRUE(space["hasPin"].yes(false));
    EXPECT_FALSE(space.has("pinHash"));
    // The hash is made from the space's id and the PIN together. The view must not contain it,
    // while the saved document must, or the PIN would be lost with a restart.
    EXPECT_EQ(here.spaces->json().find(Spaces::pinHash(id, "1234")), std::string::npos);
    EXPECT_NE(here.spaces->save().find(R"("pinHash":")" + Spaces::pinHash(id, "1234") + "\""), std::string::npos);
    // An empty PIN takes the PIN away, unlike an empty name, which is ignored.
    EXPECT_FALSE(set(R"("pin":"")")["hasPin"].yes(true));

    const sj::V& last = space["log"][space["log"].size() - 1];
    EXPECT_EQ(last["event"].str() + "|" + last["detail"].str(), "Changed|settings of the space");
    EXPECT_GT(space["rev"].i64(0), 1'600'000'000'000); // each change is a revision stamped with the clock
}

// Follows one invitation from the command to the text waiting in the outbox, then changes roles
// until this Orvane has given up its own ownership.
TEST(SpaceCommands, MembersAreInvitedByTheDefinitionThatWaitsUntilTheyCanTakeIt) {
    Here here;
    here.must(R"({"cmd":"space.person","name":"Ana"})");
    const std::string id = here.create();
    // The person has 70 letters so that the cut to 60 shows.
    here.must(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"FOH","role":"operator","person":")" +
              std::string(70, 'p') + R"(","site":"Here"})");
    sj::V view = here.view();
    // Refers into view, which is assigned again further down; from there on the member has to be
    // looked up anew.
    const sj::V& foh = view["spaces"][size_t{0}]["members"][size_t{1}];
    // Only the tail of the person from position 58 is compared: of the 60 letters kept, two
    // remain, the "pp" expected. A person shorter than 58 would make substr throw.
    EXPECT_EQ(foh["orvane"].str() + "|" + foh["person"].str().substr(58) + "|" + foh["site"].str() + "|" +
                  foh["role"].str() + "|" + foh["state"].str(),
              "FOH|pp|Here|operator|absent");
    EXPECT_EQ(foh["person"].str().size(), 60u);
    // The member's own count of what waits for it, here the one definition that is also in the
    // outbox below.
    EXPECT_EQ(foh["waiting"].i64(0), 1);
    EXPECT_FALSE(foh["online"].yes(true));
    ASSERT_EQ(view["outbox"].size(), 1u);
    const sj::V& entry = view["outbox"][size_t{0}];
    // The view's outbox entries don't carry the message text; to read it, the test goes through
    // the saved document.
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"orvane", "what", "queuedMs", "deadlineMs"}));
    EXPECT_EQ(entry["orvane"].str() + "|" + entry["what"].str() + "|" + entry["deadlineMs"].str(),
              "FOH|space definition|0");
    const sj::V& log = view["spaces"][size_t{0}]["log"];
    EXPECT_EQ(log[log.size() - 1]["event"].str() + "|" + log[log.size() - 1]["detail"].str(),
              "Invited|FOH as operator");

    // The waiting text is the definition as it travels.
    const sj::V saved = sj::parse(here.spaces->save());
    const sj::V message = sj::parse(saved["outbox"][size_t{0}]["text"].str());
    EXPECT_EQ(keys(message), (std::vector<std::string>{"t", "space"}));
    EXPECT_EQ(message["t"].str(), "space");
    // The exact list of what a definition carries to other members. The live state, the log, the
    // shared devices and the pending flag are not in it; pinHash is, although the view leaves it
    // out.
    EXPECT_EQ(
        keys(message["space"]),
        (std::vector<std::string>{"id", "name", "kind", "org", "rev", "by", "sites", "members", "devices", "schedule",
                                  "scheduler", "scenes", "order", "setlist", "budgetMs", "pinHash", "blockChanges"}));
    // The one invited is already in the definition it receives, beside the owner.
    EXPECT_EQ(message["space"]["members"].size(), 2u);

    // A change of role, then a second owner who may be demoted; the last owner may not.
    here.must(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"FOH","role":"owner"})");
    view = here.view();
    EXPECT_EQ(view["spaces"][size_t{0}]["members"][size_t{1}]["person"].str().size(), 60u); // not given: kept
    // The log holds Created, Invited and then Role changed, hence index 2.
    EXPECT_EQ(view["spaces"][size_t{0}]["log"][size_t{2}]["event"].str(), "Role changed");
    // Allowed only because FOH was made an owner just before; with a sole owner the same request
    // is refused.
    here.must(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"Stage Mac","role":"viewer"})");
    // By now this Orvane is a viewer, so the refusal is the one for its role, and nothing is
    // queued by it.
    EXPECT_EQ(here.ask(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"FOH","role":"viewer"})").error,
              "You are a viewer in \"Blank space\": only an owner can change the set-up.");
    // The invitation, FOH's new role and this Orvane's own step down make three; the refused
    // request adds none.
    EXPECT_EQ(here.spaces->outboxSize(), 3u); // one definition per change, all for FOH, in order
}

// Checks who is told what, and in which order, when a member is removed, when an owner leaves and
// when a space is deleted.
TEST(SpaceCommands, RemovingLeavingAndDeletingTellTheOthers) {
    Here here;
    ASSERT_TRUE(here.spaces->load(oneSpace("owner", "", R"([{"orvane":"Stage Mac","role":"owner"},
        {"orvane":"FOH","role":"owner"},{"orvane":"Booth","role":"viewer"}])")));
    // A name that is no member still gets its "gone".
    here.must(R"({"cmd":"space.member.remove","space":"s1","orvane":"Elsewhere"})");
    here.must(R"({"cmd":"space.member.remove","space":"s1","orvane":"Booth"})");
    sj::V saved = sj::parse(here.spaces->save());
    std::string sent;
    for (const auto& entry : saved["outbox"].items) sent += entry["orvane"].str() + ":" + entry["what"].str() + " ";
    // Each removal queues "removed" for the one taken out first, then the definition for the
    // members that remain. Removing Elsewhere therefore gives three entries, for itself, FOH and
    // Booth; removing Booth gives two, since Booth is no longer a member when the definition goes
    // out.
    EXPECT_EQ(sent, "Elsewhere:removed FOH:space definition Booth:space definition Booth:removed "
                    "FOH:space definition ");
    EXPECT_EQ(sj::parse(saved["outbox"][size_t{0}]["text"].str())["t"].str(), "gone");
    // Three were loaded and only Booth was among them; removing Elsewhere took nobody out.
    EXPECT_EQ(saved["spaces"][size_t{0}]["members"].size(), 2u);
    const sj::V& log = saved["spaces"][size_t{0}]["log"];
    EXPECT_EQ(log[size_t{0}]["event"].str() + "|" + log[size_t{0}]["detail"].str(), "Removed|Elsewhere");

    // One of two owners may leave; the others hear "leave".
    here.must(R"({"cmd":"space.leave","space":"s1"})");
    // The space and its log are gone here after leaving, so the outbox, which outlives the space,
    // is where the effect can be seen.
    saved = sj::parse(here.spaces->save());
    EXPECT_EQ(saved["spaces"].size(), 0u);
    const sj::V& last = saved["outbox"][saved["outbox"].size() - 1];
    // The outbox calls the entry "left", while the message itself says "leave" as its op; the two
    // are separate texts.
    EXPECT_EQ(last["what"].str(), "left");
    const sj::V leave = sj::parse(last["text"].str());
    EXPECT_EQ(keys(leave), (std::vector<std::string>{"t", "space", "by", "op"}));
    EXPECT_EQ(leave["by"].str() + "|" + leave["op"].str(), "Ana|leave");

    // A second engine, because the first has no space left to delete.
    Here other;
    ASSERT_TRUE(other.spaces->load(oneSpace("owner")));
    other.must(R"({"cmd":"space.delete","space":"s1"})");
    saved = sj::parse(other.spaces->save());
    EXPECT_EQ(saved["spaces"].size(), 0u);
    ASSERT_EQ(saved["outbox"].size(), 1u);
    EXPECT_EQ(saved["outbox"][size_t{0}]["what"].str(), "space deleted");
    // Deletion sends the same "gone" message as a removal does; only the outbox label differs.
    EXPECT_EQ(saved["outbox"][size_t{0}]["text"].str(), R"({"t":"gone","space":"s1"})");
}

// Accepting must work once and be harmless when repeated; declining must work even where leaving
// would be refused.
TEST(SpaceCommands, AcceptingAnInvitationJoinsOnceAndDecliningIsNeverRefused) {
    Here here;
    ASSERT_TRUE(here.spaces->load(oneSpace("owner", R"(,"pending":true)")));
    here.must(R"({"cmd":"space.accept","space":"s1"})");
    sj::V saved = sj::parse(here.spaces->save());
    EXPECT_FALSE(saved["spaces"][size_t{0}]["pending"].yes(true));
    // The loaded member had no person; accepting fills it in from this engine's own person, "Ana"
    // in the file.
    EXPECT_EQ(saved["spaces"][size_t{0}]["members"][size_t{0}]["person"].str(), "Ana");
    ASSERT_EQ(saved["outbox"].size(), 1u);
    // FOH, the other member, gets a small "join" op with the person's name and not a definition.
    EXPECT_EQ(saved["outbox"][size_t{0}]["text"].str(), R"({"t":"op","space":"s1","by":"Ana","op":"join"})");
    EXPECT_EQ(saved["outbox"][size_t{0}]["what"].str(), "joined");
    EXPECT_EQ(saved["spaces"][size_t{0}]["log"][size_t{0}]["detail"].str(), "you accepted the invitation");

    // Accepting what is accepted does nothing at all.
    const std::string before = here.spaces->save();
    const uint64_t count = here.spaces->changeCount();
    here.must(R"({"cmd":"space.accept","space":"s1"})");
    EXPECT_EQ(here.spaces->changeCount(), count);
    // The whole saved text is compared, so a second "join" in the outbox or another log line would
    // fail here.
    EXPECT_EQ(here.spaces->save(), before);

    Here invited;
    // The invited Orvane is the only owner here, the case in which space.leave is refused.
    ASSERT_TRUE(
        invited.spaces->load(oneSpace("owner", R"(,"pending":true)", R"([{"orvane":"Stage Mac","role":"owner"}])")));
    invited.must(R"({"cmd":"space.decline","space":"s1"})");
    EXPECT_EQ(invited.view()["spaces"].size(), 0u);
}

TEST(SpaceCommands, SharingIsLocalAndPassesInServiceMode) {
    Here here;
    // A viewer with the show on: either of the two is enough to refuse space.set, and neither may
    // stop space.share.
    ASSERT_TRUE(here.spaces->load(oneSpace("viewer", R"(,"live":{"showOn":true})")));
    const uint64_t count = here.spaces->changeCount();
    here.must(R"({"cmd":"space.share","space":"s1","devices":["desk","lights"]})");
    EXPECT_GT(here.spaces->changeCount(), count);
    const sj::V space = here.view()["spaces"][size_t{0}];
    EXPECT_EQ(test::render(space["shared"]), R"(["desk","lights"])");
    // The number in the log line is the length of the list sent, two for "desk" and "lights".
    EXPECT_EQ(space["log"][size_t{0}]["detail"].str(), "2 of this Orvane's devices are in the space");
    // FOH is a member, so an empty outbox means that it was not told.
    EXPECT_EQ(here.spaces->outboxSize(), 0u);
}

// changesBlocked answers from a snapshot and not from the list of spaces, and a command brings
// that snapshot up to date even when it is refused.
TEST(SpaceCommands, EveryCommandLeavesTheGateSnapshotCurrentEvenARefusedOne) {
    Here here;
    ASSERT_TRUE(here.spaces->load(oneSpace("owner")));
    std::string why;
    EXPECT_FALSE(here.spaces->changesBlocked(why));
    {
        // A change the snapshot has not seen yet.
        std::lock_guard hold(here.spaces->stateLock());
        // Written straight into the list, past the commands, so that the list and the snapshot
        // disagree. The lock is held for the write and released at the end of the block.
        here.spaces->list[0].showOn = here.spaces->list[0].locked = true;
    }
    // Still the old answer: the snapshot has not been renewed since the direct write.
    EXPECT_FALSE(here.spaces->changesBlocked(why));
    // The command is unknown and changes nothing itself; its only effect looked for is the renewed
    // snapshot.
    EXPECT_FALSE(here.ask(R"({"cmd":"space.bogus","space":"s1"})").ok);
    EXPECT_TRUE(here.spaces->changesBlocked(why));
    EXPECT_EQ(why,
              "Service mode is on in \"Sunday\": routes, devices and mappings can't change until it is unlocked with "
              "the PIN.");
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// Every command with every member it reads given a value of the wrong kind:
// each answers with a reply or one sentence, and the spaces stay readable.
TEST(SpaceCommandsBadInput, EveryMemberOfTheWrongKindGetsAnAnswer) {
    const char* commands[] = {"spaces",        "space.person",        "space.create", "space.accept",
                              "space.decline", "space.leave",         "space.delete", "space.set",
                              "space.member",  "space.member.remove", "space.share"};
    // All of these go into each request, whether or not its command reads them, so a new member of
    // a command has to be added here to be covered.
    const char* members[] = {"name",      "template", "org",    "sites", "budgetMs", "pin", "blockChanges",
                             "scheduler", "devices",  "orvane", "role",  "person",   "site"};
    // These are pieces of JSON, pasted in as they are. The raw strings keep their quotes and
    // backslashes, so it is the JSON parser that meets the zero character and the lone surrogate.
    const char* wrong[] = {"null",         "true",     "-1",    "1e300",      "-1e300", "[1,[2]]", R"({"a":{"b":1}})",
                           R"("\u0000x")", R"("nan")", R"("")", R"("\ud800")"};
    for (const char* value : wrong) {
        for (const char* command : commands) {
            // With the real id the command gets past the search for the space and on to its
            // members; without it the odd value stands in the space member itself.
            for (const bool realSpace : {true, false}) {
                // Made anew for each request, because a delete, leave or decline may take the
                // space away.
                Here here;
                const std::string id = here.create("church");
                // A real space gets its id in quotes, while the odd value is already complete
                // JSON: null gives "space":null, not the text "null".
                std::string request = std::string(R"({"cmd":")") + command + R"(","space":)" +
                                      (realSpace ? "\"" + id + "\"" : std::string(value));
                for (const char* member : members) request += std::string(",\"") + member + "\":" + value;
                request += "}";
                const auto a = here.ask(request);
                if (!a.ok) {
                    EXPECT_FALSE(a.error.empty()) << request;
                    EXPECT_EQ(a.error.back(), '.') << request;
                }
                // Checked for refusals too: a failed request also has to give a reply that parses
                // as an object.
                EXPECT_EQ(sj::parse(a.reply).type, sj::V::object) << request;
                const sj::V view = here.view();
                EXPECT_EQ(view.type, sj::V::object) << request;
                // A second engine loads what the first one saved, so a value that was accepted but
                // can't be read back is found here.
                Here again;
                EXPECT_TRUE(again.spaces->load(here.spaces->save())) << request;
            }
        }
    }
}

} // namespace
} // namespace orvane
