// The show on this Orvane: running a cue, sending an announcement and
// firing a scheduled event.
#include "engine/Engine.h"
#include "spaces/SpaceDocuments.h"
#include "spaces/Spaces.h"

#include <algorithm>
#include <charconv>

namespace orvane {

namespace {

std::string showQuoted(const std::string& text) { return "\"" + text + "\""; }

// The argument's leading decimal number; 0 without one.
int32_t leadingNumber(const std::string& text) {
    // "12 Intro" gives 12. "Intro", an empty text, a leading space and a number too big for 32
    // bits all give 0.
    int32_t number = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) return 0;
    return number;
}

// An announcement as it travels to the members: only what a banner needs.
constexpr JsonField<Announcement> kSentAnnouncement[] = {
    {"id", asIs<&Announcement::id>},
    {"from", asIs<&Announcement::from>},
    {"fromOrvane", asIs<&Announcement::fromOrvane>},
    {"text", asIs<&Announcement::text>},
    {"to", asIs<&Announcement::to>},
    {"askSeen", asIs<&Announcement::askSeen>},
};

} // namespace

void Spaces::runCue(Space& space, int32_t index, const std::string& by, uint64_t seq) {
    // An index outside the running order leaves everything as it was, the sequence number
    // included.
    if (index < 0 || static_cast<size_t>(index) >= space.order.size()) return;
    const Cue cue = space.order[static_cast<size_t>(index)];
    const uint64_t now = Engine::wallMs();
    // Never falls back: from 7, a message with 12 gives 12, while one with 7, or 0 for none, gives
    // 8.
    space.cueSeq = std::max(space.cueSeq + 1, seq);
    space.current = index;
    space.cueAt = now;
    space.cueBy = by;
    // This Orvane confirms its own cue directly; those of the others come in as "ack" messages.
    space.acks[own] = index;
    std::string detail = "Cue " + std::to_string(index + 1) + kDot + cue.name;

    // Scene 0 means that the cue recalls none.
    if (cue.scene != 0)
        for (const auto& scene : space.scenes) {
            if (scene.id != cue.scene) continue;
            int32_t changed = 0, safe = 0;
            std::string problem = "no part for this Orvane";
            if (const auto part = scene.parts.find(own); part != scene.parts.end())
                problem = recall(part->second, scene.safe, changed, safe);
            detail += kDot + ("scene " + showQuoted(scene.name)) + " (" + std::to_string(changed) + " changes";
            if (safe != 0) detail += ", " + std::to_string(safe) + " scene-safe";
            detail += ")";
            if (!problem.empty()) detail += kDot + problem;
        }

    if (!cue.midi.empty()) {
        const std::string from = "dev:cues-" + space.id;
        const auto& bytes = cue.midi;
        for (size_t start = 0; start < bytes.size();) {
            // Cuts the bytes into single messages. 90 3C 7F F0 01 F7 gives 90 3C 7F, which ends
            // before the next byte from 0x80 up, and then F0 01 F7, which runs through its closing
            // F7. A SysEx without F7 takes all the bytes that are left.
            size_t end = start + 1;
            if (bytes[start] == 0xF0) {
                while (end < bytes.size() && bytes[end - 1] != 0xF7) ++end;
            } else {
                while (end < bytes.size() && bytes[end] < 0x80) ++end;
            }
            // Stray data bytes at the start are no message.
            if (bytes[start] >= 0x80) engine.fromVirtualDevice(from, bytes.data() + start, end - start);
            start = end;
        }
        detail += kDot + ("MIDI " + std::to_string(bytes.size()) + " bytes");
    }

    // The time in the id keeps two runs of the same cue apart. The banner is put up on this Orvane
    // only and asks for no "seen".
    if (!cue.announce.empty())
        banners.push_back({space.id + "#cue" + std::to_string(index) + "@" + std::to_string(now), space.id, by, "",
                           cue.announce, false, static_cast<int64_t>(now)});
    addLog(space, by, "cues", "ok", "Cue", std::move(detail));
}

