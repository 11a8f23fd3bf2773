// The data port: sound packets, reliable-lane datagrams, session packets and
// RTP-MIDI from peers; the RTP receiver with its sequence tracking and
// journal repair; timed playout; and the last step of every received message.
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/Peer.h"
#include "midi/AppleMidi.h"
#include "midi/Bytes.h"
#include "midi/Journal.h"
#include "midi/LaneDatagram.h"

namespace orvane {

namespace {

// Picks the messages deliverTimed may delay or regenerate, by status byte: time code quarter
// frame, song position, clock, start, continue and stop. Any other status, active sensing
// included, counts as ordinary MIDI and waits only when jitterAll is set.
bool isTiming(uint8_t status) {
    return status == 0xF1 || status == 0xF2 || status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC;
}

} // namespace

void Engine::inject(bool data, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    if (data)
        onData(bytes, length, ip, port);
    else
        onControl(bytes, length, ip, port);
}

void Engine::onData(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    dataIn(kAnyLink, bytes, length, ip, port);
}

// Under one hold of the engine lock from the link check to the last step,
// except for sound, whose handler is called with the lock let go.
void Engine::dataIn(int link, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    // Read before the lock is taken, so a wait for the lock doesn't make the packet look later
    // than it was. onRtp reads the clock again for itself.
    const uint64_t now = nowUs();
    // The length test makes bytes[2] and bytes[3] readable in the two branches below.
    const bool prefix = length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF;
    if (prefix && bytes[2] == 'J' && bytes[3] == 'O') {
        if (length < 22) return;
        // Both keep these defaults when no peer matches; the empty handler is then what drops the
        // packet.
        AudioHandler handler;
        int id = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(engineLock);
            if (!linkUpLocked(link)) return;
            const uint32_t token = get32(bytes + 4);
            for (auto& peer : peerList) {
                if (!peer->connected() || !peer->isOrvane || !peer->owns(ip, port)) continue;
                if (token != peer->session->peerSsrc) continue;
                peer->heardFrom(ip, port, now);
                peer->heardAt = now;
                ++peer->soundPacketsIn;
                peer->soundBytesIn += length;
                handler = audioHandler;
                id = peer->id;
                break;
            }
        }
        if (handler) handler(id, bytes, length); // never with the engine lock held
        return;
    }
    // Lane datagrams start with FF FF as well, so this test has to come before the session
    // packets, or they would go to apple::parse.
    if (prefix && bytes[2] == 'J' &&
        (bytes[3] == lane::kAckKind || bytes[3] == lane::kPlain || bytes[3] == lane::kTimed)) {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!settings.extensions || !linkUpLocked(link)) return;
        for (auto& peer : peerList) {
            if (!peer->connected() || !peer->owns(ip, port)) continue;
            // Two peers can share an address, so another token means trying the next peer. Under 8
            // bytes there is no whole token to read; such a datagram goes on, and the parsers in
            // onLaneData decide.
            if (length >= 8 && get32(bytes + 4) != peer->session->peerSsrc) continue;
            peer->heardFrom(ip, port, now);
            onLaneData(*peer, bytes, length, now);
            return;
        }
        return;
    }
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF) {
        apple::Packet packet;
        const bool parsed = apple::parse(bytes, length, packet);
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!parsed || !linkUpLocked(link)) return;
        for (auto& p : peerList) {
            Peer& peer = *p;
            if (!peer.session) continue;
            const Session& s = *peer.session;
            bool takes = false;
            // Matched by address and SSRC without the port, because the invitation is what tells
            // the peer's data port. It is stored here, and lane acks and sound are sent to it.
            if (packet.cmd == apple::Cmd::IN) {
                takes = peer.ip == ip && s.peerSsrc == packet.ssrc;
                if (takes) peer.dataPort = port;
            } else if (peer.owns(ip, port)) {
                // An OK must repeat this session's own token. The other kinds are matched by the
                // peer's SSRC, and a BY is accepted on either.
                if (packet.cmd == apple::Cmd::OK)
                    takes = packet.token == s.token;
                else
                    takes = packet.ssrc == s.peerSsrc || (packet.cmd == apple::Cmd::BY && packet.token == s.token);
            }
            if (!takes) continue;
            peer.session->lastHeard = now;
            peer.heardAt = now;
            peer.heardFrom(ip, port, now);
            // Receiver feedback is about the outgoing RTP stream, so it goes to rtpOut and the
            // session never handles it.
            if (packet.cmd == apple::Cmd::RS) {
                peer.rtpOut.acknowledged(packet.seq);
            } else {
                peer.session->onPacket(Session::Channel::data, packet, now);
                flushSession(peer);
            }
            return;
        }
        return; // invitations on the data port never make peers
    }
    // RTP version 2 puts binary 10 in the top two bits of the first byte, so an RTP packet can't
    // start with FF and be caught by the branches above.
    RtpHeader header;
    const bool rtp = rtp::readHeader(bytes, length, header);
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (!rtp || !linkUpLocked(link)) return;
    for (auto& p : peerList) {
        Peer& peer = *p;
        if (!peer.connected() || peer.session->peerSsrc != header.ssrc || !peer.owns(ip, port)) continue;
        peer.session->lastHeard = now;
        peer.heardAt = now;
        peer.heardFrom(ip, port, now);
        auto hold2 = p; // onRtp may route into code that forgets peers
        onRtp(peer, bytes, length, header);
        // Leave the loop at once: if onRtp led to a peer being forgotten, its iterator may no
        // longer be valid.
        return;
    }
}

