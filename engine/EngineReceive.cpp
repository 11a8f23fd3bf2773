// The data port: sound packets, reliable-lane datagrams, session packets and
// RTP-MIDI from peers; the RTP receiver with its sequence tracking and
// journal repair; timed playout; and the last step of every received message.
#include "engine/Engine.h"
#include "engine/Peer.h"
#include "midi/AppleMidi.h"
#include "midi/Bytes.h"
#include "midi/Journal.h"
#include "midi/LaneDatagram.h"

#include <cstdlib>

namespace orvane {

namespace {

bool isTiming(uint8_t status) {
    return status == 0xF1 || status == 0xF2 || status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC;
}

constexpr uint32_t kMaxAhead = 3000;    // further ahead than this is a jump
constexpr uint32_t kBehindFrom = 62537; // 65536 - 2999: up to 2999 behind
constexpr int32_t kJumpTicks = 2000;    // a "late" packet this far ahead in time is a jump

} // namespace

void Engine::inject(bool data, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    if (data)
        onData(bytes, length, ip, port);
    else
        onControl(bytes, length, ip, port);
}

void Engine::onData(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    const uint64_t now = nowUs();
    const bool prefix = length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF;
    if (prefix && bytes[2] == 'J' && bytes[3] == 'O') {
        if (length < 22) return;
        AudioHandler handler;
        int id = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(engineLock);
            const uint32_t token = get32(bytes + 4);
            for (auto& peer : peerList) {
                if (!peer->connected() || !peer->isOrvane || !peer->owns(ip, port)) continue;
                if (token != peer->session->peerSsrc) continue;
                peer->heardFrom(ip, port, now);
                peer->heardAt = now;
                ++peer->packetsIn;
                peer->bytesIn += length;
                handler = audioHandler;
                id = peer->id;
                break;
            }
        }
        if (handler) handler(id, bytes, length); // never with the engine lock held
        return;
    }
    if (prefix && bytes[2] == 'J' &&
        (bytes[3] == lane::kAckKind || bytes[3] == lane::kPlain || bytes[3] == lane::kTimed)) {
        if (!settings.extensions) return;
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        for (auto& peer : peerList) {
            if (!peer->connected() || !peer->owns(ip, port)) continue;
            if (length >= 8 && get32(bytes + 4) != peer->session->peerSsrc) continue;
            peer->heardFrom(ip, port, now);
            onLaneData(*peer, bytes, length, now);
            return;
        }
        return;
    }
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF) {
        apple::Packet packet;
        if (!apple::parse(bytes, length, packet)) return;
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        for (auto& p : peerList) {
            Peer& peer = *p;
            if (!peer.session) continue;
            const Session& s = *peer.session;
            bool takes = false;
            if (packet.cmd == apple::Cmd::IN) {
                takes = peer.ip == ip && s.peerSsrc == packet.ssrc;
                if (takes) peer.dataPort = port;
            } else if (peer.owns(ip, port)) {
                if (packet.cmd == apple::Cmd::OK)
                    takes = packet.token == s.token;
                else
                    takes = packet.ssrc == s.peerSsrc || (packet.cmd == apple::Cmd::BY && packet.token == s.token);
            }
            if (!takes) continue;
            peer.session->lastHeard = now;
            peer.heardAt = now;
            peer.heardFrom(ip, port, now);
            if (packet.cmd == apple::Cmd::RS) {
                const uint32_t last = peer.seq - 1;
                const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(last) - packet.seq);
                if (d >= 0) peer.journal.acknowledge(last - static_cast<uint32_t>(d));
            } else {
                peer.session->onPacket(Session::Channel::data, packet, now);
                flushSession(peer);
            }
            return;
        }
        return; // invitations on the data port never make peers
    }
    RtpHeader header;
    if (!rtp::readHeader(bytes, length, header)) return;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    for (auto& p : peerList) {
        Peer& peer = *p;
        if (!peer.connected() || peer.session->peerSsrc != header.ssrc || !peer.owns(ip, port)) continue;
        peer.session->lastHeard = now;
        peer.heardAt = now;
        peer.heardFrom(ip, port, now);
        auto hold2 = p; // onRtp may route into code that forgets peers
        onRtp(peer, bytes, length);
        return;
    }
}

