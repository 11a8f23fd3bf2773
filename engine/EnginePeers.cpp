// Peers: making, finding, connecting, closing and forgetting them, binding
// their reliable lane to the lane state file, and their report rows.
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/Extension.h"
#include "engine/NetEndpoints.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"

#include <algorithm>

namespace orvane {

namespace {

// Makes the key for the lane store, so "Studio" and "studio" share one record. The cast matters
// because tolower is undefined for negative char values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr uint32_t kLaneStep = 0x61C88647;

} // namespace

Engine::Peer::Peer() = default;
Engine::Peer::~Peer() = default;

bool Engine::Peer::connected() const { return session && session->state == Session::connected; }

// A peer without a session counts as finished, so connect may start one on it. While a session is
// being set up, both this and connected() are false.
bool Engine::Peer::finished() const {
    if (!session) return true;
    const int s = session->state;
    return s == Session::refused || s == Session::noAnswer || s == Session::lost || s == Session::ended;
}

// Decides whether a sender's address belongs to this peer: the main address first, then the
// announced aliases, then the extra paths. The control and the data port both count.
bool Engine::Peer::owns(uint32_t fromIp, uint16_t fromPort) const {
    if (fromIp == ip && (fromPort == port || fromPort == dataPort)) return true;
    for (const auto& alias : aliases)
        if (alias.ip == fromIp && (alias.port == fromPort || alias.dataPort == fromPort)) return true;
    for (const auto& extra : extras)
        if (extra.path->matches(fromIp, fromPort)) return true;
    return false;
}

// Credits a packet to one path at most, and the main address wins even if an extra path matches
// too. An alias that has no path is credited nowhere. peers() judges from these times whether a
// path is up.
void Engine::Peer::heardFrom(uint32_t fromIp, uint16_t fromPort, uint64_t now) {
    if (fromIp == ip && (fromPort == port || fromPort == dataPort)) {
        mainHeardAt = now;
        ++mainPacketsIn;
        return;
    }
    for (auto& extra : extras) {
        if (extra.path->matches(fromIp, fromPort)) {
            extra.path->heardAt = now;
            ++extra.path->packetsIn;
            return;
        }
    }
}

// Returns a shared reference, so the peer outlives its removal from the list for as long as the
// caller holds it. Empty when the id is unknown.
std::shared_ptr<Engine::Peer> Engine::byId(int id) {
    for (auto& peer : peerList)
        if (peer->id == id) return peer;
    return {};
}

// Makes a peer with its endpoints, lane sender and automatic routes, and puts it in the list. It
// has no session, name or address yet; the caller sets those, and bindLaneLocked has to wait for
// the name.
std::shared_ptr<Engine::Peer> Engine::newPeer(bool initiator) {
    auto peer = std::make_shared<Peer>();
    peer->id = nextPeerId++;
    peer->endpoint = peerEp(peer->id);
    peer->portEndpoint = "port:" + std::to_string(peer->id);
    peer->initiator = initiator;
    peer->startedAt = wallNowMs();
    // The same token connect gives to the session, so the RTP stream and the session carry one
    // identity.
    peer->rtpOut.ssrc = sessionToken;
    peer->laneOut = std::make_unique<LaneSender>();
    peer->laneOut->window = 256;
    peer->laneOut->rttMs = 2.0;
    // Gives each peer a lane number of its own. The subtraction wraps at 32 bits, and because the
    // step is odd, different ids never land on the same number.
    peer->laneOut->lane = laneSalt - static_cast<uint32_t>(peer->id) * kLaneStep;
    if (parts->laneStore.isOpen()) peer->laneIn.store = &parts->laneStore;
    peer->deadAfterMs = settings.deadAfterMs;
    peerList.push_back(peer);
    autoRoutesLocked(peer->portEndpoint, peer->endpoint);
    wakeIfIdle();
    return peer;
}

// Closes the port, takes both endpoints out of the router and drops the list's reference.
// updateWantedLocked comes last because it must read the routes as they are after the removal.
void Engine::forgetLocked(const std::shared_ptr<Peer>& peer) {
    auto keep = peer; // the caller's reference may live in the list
    closePort(*keep);
    router.removeEndpoint("port:" + std::to_string(keep->id));
    router.removeEndpoint(peerEp(keep->id));
    peerList.erase(std::remove(peerList.begin(), peerList.end(), keep), peerList.end());
    updateWantedLocked();
}

// Ties the peer's reliable lane to its stored state, once per peer. Without an open store or a
// name it returns before setting laneBound, so a later call can still bind.
void Engine::bindLaneLocked(Peer& peer) {
    if (!parts->laneStore.isOpen() || peer.laneBound || peer.name.empty() || !peer.laneOut) return;
    peer.laneBound = true;
    const std::string key = lower(peer.name);
    LaneStore::SendState state;
    // A stored record that shows use, through a non-zero next or messages still pending, turns the
    // lane on at once. Otherwise laneOn stays as it was.
    if (parts->laneStore.sendState(key, state) && (state.next != 0 || !state.pending.empty())) peer.laneOn = true;
    const uint64_t restored = peer.laneOut->attach(&parts->laneStore, key, nowUs(), wallNowMs());
    raiseLaneNotices(peer.id, peer.laneOut->notices);
    if (restored > 0)
        alert(peer.id, "info",
              std::to_string(restored) + " reliable message(s) to \"" + peer.name +
                  "\" were not acknowledged before the engine stopped: they go again (exactly once).");
}

// Starts a session on a known peer where one fits, else on a new one, and returns the peer's id. 0
// means that the port is 0 or the host did not resolve.
int Engine::connect(const std::string& host, uint16_t port, const std::string& name, bool keep, std::string*) {
    // Resolved before engineLock is taken, because a name lookup can block and would hold up every
    // thread that needs the engine.
    const uint32_t ip = resolve(host);
    if (port == 0 || ip == 0) return 0;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    std::shared_ptr<Peer> match;
    for (auto& peer : peerList) {
        // An equal address and port match in any state. An equal name matches only a finished
        // peer, so a peer that comes back at a new address keeps its id and routes, while a
        // running session is not redirected.
        if (peer->ip == ip && peer->port == port)
            match = peer;
        else if (!name.empty() && sameName(peer->name, name) && peer->finished())
            match = peer;
    }
    // A session running or being set up is left alone. This call can turn keep on but never off.
    if (match && match->session && !match->finished()) {
        match->keep = match->keep || keep;
        return match->id;
    }
    auto peer = match ? match : newPeer(true);
    peer->initiator = true;
    peer->ip = ip;
    peer->port = port;
    // The data port follows the control port: 5004 gives 5005.
    peer->dataPort = static_cast<uint16_t>(port + 1);
    peer->host = host;
    if (!name.empty()) peer->name = name;
    if (peer->name.empty()) peer->name = host;
    // Must come after the name is set, since the lane store goes by name and an empty one binds
    // nothing.
    bindLaneLocked(*peer);
    peer->keep = keep;
    // A reused peer may carry these marks from an earlier end; left set, the new session would
    // start under them.
    peer->heldClosed = peer->endedThere = peer->gaveUp = false;
    peer->tries = 0;
    peer->session = std::make_unique<Session>(sessionToken, sessionName, true, draw());
    peer->seenState = 0;
    peer->session->start(nowUs());
    flushSession(*peer);
    wakeIfIdle();
    return peer->id;
}

// Note-offs for every note the peer still holds, through the routes (or,
// while stopping, straight into its app-facing port).
void Engine::silence(Peer& peer, bool intoPort) {
    peer.rtpIn.midi.panic([&](const std::vector<uint8_t>& message) {
        if (intoPort) {
            if (peer.portId != 0) virtualPortSend(peer.portId, message.data(), message.size());
        } else {
            fromNetwork(peer, message.data(), message.size(), kLogGenerated);
        }
    });
}

// Closes the session, ends the notes still held and marks the peer as held closed. Without forget
// it stays in the list with its routes, ready for another connect; with forget its lane state,
// routes and port go too.
void Engine::disconnect(int id, bool forget) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer) return;
    if (peer->session && !peer->finished()) {
        peer->session->close();
        flushSession(*peer);
    }
    // Has to run before forgetLocked, because the note-offs travel through the routes that
    // forgetLocked takes away.
    silence(*peer, false);
    peer->heldClosed = true;
    peer->keep = false;
    wakeIfIdle();
    if (peer->session) peer->seenState = peer->session->state;
    if (!forget) return;
    // Counted before forgetAll drops the messages, so that the warning can say how many were lost.
    const size_t waiting = peer->laneOut ? peer->laneOut->items.size() : 0;
    if (waiting > 0)
        alert(peer->id, "warning",
              std::to_string(waiting) + " reliable message(s) to \"" + peer->name +
                  "\" were never delivered: the connection was removed.");
    if (peer->laneOut) peer->laneOut->forgetAll();
    // Uses the same lowered key as bindLaneLocked. If the record stayed, a later peer of that name
    // would take up the old messages.
    if (peer->laneBound && parts->laneStore.isOpen()) parts->laneStore.forget(lower(peer->name));
    forgetLocked(peer);
}

