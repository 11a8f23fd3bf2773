// The "space" commands of the local API: the common course (request, lock,
// lookup, permission, reply), and the commands on spaces and their members.
#include "engine/Engine.h"
#include "midi/Utf8.h"
#include "spaces/SpaceCommand.h"
#include "spaces/SpaceDocuments.h"
#include "spaces/Spaces.h"
#include "spaces/Templates.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

namespace {

// The gate snapshot follows every command, also one refused or failed.
struct RefreshAfter {
    Spaces& spaces;
    // Calls refreshGate, which needs the state lock, so the object must be destroyed before the
    // lock is released.
    ~RefreshAfter() { spaces.refreshGate(); }
};

// The same message tells members that the space was deleted and one member that it was removed.
std::string gone(const Space& space) { return "{\"t\":\"gone\",\"space\":" + jsonText(space.id) + "}"; }

} // namespace

bool SpaceCommand::changeAllowed(Space& space, Need need) {
    // The role is judged first, so someone without the right hears that reason and not the one
    // about the PIN. Service mode holds back only needSetUp; operating goes on.
    if (!spaces.allowedLocked(space, need, error)) return false;
    if (need == needSetUp && space.serviceMode())
        return refuse("Service mode is on: unlock it with the PIN before changing \"" + space.name + "\".");
    return true;
}

namespace {
// How long a space that was left waits for its owners' copies without this
// Orvane; an owner that never sends one (an older Orvane) invites again after it.
constexpr uint64_t kLeftForgetMs = 24ull * 3600 * 1000;
} // namespace

void SpaceCommand::remove(const Space& space) {
    // The index comes from the address, so space must be an element of the list itself, not a
    // copy: the third one gives 2. Afterwards the caller's reference no longer means this space,
    // so messages and notes that need it come first.
    spaces.list.erase(spaces.list.begin() + (&space - spaces.list.data()));
    ++spaces.changes;
}

bool SpaceCommand::run(const std::string& name) {
    if (name == "spaces") {
        reply = spaces.json();
        return true;
    }
    if (name == "space.person") {
        // Members already listed keep the name they were given; the new one goes into later
        // entries and messages.
        spaces.person = cutTo(request["name"].str(), kPersonBytes);
        ++spaces.changes;
        return true;
    }
    if (name == "space.create") return create();

    Space* space = spaces.find(request["space"].str());
    // Tested before the null check, so this command also works without a space that is known here.
    if (name == "space.seen") return seen();
    if (space == nullptr) return refuse("No such space.");
    // Set only for the commands below; those handled above run without it.
    now = Engine::wallMs();
    if (name == "space.accept") return accept(*space);
    if (name == "space.decline" || name == "space.leave") return leave(*space);
    if (name == "space.delete") return erase(*space);
    if (name == "space.set") return set(*space);
    if (name == "space.member") return member(*space);
    if (name == "space.member.remove") return removeMember(*space);
    if (name == "space.share") return share(*space);
    if (name == "space.cueOut") return cueOut(*space);
    if (name == "space.event.add") return eventAdd(*space);
    if (name == "space.event.remove" || name == "space.event.fire")
        return eventChange(*space, name == "space.event.fire");
    if (name == "space.cue.add") return cueAdd(*space);
    if (name == "space.cue.set" || name == "space.cue.remove") return cueChange(*space, name == "space.cue.remove");
    if (name == "space.scene.save") return sceneSave(*space);
    if (name == "space.scene.safe" || name == "space.scene.remove" || name == "space.scene.rename")
        return sceneChange(*space, name);
    if (name == "space.scene") return sceneShow(*space);
    if (name == "space.scene.recall") return sceneRecall(*space);
    if (name == "space.show.start") return showStart(*space);
    if (name == "space.show.stop") return showStop(*space);
    if (name == "space.show.next" || name == "space.show.resend" || name == "space.show.goto")
        return showStep(*space, name);
    if (name == "space.lock") return lock(*space);
    if (name == "space.unlock") return unlock(*space);
    if (name == "space.timer.add") return timerAdd(*space);
    // The prefix also fits "space.timer.add", so the exact name has to be tested first. The same
    // holds for a new command under "space.reh.".
    if (startsWith(name, "space.timer.")) return timerChange(*space, name);
    if (name == "space.announce") return announce(*space);
    if (name == "space.song.add") return songAdd(*space);
    if (name == "space.song.remove") return songRemove(*space);
    if (startsWith(name, "space.reh.")) return rehearsal(*space, name);
    if (name == "space.export") return exportLog(*space);
    return refuse("Unknown command \"" + name + "\".");
}