void Engine::onRtp(Peer& peer, const uint8_t* bytes, size_t length) {
    rtp::Packet packet;
    if (!rtp::parsePacket(bytes, length, packet)) return;
    const uint16_t s = packet.seq;
    const uint16_t lastReceived = static_cast<uint16_t>(peer.rxSeq); // before this packet
    bool gap = false, first = false;
    if (!peer.rxStarted) {
        peer.rxStarted = true;
        peer.rxSeq = s + 0x10000u;
        peer.rxMask = 1;
        first = true;
    } else {
        const uint32_t d = static_cast<uint16_t>(s - static_cast<uint16_t>(peer.rxSeq));
        bool jump = d > kMaxAhead && d < kBehindFrom;
        if (d >= 1 && d <= kMaxAhead) {
            if (d >= 2) {
                peer.lost += d - 1;
                gap = true;
            }
            peer.rxSeq += d;
            peer.rxMask = d < 64 ? (peer.rxMask << d) | 1 : 1;
            peer.probation = false;
        } else if (!jump) {
            if (static_cast<int32_t>(packet.timestamp - peer.rxTimestamp) > kJumpTicks) {
                jump = true;
            } else {
                const uint32_t b = static_cast<uint16_t>(-static_cast<int32_t>(d)) & 0xFFFF;
                if (b > 63)
                    ++peer.outOfOrder;
                else if (peer.rxMask >> b & 1)
                    ++peer.duplicates;
                else {
                    ++peer.outOfOrder;
                    peer.rxMask |= uint64_t{1} << b;
                }
                return; // a late packet is never delivered
            }
        }
        if (jump) {
            if (peer.probation && s == peer.probationSeq && !peer.probationPacket.empty()) {
                peer.probation = false;
                peer.rxStarted = false;
                auto held = std::move(peer.probationPacket);
                peer.probationPacket.clear();
                --peer.probationDrops;
                onRtp(peer, held.data(), held.size());
                onRtp(peer, bytes, length);
                return;
            }
            peer.probationPacket.assign(bytes, bytes + length);
            peer.probationSeq = static_cast<uint16_t>(s + 1);
            peer.probation = true;
            ++peer.probationDrops;
            return;
        }
    }
    ++peer.packetsIn;
    peer.bytesIn += length;
    peer.rxTimestamp = packet.timestamp;
    const int32_t transit = static_cast<int32_t>(static_cast<uint32_t>(nowUs() / 100) - packet.timestamp);
    if (peer.transitKnown)
        peer.rtpJitter += (std::abs(static_cast<double>(transit) - peer.lastTransit) - peer.rtpJitter) / 16;
    peer.lastTransit = transit;
    peer.transitKnown = true;

    if (gap || first) {
        if (gap) {
            peer.sysex.buffer.clear();
            peer.sysex.active = false;
        }
        auto emit = [&](const std::vector<uint8_t>& message) { fromNetwork(peer, message, kLogGenerated); };
        if (packet.hasJournal) {
            Journal journal;
            if (readJournal(packet.journal, packet.journalLength, journal)) {
                // Does the journal reach back to the first lost packet?
                if (gap && static_cast<int16_t>(lastReceived - journal.checkpoint) < -1) {
                    peer.repaired += static_cast<uint64_t>(peer.midi.panic(emit));
                    ++peer.panics;
                    alert(peer.id, "warning",
                          "Lost packets reached further back than the journal: held notes were silenced.");
                } else {
                    peer.repaired += static_cast<uint64_t>(peer.midi.recover(journal, emit));
                    if (gap) ++peer.recoveries;
                }
            }
        } else if (gap) {
            ++peer.recoveries;
        }
    }

    const bool afterLoss = peer.lost != peer.lostAtDelivery;
    peer.lostAtDelivery = peer.lost;
    uint32_t t = packet.timestamp;
    std::vector<uint8_t> whole;
    for (const auto& command : packet.commands) {
        t += command.delta;
        if (command.bytes.empty()) continue;
        const uint8_t status = command.bytes[0];
        if (status == 0xF0 || status == 0xF7) {
            if (peer.sysex.feed(command.bytes, whole) == rtp::SysexAssembler::complete)
                deliverTimed(peer, whole, t, afterLoss);
        } else if (status != 0xF4 && status != 0xF5) {
            deliverTimed(peer, command.bytes, t, afterLoss);
        }
    }
    peer.feedbackDue = true;
}