// Ends a session with a reason, which an Orvane peer is also told. The peer stays in the list,
// held closed and without keep. An empty reason gets a default text, a long one is cut to
// kEndReasonMax.
void Engine::kill(int id, const std::string& reasonText) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer) return;
    const std::string reason = reasonText.empty() ? "ended by an administrator" : reasonText.substr(0, kEndReasonMax);
    if (peer->isOrvane && peer->connected()) {
        // Goes out before close(), while the session is still connected. It is sent twice because
        // a UDP datagram can get lost and nothing here waits for an answer.
        const auto packet = endPacket(sessionToken, {peer->session->peerSsrc, 1, reason});
        sendSession(*peer, 0, packet);
        sendSession(*peer, 0, packet);
    }
    if (peer->session && !peer->finished()) {
        // peers() shows this text as the row's reason unless the peer has an endReason of its own.
        peer->session->reason = "Ended here: " + reason;
        peer->session->close();
        flushSession(*peer);
    }
    silence(*peer, false);
    peer->heldClosed = true;
    peer->keep = false;
    wakeIfIdle();
    alert(peer->id, "info", "The session with \"" + peer->name + "\" was ended: " + reason);
}

std::vector<LocalAddress> Engine::localNetwork() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return addresses;
}

// Samples are stamped with the engine's clock while callers use wall time, so the present
// difference between the two converts in both directions. With nowMs 5000 and wall 1000000, a
// request since 998000 becomes 3000, and a sample at 4000 is returned as 999000.
std::vector<LatencyStats::Sample> Engine::latencyHistory(int id, uint64_t sinceWallMs) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer || !peer->session) return {};
    const int64_t nowMs = static_cast<int64_t>(nowUs() / 1000), wall = static_cast<int64_t>(wallNowMs());
    const int64_t since = static_cast<int64_t>(sinceWallMs) + nowMs - wall;
    // A request from before the engine clock's zero comes out negative. It becomes 0 here, since a
    // cast alone would turn it into a huge time that no sample reaches.
    auto samples = peer->session->latency.history(since < 0 ? 0 : static_cast<uint64_t>(since));
    for (auto& sample : samples) sample.time = static_cast<uint64_t>(static_cast<int64_t>(sample.time) + wall - nowMs);
    return samples;
}

