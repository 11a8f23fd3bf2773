// The engine tick: held-back test datagrams, playout, the route table's timed
// releases, the feedback guard, and every session with its supervision
// (state changes, hellos, keepalives, guard packets, receiver feedback,
// delayed copies, request retries, the reliable lane, reconnects).
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/Extension.h"
#include "engine/NetEndpoints.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"
#include "host/Mdns.h"
#include "midi/AppleMidi.h"

namespace orvane {

namespace {

// Reconnect delays (index: tries, at most 5).
constexpr uint64_t kBackoff[6] = {1000000, 2000000, 4000000, 8000000, 15000000, 30000000};
// Used alone, without the growing delays or the random spread: a refusal is an answer, so calling
// again sooner gains little.
constexpr uint64_t kRefusedRetryUs = 30'000'000;
constexpr uint64_t kHelloGapUs = 1'000'000;
constexpr uint64_t kInfoGapUs = 2'000'000;
constexpr uint64_t kTickRequestRetryUs = 300'000;
constexpr uint64_t kForgetIncomingUs = 30'000'000;
constexpr uint64_t kHalfConnectedUs = 15'000'000;
constexpr uint64_t kSleepHoldUs = 8ull * 3600 * 1'000'000;
constexpr uint64_t kEndedCheckUs = 2'000'000;
constexpr uint64_t kTrafficEveryUs = 1'000'000;
constexpr uint64_t kTickPassUs = 2000;       // the ordinary pass, while there is work
constexpr uint64_t kLongestIdleUs = 250'000; // well inside the stall watchdog's second

// A time-out as a short number of seconds, cut (not rounded) to tenths:
// 4000 ms "4.0", 1500 ms "1.5"; from 10 s on without a zero tenth: "10", "12.5".
std::string secondsText(int32_t ms) {
    const int32_t tenths = ms / 100;
    std::string text = std::to_string(tenths / 10);
    if (ms < 10000 || tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text;
}

// The peer's DNS-SD service went away and came back since it was lost.
bool serviceCameBack(const std::vector<Mdns::Service>& services, const Engine::Peer& peer) {
    // serviceGeneration gives 0 for a name that is not listed, so a service first seen after the
    // loss also counts as back once its generation is anything else.
    for (const auto& service : services)
        if (sameName(service.name, peer.name) && service.generation != peer.mdnsGeneration) return true;
    return false;
}

// A session in one of these states is not revived: a reconnect puts a new Session object in its
// place.
bool down(int state) {
    return state == Session::refused || state == Session::noAnswer || state == Session::lost || state == Session::ended;
}

// The reliable lane sends only to an Orvane that is up and awake.
bool laneMaySend(const Engine::Peer& peer) { return peer.connected() && peer.isOrvane && !peer.asleep; }

// How long a peer that said it goes to sleep is held.
uint64_t sleepHoldUs(const Engine::Peer& peer) {
    // Widened before the multiplication: 3600 s is 3,600,000,000 us, more than a signed 32-bit
    // number holds. A hold below 1 s counts as none given and takes the 8 hours.
    return peer.holdS < 1 ? kSleepHoldUs : static_cast<uint64_t>(peer.holdS) * 1'000'000;
}

} // namespace

// Called with the engine lock held, once per pass of the network thread. Timed sends go first,
// then each session is ticked, flushed and supervised; dropping stale incoming peers comes last,
// when no other step still walks the list.
void Engine::tickLocked(uint64_t now) {
    // Rebuilt in every pass, here and in liveSession; 0 means that nothing timed is waiting. run()
    // reads it before its next wait and wakes a little ahead of it.
    nextDueUs = 0;
    {
        std::lock_guard<std::mutex> hold(parts->delayMutex);
        while (!parts->delayed.empty()) {
            // The first entry not yet due ends the loop, so the queue has to be in order of due
            // time: a later entry is not looked at before this one has gone.
            if (parts->delayed.front().due > now) {
                nextDueUs = parts->delayed.front().due;
                break;
            }
            // A reference into the queue, so the entry may be popped only after the send has used
            // its bytes.
            const Parts::Delayed& d = parts->delayed.front();
            sendRaw(d.channel, d.ip, d.port, d.bytes);
            parts->delayed.pop_front();
        }
    }
    for (size_t i = 0; i < peerList.size(); ++i) {
        auto peer = peerList[i];
        playoutLocked(*peer, now);
    }
    routerTickLocked(now);
    for (int32_t id : router.takeTripped()) {
        const Route* route = router.find(id);
        // The guard hands over ids, not routes, so a route that can no longer be found is passed
        // over.
        if (route == nullptr) continue;
        alert(0, "problem",
              "The route " + route->from + " -> " + route->to + " carried over " +
                  std::to_string(route->feedbackLimit) +
                  " messages a second and was switched off: that looks like a feedback loop outside Orvane (a cable "
                  "or device sending MIDI back).");
        updateWantedLocked();
    }
    for (size_t i = 0; i < peerList.size(); ++i) {
        auto peer = peerList[i]; // a step may drop peers
        if (!peer->session) continue;
        // This order lets one pass finish the work: the session's timers may queue packets or
        // change its state, the flush sends what they queued, and the supervision then sees the
        // new state.
        peer->session->tick(now);
        flushSession(*peer);
        superviseLocked(*peer, now);
    }
    for (size_t i = 0; i < peerList.size();) {
        auto peer = peerList[i];
        // Only peers that called in and never got as far as connected: once wasUp is set, this
        // clean-up leaves them alone.
        if (!peer->initiator && !peer->wasUp) {
            if ((!peer->session || down(peer->session->state)) && elapsedUs(now, peer->downSince) > kForgetIncomingUs) {
                forgetLocked(peer);
                // The index stays, because the next peer has moved into this place.
                continue;
            }
            // The failure is seen by the supervision in the next pass, which sets downSince; the
            // 30 s above run from there. A caller that falls silent halfway is thus forgotten
            // about 45 s after it was last heard.
            if (peer->session && peer->session->state == Session::halfConnected &&
                elapsedUs(now, peer->heardAt) > kHalfConnectedUs)
                peer->session->fail("Never finished connecting.");
        }
        ++i;
    }
}

// The time up to which the tick has nothing to do, from every timer it
// looks at (at most kLongestIdleUs away). Work that the tick goes over pass
// by pass (held route messages, playout, a state change not yet seen) keeps
// the ordinary pass. A reliable lane waits for its own times: its resends
// while the peer takes them, its deadlines always; the peer's return comes
// as a datagram, which ends the wait anyway.
uint64_t Engine::idleUntilLocked(uint64_t now) const {
    const uint64_t pass = now + kTickPassUs;
    uint64_t until = now + kLongestIdleUs;
    // A time already past counts as now, not earlier. With now at 10,000,000, a timer at 9,999,000
    // gives 10,000,000 and one at 10,100,000 gives 10,100,000. run() never goes below its ordinary
    // pass, so an overdue timer simply means no long wait.
    const auto by = [&](uint64_t at) { until = std::min(until, std::max(at, now)); };
    if (router.waiting() > 0 || !router.trippedIds.empty()) return pass;
    // The zero has to be kept out: taken as a time, it would count as overdue and forbid every
    // long wait.
    if (nextDueUs != 0) by(nextDueUs);
    by(lastTrafficAt + kTrafficEveryUs);
    {
        std::lock_guard<std::mutex> hold(parts->delayMutex);
        if (!parts->delayed.empty()) by(parts->delayed.front().due);
    }
    // These conditions mirror those of the tick, superviseLocked and liveSession. A timer added
    // there and not here may run up to 250 ms late, since the thread can sleep past it. The +1
    // belongs to timers tested with "greater than": a limit of 15,000,000 us is first passed at
    // 15,000,001.
    for (const auto& p : peerList) {
        const Peer& peer = *p;
        if (!peer.play.empty()) return pass;
        for (const auto& copy : peer.copies) by(copy.due);
        if (!peer.initiator && !peer.wasUp) {
            if (!peer.session || down(peer.session->state))
                by(peer.downSince + kForgetIncomingUs + 1);
            else if (peer.session->state == Session::halfConnected)
                by(peer.heardAt + kHalfConnectedUs + 1);
        }
        if (!peer.session) continue;
        const Session& session = *peer.session;
        const int state = session.state;
        // A state the supervision has not handled yet has no valid retryAt or downSince, so no
        // timer below may be trusted before the next pass.
        if (state != peer.seenState || !session.out.empty()) return pass;
        if (peer.laneOut) {
            // laneLocked still has to report these.
            if (!peer.laneOut->expiredSeqs.empty()) return pass;
            by(peer.laneOut->nextDueAt(laneMaySend(peer)));
        }
        by(session.nextTickAt());
        // A request marked as done only waits to be erased, which the next pass does.
        for (const auto& req : peer.reqs) by(req.tries >= 99 ? now : req.nextAt);
        if (state == Session::connected) {
            if (settings.extensions) {
                if (!peer.isOrvane && peer.helloSent <= 2) by(peer.nextHelloAt);
                if (peer.isOrvane) {
                    if (peer.orvaneInfo.empty() && peer.infoSent <= 3 && !settings.info.empty()) by(peer.nextInfoAt);
                    by(peer.nextKeepaliveAt);
                    // Asleep, its silence clocks restart at every pass, and a
                    // pass comes far inside them: only the hold's end is due.
                    if (peer.asleep)
                        by(peer.asleepSince + sleepHoldUs(peer) + 1);
                    else
                        by(peer.heardAt + static_cast<uint64_t>(peer.deadAfterMs) * 1000 + 1);
                }
            }
            by(peer.rtpOut.guardAt());
            if (peer.rtpIn.feedbackDue) by(peer.lastFeedbackAt + static_cast<uint64_t>(settings.feedbackMs) * 1000);
        }
        // Both timers need the same conditions as in superviseLocked. If a time stayed in the past
        // with no step to act on it, the thread would fall back to short passes for as long as the
        // peer is down.
        if (down(state)) {
            if (peer.holdS > 0 && !peer.heldClosed && !peer.gaveUp && peer.wasUp)
                by(peer.downSince + static_cast<uint64_t>(peer.holdS) * 1'000'000 + 1);
            if (peer.initiator && peer.keep && settings.autoReconnect && !peer.heldClosed && !peer.endedThere)
                by(peer.retryAt);
        }
    }
    return until;
}

void Engine::routerTickLocked(uint64_t now) {
    // The time goes in as milliseconds, moved on to the next whole one: 12,345,678 us becomes
    // 12,346. A message due within the current millisecond leaves now instead of one pass later.
    router.due(now / 1000 + 1, deliverOut);
    if (now - lastTrafficAt > 999'999) {
        lastTrafficAt = now;
        sampleTrafficLocked(now);
        if (netEndpoints) {
            std::vector<uint32_t> own;
            // Handed over afresh each second, because the aux thread may have replaced the address
            // list meanwhile.
            for (const auto& address : addresses) own.push_back(address.ip);
            netEndpoints->setLocalAddresses(std::move(own)); // to tell our own ipMIDI echo
        }
    }
}

void Engine::superviseLocked(Peer& peer, uint64_t now) {
    // Read once for the whole call. If liveSession fails the session, the steps below still go by
    // "connected"; the next pass runs sessionState first, so downSince and retryAt are set before
    // the hold and reconnect checks use them.
    const int state = peer.session->state;
    if (state != peer.seenState) sessionState(peer, now);
    if (state == Session::connected) liveSession(peer, now);

    for (size_t i = 0; i < peer.reqs.size();) {
        auto& req = peer.reqs[i];
        // A count of 99 or more marks a request that is done with: it goes without "no answer"
        // being noted.
        if (req.tries >= 99) {
            peer.reqs.erase(peer.reqs.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (now >= req.nextAt) {
            // A request that arrives here with one try is sent again three times, 300 ms apart,
            // and given up 300 ms after the last. Without a connected session it is given up as
            // soon as it falls due.
            if (state == Session::connected && req.tries < 4) {
                ++req.tries;
                req.nextAt = now + kTickRequestRetryUs;
                sendSession(peer, 0, req.packet);
            } else {
                if (!req.key.empty()) peer.remoteSelections[req.key] = "no answer";
                peer.reqs.erase(peer.reqs.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }

    // Runs in every state: a lane that may not send must still let its messages pass their
    // deadlines.
    laneLocked(peer, now);

    if (down(state) && peer.holdS > 0 && !peer.heldClosed && !peer.gaveUp && peer.wasUp &&
        elapsedUs(now, peer.downSince) > static_cast<uint64_t>(peer.holdS) * 1'000'000) {
        // Also keeps this block from running again in the next pass, and makes the reconnect below
        // wait for the peer's service to come back.
        peer.gaveUp = true;
        // Counted before forgetAll, for the alert.
        const size_t n = peer.laneOut ? peer.laneOut->items.size() : 0;
        if (peer.laneOut) peer.laneOut->forgetAll();
        alert(peer.id, "warning",
              "The session with \"" + peer.name + "\" was given up after " + std::to_string(peer.holdS) + " s" +
                  (n > 0 ? ": " + std::to_string(n) + " reliable message(s) waiting for it were dropped." : "."));
        // Taken anew, so that only a return of the service after the giving up leads to another
        // call.
        peer.mdnsGeneration = serviceGeneration(peer.name);
    }

    if (down(state) && state == peer.seenState && peer.initiator && peer.keep && settings.autoReconnect &&
        !peer.heldClosed && !peer.endedThere && now >= peer.retryAt) {
        if ((state == Session::ended || peer.gaveUp) && !serviceCameBack(foundServices, peer)) {
            // Called again only after its DNS-SD service went away and came back.
            peer.retryAt = now + kEndedCheckUs;
            return;
        }
        // Index into kBackoff should this attempt fail; sessionState sets it back to 0 on a
        // connection.
        ++peer.tries;
        peer.gaveUp = false;
        peer.session = std::make_unique<Session>(sessionToken, sessionName, true, draw());
        // Forgets the old session's state. Otherwise a new attempt that ended the same way could
        // look already handled, and no further retry would be planned.
        peer.seenState = 0;
        peer.session->start(now);
        flushSession(peer);
    }
}

// Runs once per change of state, before liveSession. A connection starts all per-connection data
// afresh, as the peer may have restarted meanwhile; a loss sets the times that holding, forgetting
// and reconnecting count from.
void Engine::sessionState(Peer& peer, uint64_t now) {
    const int state = peer.session->state;
    if (state == Session::connected) {
        // The low 16 bits are random and the part above starts at 1: a draw ending in 0x0003 gives
        // 0x10003, so counting back a little from the start does not pass below zero.
        peer.rtpOut.restart(0x10000u + (draw() & 0xFFFF));
        peer.rtpIn.restart();
        peer.copies.clear();
        peer.transit = TransitMap{};
        peer.clock.reset();
        peer.play.clear();
        peer.lastPlayAt = 0;
        peer.asleep = false;
        peer.mainHeardAt = now;
        peer.connectedAt = wallNowMs();
        // Tested before wasUp is set below, so a first connection is neither counted nor announced
        // as a return.
        if (peer.wasUp) {
            ++peer.reconnects;
            alert(peer.id, "info", "\"" + peer.name + "\" is back.");
        }
        peer.wasUp = true;
        peer.tries = 0;
        peer.endReason.clear();
        peer.heardAt = now;
        // What the peer supports is learned anew. With nextHelloAt at now, the first hello leaves
        // in this same pass, since liveSession follows.
        peer.isOrvane = false;
        peer.helloSent = 0;
        peer.nextHelloAt = now;
        peer.orvaneInfo.clear();
        peer.infoSent = 0;
        peer.nextInfoAt = 0;
        peer.infoAnswered = false;
        if (!peer.session->peerName.empty()) peer.name = peer.session->peerName;
        bindLaneLocked(peer);
        ensurePort(peer);
    } else if (down(state)) {
        silence(peer, false);
        peer.endReason = peer.session->reason;
        peer.connectedAt = 0;
        peer.downSince = now;
        peer.isOrvane = false;
        // Up to a quarter of a second, so that peers lost together do not all call at the same
        // moment.
        const uint32_t spread = draw() % 250000;
        // With tries at 0, 1, 2 the delay is 1, 2, 4 s, and from 5 on 30 s, each plus the spread.
        peer.retryAt =
            state == Session::refused ? now + kRefusedRetryUs : now + kBackoff[std::min(peer.tries, 5)] + spread;
        if (peer.retryNow) {
            peer.retryAt = now;
            peer.tries = 0;
            peer.retryNow = false;
        }
        peer.play.clear();
        // The mark that serviceCameBack compares with later.
        peer.mdnsGeneration = serviceGeneration(peer.name);
        if (!peer.heldClosed && peer.wasUp)
            alert(peer.id, "warning",
                  "\"" + peer.name + "\": " + (peer.endReason.empty() ? "connection ended" : peer.endReason));
    }
    peer.seenState = state;
}

void Engine::liveSession(Peer& peer, uint64_t now) {
    if (settings.extensions) {
        bool orvane = peer.isOrvane;
        // At most three hellos, a second apart; a peer that has not shown itself to be an Orvane
        // by then gets no more on this connection.
        if (!orvane && peer.helloSent <= 2 && now >= peer.nextHelloAt) {
            sendSession(peer, 0, orvanePacket('H', sessionToken, 1));
            ++peer.helloSent;
            peer.nextHelloAt = now + kHelloGapUs;
        }
        if (orvane) {
            // Up to four sends, two seconds apart, ended early once the peer's own info is here.
            if (peer.orvaneInfo.empty() && peer.infoSent <= 3 && now >= peer.nextInfoAt && !settings.info.empty()) {
                sendSession(peer, 0, orvaneInfoPacket(sessionToken, settings.info));
                ++peer.infoSent;
                peer.nextInfoAt = now + kInfoGapUs;
            }
            if (now >= peer.nextKeepaliveAt) {
                // The notice of the new ports is repeated with several keepalives, since a single
                // datagram may be lost.
                if (peer.movedLeft > 0) {
                    --peer.movedLeft;
                    sendTo(0, peer.ip, peer.port, movedPacket(sessionToken, sessionPort, sessionPort + 1));
                }
                const auto keepalive = orvanePacket('K', sessionToken);
                sendTo(0, peer.ip, peer.port, keepalive);
                // Sent over each extra path in use as well, so those paths carry traffic even when
                // no MIDI flows.
                for (auto& extra : peer.extras) {
                    if (!peer.inUse(extra) || !extra.path->usable()) continue;
                    extra.path->send(0, keepalive.data(), keepalive.size());
                    ++extra.path->packetsOut;
                }
                peer.nextKeepaliveAt = now + static_cast<uint64_t>(settings.movedRepeatMs) * 1000;
            }
            if (peer.asleep) {
                // A sleeping peer cannot answer, so its silence clocks are moved along; otherwise
                // the session's own time-outs would end it long before the hold time is over.
                peer.session->lastHeard = now;
                peer.session->lastSyncAnswer = now;
                peer.heardAt = now;
                if (elapsedUs(now, peer.asleepSince) > sleepHoldUs(peer)) {
                    peer.asleep = false;
                    peer.session->fail("Asleep for longer than the session's hold time.");
                }
            } else if (elapsedUs(now, peer.heardAt) > static_cast<uint64_t>(peer.deadAfterMs) * 1000) {
                peer.session->fail("No keepalive for " + secondsText(peer.deadAfterMs) +
                                   " s: the other side is gone (closed, crashed, asleep or off the network).");
            }
        }
    }
    // Read again, since a time-out above may just have failed the session, and nothing more may go
    // out on it.
    if (peer.session->state != Session::connected) return;
    if (peer.rtpOut.guardDue(now)) sendPacketLocked(peer, nullptr, 0, true);
    // At most one report per feedbackMs, however many packets came in. It names the highest
    // sequence number received, which lets the sender shorten its recovery journal.
    if (peer.rtpIn.feedbackDue &&
        elapsedUs(now, peer.lastFeedbackAt) >= static_cast<uint64_t>(settings.feedbackMs) * 1000) {
        apple::Packet rs;
        rs.cmd = apple::Cmd::RS;
        rs.ssrc = sessionToken;
        rs.seq = peer.rtpIn.highest();
        apple::build(rs, feedbackPacket);
        sendSession(peer, 0, feedbackPacket);
        peer.rtpIn.feedbackDue = false;
        peer.lastFeedbackAt = now;
    }
    for (size_t i = 0; i < peer.copies.size();) {
        // The whole list is gone through, as copies of different messages need not be in order of
        // due time; the earliest one left goes into nextDueUs, so that run() wakes for it.
        if (peer.copies[i].due > now) {
            if (nextDueUs == 0 || nextDueUs > peer.copies[i].due) nextDueUs = peer.copies[i].due;
            ++i;
            continue;
        }
        sendWire(peer, 1, peer.dataPort, peer.copies[i].bytes, true);
        ++peer.copiesSent;
        peer.copies.erase(peer.copies.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Engine::laneLocked(Peer& peer, uint64_t now) {
    if (!peer.laneOut) return;
    LaneSender& lane = *peer.laneOut;
    // Without samples the lane keeps the round trip it had.
    if (peer.session && !peer.session->latency.samples.empty()) lane.rttMs = peer.session->latency.meanMs();
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<bool> firsts;
    lane.due(now, laneMaySend(peer), sessionToken, datagrams, peer.orvaneVersion >= 2, &firsts);
    for (size_t i = 0; i < datagrams.size(); ++i) {
        sendWire(peer, 1, peer.dataPort, datagrams[i], true);
        // Only a message's first sending is doubled; resends go out singly. With redundancy 3 and
        // a gap of 5000 us, two leave now and the third 5 ms later, so a short burst of loss does
        // not take all three.
        if (i < firsts.size() && firsts[i] && peer.redundancy >= 2) {
            sendWire(peer, 1, peer.dataPort, datagrams[i], true);
            ++peer.copiesSent;
            if (peer.redundancy >= 3) {
                peer.copies.push_back({now + peer.copyGapUs, datagrams[i]});
                // liveSession has already set nextDueUs for this pass and does not know this copy;
                // the wake keeps the next wait from running past its time.
                wake();
            }
        }
    }
    for (uint32_t seq : lane.expiredSeqs)
        alert(peer.id, "warning",
              "A reliable message (#" + std::to_string(seq) + ") to \"" + peer.name +
                  "\" passed its deadline and was dropped, not sent late.");
    // Emptied once reported: left in place, they would be reported again in each pass and keep
    // idleUntilLocked from allowing a long wait.
    lane.expiredSeqs.clear();
    raiseLaneNotices(peer.id, lane.notices);
}

} // namespace orvane