// What the peer's RTP receiver hands on: repairs straight into the routes,
// received messages through playout, and the warning when notes were silenced.
struct Engine::StreamSink final : RtpReceiver::Sink {
    StreamSink(Engine& e, Peer& p) : engine(e), peer(p) {}
    // Repairs skip playout. Their kind, kLogGenerated, is the one for which fromNetwork doesn't
    // apply the bytes to rtpIn.midi again.
    void repaired(const uint8_t* bytes, size_t length) override {
        engine.fromNetwork(peer, bytes, length, kLogGenerated);
    }
    void received(const uint8_t* bytes, size_t length, uint32_t rtpTime, bool afterLoss) override {
        engine.deliverTimed(peer, bytes, length, rtpTime, afterLoss);
    }
    void silenced() override {
        engine.alert(peer.id, "warning",
                     "Lost packets reached further back than the journal: held notes were silenced.");
    }
    Engine& engine;
    Peer& peer;
};

void Engine::onRtp(Peer& peer, const uint8_t* bytes, size_t length) {
    StreamSink sink(*this, peer);
    peer.rtpIn.onPacket(bytes, length, nowUs(), sink);
}

void Engine::onRtp(Peer& peer, const uint8_t* bytes, size_t length, const RtpHeader& header) {
    // Used by dataIn, which has read the header already; the other overload leaves that to the
    // receiver.
    StreamSink sink(*this, peer);
    peer.rtpIn.onPacket(bytes, length, header, nowUs(), sink);
}

void Engine::onLaneData(Peer& peer, const uint8_t* bytes, size_t length, uint64_t now) {
    if (!peer.session) return;
    const uint32_t ssrc = peer.session->peerSsrc;
    // A datagram too short to have a kind byte also takes the ack path, where parseAck has to
    // accept it.
    if (length < 4 || (bytes[3] != lane::kPlain && bytes[3] != lane::kTimed)) {
        lane::Ack ack;
        if (!lane::parseAck(bytes, length, ack) || ack.token != ssrc) return;
        peer.heardAt = now;
        if (peer.laneOut) {
            peer.laneOut->onAck(ack, now);
            raiseLaneNotices(peer.id, peer.laneOut->notices);
        }
        return;
    }
    lane::Data data;
    if (!lane::parseData(bytes, length, data) || data.token != ssrc) return;
    peer.heardAt = now;
    peer.session->lastHeard = now;
    const auto& latency = peer.session->latency;
    // Half the mean latency in microseconds: a mean of 8 ms gives 4000. With no samples yet it is
    // 0.
    const uint64_t transit = latency.samples.empty() ? 0 : static_cast<uint64_t>(latency.meanMs() * 500.0);
    std::vector<LaneReceiver::Out> released;
    lane::Ack ack;
    peer.laneIn.onData(data, released, ack, sessionToken, now, transit);
    const bool storing = parts->laneStore.isOpen();
    const uint32_t laneId = peer.laneIn.lane;
    for (const auto& out : released) {
        // The two store entries enclose the hand-on. For message 41 the store gets delivering 41,
        // then delivered 42, the next one due. A stop in between is what the uncertain messages
        // below report.
        if (storing) parts->laneStore.delivering(laneId, out.seq);
        fromNetwork(peer, out.bytes.data(), out.bytes.size(), kLogLane);
        if (storing) parts->laneStore.delivered(laneId, out.seq + 1);
    }
    // The receiver may have moved past the last message it released. If it released 5 and 6 but
    // now expects 9, the store has to move on to 9 too.
    if (storing && !released.empty() && peer.laneIn.expected != released.back().seq + 1)
        parts->laneStore.delivered(laneId, peer.laneIn.expected);
    for (uint32_t seq : peer.laneIn.lateSeqs) {
        ++peer.laneLate;
        // Needed here as well, because released can be empty when a message was only late.
        if (storing) parts->laneStore.delivered(laneId, peer.laneIn.expected);
        alert(peer.id, "warning",
              "A reliable message (#" + std::to_string(seq) + ") from \"" + peer.name +
                  "\" arrived after its deadline and was dropped, not fired late.");
    }
    peer.laneIn.lateSeqs.clear();
    for (uint32_t seq : peer.laneIn.uncertainSeqs) {
        ++peer.laneUncertain;
        alert(peer.id, "problem",
              "Reliable message #" + std::to_string(seq) + " from \"" + peer.name +
                  "\" was being handed on when the engine stopped. It may or may not have reached the app; it is not "
                  "repeated. Check that cue.");
    }
    peer.laneIn.uncertainSeqs.clear();
    // Sent after the hand-on and the store entries, and also when nothing was released.
    sendWire(peer, 1, peer.dataPort, lane::buildAck(ack), false);
}