void Engine::onLaneData(Peer& peer, const uint8_t* bytes, size_t length, uint64_t now) {
    if (!peer.session) return;
    const uint32_t ssrc = peer.session->peerSsrc;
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
    const uint64_t transit = latency.samples.empty() ? 0 : static_cast<uint64_t>(latency.meanMs() * 500.0);
    std::vector<LaneReceiver::Out> released;
    lane::Ack ack;
    peer.laneIn.onData(data, released, ack, sessionToken, now, transit);
    const bool storing = laneStore.isOpen();
    const uint32_t laneId = peer.laneIn.lane;
    for (const auto& out : released) {
        if (storing) laneStore.delivering(laneId, out.seq);
        fromNetwork(peer, out.bytes, kLogLane);
        if (storing) laneStore.delivered(laneId, out.seq + 1);
    }
    if (storing && !released.empty() && peer.laneIn.expected != released.back().seq + 1)
        laneStore.delivered(laneId, peer.laneIn.expected);
    for (uint32_t seq : peer.laneIn.lateSeqs) {
        ++peer.laneLate;
        if (storing) laneStore.delivered(laneId, peer.laneIn.expected);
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
    sendWire(peer, 1, peer.dataPort, lane::buildAck(ack), false);
}

void Engine::deliverTimed(Peer& peer, const std::vector<uint8_t>& message, uint32_t rtpTime, bool fill) {
    const bool timing = !message.empty() && isTiming(message[0]);
    const bool delayed = peer.jitterMs > 0 && (timing || peer.jitterAll);
    const bool regenerate = timing && peer.clockRegen;
    if (!delayed && !regenerate) {
        fromNetwork(peer, message, kLogPeer);
        return;
    }
    const uint64_t now = nowUs();
    const uint64_t sentAt = peer.transit.toLocal(rtpTime, now);
    auto queue = [&](uint64_t due, std::vector<uint8_t> bytes) {
        due = std::max(due, peer.lastPlayAt);
        peer.lastPlayAt = due;
        peer.play.push_back({due, std::move(bytes)});
    };
    if (regenerate) {
        peer.clock.delay = peer.jitterMs >= 1 ? static_cast<uint64_t>(peer.jitterMs) * 1000 : 5000;
        std::vector<ClockFollower::Emit> emitted;
        if (peer.clock.onMessage(message.data(), message.size(), sentAt, now, fill, emitted)) {
            for (auto& e : emitted) queue(e.time, std::move(e.bytes));
        } else {
            queue(now, message);
        }
    } else {
        uint64_t due = sentAt + static_cast<uint64_t>(peer.jitterMs) * 1000;
        if (due < now) {
            ++peer.jitterLate;
            due = now;
        }
        queue(due, message);
    }
    peer.jitterDepth = std::max<uint64_t>(peer.jitterDepth, peer.play.size());
    playoutLocked(peer, now);
}

void Engine::playoutLocked(Peer& peer, uint64_t now) {
    while (!peer.play.empty()) {
        if (peer.play.front().at > now) {
            if (nextDueUs == 0 || nextDueUs > peer.play.front().at) nextDueUs = peer.play.front().at;
            return;
        }
        Peer::Play item = std::move(peer.play.front());
        peer.play.pop_front();
        peer.jitterSpreadUs += static_cast<double>(now - item.at);
        ++peer.jitterPlayed;
        fromNetwork(peer, item.bytes, kLogPeer);
    }
}

void Engine::fromNetwork(Peer& peer, const std::vector<uint8_t>& message, uint8_t kind) {
    if (message.empty()) return;
    if (kind == kLogLane && message.size() >= 6 && laneControl && message[0] == 0xF0 && message[1] == 0x7D &&
        message[2] == 'Q' && message[3] == 'Z' && message[4] == 'S') {
        ++peer.messagesIn;
        peer.lastIn = wallMs();
        log(peer.id, false, kLogLane, message.data(), message.size(), -1);
        laneControl(peer.id, peer.name, message);
        return;
    }
    if (!passes(peer.filters, message.data(), message.size())) {
        ++peer.filteredIn;
        log(peer.id, false, kLogFiltered, message.data(), message.size(), -1);
        return;
    }
    if (kind != kLogGenerated) peer.midi.apply(message.data(), message.size());
    ++peer.messagesIn;
    peer.lastIn = wallMs();
    log(peer.id, false, kind, message.data(), message.size(), -1);
    routeInLocked(peerEp(peer.id), message.data(), message.size(), kind);
}

} // namespace orvane