bool Engine::hasPeer(int id) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return byId(id) != nullptr;
}

// Builds the report rows as copies under engineLock, so the caller can read them without the lock
// while the peers go on changing.
std::vector<PeerInfo> Engine::peers() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    std::vector<PeerInfo> rows;
    rows.reserve(peerList.size());
    // In microseconds, to compare with the differences of nowUs values below.
    const uint64_t silence = static_cast<uint64_t>(settings.pathSilenceMs) * 1000;
    for (const auto& p : peerList) {
        const Peer& peer = *p;
        const uint64_t now = nowUs(), wall = wallNowMs();
        PeerInfo row;
        row.id = peer.id;
        row.name = peer.name;
        row.address = ipText(peer.ip);
        row.host = peer.host;
        row.port = peer.port;
        row.initiator = peer.initiator;
        row.keep = peer.keep;
        row.orvane = peer.isOrvane;
        row.orvaneInfo = peer.orvaneInfo;
        row.state = peer.session ? Session::stateText(peer.session->state) : "waiting";
        // Replaces the session's own end state when the peer was closed on purpose, but only once
        // the session has finished.
        if (peer.heldClosed && peer.finished()) row.state = "closed";
        // A reason stored on the peer goes before the one of its session.
        row.reason = !peer.endReason.empty() ? peer.endReason : peer.session ? peer.session->reason : "";
        if (peer.session && !peer.session->latency.samples.empty()) {
            const auto& latency = peer.session->latency;
            row.hasLatency = true;
            row.rtt = latency.latestMs();
            row.rttMean = latency.meanMs();
            row.rttMin = latency.minMs();
            row.jitter = latency.jitterMs();
            row.syncs = peer.session->syncs;
        }
        const RtpReceiver& in = peer.rtpIn;
        row.rtpJitter = in.jitter / 10;
        row.packetsIn = peer.packetsIn();
        row.packetsOut = peer.packetsOut();
        row.messagesIn = peer.messagesIn;
        row.messagesOut = peer.messagesOut;
        row.bytesIn = peer.bytesIn();
        row.bytesOut = peer.bytesOut();
        row.lost = in.lost;
        row.outOfOrder = in.outOfOrder;
        row.duplicates = in.duplicates;
        row.recoveries = in.recoveries;
        row.repaired = in.repaired;
        row.panics = in.panics;
        row.droppedForTest = peer.droppedForTest;
        row.guardPackets = peer.rtpOut.guardPackets;
        row.filteredIn = peer.filteredIn;
        row.filteredOut = peer.filteredOut;
        row.probationDrops = in.probationDrops;
        row.copiesSent = peer.copiesSent;
        row.reconnects = peer.reconnects;
        if (peer.laneOut) {
            row.laneSent = peer.laneOut->sent;
            row.laneResent = peer.laneOut->resent;
            row.laneAcked = peer.laneOut->acked;
            row.laneExpired = peer.laneOut->expired;
            row.lanePending = peer.laneOut->items.size();
            row.laneRestored = peer.laneOut->restored;
        }
        row.laneDelivered = peer.laneIn.delivered;
        row.laneDuplicates = peer.laneIn.duplicates;
        row.laneSkipped = peer.laneIn.skipped;
        row.laneResumed = peer.laneIn.resumed;
        // Lost packets count among those expected: 95 received and 5 lost make 100 seen and a loss
        // of 5 percent. With nothing seen the result is 0 instead of a division by zero.
        const uint64_t seen = row.packetsIn + in.lost;
        row.lossPct = seen == 0 ? 0.0 : static_cast<double>(in.lost) * 100.0 / static_cast<double>(seen);
        row.notesHeld = in.midi.notesHeld();
        row.redundancy = peer.redundancy;
        // Rounds down to whole milliseconds: 1500 microseconds show as 1.
        row.copyGapMs = static_cast<int32_t>(peer.copyGapUs / 1000);
        row.reliablePcSysex = peer.reliablePcSysex;
        row.connectedAt = peer.connectedAt;
        row.startedAt = peer.startedAt;
        row.lastIn = peer.lastIn;
        row.lastOut = peer.lastOut;
        row.ssrc = peer.session ? peer.session->peerSsrc : 0;
        portReportLocked(peer, row);
        row.filters = peer.filters;
        row.dualPath = peer.dualPath;
        row.jitterMs = peer.jitterMs;
        row.jitterAll = peer.jitterAll;
        row.clockRegen = peer.clockRegen;
        row.deadAfterMs = peer.deadAfterMs;
        row.holdS = peer.holdS;
        row.asleep = peer.asleep;
        row.endedBy = peer.endedBy;
        row.jitterPlayed = peer.jitterPlayed;
        row.jitterLate = peer.jitterLate;
        row.jitterDepth = peer.jitterDepth;
        // jitterSpreadUs is a sum over the messages played: 6000 microseconds over 4 messages give
        // 1.5 ms. With none played the division is skipped.
        row.jitterSpreadMs =
            peer.jitterPlayed == 0 ? 0.0 : peer.jitterSpreadUs / static_cast<double>(peer.jitterPlayed) / 1000.0;
        row.clockLocked = peer.clock.clock.locked;
        row.mtcLocked = peer.clock.mtc.locked;
        // MIDI clock has 24 ticks to the quarter note and period is in microseconds: about 20833
        // per tick makes 500000 per beat, which is 120 BPM.
        row.clockBpm = peer.clock.clock.period > 0 ? 60000000.0 / (peer.clock.clock.period * 24.0) : 0.0;
        row.clockErrorUs = peer.clock.maxErrorUs;
        row.clockTicksIn = peer.clock.clockIn;
        row.clockTicksOut = peer.clock.clockOut;
        row.clockFilled = peer.clock.clockFilled;
        row.mtcIn = peer.clock.mtcIn;
        row.mtcFilled = peer.clock.mtcFilled;
        row.laneLate = peer.laneLate;
        row.laneUncertain = peer.laneUncertain;

        // 0 stands for the main path and i + 1 for extras[i]. The main path is pushed first, so
        // the number is also the position in pathList.
        const int path = sessionPath(peer, now);
        // Turns an engine time in microseconds into wall milliseconds: heard at 3000000 with now
        // at 5000000 lies 2000 ms before wall. A path never heard gives 0.
        auto lastHeard = [&](uint64_t heard) { return heard != 0 && heard <= now ? wall - (now - heard) / 1000 : 0; };
        PathInfo main;
        main.kind = "direct";
        main.describe = ipText(peer.ip) + ":" + std::to_string(peer.dataPort);
        // The test against 0 is needed because soon after the clock's start a path never heard
        // would otherwise pass as recent.
        main.up = !mainLinkDown && peer.mainHeardAt != 0 && now - peer.mainHeardAt < silence;
        main.session = path == 0;
        main.packetsIn = peer.mainPacketsIn;
        main.packetsOut = peer.mainPacketsOut;
        main.lastHeard = lastHeard(peer.mainHeardAt);
        row.pathList.push_back(main);
        for (size_t i = 0; i < peer.extras.size(); ++i) {
            const auto& extra = peer.extras[i];
            PathInfo info;
            info.id = extra.id;
            info.kind = extra.path->kind();
            info.describe = extra.path->describe();
            info.up = extra.path->usable() && extra.path->heardAt != 0 && now - extra.path->heardAt < silence;
            info.session = path == static_cast<int>(i) + 1;
            info.packetsIn = extra.path->packetsIn;
            info.packetsOut = extra.path->packetsOut;
            info.lastHeard = lastHeard(extra.path->heardAt);
            row.pathList.push_back(info);
        }
        row.paths = static_cast<int32_t>(row.pathList.size());
        row.allowRemote = peer.allowRemote;
        row.theyAllowUs = peer.theyAllowUs;
        row.remoteListAt = peer.remoteListAt;
        row.remoteDevices = peer.remoteDevices;
        row.remoteSelections.assign(peer.remoteSelections.begin(), peer.remoteSelections.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

// The two automatic routes between an app-facing port and what it stands
// for; a pair already there is kept.
void Engine::autoRoutesLocked(const std::string& a, const std::string& b) {
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        // 0 means there is no such automatic route yet. Each direction is checked alone, so a pair
        // with one half missing gets just that half.
        if (router.findAuto(from, to) != 0) continue;
        Route route;
        route.from = from;
        route.to = to;
        route.automatic = true;
        std::string ignored;
        router.add(route, ignored);
    }
}

} // namespace orvane
