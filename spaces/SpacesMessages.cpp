// Space messages from other Orvanes: invitations, new revisions and
// removals of spaces, and operations, each weighed against the sender's
// role before it is carried out here.
#include "engine/Engine.h"
#include "spaces/SpaceDocuments.h"
#include "spaces/Spaces.h"

#include <algorithm>

namespace orvane {

namespace {

// What an operation asks of the sender's role; anything unknown needs an operator.
Need needOf(const std::string& op) {
    // Each of these touches the sender's own entry: its confirmation, its seen mark, its name or
    // place among the members, its part of a scene. So plain membership is enough for them.
    if (op == "ack" || op == "seen" || op == "join" || op == "leave" || op == "scene.part") return needSee;
    if (op == "scene.capture") return needSetUp;
    return needOperate;
}

// Worded to follow "needs" in the refusal that onMessage logs, as in: "cue" needs an operator.
const char* needName(Need need) {
    switch (need) {
    case needSetUp:
        return "an owner";
    case needOperate:
        return "an operator";
    default:
        return "a member";
    }
}

std::string messageQuoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

void Spaces::removeSpace(const Space& space) {
    // The index comes from the address, so `space` must be an element of `list` itself and not a
    // copy. After the erase the reference no longer stands for that space, which is why the
    // callers return at once.
    list.erase(list.begin() + (&space - list.data()));
    refreshGate();
    ++changes;
}

// "t" picks the path. "space" carries a whole definition and may concern a space not held here;
// "gone" and "op" name a held space by its id. Text that isn't a JSON object, an unknown "t" and
// an unknown id are dropped without an answer.
void Spaces::onMessage(const std::string& sender, const std::string& text) {
    const sj::V message = sj::parse(text);
    if (message.type != sj::V::object) return;
    const std::string t = message["t"].str();

    if (t == "space") {
        Space received;
        fillDef(message["space"], received);
        if (received.id.empty()) return;
        if (Space* space = find(received.id); space != nullptr) {
            // The role is looked up in the copy held here, not in the one received, or a sender
            // could name itself owner in the very change it sends.
            if (roleOf(*space, sender) != roleOwner) {
                addLog(*space, sender, "changes", "warn", "Refused",
                       sender + " is not an owner: its change to the space was ignored");
                refreshGate();
                return;
            }
            // Only a higher revision counts: with revision 7 held, another 7 or a late 6 changes
            // nothing, so a repeated message does no harm.
            if (received.rev <= space->rev) return;
            // A newer revision that gives this Orvane no role ends the space here. This is settled
            // before the held copy is touched.
            if (roleOf(received, own) == roleNone) return removeSpace(*space);
            // The held space is filled in place and not replaced by `received`, which has nothing
            // but what fillDef read from the message.
            fillDef(message["space"], *space);
            addLog(*space, sender, "changes", "ok", "Changed", "the space was changed by " + sender);
            ++changes;
            refreshGate();
            return;
        }
        const Role mine = roleOf(received, own);
        // A space left from here keeps a list of owners that may not know it yet. With owners A
        // and B, a copy from A without us strikes A; a later invitation from A then gets through,
        // while one from B is still dropped until B's own copy without us arrives or `until` has
        // passed.
        if (const auto gone = left.find(received.id); gone != left.end()) {
            auto& owners = gone->second.owners;
            const bool waiting = std::find(owners.begin(), owners.end(), sender) != owners.end();
            if (Engine::wallMs() > gone->second.until) {
                // Past the time limit the entry is dropped and the message goes on to the
                // invitation check like that of a space never seen.
                left.erase(gone);
            } else if (mine == roleNone) {
                // That owner has seen the leave: what it sends from now on is new.
                std::erase(owners, sender);
                if (owners.empty()) left.erase(gone);
                return;
            } else if (waiting) {
                return; // sent before that owner saw the leave
            }
        }
        // An invitation: only from an owner, and only when it names us.
        if (roleOf(received, sender) != roleOwner || mine == roleNone) return;
        // refreshGate passes over pending spaces, so the invitation alone gives nobody access to
        // devices here through this space.
        received.pending = true;
        list.push_back(std::move(received));
        addLog(list.back(), sender, "people", "ok", "Invitation", "from " + sender + " as " + roleName(mine));
        ++changes;
        refreshGate();
        return;
    }

    Space* found = find(message["space"].str());
    if (found == nullptr) return;
    Space& space = *found;
    if (t == "gone") {
        if (roleOf(space, sender) == roleOwner) removeSpace(space);
        return;
    }
    if (t != "op") return;

    const std::string op = message["op"].str();
    // "by" is only a name for the log and for who started a cue or show; the rights below are
    // those of `sender`.
    std::string by = message["by"].str();
    if (by.empty()) by = sender;
    const Role role = roleOf(space, sender);
    const Need need = needOf(op);
    // Roles and needs share one numeric scale, as in gate(). A viewer that sends "cue" falls below
    // needOperate and is refused; the refusal is logged here and the sender gets no answer.
    if (static_cast<int32_t>(role) < static_cast<int32_t>(need)) {
        addLog(space, sender, "changes", "warn", "Refused",
               sender +
                   (role == roleNone ? std::string(" is not in this space") : std::string(" is ") + roleName(role)) +
                   ": " + messageQuoted(op) + " needs " + needName(need));
        return;
    }

    const uint64_t now = Engine::wallMs();
    // Left open after the comma: each reply adds its "op" and the closing brace. "by" is the
    // person at this Orvane, not the one who asked.
    const std::string head = "{\"t\":\"op\",\"space\":" + jsonText(space.id) + ",\"by\":" + jsonText(person) + ",";
    if (op == "live") {
        // A member back from a break sends the live state it had then: an
        // older cue than the one run here does not take the show back to
        // it. The same cue takes the sender's times, so that both agree.
        const int32_t current = space.current;
        const uint64_t cueAt = space.cueAt;
        std::string cueBy = space.cueBy;
        liveFrom(message["live"], space, now);
        // With cue index 5 run here at 1000 and a message that says index 3 at 400, index 5, its
        // time and its name are put back. The rest of what liveFrom took over stays.
        if (space.cueAt < cueAt && space.current != current) {
            space.current = current;
            space.cueAt = cueAt;
            space.cueBy = std::move(cueBy);
        }
    } else if (op == "show.start" || op == "show.stop") {
        const bool on = op == "show.start";
        space.showOn = on;
        space.locked = on;
        const int64_t seq = message["showSeq"].i64(0);
        // The number grows with each start or stop: from 4, a message with 9 gives 9, and one with
        // 3 or none gives 5. A negative number counts as none, since the cast would turn it into a
        // huge one.
        space.showSeq = std::max(space.showSeq + 1, seq > 0 ? static_cast<uint64_t>(seq) : 0);
        if (on) {
            space.showSince = now;
            space.showBy = by;
            // -1 stands for no cue run yet; the confirmations of the show before go with it.
            space.current = -1;
            space.acks.clear();
        }
        addLog(space, by, "cues", "ok", on ? "Service started" : "Service stopped", "by " + by + " at " + sender);
    } else if (op == "cue") {
        const int32_t index = message["index"].integer(-1);
        const int64_t seq = message["cueSeq"].i64(0);
        // A missing index reads as -1, which runCue ignores. The confirmation sent next ends up in
        // the sender's `acks` under this Orvane's name, through the "ack" branch there.
        runCue(space, index, by, seq > 0 ? static_cast<uint64_t>(seq) : 0);
        sendTo(sender, head + "\"op\":\"ack\",\"index\":" + std::to_string(index) + "}", 0, "cue confirmation");
    } else if (op == "ack") {
        space.acks[sender] = message["index"].integer(-1);
    } else if (op == "scene.recall") {
        const int32_t id = message["scene"].integer(0);
        for (const auto& scene : space.scenes) {
            if (scene.id != id) continue;
            int32_t changed = 0, safe = 0;
            // Stands when the scene has nothing for this Orvane. Otherwise recall() replaces it,
            // with an empty text for success, and fills the two counts.
            std::string problem = "no part for this Orvane";
            if (const auto part = scene.parts.find(own); part != scene.parts.end())
                problem = recall(part->second, scene.safe, changed, safe);
            addLog(space, by, "cues", problem.empty() ? "ok" : "warn", "Scene recalled",
                   messageQuoted(scene.name) + " from " + sender + ": " + std::to_string(changed) + " changes, " +
                       std::to_string(safe) + " scene-safe" + (problem.empty() ? std::string() : kDot + problem));
        }
    } else if (op == "scene.capture") {
        Json part;
        part.first = true;
        items(part, capture());
        // The scene's number goes back with the items, because the asker's "scene.part" branch
        // files them by that number and by who sent them.
        sendTo(sender,
               head + "\"op\":\"scene.part\",\"scene\":" + std::to_string(message["scene"].integer(0)) +
                   ",\"items\":" + part.text + "}",
               0, "scene part");
        addLog(space, by, "changes", "ok", "Scene captured", "this Orvane's part, asked by " + sender);
    } else if (op == "scene.part") {
        // Only owners keep the scenes' parts.
        if (roleOf(space, own) != roleOwner) return;
        const int32_t id = message["scene"].integer(0);
        for (auto& scene : space.scenes) {
            if (scene.id != id) continue;
            scene.parts[sender] = itemsFrom(message["items"]);
            addLog(space, sender, "changes", "ok", "Scene part",
                   sender + " sent its part of " + messageQuoted(scene.name));
        }
        bump(space);
    } else if (op == "timer") {
        SpaceTimer timer = timerFrom(message["timer"], now);
        bool replaced = false;
        for (auto& kept : space.timers)
            if (kept.id == timer.id) {
                // Copied and not moved, because the loop goes on and still compares `timer.id`.
                kept = timer;
                replaced = true;
            }
        if (!replaced) space.timers.push_back(std::move(timer));
    } else if (op == "timer.remove") {
        const int32_t id = message["timer"].integer(0);
        std::erase_if(space.timers, [id](const SpaceTimer& timer) { return timer.id == id; });
    } else if (op == "reh") {
        rehFrom(message["reh"], space.reh, now);
    } else if (op == "announce") {
        const sj::V& ann = message["ann"];
        const std::vector<std::string> to = stringsFrom(ann["to"]);
        const std::string id = ann["id"].str();
        // An empty "to" means everyone. The log line below is written even when the announcement
        // is for others or its banner is already up.
        const bool forUs = to.empty() || std::find(to.begin(), to.end(), own) != to.end();
        const bool shown =
            std::any_of(banners.begin(), banners.end(), [&](const Shown& banner) { return banner.id == id; });
        if (forUs && !shown) {
            std::string fromOrvane = ann["fromOrvane"].str();
            if (fromOrvane.empty()) fromOrvane = sender;
            banners.push_back({id, space.id, ann["from"].str(), std::move(fromOrvane), ann["text"].str(),
                               ann["askSeen"].yes(true), static_cast<int64_t>(now)});
        }
        addLog(space, ann["from"].str(), "people", "ok", "Announcement",
               messageQuoted(ann["text"].str()) + " from " + sender);
    } else if (op == "seen") {
        const std::string id = message["id"].str();
        for (auto& sent : space.sentAnn)
            if (sent.id == id) sent.seen.insert(sender);
        addLog(space, by, "people", "ok", "Seen", by + " at " + sender + " saw the announcement");
    } else if (op == "join") {
        // Only an owner's copy takes the name, and only into an empty field: a name already
        // entered for that member stays.
        if (roleOf(space, own) == roleOwner)
            for (auto& member : space.members)
                if (member.orvane == sender && member.person.empty()) {
                    member.person = by;
                    bump(space);
                }
        addLog(space, by, "people", "ok", "Joined",
               sender + (by.empty() ? std::string() : " (" + by + ")") + " accepted the invitation");
    } else if (op == "leave") {
        // The member is taken out before the definition is written, so the copy sent back lacks
        // the leaver. Over there it meets the `left` entry and strikes this owner from it.
        if (roleOf(space, own) == roleOwner) {
            std::erase_if(space.members, [&](const SpaceMember& member) { return member.orvane == sender; });
            bump(space);
            // The copy without it tells the leaver that later ones are new.
            sendTo(sender, "{\"t\":\"space\",\"space\":" + defJson(space, false) + "}", 0, "space definition");
        }
        addLog(space, by, "people", "ok", "Left", sender + " left the space");
    }
    // Reached by every operation that didn't return early. The gate works from a snapshot, so
    // changed members, locks or show state count there only after this refresh.
    ++changes;
    refreshGate();
}

} // namespace orvane
