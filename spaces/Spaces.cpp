// The spaces' life, their thread and link watch, their log and roles, and
// the messages they send: to one Orvane, to the members of a space, and
// through the outbox while an Orvane is away, flushed when it is back.
#include "spaces/Spaces.h"

#include "engine/Engine.h"
#include "spaces/SpaceDocuments.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <set>
#include <unistd.h>

namespace orvane {

namespace {

constexpr size_t kLogKept = 500;
constexpr long kTickNs = 10'000'000;
constexpr auto kIdleWait = std::chrono::milliseconds(250); // bounds a wait that nothing ended
// The link watch copies the engine's whole peer list: not every tick.
constexpr uint64_t kWatchMs = 100;
// A weekly event fires once in its minute.
constexpr int64_t kWeeklyGuardMs = 61000;

// Only seeds the two id generators below. The cast keeps the low 32 bits, so the value starts over
// after about 49.7 days, which does not matter for a seed.
uint32_t monotonicMs32() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1'000'000u);
}

// The peer that carries texts to an Orvane: connected, an Orvane, and of
// several such the last in the list.
const PeerInfo* connectedOrvane(const std::vector<PeerInfo>& peers, const std::string& name) {
    // The result points into the caller's list, so the copy taken from engine.peers() must outlive
    // it.
    const PeerInfo* found = nullptr;
    for (const auto& peer : peers)
        if (peer.name == name && peer.orvane && peer.state == "connected") found = &peer;
    return found;
}

// Hands the frames to the lane one by one; how many it took before it
// refused one (all of them when it refused none).
size_t handOver(Engine& engine, int32_t peer, const std::vector<std::vector<uint8_t>>& frames, int64_t deadlineMs,
                int64_t now, bool strict) {
    // A single frame can carry the deadline itself.
    const uint64_t ttl = frames.size() == 1 && deadlineMs != 0 ? static_cast<uint64_t>(deadlineMs - now + 1) : 0;
    // A refusal part-way leaves the earlier frames already handed over. The callers keep the whole
    // text, and a later flush starts again from its first frame.
    for (size_t i = 0; i < frames.size(); ++i) {
        // For a single frame with a deadline, ttl stays above 0, the value that also stands for no
        // deadline: both callers first drop a text whose deadline lies before now. A deadline of
        // 5000 gives 201 at time 4800 and 1 at time 5000.
        const int sent = engine.sendReliable(peer, frames[i].data(), frames[i].size(), ttl);
        // With strict, as sendTo asks, anything but 1 is a refusal; in the flush only 0 is.
        if (strict ? sent != 1 : sent == 0) return i;
    }
    return frames.size();
}

} // namespace

const char* roleName(int32_t role) {
    switch (role) {
    case roleOwner:
        return "owner";
    case roleOperator:
        return "operator";
    case roleViewer:
        return "viewer";
    default:
        return "";
    }
}

// The match is exact and case-sensitive: "Owner" gives roleNone, which the member command refuses.
Role roleFrom(const std::string& text) {
    if (text == "owner") return roleOwner;
    if (text == "operator") return roleOperator;
    if (text == "viewer") return roleViewer;
    return roleNone;
}

// The delegated constructor has already installed the callback when host is set here. A frame
// arriving in between is only stored and wakes the thread; neither step reads host.
Spaces::Spaces(Engine& engine, DeviceHost* devices) : Spaces(engine, nullptr, 0) {
    if (devices == nullptr) return;
    ownHost = hostScenes(*devices);
    host = ownHost.get();
}

Spaces::Spaces(Engine& engine, SceneHost& scenes) : Spaces(engine, &scenes, 0) {}

Spaces::Spaces(Engine& engine, SceneHost* scenes, int) : engine(engine), host(scenes), own(engine.config().name) {
    engine.setLaneControl([this](int peer, const std::string& name, const std::vector<uint8_t>& frame) {
        receiveFrame(peer, name, frame);
    });
}

Spaces::~Spaces() {
    stop();
    // The engine takes its lock to remove the callback, and calls it only
    // with that lock held: none runs once this returns.
    engine.setLaneControl({});
}

void Spaces::start() {
    if (started) return;
    // Allows a start after a stop: left set, it would make run() return before its first pass.
    stopping = false;
    started = true;
    thread = std::thread([this] { run(); });
}

void Spaces::stop() {
    // Set before the poke, so that the woken thread finds it after its pass. The 10 ms sleep is
    // not cut short by a poke; there the stop is seen one tick later.
    stopping.exchange(true);
    poke();
    if (thread.joinable()) thread.join();
    started = false;
}