bool SpaceCommand::create() {
    std::string key = request["template"].str();
    if (key.empty()) key = "blank";
    const SpaceTemplate* row = findTemplate(key);
    if (row == nullptr) return refuse("Unknown template.");

    Space space;
    do {
        // Eight hexadecimal digits and the closing zero: the number 42 gives an id such as
        // "blank-0000002a".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(spaces.spaceIds()()));
        space.id = key + "-" + digits;
    } while (spaces.find(space.id) != nullptr); // never two spaces of one id here
    const std::string name = cutTo(request["name"].str(), kNameBytes);
    space.name = name.empty() ? row->name : name;
    space.kind = key;
    space.org = cutTo(request["org"].str(), kNameBytes);
    for (const char* site : row->sites)
        if (site != nullptr) space.sites.emplace_back(site);
    // The creator is the first member and an owner, so the space starts with the one owner that
    // later commands insist on keeping.
    space.members.push_back({me, spaces.person, space.sites.empty() ? std::string() : space.sites[0], roleOwner});
    space.scheduler = me;
    space.budgetMs = row->budgetMs;
    for (const char* cue : row->cues)
        if (cue != nullptr) space.order.push_back({cue, 0, {}, {}});
    int32_t next = 1;
    for (const auto& slot : row->events) {
        // Slots without an action are unused. They take no id, so the events are numbered from 1
        // without gaps.
        if (slot.action == nullptr) continue;
        SpaceEvent event;
        event.id = next++;
        event.days = slot.days;
        event.minute = slot.minute;
        event.action = slot.action;
        event.arg = slot.arg != nullptr ? slot.arg : "";
        space.schedule.push_back(std::move(event));
    }
    if (key == "rehearse") space.reh.leader = me;
    // A starting value only: the first bump moves the revision up to the wall-clock time.
    space.rev = 1;
    space.by = me;
    log(space, "changes", "Created", std::string("from the template \"") + row->name + "\"");
    // Built before the move below, which leaves space without its id.
    reply = "{\"id\":" + jsonText(space.id) + "}";
    spaces.list.push_back(std::move(space));
    spaces.poke();
    ++spaces.changes;
    return true;
}

bool SpaceCommand::accept(Space& space) {
    // Accepting twice succeeds and sends nothing the second time.
    if (!space.pending) return true;
    space.pending = false;
    for (auto& member : space.members)
        if (member.orvane == me && member.person.empty()) member.person = spaces.person;
    spaces.op(space, R"("op":"join")", 0, "joined");
    log(space, "people", "Joined", "you accepted the invitation");
    ++spaces.changes;
    return true;
}

bool SpaceCommand::leave(Space& space) {
    const auto owners = std::count_if(space.members.begin(), space.members.end(),
                                      [](const SpaceMember& m) { return m.role == roleOwner; });
    // The count includes this Orvane, so 1 means no other owner would remain. An invitation can be
    // declined in any case, even one that names this Orvane as owner.
    if (Spaces::roleOf(space, me) == roleOwner && !space.pending && owners <= 1)
        return refuse("You are its only owner: delete the space instead.");
    // Sent while the space still exists, because the addressees come from its member list.
    spaces.op(space, R"("op":"leave")", 0, "left");
    Spaces::Left& gone = spaces.left[space.id];
    // An entry from an earlier leave of the same space may still be here; its owners must not mix
    // with the present ones.
    gone.owners.clear();
    for (const auto& member : space.members)
        if (member.role == roleOwner && member.orvane != me) gone.owners.push_back(member.orvane);
    gone.until = Engine::wallMs() + kLeftForgetMs;
    remove(space);
    return true;
}

bool SpaceCommand::erase(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    // Goes out before the removal, which takes the member list with it. For members that are away
    // it waits in the outbox without a deadline.
    spaces.toMembers(space, gone(space), 0, "space deleted");
    remove(space);
    return true;
}

