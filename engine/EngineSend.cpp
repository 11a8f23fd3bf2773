// Everything the engine sends to a peer: which socket, path and port a
// datagram takes, the test loss and delay, and the peer send path for MIDI
// (filters, reliable lane or RTP-MIDI with the recovery journal and copies).
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/Outbox.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"
#include "midi/Bytes.h"

namespace orvane {

namespace {
// Sends a peer's traffic over the main sockets and any extra paths, and chooses for each MIDI
// message between the reliable lane and RTP-MIDI. Routed messages enter at toPeerLocked, which
// filters them, picks the way and passes real-time traffic through sendMidiLocked and
// sendPacketLocked to sendWire. MIDI packets go out on every usable path, while session messages
// take the single path sessionPath picks. Channel 0 is the control socket and any other channel
// the data socket. Peer state is changed under engineLock; the queue of delayed packets has its
// own mutex.
constexpr size_t kSysexSegment = 1000; // data bytes per RTP-MIDI packet
} // namespace

void Engine::sendCounted(int fd, uint32_t ip, uint16_t port, const uint8_t* bytes, size_t length) {
    outbox->send(fd, ip, port, bytes, length);
}

void Engine::sendRaw(int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes) {
    sendCounted(channel == 0 ? controlSocket : dataSocket, ip, port, bytes.data(), bytes.size());
}

// Without a test delay the packet leaves at once; with one it is queued with a due time and the
// network thread is woken. A main link marked down drops it without a count.
void Engine::sendTo(int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes) {
    if (mainLinkDown) return;
    if (testDelayUs == 0) {
        sendRaw(channel, ip, port, bytes);
        return;
    }
    const uint64_t spread = static_cast<uint64_t>(static_cast<double>(testJitterUs) * uniform());
    {
        std::lock_guard<std::mutex> hold(parts->delayMutex);
        uint64_t due = nowUs() + testDelayUs + spread;
        // Raises the due time to that of the last queued packet. With a 10 ms delay, a first
        // packet with 4 ms of spread is due at 14 ms; one sent 1 ms later without spread would be
        // due at 11 ms and is moved to 14.
        if (!parts->delayed.empty() && parts->delayed.back().due > due)
            due = parts->delayed.back().due; // never overtake
        parts->delayed.push_back({due, ip, port, bytes, 0, channel});
    }
    wake();
}

void Engine::sendLink(int link, int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes) {
    // A negative link means the main sockets, with their test delay. An index out of range or a
    // link that is down drops the packet.
    if (link < 0) {
        sendTo(channel, ip, port, bytes);
        return;
    }
    if (static_cast<size_t>(link) >= links.size() || links[link].down) return;
    const Link& l = links[link];
    sendCounted(channel == 0 ? l.controlSocket : l.dataSocket, ip, port, bytes.data(), bytes.size());
}

// The port applies to the main path only, as an extra path is given just the channel.
void Engine::sendWire(Peer& peer, int channel, uint16_t port, const std::vector<uint8_t>& bytes, bool droppable) {
    // Each path draws its own loss, so one can lose a packet another delivers. Draws lie in [0,
    // 1): a loss of 0.25 drops a draw of 0.1, and a loss of 1 drops everything droppable.
    if (droppable && settings.testLoss > 0 && settings.testLoss > uniform()) {
        ++peer.droppedForTest;
    } else {
        ++peer.mainPacketsOut;
        sendTo(channel, peer.ip, port, bytes);
    }
    if (testDelayUs != 0) return; // a test delay keeps all traffic on the main path
    for (auto& extra : peer.extras) {
        if (!peer.inUse(extra) || !extra.path->usable()) continue;
        if (droppable && settings.testLoss > 0 && settings.testLoss > uniform()) {
            ++peer.droppedForTest;
            continue;
        }
        extra.path->send(channel, bytes.data(), bytes.size());
        ++extra.path->packetsOut;
        extra.path->bytesOut += bytes.size();
    }
}

// Returns 0 for the main path or the index of an extra path plus one, so callers must subtract
// one.
int Engine::sessionPath(const Peer& peer, uint64_t now) const {
    if (peer.extras.empty()) return 0;
    const uint64_t silence = static_cast<uint64_t>(settings.pathSilenceMs) * 1000;
    // A main path that was never heard counts as good. With pathSilenceMs at 300, one heard 299 ms
    // ago is kept and one heard exactly 300 ms ago is given up.
    if (!mainLinkDown && (peer.mainHeardAt == 0 || now - peer.mainHeardAt < silence)) return 0;
    for (size_t i = 0; i < peer.extras.size(); ++i) {
        const auto& extra = peer.extras[i];
        if (!peer.inUse(extra) || !extra.path->usable()) continue;
        // An extra path must have been heard at least once, and recently. If none qualifies, the
        // main path is used even though it is silent.
        if (extra.path->heardAt != 0 && now - extra.path->heardAt < silence) return static_cast<int>(i) + 1;
    }
    return 0;
}

void Engine::sendSession(Peer& peer, int channel, const std::vector<uint8_t>& bytes) {
    const int path = sessionPath(peer, nowUs());
    if (path > 0) {
        auto& extra = peer.extras[static_cast<size_t>(path - 1)];
        extra.path->send(channel, bytes.data(), bytes.size());
        ++extra.path->packetsOut;
        return;
    }
    if (channel == 0)
        sendTo(0, peer.ip, peer.port, bytes);
    else
        sendTo(1, peer.ip, peer.dataPort, bytes);
}

void Engine::orvaneAll(Peer& peer, const std::vector<uint8_t>& bytes) {
    sendTo(0, peer.ip, peer.port, bytes);
    for (auto& extra : peer.extras) {
        if (!peer.inUse(extra) || !extra.path->usable()) continue;
        extra.path->send(0, bytes.data(), bytes.size());
        ++extra.path->packetsOut;
    }
}

void Engine::flushSession(Peer& peer) {
    if (!peer.session) return;
    // Taking the queue out first means the loop walks a list of its own. The clear is needed
    // because a moved-from container is not guaranteed to be empty.
    auto queued = std::move(peer.session->out);
    peer.session->out.clear();
    for (const auto& out : queued) sendSession(peer, out.channel == Session::Channel::control ? 0 : 1, out.bytes);
}

std::string Engine::peerPlace(const Peer& peer) const { return "link " + peer.name; }

// The order decides the outcome: the filter comes first and applies to both ways of sending, then
// the lane, which may queue for a peer that is down, and only then the connection check for
// real-time traffic.
void Engine::toPeerLocked(Peer& peer, const std::vector<uint8_t>& bytes, const std::string& lane) {
    if (!passes(peer.filters, bytes.data(), bytes.size())) {
        ++peer.filteredOut;
        log(peer.id, true, kLogFiltered, bytes.data(), bytes.size(), -1);
        if (tracing())
            currentTrace->add(peerPlace(peer), "dropped by the connection's filter", bytes, TraceStep::dropped);
        return;
    }
    const bool connected = peer.connected();
    const uint64_t now = nowUs();
    const bool helloPending = connected && (peer.helloSent < 3 || now < peer.nextHelloAt);
    // A peer not yet known as Orvane keeps a lane it had on while it is disconnected, or while
    // hellos are still under way after connecting. After that it falls back to RTP-MIDI.
    const bool laneAllowed = settings.extensions && (peer.isOrvane || (peer.laneOn && (!connected || helloPending)));
    const uint8_t status = bytes.empty() ? 0 : bytes[0];
    // "reliable" takes every message. "auto" takes only SysEx and program changes, and only if the
    // peer has that switched on: 0xC5 masked with 0xF0 gives 0xC0, so all sixteen channels match.
    const bool reliable =
        laneAllowed &&
        (lane == "reliable" || (lane == "auto" && peer.reliablePcSysex && (status == 0xF0 || (status & 0xF0) == 0xC0)));
    if (reliable) {
        peer.laneOut->push(bytes, now, 0);
        raiseLaneNotices(peer.id, peer.laneOut->notices);
        wake();
        ++peer.messagesOut;
        peer.lastOut = wallNowMs();
        log(peer.id, true, kLogLane, bytes.data(), bytes.size(), -1);
        if (tracing())
            currentTrace->add(peerPlace(peer),
                              std::string("reliable lane (acknowledged, resent until it arrives)") +
                                  (connected ? "" : ", queued: the connection is down"),
                              bytes, TraceStep::delivered);
        return;
    }
    if (!connected) {
        if (tracing())
            currentTrace->add(peerPlace(peer), "not sent: the connection is down (real time is never queued)", bytes,
                              TraceStep::dropped);
        return;
    }
    if (tracing()) {
        const char* copies = peer.redundancy <= 1   ? "1 copy (lowest delay)"
                             : peer.redundancy == 2 ? "2 copies (balanced)"
                                                    : "3 copies (steadiest)";
        currentTrace->add(peerPlace(peer),
                          std::string("RTP-MIDI + recovery journal, ") + copies + ", direct to " + ipText(peer.ip) +
                              ":" + std::to_string(peer.dataPort),
                          bytes, TraceStep::delivered);
    }
    log(peer.id, true, kLogPeer, bytes.data(), bytes.size(), -1);
    sendMidiLocked(peer, bytes.data(), bytes.size());
}

// Returns 1 when queued on the lane, 2 when sent as plain RTP-MIDI and 0 when not sent. The lane
// takes the message even while the peer is disconnected; the fallback needs a live connection.
int Engine::sendReliable(int peerId, const uint8_t* bytes, size_t length, uint64_t deadlineMs) {
    if (length == 0 || bytes[0] < 0x80) return 0;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    if (!peer) return 0;
    if (settings.extensions && (peer->isOrvane || peer->laneOn)) {
        const uint64_t now = nowUs();
        // A deadline of 0 means none. Otherwise milliseconds become an absolute time in
        // microseconds: 250 gives now + 250000.
        peer->laneOut->push({bytes, bytes + length}, now, deadlineMs == 0 ? 0 : now + deadlineMs * 1000);
        raiseLaneNotices(peer->id, peer->laneOut->notices);
        wake();
        ++peer->messagesOut;
        peer->lastOut = wallNowMs();
        log(peer->id, true, kLogLane, bytes, length, -1);
        return 1;
    }
    if (peer->connected()) {
        log(peer->id, true, kLogPeer, bytes, length, -1);
        sendMidiLocked(*peer, bytes, length);
        return 2;
    }
    return 0;
}

void Engine::sendMidiLocked(Peer& peer, const uint8_t* bytes, size_t length) {
    ++peer.messagesOut;
    peer.lastOut = wallNowMs();
    if (length == 0) return;
    if (bytes[0] != 0xF0) {
        sendPacketLocked(peer, bytes, length, false);
        return;
    }
    std::vector<uint8_t> sysex(bytes, bytes + length);
    // The segmenter is given a closed SysEx, so a missing end byte is added to the copy and the
    // caller's bytes stay as they are.
    if (sysex.back() != 0xF7) sysex.push_back(0xF7);
    for (const auto& segment : rtp::segmentSysex(sysex, kSysexSegment))
        sendPacketLocked(peer, segment.data(), segment.size(), false);
}

// One packet is built and then repeated byte for byte, so its copies share one RTP sequence
// number. Two copies leave back to back, each with its own loss draw.
void Engine::sendPacketLocked(Peer& peer, const uint8_t* message, size_t length, bool guard) {
    const uint64_t now = nowUs();
    const std::vector<uint8_t>& packet = peer.rtpOut.packet(message, length, now, guard);
    wakeIfIdle(); // the journal now holds what the guard packets repeat
    sendWire(peer, 1, peer.dataPort, packet, true);
    if (peer.redundancy >= 2) {
        sendWire(peer, 1, peer.dataPort, packet, true);
        ++peer.copiesSent;
    }
    if (peer.redundancy >= 3) {
        // The third copy waits copyGapUs, so that a short burst of loss is less likely to take all
        // three. The queue stores its own copy of the packet.
        peer.copies.push_back({now + peer.copyGapUs, packet});
        wake();
    }
}

} // namespace orvane
