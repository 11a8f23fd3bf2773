// The spaces as the interface shows them: one document, built afresh on
// every call, with every member's link judged against one copy of the
// engine's peers.
#include "spaces/SpaceView.h"

#include "engine/Engine.h"
#include "spaces/SpaceDocuments.h"
#include "spaces/Templates.h"

#include <algorithm>

namespace orvane {

namespace {

// The view carries only this many entries from the end of a space's log, which bounds what each
// call writes.
constexpr size_t kLogShown = 200;

// The peer a member's link is judged by: the first of its name, replaced by
// a later one only when that one is connected.
const PeerInfo* peerOf(const std::vector<PeerInfo>& peers, const std::string& name) {
    // With several connected peers of one name the last wins; with none connected the first stays.
    // The pointer leads into peers, so it is good only as long as that vector is unchanged.
    const PeerInfo* found = nullptr;
    for (const auto& peer : peers)
        if (peer.name == name && (found == nullptr || peer.state == "connected")) found = &peer;
    return found;
}

// The part of a key that items are grouped by: "route:7" gives "route:", "a/b/c" gives "a/", and a
// key with neither prefix nor slash gives the empty view. In the slash case the view points into
// the key, which must outlive it.
std::string_view groupOf(const std::string& key) {
    if (key.starts_with("route:")) return "route:";
    if (key.starts_with("filter:")) return "filter:";
    const size_t slash = key.find('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(key).substr(0, slash + 1);
}

// Counts this Orvane's own items in the scene by group; without a part of its own the array is
// empty. Keys "a/1", "route:2", "a/3" give "a/" with 2, then "route:" with 1. The prefixes are
// views into the scene's keys, which hold still during the call.
void writeGroups(Json& out, const Scene& scene, const std::string& self) {
    out.key("groups").open('[');
    if (const auto part = scene.parts.find(self); part != scene.parts.end()) {
        std::vector<std::pair<std::string_view, int64_t>> groups; // in order of first appearance
        for (const auto& item : part->second) {
            const std::string_view prefix = groupOf(item.key);
            // A linear search instead of a map, because a map would sort the groups and lose the
            // order of first appearance.
            auto known = groups.begin();
            while (known != groups.end() && known->first != prefix) ++known;
            if (known == groups.end())
                groups.emplace_back(prefix, 1);
            else
                ++known->second;
        }
        for (const auto& [prefix, count] : groups) {
            out.open('{');
            out.key("prefix").str(prefix);
            out.key("count").integer(count);
            close(out, '}');
        }
    }
    close(out, ']');
}

// A cue by what it does; its MIDI as a count of bytes.
constexpr JsonField<Cue> kShownCue[] = {
    {"name", asIs<&Cue::name>},
    {"scene", asIs<&Cue::scene>},
    {"announce", asIs<&Cue::announce>},
    {"midi", countOf<&Cue::midi>},
};

// An announcement sent from here; who it reached and who saw it, as counts.
constexpr JsonField<Announcement> kShownAnnouncement[] = {
    {"id", asIs<&Announcement::id>},
    {"text", asIs<&Announcement::text>},
    {"when", asIs<&Announcement::when>},
    {"at", asIs<&Announcement::at>},
    {"sent", asIs<&Announcement::sent>},
    {"sentMs", asIs<&Announcement::sentMs>},
    {"askSeen", asIs<&Announcement::askSeen>},
    {"to", asIs<&Announcement::to>},
    {"reached", countOf<&Announcement::reached>},
    {"seen", countOf<&Announcement::seen>},
};

// A text waiting in the outbox, without the text itself.
constexpr JsonField<Spaces::Outgoing> kShownOutgoing[] = {
    {"orvane", asIs<&Spaces::Outgoing::orvane>},
    {"what", asIs<&Spaces::Outgoing::what>},
    {"queuedMs", asIs<&Spaces::Outgoing::queuedMs>},
    {"deadlineMs", asIs<&Spaces::Outgoing::deadlineMs>},
};

void writeMember(Json& out, const Space& space, const SpaceMember& member, const std::string& self,
                 const std::vector<PeerInfo>& peers, const std::deque<Spaces::Outgoing>& outbox) {
    const bool me = member.orvane == self;
    const PeerInfo* peer = peerOf(peers, member.orvane);
    const auto ack = space.acks.find(member.orvane);
    int64_t waiting = 0;
    // Counts by receiver alone, so the figure covers the outbox as a whole and is the same in each
    // space that lists this member.
    for (const auto& entry : outbox)
        if (entry.orvane == member.orvane) ++waiting;
    out.open('{');
    memberHeadJson(out, member);
    out.key("self").boolean(me);
    // This Orvane is online without a peer entry. Another member needs a connected peer whose
    // orvane flag is set, so "state" can say "connected" while "online" is false.
    out.key("online").boolean(me || (peer != nullptr && peer->state == "connected" && peer->orvane));
    out.key("state").str(me ? "self" : peer != nullptr ? peer->state : "absent");
    out.key("peer").integer(peer != nullptr ? peer->id : 0);
    out.key("hasLatency").boolean(peer != nullptr && peer->hasLatency);
    out.key("rtt").num(peer != nullptr ? peer->rtt : 0);
    out.key("loss").num(peer != nullptr ? peer->lossPct : 0);
    // -1 stands for no entry in acks, which keeps it apart from an acknowledged 0.
    out.key("ack").integer(ack != space.acks.end() ? ack->second : -1);
    out.key("waiting").integer(waiting);
    close(out, '}');
}

} // namespace

// A null spaceName leaves the key out; a pointer to an empty view still writes it, with an empty
// text.
void bannerJson(Json& out, const Spaces::Shown& banner, const std::string_view* spaceName) {
    out.open('{');
    out.key("id").str(banner.id);
    out.key("space").str(banner.space);
    if (spaceName != nullptr) out.key("spaceName").str(*spaceName);
    out.key("from").str(banner.from);
    out.key("fromOrvane").str(banner.fromOrvane);
    out.key("text").str(banner.text);
    out.key("askSeen").boolean(banner.askSeen);
    out.key("at").integer(banner.at);
    close(out, '}');
}

// Writes one space as the next item of out. It takes no lock, so the caller must keep the space
// and the outbox from changing meanwhile, as Spaces::json does by holding the state lock. The
// parameter self decides the role, the scene groups and which member is marked as self.
void writeSpaceView(Json& out, const Space& space, uint64_t now, const std::string& self,
                    const std::vector<PeerInfo>& peers, const std::deque<Spaces::Outgoing>& outbox) {
    out.open('{');
    out.key("id").str(space.id);
    out.key("name").str(space.name);
    out.key("kind").str(space.kind);
    out.key("org").str(space.org);
    out.key("rev").integer(static_cast<int64_t>(space.rev));
    out.key("role").str(roleName(Spaces::roleOf(space, self)));
    out.key("pending").boolean(space.pending);
    out.key("locked").boolean(space.locked);
    out.key("cueOut").str(space.cueOut);
    out.key("budgetMs").integer(space.budgetMs);
    // Only whether a pin is set goes out, not its hash.
    out.key("hasPin").boolean(!space.pinHash.empty());
    out.key("blockChanges").boolean(space.blockChanges);
    out.key("scheduler").str(space.scheduler);
    out.key("sites");
    strings(out, space.sites);
    out.key("devices");
    strings(out, space.devices);
    out.key("shared");
    strings(out, space.shared);
    out.key("members").open('[');
    for (const auto& member : space.members) writeMember(out, space, member, self, peers, outbox);
    close(out, ']');
    out.key("schedule").open('[');
    for (const auto& event : space.schedule) eventJson(out, event, true);
    close(out, ']');
    out.key("scenes").open('[');
    for (const auto& scene : space.scenes) {
        out.open('{');
        sceneHeadJson(out, scene);
        out.key("orvanes").open('[');
        // For other Orvanes only the name under which they have a part is shown; the contents are
        // summed up for self alone, in the groups that follow.
        for (const auto& part : scene.parts) out.str(part.first);
        close(out, ']');
        writeGroups(out, scene, self);
        close(out, '}');
    }
    close(out, ']');
    out.key("order").open('[');
    for (const auto& cue : space.order) writeObject(out, cue, kShownCue);
    close(out, ']');
    out.key("setlist").open('[');
    for (const auto& song : space.setlist) songJson(out, song);
    close(out, ']');
    out.key("live").open('{');
    out.key("showOn").boolean(space.showOn);
    // showSince and cueAt go out as stored, while the timers and the rehearsal below are written
    // against now, the same moment for all of them.
    out.key("showSince").integer(static_cast<int64_t>(space.showSince));
    out.key("showBy").str(space.showBy);
    out.key("current").integer(space.current);
    out.key("cueAt").integer(static_cast<int64_t>(space.cueAt));
    out.key("cueBy").str(space.cueBy);
    out.key("timers").open('[');
    for (const auto& timer : space.timers) timerJson(out, timer, now);
    close(out, ']');
    out.key("reh");
    rehearsalJson(out, space.reh, now);
    close(out, '}');
    out.key("sentAnn").open('[');
    // Written from the back, so the last one added to the end comes first; the log below keeps its
    // stored order.
    for (auto ann = space.sentAnn.rbegin(); ann != space.sentAnn.rend(); ++ann)
        writeObject(out, *ann, kShownAnnouncement);
    close(out, ']');
    out.key("log").open('[');
    // Compared before subtracting, since size_t would wrap below zero: 250 entries start at 50,
    // while 150 start at 0.
    const size_t from = space.log.size() > kLogShown ? space.log.size() - kLogShown : 0;
    for (auto entry = space.log.begin() + static_cast<std::ptrdiff_t>(from); entry != space.log.end(); ++entry)
        logJson(out, *entry);
    close(out, ']');
    close(out, '}');
}

namespace {

void writeTemplates(Json& out) {
    out.key("templates").open('[');
    for (const auto& row : kTemplates) {
        out.open('{');
        out.key("key").str(row.key);
        out.key("name").str(row.name);
        out.key("icon").str(row.icon);
        out.key("line").str(row.line);
        out.key("features").open('[');
        for (const char* feature : row.features)
            if (feature != nullptr && *feature != '\0') out.str(feature);
        close(out, ']');
        out.key("companion").boolean(row.companion);
        out.key("sites").open('[');
        for (const char* site : row.sites)
            if (site != nullptr) out.str(site);
        close(out, ']');
        close(out, '}');
    }
    close(out, ']');
}

} // namespace

// Holds the state lock until the document is done, so the spaces, banners and outbox in it belong
// to the same moment and the string views into them stay valid. The time and the peers are taken
// once, before the first space, so that two spaces cannot disagree about the same link.
std::string Spaces::json() {
    std::lock_guard hold(state);
    const uint64_t now = Engine::wallMs();
    const std::string& me = own;
    const std::vector<PeerInfo> peers = engine.peers();
    Json out;
    out.text = "{";
    // The brace is put in by hand, so the writer must be told that the next key is the first one.
    out.first = true;
    out.key("self").str(me);
    out.key("person").str(person);
    out.key("now").integer(static_cast<int64_t>(now));
    writeTemplates(out);
    out.key("spaces").open('[');
    for (const auto& space : list) writeSpaceView(out, space, now, me, peers, outbox);
    close(out, ']');
    out.key("banners").open('[');
    for (const auto& banner : banners) {
        // Stays empty when no space in the list has the banner's id; the key is written even then.
        std::string_view spaceName;
        for (const auto& space : list)
            if (space.id == banner.space) spaceName = space.name;
        bannerJson(out, banner, &spaceName);
    }
    close(out, ']');
    out.key("outbox").open('[');
    for (const auto& entry : outbox) writeObject(out, entry, kShownOutgoing);
    close(out, ']');
    std::string_view blockedIn;
    // There is no break, so with several spaces in service mode the last one in the list gives the
    // name.
    for (const auto& space : list)
        if (space.serviceMode()) blockedIn = space.name;
    // Asked separately from the name, because a blocking space may have an empty name and would
    // then look like none.
    const bool blocked = std::any_of(list.begin(), list.end(), [](const Space& s) { return s.serviceMode(); });
    out.key("blocked").boolean(blocked);
    out.key("blockedIn").str(blockedIn);
    close(out, '}');
    // The move is needed: text is a member of out, and returning a member by name would copy the
    // whole document.
    return std::move(out.text);
}

} // namespace orvane