void Spaces::run() {
    pthread_setname_np(pthread_self(), "orvane-spaces");
    if (stopping.load()) return;
    // Each round waits, ticks and only then looks at stopping, so a stop that comes during the
    // wait still gets one last pass over the texts received.
    for (;;) {
        if (idle.load()) {
            std::unique_lock hold(waitLock);
            // poked stays set if poke() ran before this wait began; the wait then ends at once and
            // the wake-up is not lost.
            waitWake.wait_for(hold, kIdleWait, [this] { return poked; });
            poked = false;
        } else {
            timespec wait{0, kTickNs}, left{};
            while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
        }
        tickNow();
        if (stopping.load()) return;
    }
}

void Spaces::poke() {
    {
        // Without the lock the flag could change between the waiter's test of it and its going to
        // sleep, and the notification would reach nobody.
        std::lock_guard hold(waitLock);
        poked = true;
    }
    waitWake.notify_one();
}

void Spaces::tickNow() {
    // Taken under the inbox lock alone, applied under the state lock alone.
    const auto received = receiver.take();
    std::lock_guard hold(state);
    for (const auto& [sender, text] : received) onMessage(sender, text);
    tickLocked(Engine::wallMs());
    // With no space and nothing queued the tick has nothing to look after.
    idle = list.empty() && outbox.empty();
}