bool SpaceCommand::set(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    // Only the members present in the request change anything. An empty name is ignored, while an
    // empty "org" clears the field.
    if (request.has("name"))
        if (std::string name = cutTo(request["name"].str(), kNameBytes); !name.empty()) space.name = std::move(name);
    if (request.has("org")) space.org = cutTo(request["org"].str(), kNameBytes);
    if (request.has("sites")) space.sites = stringsFrom(request["sites"]);
    // Kept within 1 to 5000: 0 becomes 1 and 9000 becomes 5000.
    if (request.has("budgetMs")) space.budgetMs = std::clamp(request["budgetMs"].integer(80), 1, 5000);
    // The space's id goes into the hash, so a stored hash belongs to this one space. An empty PIN
    // removes the protection.
    if (request.has("pin")) space.pinHash = Spaces::pinHash(space.id, request["pin"].str());
    if (request.has("blockChanges")) space.blockChanges = request["blockChanges"].yes(false);
    if (request.has("scheduler")) space.scheduler = request["scheduler"].str();
    if (request.has("devices")) space.devices = stringsFrom(request["devices"]);
    log(space, "changes", "Changed", "settings of the space");
    // One bump after all the fields, so the members receive the request as a single revision.
    spaces.bump(space);
    return true;
}

bool SpaceCommand::member(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    const std::string orvane = request["orvane"].str();
    const Role role = roleFrom(request["role"].str());
    if (orvane.empty() || role == roleNone) return refuse("A Orvane and a role (owner, operator, viewer) are needed.");
    const auto owners = std::count_if(space.members.begin(), space.members.end(),
                                      [](const SpaceMember& m) { return m.role == roleOwner; });
    // Checked for every entry first, so that a refusal changes nothing.
    for (const auto& entry : space.members)
        if (entry.orvane == orvane && entry.role == roleOwner && role != roleOwner && owners <= 1)
            return refuse("A space needs at least one owner.");
    // A request that only changes the role must not wipe the person and site, so their presence is
    // noted apart from their value.
    const bool withPerson = request.has("person"), withSite = request.has("site");
    const std::string person = cutTo(request["person"].str(), kPersonBytes), site = request["site"].str();
    bool matched = false;
    for (auto& entry : space.members) {
        // Goes on after a match: a name listed twice gets the new role in each entry, so roleOf
        // and the gate snapshot agree.
        if (entry.orvane != orvane) continue;
        matched = true;
        entry.role = role;
        if (withPerson) entry.person = person;
        if (withSite) entry.site = site;
    }
    if (!matched) space.members.push_back({orvane, person, site, role});
    log(space, "people", matched ? "Role changed" : "Invited", orvane + " as " + roleName(role));
    // The definition reaches a new member too: that is its invitation.
    spaces.bump(space);
    return true;
}

bool SpaceCommand::removeMember(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    const std::string orvane = request["orvane"].str();
    // Only an owner gets this far, and it cannot remove itself, so the space keeps an owner.
    if (orvane == me) return refuse("Use Leave to take this Orvane out.");
    // Sent directly, because the bump below goes only to the members that remain.
    spaces.sendTo(orvane, gone(space), 0, "removed");
    std::erase_if(space.members, [&](const SpaceMember& m) { return m.orvane == orvane; });
    log(space, "people", "Removed", orvane);
    spaces.bump(space);
    return true;
}

bool SpaceCommand::share(Space& space) {
    // Needs only needSee and ignores service mode, since the list concerns just this Orvane's own
    // devices. There is no bump: the definition keeps its revision and nothing is sent.
    if (!spaces.allowedLocked(space, needSee, error)) return false;
    space.shared = stringsFrom(request["devices"]);
    log(space, "changes", "Devices shared",
        std::to_string(space.shared.size()) + " of this Orvane's devices are in the space");
    ++spaces.changes;
    return true;
}

bool Spaces::command(const std::string& request, std::string& reply, std::string& error) {
    const sj::V parsed = sj::parse(request);
    // A request that is not an object gets an empty name, which run() refuses like an unknown
    // command.
    const std::string name = parsed.type == sj::V::object ? parsed["cmd"].str() : std::string();
    std::lock_guard hold(state);
    // Declared after the lock guard and therefore destroyed before it: the snapshot is rebuilt
    // with the state lock still held.
    const RefreshAfter refresh{*this};
    reply = "{}";
    if (SpaceCommand(*this, parsed, reply, error).run(name)) return true;
    // A command may have written part of its reply before it failed; the caller gets only the
    // empty object.
    reply = "{}";
    return false;
}

} // namespace orvane