void Spaces::sendAnnouncement(Space& space, Announcement& ann) {
    const uint64_t now = Engine::wallMs();
    ann.sent = true;
    ann.sentMs = static_cast<int64_t>(now);
    // Emptied first, so that sending the same announcement again doesn't list its receivers twice.
    ann.reached.clear();

    Json object;
    object.first = true;
    writeObject(object, ann, kSentAnnouncement);
    // One text serves all receivers. It carries "to" as well, because the receiving onMessage
    // checks there whether the announcement is meant for it.
    const std::string text = "{\"t\":\"op\",\"space\":" + jsonText(space.id) + ",\"by\":" + jsonText(person) +
                             ",\"op\":\"announce\",\"ann\":" + object.text + "}";

    for (const auto& member : space.members) {
        const bool named = std::find(ann.to.begin(), ann.to.end(), member.orvane) != ann.to.end();
        // With "to" naming only A, member B is passed over; with an empty "to" nobody is.
        if (!ann.to.empty() && !named) continue;
        if (member.orvane == own) {
            // "Everyone" means the others; named here, it shows here too.
            if (ann.to.empty()) continue;
            banners.push_back(
                {ann.id, space.id, ann.from, ann.fromOrvane, ann.text, ann.askSeen, static_cast<int64_t>(now)});
            continue;
        }
        // Lists whom it was addressed to, before any delivery is known. That somebody read it
        // comes back later as a "seen" message.
        ann.reached.push_back(member.orvane);
        // The deadline is ten minutes from now, in milliseconds like `now`.
        sendTo(member.orvane, text, static_cast<int64_t>(now) + 600000, "announcement");
    }
    addLog(space, ann.from, "people", "ok", "Announcement",
           showQuoted(ann.text) + " to " +
               (ann.to.empty() ? "everyone" : std::to_string(ann.to.size()) + " Orvane(s)"));
}

// The two link actions are carried out here directly; the others become a request for command(),
// so they take the same path as a command given by hand.
void Spaces::fireEvent(Space& space, SpaceEvent& event) {
    // Stamped before the action, and kept if that fails: a failure is only logged. After command()
    // it would be too late, as `event` may be gone with its space.
    event.fired = static_cast<int64_t>(Engine::wallMs());
    ++changes;
    addLog(space, "schedule", "changes", "ok", "Schedule",
           event.action + (event.arg.empty() ? std::string() : kDot + event.arg));

    const std::string id = jsonText(space.id);
    std::string request;
    if (event.action == "connect") {
        const auto peers = engine.peers();
        for (const auto& member : space.members) {
            if (member.orvane == own) continue;
            const bool here = std::any_of(peers.begin(), peers.end(), [&](const PeerInfo& peer) {
                return peer.name == member.orvane && peer.state == "connected";
            });
            // Members already connected are left alone. For the others, 0 from connectDiscovered
            // is logged as not found, and the loop goes on to the next member.
            if (here || engine.connectDiscovered(member.orvane, true, nullptr) != 0) continue;
            addLog(space, "schedule", "links", "warn", "Not found", member.orvane + " is not on this network now");
        }
    } else if (event.action == "disconnect") {
        for (const auto& peer : engine.peers()) {
            // Links to Orvanes outside this space stay up.
            const bool member =
                peer.name != own && std::any_of(space.members.begin(), space.members.end(),
                                                [&](const SpaceMember& m) { return m.orvane == peer.name; });
            if (member) engine.disconnect(peer.id, false);
        }
    } else if (event.action == "show.start" || event.action == "show.stop") {
        // The action's name completes the command: "show.start" becomes "space.show.start".
        request = "{\"cmd\":\"space." + event.action + "\",\"space\":" + id + "}";
    } else if (event.action == "announce") {
        request = "{\"cmd\":\"space.announce\",\"space\":" + id + ",\"text\":" + jsonText(event.arg) + "}";
    } else if (event.action == "scene") {
        request = "{\"cmd\":\"space.scene.recall\",\"space\":" + id +
                  ",\"scene\":" + std::to_string(leadingNumber(event.arg)) + ",\"everywhere\":true}";
    } else if (event.action == "timer") {
        request = "{\"cmd\":\"space.timer.start\",\"space\":" + id +
                  ",\"timer\":" + std::to_string(leadingNumber(event.arg)) + "}";
    }
    // Ends here for both link actions and for an action that no branch knows.
    if (request.empty()) return;
    // The command runs with this Orvane's rights, as from the interface; it
    // may change the list of spaces, so the space is looked up again.
    const std::string spaceId = space.id;
    std::string reply, error;
    command(request, reply, error);
    if (error.empty()) return;
    // If the command took the space away, there is no log left to write the failure to.
    if (Space* again = find(spaceId); again != nullptr)
        addLog(*again, "schedule", "changes", "warn", "Schedule failed", error);
}

} // namespace orvane