void Spaces::tickLocked(uint64_t now) {
    // The subtraction is unsigned: when the clock is set back, say from 1000 to 900, it wraps to a
    // huge number, so the watch runs at once and lastWatch follows the new time.
    if (now - lastWatch >= kWatchMs) {
        lastWatch = now;
        // Runs before the expiry, so that texts for an Orvane that has just come back are sent, or
        // dropped, by the flush.
        peersChanged(now);
    }
    expireOutboxLocked(now);

    const time_t seconds = static_cast<time_t>(now / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    const int32_t minute = local.tm_hour * 60 + local.tm_min;
    const int64_t at = static_cast<int64_t>(now);
    // Firing runs commands, which may add or remove spaces: go by id.
    std::vector<std::string> ids;
    for (const auto& space : list)
        if (!space.pending) ids.push_back(space.id);
    for (const auto& id : ids) {
        // Only the Orvane named as scheduler fires the events; the other members hold the same
        // schedule and would otherwise fire them too.
        if (Space* space = find(id); space != nullptr && space->scheduler == own)
            for (size_t i = 0; i < space->schedule.size(); ++i) {
                SpaceEvent& event = space->schedule[i];
                // With days 0 the event is a single one at a wall-clock time and needs fired still
                // at 0. Otherwise days is a bit mask with Sunday as bit 0: 10 means Monday and
                // Wednesday, since 10 >> 1 is odd and 10 >> 2 is even. minute counts from local
                // midnight, so 09:30 is 570. The guard of 61 seconds outlasts that minute, in
                // which many ticks match.
                const bool due = event.days == 0 ? event.at != 0 && event.at <= at && event.fired == 0
                                                 : (event.days >> local.tm_wday & 1) != 0 && event.minute == minute &&
                                                       at - event.fired > kWeeklyGuardMs;
                if (!due) continue;
                fireEvent(*space, event);
                // The old pointer and event may be dangling after the firing, so neither is used
                // again before this lookup.
                space = find(id);
                if (space == nullptr) break;
            }
        // Looked up once more, because an event fired above may have removed the space.
        if (Space* space = find(id); space != nullptr && !space->pending)
            for (size_t i = 0; i < space->sentAnn.size(); ++i) {
                Announcement& ann = space->sentAnn[i];
                if (!ann.sent && ann.when == "at" && ann.at != 0 && ann.at <= at) sendAnnouncement(*space, ann);
            }
    }
    refreshGate();
}

void Spaces::peersChanged(uint64_t now) {
    const auto peers = engine.peers();
    std::set<std::string> names;
    for (const auto& space : list)
        for (const auto& member : space.members)
            if (member.orvane != own) names.insert(member.orvane);
    // An addressee may share no space any more, such as a removed member whose notice still waits;
    // it must be watched too, or its texts would never be flushed.
    for (const auto& entry : outbox) names.insert(entry.orvane);

    for (const auto& name : names) {
        const PeerInfo* peer = connectedOrvane(peers, name);
        // The text holds the peer's id and its connection time, so a drop and return between two
        // looks still shows: "up:7:1000" becomes "up:7:5000" without a "down" in between.
        const std::string text =
            peer != nullptr ? "up:" + std::to_string(peer->id) + ":" + std::to_string(peer->connectedAt) : "down";
        const bool queued =
            std::any_of(outbox.begin(), outbox.end(), [&](const Outgoing& entry) { return entry.orvane == name; });
        std::string& stored = links[name];
        if (stored == text) {
            // The link is unchanged but texts wait, because the lane refused them earlier: they
            // are tried again at each look.
            if (peer != nullptr && queued) flushOutboxLocked(name, peer->id, now);
            continue;
        }
        const std::string old = std::exchange(stored, text);
        // Down at the first look is how every link starts: nothing to say.
        if (!old.empty() || peer != nullptr) {
            // Only an up-to-up change counts as a reconnect; a return after a noted "down" is
            // logged as "Connected".
            const bool again = startsWith(old, "up:") && peer != nullptr;
            for (auto& space : list) {
                if (roleOf(space, name) == roleNone) continue;
                addLog(space, name, "links", peer != nullptr ? "ok" : "warn",
                       again             ? "Reconnected"
                       : peer != nullptr ? "Connected"
                                         : "Link lost",
                       peer != nullptr ? name + " is here"
                                       : name + " is gone" + kDot + "messages for it wait and go when it is back");
            }
        }
        if (peer == nullptr) continue;
        // The waiting texts are older than the state sent below, so they go first. If some remain,
        // sendTo queues the new ones behind them.
        flushOutboxLocked(name, peer->id, now);
        for (const auto& space : list) {
            if (space.pending || roleOf(space, name) == roleNone) continue;
            const Role mine = roleOf(space, own);
            // Owners bring the returning member up to date with the definition, owners and
            // operators with the live state if there is one. A viewer sends neither.
            if (mine == roleOwner)
                sendTo(name, "{\"t\":\"space\",\"space\":" + defJson(space, false) + "}", 0, "space definition");
            if ((mine == roleOwner || mine == roleOperator) &&
                (space.showOn || space.reh.playing || !space.timers.empty()))
                sendTo(name,
                       "{\"t\":\"op\",\"space\":" + jsonText(space.id) + ",\"by\":" + jsonText(person) +
                           ",\"op\":\"live\",\"live\":" + liveJson(space) + "}",
                       0, "live state");
        }
    }
}

// Must not take the state lock: the engine calls this with its own lock held, and the state lock
// comes before that one. The text waits in the receiver for the next tickNow.
void Spaces::receiveFrame(int32_t peer, const std::string& name, const std::vector<uint8_t>& frame) {
    receiver.receive(peer, name, frame.data(), frame.size());
    poke();
}

std::vector<std::pair<std::string, std::string>> Spaces::takeInbox() { return receiver.take(); }

std::mt19937& Spaces::spaceIds() {
    static std::mt19937 rng(static_cast<uint32_t>(getpid()) ^ monotonicMs32());
    return rng;
}

std::mt19937& Spaces::timerIds() {
    // The factor 7 gives this generator another seed than spaceIds() even in the same millisecond:
    // process id 1 at 1000 ms seeds 1001 there and 7001 here.
    static std::mt19937 rng2(static_cast<uint32_t>(getpid()) ^ (7u * monotonicMs32()));
    return rng2;
}

void Spaces::addLog(Space& space, std::string who, std::string kind, std::string level, std::string event,
                    std::string detail) {
    space.log.push_back(
        {Engine::wallMs(), std::move(who), std::move(kind), std::move(level), std::move(event), std::move(detail)});
    while (space.log.size() > kLogKept) space.log.pop_front();
    ++changes;
}

Role Spaces::roleOf(const Space& space, const std::string& orvane) {
    for (const auto& member : space.members)
        if (member.orvane == orvane) return member.role;
    return roleNone;
}

bool Spaces::allowedLocked(const Space& space, Need need, std::string& why) const {
    const Role role = roleOf(space, own);
    // Roles and needs share one scale of numbers, so a higher role also meets the lower needs. why
    // is written only on a refusal.
    if (static_cast<int32_t>(role) >= static_cast<int32_t>(need)) return true;
    const std::string name = "\"" + space.name + "\"";
    if (space.pending) {
        why = "Accept the invitation to " + name + " first.";
    } else if (role == roleViewer || role == roleOperator) {
        why = std::string("You are ") + (role == roleViewer ? "a viewer" : "an operator") + " in " + name + ": only " +
              (need == needSetUp ? "an owner" : "an operator or owner") + " can " +
              (need == needSetUp ? "change the set-up" : "operate") + ".";
    } else {
        why = "This Orvane is not in " + name + ".";
    }
    return false;
}

std::string Spaces::defJson(const Space& space, bool forSave) const {
    return definitionJson(space, forSave, Engine::wallMs());
}

std::string Spaces::liveJson(const Space& space) const { return liveDocument(space, Engine::wallMs()); }

bool Spaces::defFrom(const std::string& text, Space& space) {
    const sj::V value = sj::parse(text);
    if (value.type != sj::V::object || value["id"].str().empty()) return false;
    fillDef(value, space);
    return true;
}

void Spaces::applyLive(Space& space, const std::string& text) { liveFrom(sj::parse(text), space, Engine::wallMs()); }

// The pointer leads into the list's storage: adding or removing a space can invalidate it, so look
// it up again afterwards.
Space* Spaces::find(const std::string& id) {
    for (auto& space : list)
        if (space.id == id) return &space;
    return nullptr;
}

size_t Spaces::outboxSize() {
    std::lock_guard hold(state);
    return outbox.size();
}

void Spaces::queue(const std::string& to, const std::string& text, int64_t deadlineMs, const std::string& what,
                   uint64_t now) {
    outbox.push_back({to, text, deadlineMs, static_cast<int64_t>(now), what});
    // An idle thread must wake, since its next pass sees the filled outbox and returns to the 10
    // ms rhythm.
    poke();
    ++changes;
}

void Spaces::sendTo(const std::string& to, const std::string& text, int64_t deadlineMs, const std::string& what) {
    if (to.empty() || to == own) return;
    const uint64_t now = Engine::wallMs();
    // Texts to one Orvane keep their order: behind one that waits, they wait.
    for (const auto& entry : outbox)
        if (entry.orvane == to) return queue(to, text, deadlineMs, what, now);
    const auto peers = engine.peers();
    const PeerInfo* peer = connectedOrvane(peers, to);
    if (peer == nullptr) return queue(to, text, deadlineMs, what, now);
    const auto frames = spaceFrames(text);
    // Dropped without a log line. For an absent Orvane the text is queued even when late, and the
    // next expiry drops it with one.
    if (deadlineMs != 0 && static_cast<int64_t>(now) > deadlineMs) return;
    if (handOver(engine, peer->id, frames, deadlineMs, static_cast<int64_t>(now), true) < frames.size())
        queue(to, text, deadlineMs, what, now);
}

void Spaces::toMembers(const Space& space, const std::string& text, int64_t deadlineMs, const std::string& what) {
    for (const auto& member : space.members)
        if (member.orvane != own) sendTo(member.orvane, text, deadlineMs, what);
}

// body comes without braces: "op":"join" ends up as the last members of an object that already
// holds "t", "space" and "by".
void Spaces::op(const Space& space, std::string_view body, int64_t deadlineMs, const std::string& what) {
    std::string text = "{\"t\":\"op\",\"space\":" + jsonText(space.id) + ",\"by\":" + jsonText(person) + ",";
    text.append(body);
    text += '}';
    toMembers(space, text, deadlineMs, what);
}

void Spaces::bump(Space& space) {
    // The revision is normally the wall-clock time, but it grows even when the clock is behind:
    // 5000 becomes 9000 at time 9000, and 5001 at time 4000.
    space.rev = std::max<uint64_t>(space.rev + 1, Engine::wallMs());
    space.by = own;
    ++changes;
    toMembers(space, "{\"t\":\"space\",\"space\":" + defJson(space, false) + "}", 0, "space definition");
}

void Spaces::dropLogged(const Outgoing& entry, const char* ending) {
    // An entry does not record its space, so the line goes to each space the addressee belongs to,
    // and to none if it has left them all.
    for (auto& space : list) {
        if (roleOf(space, entry.orvane) == roleNone) continue;
        addLog(space, entry.orvane, "cues", "warn", "Dropped", entry.what + " for " + entry.orvane + ending);
    }
}

void Spaces::expireOutboxLocked(uint64_t now) {
    for (auto it = outbox.begin(); it != outbox.end();) {
        // A text whose deadline equals now is still good, as in sendTo and the flush.
        if (it->deadlineMs != 0 && it->deadlineMs < static_cast<int64_t>(now)) {
            dropLogged(*it, " passed its deadline while it was away: not sent late");
            it = outbox.erase(it);
            ++changes;
        } else {
            ++it;
        }
    }
}

void Spaces::flushOutboxLocked(const std::string& orvane, int32_t peer, uint64_t now) {
    // Entries are moved over in their old order. Nothing in this loop may add to the outbox
    // itself, because the swap at the end would discard it.
    std::deque<Outgoing> kept;
    bool refused = false;
    for (auto& entry : outbox) {
        if (entry.orvane != orvane || refused) {
            kept.push_back(std::move(entry));
            continue;
        }
        // Checked here as well, because the link watch flushes before the tick's expiry has run.
        if (entry.deadlineMs != 0 && entry.deadlineMs < static_cast<int64_t>(now)) {
            dropLogged(entry, " was too old when it came back: not sent late");
            continue;
        }
        const auto frames = spaceFrames(entry.text);
        // A text the lane refused stays, and so do the later ones for the
        // same Orvane, so that they still arrive in order.
        if (handOver(engine, peer, frames, entry.deadlineMs, static_cast<int64_t>(now), false) < frames.size()) {
            refused = true;
            kept.push_back(std::move(entry));
        }
    }
    outbox.swap(kept);
    ++changes;
}

} // namespace orvane