void Engine::deliverTimed(Peer& peer, const uint8_t* bytes, size_t length, uint32_t rtpTime, bool fill) {
    const bool timing = length != 0 && isTiming(bytes[0]);
    // With jitterMs at 0 nothing is delayed. Otherwise timing messages wait, and the rest only
    // with jitterAll.
    const bool delayed = peer.jitterMs > 0 && (timing || peer.jitterAll);
    const bool regenerate = timing && peer.clockRegen;
    if (!delayed && !regenerate) {
        fromNetwork(peer, bytes, length, kLogPeer);
        return;
    }
    const uint64_t now = nowUs();
    const uint64_t sentAt = peer.transit.toLocal(rtpTime, now);
    auto queue = [&](uint64_t due, std::vector<uint8_t> bytes) {
        // Never earlier than the message queued before it: after one due at 5000, one due at 4800
        // also gets 5000. playoutLocked looks only at the front, so the queue has to stay in time
        // order.
        due = std::max(due, peer.lastPlayAt);
        peer.lastPlayAt = due;
        peer.play.push_back({due, std::move(bytes)});
    };
    if (regenerate) {
        // The follower always gets a delay: 3 ms becomes 3000 microseconds, and 0 falls back to
        // 5000.
        peer.clock.delay = peer.jitterMs >= 1 ? static_cast<uint64_t>(peer.jitterMs) * 1000 : 5000;
        std::vector<ClockFollower::Emit> emitted;
        if (peer.clock.onMessage(bytes, length, sentAt, now, fill, emitted)) {
            for (auto& e : emitted) queue(e.time, std::move(e.bytes));
        } else {
            // Not taken by the follower, so it is due now, but still behind anything already
            // queued.
            queue(now, {bytes, bytes + length});
        }
    } else {
        // Counted from the sending time, so transit uses up part of the delay. Sent at 100000 with
        // 10 ms, it is due at 110000; if it is already 112000, it counts as late and plays at
        // once.
        uint64_t due = sentAt + static_cast<uint64_t>(peer.jitterMs) * 1000;
        if (due < now) {
            ++peer.jitterLate;
            due = now;
        }
        queue(due, {bytes, bytes + length});
    }
    peer.jitterDepth = std::max<uint64_t>(peer.jitterDepth, peer.play.size());
    playoutLocked(peer, now);
}

void Engine::playoutLocked(Peer& peer, uint64_t now) {
    while (!peer.play.empty()) {
        if (peer.play.front().at > now) {
            // Zero means no wake-up time is set. A set one is only ever moved earlier, since
            // another peer may be due sooner.
            if (nextDueUs == 0 || nextDueUs > peer.play.front().at) nextDueUs = peer.play.front().at;
            return;
        }
        Peer::Play item = std::move(peer.play.front());
        peer.play.pop_front();
        // Sums how far behind its due time each message was played; with jitterPlayed this gives
        // the mean.
        peer.jitterSpreadUs += static_cast<double>(now - item.at);
        ++peer.jitterPlayed;
        fromNetwork(peer, item.bytes.data(), item.bytes.size(), kLogPeer);
    }
}

void Engine::fromNetwork(Peer& peer, const uint8_t* bytes, size_t length, uint8_t kind) {
    if (length == 0) return;
    // Lane control messages go to their handler instead of the routes, and no filter applies. The
    // same bytes arriving over RTP, or with no handler set, are treated as ordinary MIDI.
    if (kind == kLogLane && length >= 6 && laneControl && bytes[0] == 0xF0 && bytes[1] == 0x7D && bytes[2] == 'Q' &&
        bytes[3] == 'Z' && bytes[4] == 'S') {
        ++peer.messagesIn;
        peer.lastIn = wallNowMs();
        log(peer.id, false, kLogLane, bytes, length, -1);
        laneControl(peer.id, peer.name, std::vector<uint8_t>(bytes, bytes + length));
        return;
    }
    if (!passes(peer.filters, bytes, length)) {
        ++peer.filteredIn;
        log(peer.id, false, kLogFiltered, bytes, length, -1);
        return;
    }
    // Comes after the filter, so a filtered message leaves no trace in the receiver's MIDI state.
    if (kind != kLogGenerated) peer.rtpIn.midi.apply(bytes, length);
    ++peer.messagesIn;
    peer.lastIn = wallNowMs();
    log(peer.id, false, kind, bytes, length, -1);
    routeInLocked(peer.endpoint, bytes, length, kind);
}

} // namespace orvane
