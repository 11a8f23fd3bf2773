// The control port: invitations and the other AppleMIDI session packets, and
// the extension packets between Orvanes.
#include "engine/Engine.h"
#include "engine/Extension.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"
#include "midi/AppleMidi.h"
#include "midi/Bytes.h"
#include "midi/Utf8.h"

namespace orvane {

namespace {

constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 as it lies in a socket address
// Wait after a request's first sending until it falls due again: 0.3 s.
constexpr uint64_t kRequestRetryUs = 300'000;

} // namespace

void Engine::onControl(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    controlIn(kAnyLink, bytes, length, ip, port);
}

// Sorts a datagram three ways: extension packets, invitations, and session packets that have to
// fit a known peer. A session packet that fits none leaves the loop and is dropped without an
// answer. Parsing needs no engine state, so it runs before the lock is taken.
void Engine::controlIn(int link, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    const uint64_t now = nowUs();
    if (isExtension(bytes, length)) {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!settings.extensions || !linkUpLocked(link)) return;
        extensionLocked(bytes, length, ip, port, now);
        return;
    }
    apple::Packet packet;
    const bool parsed = apple::parse(bytes, length, packet);
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (!parsed || !linkUpLocked(link)) return;
    if (packet.cmd == apple::Cmd::IN) {
        invitationLocked(packet, ip, port, now);
        return;
    }
    for (auto& p : peerList) {
        Peer& peer = *p;
        if (!peer.session || !peer.owns(ip, port)) continue;
        const Session& s = *peer.session;
        // OK and NO answer an invitation of ours, so they must come from the peer's control port
        // and carry this session's token. Other commands may also come from the data port, and
        // either the SSRC or the token identifies them.
        const bool fits = (packet.cmd == apple::Cmd::OK || packet.cmd == apple::Cmd::NO)
                              ? port == peer.port && packet.token == s.token
                              : packet.ssrc == s.peerSsrc || packet.token == s.token;
        if (!fits) continue;
        // Holds a share of the peer, so that it outlives the calls below even if one of them takes
        // it out of peerList.
        auto keepAlive = p;
        peer.session->lastHeard = now;
        peer.heardAt = now;
        peer.heardFrom(ip, port, now);
        // RL serves only as a sign of life, and RS only tells the outgoing RTP side what has
        // arrived; neither reaches the session itself.
        if (packet.cmd == apple::Cmd::RL) return;
        if (packet.cmd == apple::Cmd::RS) {
            peer.rtpOut.acknowledged(packet.seq);
            return;
        }
        peer.session->onPacket(Session::Channel::control, packet, now);
        if (packet.cmd == apple::Cmd::OK && !packet.name.empty()) {
            peer.name = packet.name;
            bindLaneLocked(peer);
        }
        flushSession(peer);
        return;
    }
}

// Looks for the sender among the known peers in three steps, each tried only if the one before
// found nothing: same address and port, same address and SSRC (its port changed), then same name.
// A match is reused with its id and settings; otherwise a new peer is made.
void Engine::invitationLocked(const apple::Packet& packet, uint32_t ip, uint16_t port, uint64_t now) {
    std::shared_ptr<Peer> found;
    for (auto& peer : peerList)
        if (peer->ip == ip && peer->port == port) found = peer;
    if (!found)
        for (auto& peer : peerList)
            if (peer->ip == ip && peer->session && peer->session->peerSsrc == packet.ssrc) found = peer;
    // A name alone matches only a peer that is finished and not held closed, so a second sender of
    // the same name does not take over a running session here.
    if (!found && !packet.name.empty())
        for (auto& peer : peerList)
            if (sameName(peer->name, packet.name) && peer->finished() && !peer->heldClosed) found = peer;

    if (found) {
        const Session* s = found->session.get();
        // Applies only while our own invitation is still open. With sessionToken 5 and an incoming
        // ssrc of 9 the incoming invitation is dropped here; with 9 and 5 it goes on and replaces
        // our session below.
        if (found->initiator && s &&
            (s->state == Session::idle || s->state == Session::inviting || s->state == Session::halfConnected) &&
            sessionToken < packet.ssrc)
            return; // both invited at once: the greater token's invitation wins
        // A repeated invitation for a session that already stands goes to that session; rebuilding
        // it would interrupt a working connection.
        if (s && s->state == Session::connected && s->peerSsrc == packet.ssrc && !s->initiator) {
            found->session->onPacket(Session::Channel::control, packet, now);
            flushSession(*found);
            return;
        }
    } else {
        if (!settings.acceptInvitations) return;
        // Counts every peer in the list, finished ones too. Known peers were matched above, so
        // they can come back even when the list is full. The NO carries the sender's token, by
        // which it recognises the answer.
        if (peerList.size() >= settings.maxPeers) {
            apple::Packet no;
            no.cmd = apple::Cmd::NO;
            no.version = 2;
            no.token = packet.token;
            no.ssrc = sessionToken;
            sendRaw(0, ip, port, apple::build(no));
            return;
        }
        found = newPeer(false);
    }

    Peer& peer = *found;
    // Has to come before the session is replaced, while connected() still speaks of the old one.
    if (peer.connected()) silence(peer, false);
    peer.initiator = false;
    peer.ip = ip;
    peer.port = port;
    // AppleMIDI puts the data port right after the control port: 5008 gives 5009.
    peer.dataPort = static_cast<uint16_t>(port + 1);
    peer.host = ipText(ip);
    if (!packet.name.empty()) peer.name = packet.name;
    if (peer.name.empty()) peer.name = ipText(ip);
    bindLaneLocked(peer);
    peer.heldClosed = peer.endedThere = peer.gaveUp = false;
    // The new session takes the token the sender chose and is not the initiator. The invitation is
    // then its first packet.
    peer.session = std::make_unique<Session>(sessionToken, sessionName, false, packet.token);
    peer.seenState = 0;
    peer.heardAt = now;
    peer.session->onPacket(Session::Channel::control, packet, now);
    flushSession(peer);
}

