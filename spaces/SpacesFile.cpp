// "spaces.json": every space with its definition, live and local state, the
// person's name, the outbox and the banners, as one line of JSON; read back
// all or nothing.
#include "engine/Engine.h"
#include "spaces/SpaceDocuments.h"
#include "spaces/SpaceView.h"
#include "spaces/Spaces.h"

namespace orvane {

namespace {

// A text waiting for its Orvane, kept whole so that it goes out after a restart.
constexpr JsonField<Spaces::Outgoing> kSavedOutgoing[] = {
    {"orvane", asIs<&Spaces::Outgoing::orvane>},
    {"text", asIs<&Spaces::Outgoing::text>},
    {"deadlineMs", asIs<&Spaces::Outgoing::deadlineMs>},
    {"queuedMs", asIs<&Spaces::Outgoing::queuedMs>},
    {"what", asIs<&Spaces::Outgoing::what>},
};

} // namespace

std::string Spaces::save() {
    std::lock_guard hold(state);
    const uint64_t now = Engine::wallMs();
    Json out;
    out.text = "{";
    out.first = true;
    out.key("version").integer(1);
    out.key("person").str(person);
    out.key("spaces").open('[');
    for (const auto& space : list) writeDefinition(out, space, true, now);
    close(out, ']');
    out.key("outbox").open('[');
    for (const auto& entry : outbox) writeObject(out, entry, kSavedOutgoing);
    close(out, ']');
    out.key("banners").open('[');
    for (const auto& banner : banners) bannerJson(out, banner, nullptr);
    close(out, ']');
    close(out, '}');
    return std::move(out.text);
}

bool Spaces::load(const std::string& text) {
    const sj::V document = sj::parse(text);
    if (document.type != sj::V::object) return false;
    const uint64_t now = Engine::wallMs();

    // Everything is read aside first, then swapped in at once.
    std::vector<Space> spaces;
    for (const auto& item : document["spaces"].items) {
        Space space;
        fillDef(item, space);
        if (space.id.empty()) continue;
        space.pending = item["pending"].yes(false);
        space.locked = item["locked"].yes(false);
        space.cueOut = item["cueOut"].str();
        space.shared = stringsFrom(item["shared"]);
        space.nextAnn = item["nextAnn"].integer(1);
        // The show starts off here, so a saved show that is on comes back
        // locked, whatever "locked" said.
        liveFrom(item["live"], space, now);
        for (const auto& entry : item["log"].items)
            space.log.push_back({static_cast<uint64_t>(entry["t"].i64(0)), entry["who"].str(), entry["kind"].str(),
                                 entry["level"].str(), entry["event"].str(), entry["detail"].str()});
        for (const auto& entry : item["sentAnn"].items) {
            Announcement ann;
            ann.id = entry["id"].str();
            ann.space = space.id;
            ann.text = entry["text"].str();
            ann.from = entry["from"].str();
            ann.when = entry["when"].str();
            ann.to = stringsFrom(entry["to"]);
            ann.askSeen = entry["askSeen"].yes(true);
            ann.at = entry["at"].i64(0);
            ann.sentMs = entry["sentMs"].i64(0);
            ann.sent = entry["sent"].yes(false);
            for (const auto& name : entry["seen"].items) ann.seen.insert(name.str());
            ann.reached = stringsFrom(entry["reached"]);
            space.sentAnn.push_back(std::move(ann));
        }
        spaces.push_back(std::move(space));
    }
    std::deque<Outgoing> waiting;
    for (const auto& entry : document["outbox"].items)
        waiting.push_back({entry["orvane"].str(), entry["text"].str(), entry["deadlineMs"].i64(0),
                           entry["queuedMs"].i64(0), entry["what"].str()});
    std::vector<Shown> shown;
    for (const auto& entry : document["banners"].items)
        shown.push_back({entry["id"].str(), entry["space"].str(), entry["from"].str(), entry["fromOrvane"].str(),
                         entry["text"].str(), entry["askSeen"].yes(true), entry["at"].i64(0)});

    std::lock_guard hold(state);
    person = document["person"].str();
    list.swap(spaces);
    outbox.swap(waiting);
    banners.swap(shown);
    refreshGate();
    poke();
    return true;
}

} // namespace orvane