// Needs at least 8 bytes: byte 3 is the kind, bytes 4 to 7 the sender's token. 'X' and 'M' come
// first because they also concern peers that are finished or have changed address; the other kinds
// need a connected peer at its known address.
void Engine::extensionLocked(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port, uint64_t now) {
    const char kind = static_cast<char>(bytes[3]);
    const uint32_t token = get32(bytes + 4);
    if (kind == 'X') {
        EndNotice notice;
        if (!parseEnd(bytes, length, notice) || notice.addressee != sessionToken) return;
        for (auto& p : peerList) {
            Peer& peer = *p;
            if (!peer.session || !peer.owns(ip, port)) continue;
            if (peer.finished() && !(notice.flag & 1)) continue;
            // With bit 0 clear the sender knows no such session, which is what the notice sent at
            // the end of this method says. The session fails, but retryNow is already set for the
            // reconnect.
            if (!(notice.flag & 1)) {
                peer.retryNow = true;
                peer.session->fail("The other side no longer had this session (it restarted, or dropped it while "
                                   "this computer was away): reconnecting.");
                return;
            }
            // A deliberate end must name the session's own SSRC. endedThere makes repeated copies
            // of the notice count once; a new invitation clears it.
            if (peer.session->peerSsrc != token || peer.endedThere) continue;
            peer.endedThere = true;
            peer.endedBy = notice.reason;
            const std::string text = "Ended by \"" + peer.name + "\": " + notice.reason;
            if (!peer.finished()) {
                peer.session->endWith(text);
            } else {
                peer.session->reason = text;
                peer.endReason = text;
            }
            alert(peer.id, "warning", "\"" + peer.name + "\" ended the session: " + notice.reason);
            return;
        }
        return;
    }
    if (kind == 'M') {
        uint16_t controlPort = 0, dataPort = 0;
        if (!parseMoved(bytes, length, controlPort, dataPort) || ip == kLoopback) return;
        for (auto& p : peerList) {
            Peer& peer = *p;
            // The token identifies the peer here, since the address is the very thing that
            // changed. The new address is the datagram's source; the ports come from the notice.
            if (!peer.connected() || !peer.isOrvane || peer.session->peerSsrc != token) continue;
            // A repeated notice from the place already known only refreshes the times below, so
            // each move is reported once.
            if (peer.ip != ip || peer.port != controlPort) {
                peer.ip = ip;
                peer.port = controlPort;
                peer.dataPort = dataPort;
                peer.host = ipText(ip);
                alert(peer.id, "info", "\"" + peer.name + "\" moved to " + ipText(ip) + ": the session goes on there.");
            }
            peer.heardAt = now;
            peer.heardFrom(ip, port, now);
            peer.session->lastHeard = now;
            return;
        }
        return;
    }
    for (auto& p : peerList) {
        Peer& peer = *p;
        if (!peer.connected() || !peer.owns(ip, port) || peer.session->peerSsrc != token) continue;
        auto keepAlive = p;
        peer.heardAt = now;
        peer.heardFrom(ip, port, now);
        peer.session->lastHeard = now;
        switch (kind) {
        case 'I':
            if (peer.isOrvane)
                peer.orvaneInfo =
                    cleanUtf8(reinterpret_cast<const char*>(bytes + 8), std::min<size_t>(length - 8, kInfoMax));
            // The flag is set before our record goes out, so two engines do not answer each
            // other's records without end.
            if (!peer.infoAnswered && !settings.info.empty()) {
                peer.infoAnswered = true;
                sendSession(peer, 0, orvaneInfoPacket(sessionToken, settings.info));
            }
            return;
        case 'H': {
            // Bytes 8 to 11 are read below. A shorter hello leaves the switch and goes to
            // onOrvaneControl like the unlisted kinds.
            if (length < 12) break;
            const bool was = peer.isOrvane;
            if (!was)
                alert(peer.id, "info", "\"" + peer.name + "\" is a Orvane: keepalives and the reliable lane are on.");
            peer.isOrvane = peer.laneOn = true;
            peer.orvaneVersion = get16(bytes + 8);
            peer.asleep = false;
            peer.laneOut->relink();
            // A reply goes out only when bit 0 of byte 11 asks for one, which lets an exchange of
            // hellos come to rest.
            if (bytes[11] & 1) sendSession(peer, 0, orvanePacket('H', sessionToken, 0));
            if (!was) {
                // Paths are announced, and the device list and selections are
                // asked for, once per connection.
                announcePathsLocked(peer);
                sendOrvaneRequest(peer, 'Q', {});
                for (const auto& [key, on] : peer.selectWanted) {
                    if (!on) continue;
                    Select select;
                    select.on = true;
                    // The key "in:Piano" gives an input named "Piano"; any other key loses four
                    // characters, as "out:Piano" does.
                    select.input = key.rfind("in:", 0) == 0;
                    select.name = key.substr(select.input ? 3 : 4);
                    const auto payload = selectPayload(select);
                    if (payload.empty()) continue;
                    peer.remoteSelections[key] = "asking";
                    sendOrvaneRequest(peer, 'S', payload, key, true);
                }
            }
            return;
        }
        case 'D':
            onPathsAnnounced(peer, bytes, length);
            return;
        case 'K':
        case 'U':
            // Only the first such packet after a sleep relinks the lane and raises the alert;
            // later ones find the flag cleared.
            if (peer.asleep) {
                peer.asleep = false;
                peer.laneOut->relink();
                alert(peer.id, "info", "\"" + peer.name + "\" is awake again.");
            }
            return;
        case 'Z':
            if (!peer.asleep)
                alert(peer.id, "info",
                      "\"" + peer.name + "\" is going to sleep: the session is held, reliable messages wait for it.");
            // A repeated 'Z' renews asleepSince below but raises no second alert.
            peer.asleep = true;
            peer.asleepSince = now;
            return;
        default:
            break;
        }
        onOrvaneControl(peer, bytes, length);
        return;
    }
    if (length == 8 && kind == 'K') {
        // A session still being made with the sender is its session too: the
        // invitation under way joins or replaces whatever it holds.
        for (auto& peer : peerList)
            if (!peer->finished() && (peer->owns(ip, port) || peer->session->peerSsrc == token)) return;
        // The sender's own token is the addressee, so the notice passes its check for 'X'; flag 0
        // makes it reconnect instead of treating the session as ended on purpose.
        sendRaw(0, ip, port, endPacket(sessionToken, {token, 0, "no such session here"}));
        // The sender is there again: an outgoing session to it that waits out
        // its back-off makes its next try now.
        for (auto& peer : peerList)
            if (peer->owns(ip, port) && peer->awaitsReconnect()) {
                peer->retryAt = now;
                peer->tries = 0;
                wakeIfIdle();
            }
    }
}

// Sends a request at once and keeps the finished packet in peer.reqs, so a repeat can carry the
// same id. Callers hold engineLock, which guards the id counter and the list.
void Engine::sendOrvaneRequest(Peer& peer, char kind, const std::vector<uint8_t>& payload, const std::string& key,
                               bool on) {
    Peer::Req req;
    req.id = nextRequestId++;
    req.packet = requestPacket(kind, sessionToken, req.id, payload);
    req.tries = 1;
    req.nextAt = nowUs() + kRequestRetryUs;
    req.key = key;
    req.on = on;
    sendSession(peer, 0, req.packet);
    peer.reqs.push_back(std::move(req));
    wakeIfIdle();
}

} // namespace orvane
