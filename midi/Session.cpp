/*
 * Runs one side of an AppleMIDI session as a state machine that is driven from outside. Incoming
 * packets and the current time in microseconds go in, and the answers are appended to `out` for
 * the owner to send. The initiator invites on the control port, then on the data port, and then
 * keeps clock sync going; the responder answers and watches for silence. tick acts on the
 * deadlines that nextTickAt reports, and both must use the same conditions.
 */
#include "midi/Session.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// A responder that got the control invitation but nothing after it gives up.
constexpr uint64_t kHalfConnectedSilence = 15'000'000;
// Samples that meanMs averages: about the last two minutes of syncs.
constexpr size_t kMeanSamples = 60;

// The first comparison guards the unsigned subtraction: a `since` later than `now` would otherwise
// wrap to a huge span.
bool elapsed(uint64_t now, uint64_t since, uint64_t span) { return now > since && now - since > span; }

} // namespace

void LatencyStats::add(int64_t rtt, uint64_t time) {
    // rtt counts units of 100 microseconds, so 25 becomes 2.5 ms. A negative value, possible when
    // timestamps disagree, counts as 0.
    const double ms = static_cast<double>(std::max<int64_t>(rtt, 0)) / 10.0;
    if (!samples.empty()) {
        // Jitter is a running average of the change between neighbouring samples. The first few
        // move it by half so that it settles quickly, later ones by an eighth: from 0, samples of
        // 10 and 14 ms give 2 ms.
        const double d = samples.size() < 4 ? 2.0 : 8.0;
        jitter += (std::fabs(ms - samples.back().rtt) - jitter) / d;
    }
    samples.push_back({time, ms});
    while (samples.size() > capacity) samples.pop_front();
}

double LatencyStats::latestMs() const { return samples.empty() ? 0.0 : samples.back().rtt; }

double LatencyStats::meanMs() const {
    if (samples.empty()) return 0.0;
    // Taking the smaller count keeps the iterator below from starting before the first sample.
    const size_t n = std::min(samples.size(), kMeanSamples);
    double sum = 0;
    for (auto it = samples.end() - static_cast<std::ptrdiff_t>(n); it != samples.end(); ++it) sum += it->rtt;
    return sum / static_cast<double>(n);
}

double LatencyStats::minMs() const {
    if (samples.empty()) return 0.0;
    double least = samples.front().rtt;
    for (const auto& s : samples) least = std::min(least, s.rtt);
    return least;
}

// `since` is inclusive and in milliseconds, the unit in which onClockSync stamps the samples.
std::vector<LatencyStats::Sample> LatencyStats::history(uint64_t since) const {
    std::vector<Sample> kept;
    for (const auto& s : samples)
        if (s.time >= since) kept.push_back(s);
    return kept;
}

// Assumes the two directions take equally long, so t2 falls halfway between t1 and t3. With t1
// 1000, t2 5030 and t3 1040 the round trip is 40 and the offset 4030 - 20 = 4010.
std::pair<uint64_t, int64_t> clockSample(uint64_t t1, uint64_t t2, uint64_t t3) {
    const uint64_t roundTrip = t3 - t1;
    // If the other clock is behind, the unsigned difference wraps, and the signed cast turns it
    // into the right negative offset.
    const int64_t offset = static_cast<int64_t>(t2 - t1 - roundTrip / 2);
    return {roundTrip, offset};
}

// The token given here is the one an initiator invites with; a responder replaces it with the
// inviter's.
Session::Session(uint32_t ourSsrc, std::string ourName, bool initiator, uint32_t token)
    : ourSsrc(ourSsrc), ourName(std::move(ourName)), initiator(initiator), token(token) {}

const char* Session::stateText(int state) {
    switch (state) {
    case inviting:
    case halfConnected:
        return "connecting";
    case connected:
        return "connected";
    case refused:
        return "refused";
    case noAnswer:
        return "noanswer";
    case lost:
        return "lost";
    case ended:
        return "ended";
    default:
        return "waiting";
    }
}

// The shared form of IN, OK and BY; the token in it ties the packet to this session.
apple::Packet Session::invitation(apple::Cmd cmd) const {
    apple::Packet p;
    p.cmd = cmd;
    p.version = 2;
    p.token = token;
    p.ssrc = ourSsrc;
    p.name = ourName;
    return p;
}

void Session::send(Channel channel, const apple::Packet& packet) { out.push_back({channel, apple::build(packet)}); }

void Session::sync(uint64_t now) {
    apple::Packet ck;
    ck.cmd = apple::Cmd::CK;
    ck.ssrc = ourSsrc;
    ck.count = 0;
    // Sync timestamps count 100 microseconds, so 1,234,567 becomes 12345.
    ck.t1 = now / 100;
    send(Channel::data, ck);
}

void Session::start(uint64_t now) {
    // A responder has nothing to start; it waits in idle for an invitation.
    if (!initiator) return;
    state = inviting;
    // The invitation sent just below counts as the first try.
    tries = 1;
    lastHeard = now;
    send(Channel::control, invitation(apple::Cmd::IN));
    nextInvite = now + inviteInterval;
}

void Session::onPacket(Channel channel, const apple::Packet& packet, uint64_t now) {
    // Set for every packet, whatever its command, because the silence limits in tick run from
    // here.
    lastHeard = now;
    switch (packet.cmd) {
    case apple::Cmd::OK:
        onOk(channel, packet, now);
        break;
    case apple::Cmd::NO:
        // A refusal counts only while the handshake is open; once connected, a late NO changes
        // nothing.
        if (initiator && packet.token == token && (state == inviting || state == halfConnected)) {
            state = refused;
            reason = "The other side said no to the connection.";
        }
        break;
    case apple::Cmd::IN:
        onInvitation(channel, packet, now);
        break;
    case apple::Cmd::BY:
        if (packet.ssrc == peerSsrc || packet.token == token) {
            // A repeated BY, or one that follows our own close, must not replace the reason
            // already given.
            if (state != ended) reason = "The other side ended the session.";
            state = ended;
        }
        break;
    case apple::Cmd::CK:
        onClockSync(packet, now);
        break;
    default:
        break;
    }
}

void Session::onOk(Channel channel, const apple::Packet& packet, uint64_t now) {
    if (!initiator || packet.token != token) return;
    // The state check makes a repeated control OK harmless: by then the state is halfConnected and
    // no second data invitation goes out.
    if (channel == Channel::control && state == inviting) {
        peerSsrc = packet.ssrc;
        peerName = packet.name;
        state = halfConnected;
        // The data port gets its own full number of tries, however many the control port used.
        tries = 1;
        send(Channel::data, invitation(apple::Cmd::IN));
        nextInvite = now + inviteInterval;
    } else if (channel == Channel::data && state == halfConnected) {
        state = connected;
        // The answer timeout counts from lastSyncAnswer, so it has to start at the connection and
        // not at an old value.
        connectedAt = lastSyncAnswer = now;
        syncs = 0;
        sync(now);
        nextSync = now + fastSyncInterval;
    }
}

void Session::onInvitation(Channel channel, const apple::Packet& packet, uint64_t now) {
    if (initiator) return;
    if (channel == Channel::control) {
        // Repeated control invitations are answered again, since our earlier OK may have been
        // lost. A finished session stays silent.
        if (state != idle && state != halfConnected && state != connected) return;
        token = packet.token;
        peerSsrc = packet.ssrc;
        peerName = packet.name;
        // An already connected session stays connected; falling back here would interrupt it for a
        // mere repeat.
        if (state == idle) state = halfConnected;
        send(Channel::control, invitation(apple::Cmd::OK));
        return;
    }
    // A data-port invitation only completes a handshake in progress (or is a
    // repeat): a session that was lost or ended here must not come back to
    // life, nor tell the peer it did.
    if (packet.ssrc != peerSsrc || (state != halfConnected && state != connected)) return;
    send(Channel::data, invitation(apple::Cmd::OK));
    // A repeat is answered but leaves connectedAt at the time of the first connection.
    if (state != connected) {
        state = connected;
        connectedAt = now;
    }
}

void Session::onClockSync(const apple::Packet& packet, uint64_t now) {
    // A responder also takes syncs while half connected, as an initiator sends them only after
    // finishing the handshake.
    if (!(state == connected || (state == halfConnected && !initiator))) return;
    // Starting from a copy carries the earlier timestamps along, which the later steps of the
    // exchange need.
    apple::Packet answer = packet;
    answer.ssrc = ourSsrc;
    switch (packet.count) {
    case 0:
        answer.count = 1;
        answer.t2 = now / 100;
        send(Channel::data, answer);
        // A sync shows that the initiator considers itself connected, so this completes a
        // handshake whose data invitation never arrived.
        if (state == halfConnected) {
            state = connected;
            connectedAt = now;
        }
        break;
    case 1:
        answer.count = 2;
        answer.t3 = now / 100;
        send(Channel::data, answer);
        // Both t1 and t3 come from our own clock, so the difference is a true round trip even when
        // the peer's clock is off: 1000 and 1025 give 2.5 ms.
        latency.add(static_cast<int64_t>(answer.t3 - packet.t1), now / 1000);
        ++syncs;
        // Only an answer to our own sync counts here; other traffic does not hold off the
        // initiator's timeout.
        lastSyncAnswer = now;
        break;
    case 2:
        // The closing packet carries both of the initiator's timestamps, so the responder learns
        // the same round trip without measuring it.
        latency.add(static_cast<int64_t>(packet.t3 - packet.t1), now / 1000);
        ++syncs;
        break;
    default:
        break;
    }
}

void Session::tick(uint64_t now) {
    if (state == inviting || state == halfConnected) {
        if (!initiator) {
            if (elapsed(now, lastHeard, kHalfConnectedSilence)) {
                state = lost;
                reason = "The other side stopped halfway through connecting.";
            }
            return;
        }
        if (now < nextInvite) return;
        // tries includes the first invitation, so exactly inviteTries are sent on a port, and the
        // last one still gets a full interval to be answered.
        if (tries >= inviteTries) {
            reason =
                state == halfConnected ? "The other side's data port didn't answer." : "No answer from the other side.";
            // Changed only after the reason is chosen, since that choice depends on which port was
            // being tried.
            state = noAnswer;
            return;
        }
        ++tries;
        // The state tells which port is still unanswered, and the retry goes there.
        send(state == inviting ? Channel::control : Channel::data, invitation(apple::Cmd::IN));
        nextInvite = now + inviteInterval;
    } else if (state == connected) {
        if (initiator) {
            if (now >= nextSync) {
                sync(now);
                // Syncs come quickly until fastSyncs exchanges are complete, then at the normal
                // pace. Unanswered ones do not count, so a poor start stays at the fast rate.
                nextSync = now + (syncs < fastSyncs ? fastSyncInterval : syncInterval);
            }
            // An initiator judges the link by sync answers, a responder by any packet at all, as
            // it sends no syncs itself.
            if (elapsed(now, lastSyncAnswer, syncAnswerTimeout)) {
                state = lost;
                reason = "The other side stopped answering clock sync.";
            }
        } else if (elapsed(now, lastHeard, silenceTimeout)) {
            state = lost;
            reason = "Nothing heard from the other side for a minute.";
        }
    }
}

// Gives the earliest time at which tick would act. A deadline changed in tick must change here
// too, or the owner wakes too late or for nothing.
uint64_t Session::nextTickAt() const {
    // elapsed() holds from one microsecond past the span.
    if (state == inviting || state == halfConnected)
        return initiator ? nextInvite : lastHeard + kHalfConnectedSilence + 1;
    if (state != connected) return ~0ull;
    // Whichever comes first, the next sync or the answer timeout, so waiting for one cannot miss
    // the other.
    if (initiator) return std::min(nextSync, lastSyncAnswer + syncAnswerTimeout + 1);
    return lastHeard + silenceTimeout + 1;
}

void Session::syncNow(uint64_t now) {
    if (!initiator || state != connected) return;
    sync(now);
    // The regular sync is moved a full interval on, so that it does not follow right behind this
    // one.
    nextSync = now + syncInterval;
}

void Session::close() {
    if (state == inviting || state == halfConnected || state == connected) {
        // BY is sent only while the peer may still believe in the session.
        apple::Packet by = invitation(apple::Cmd::BY);
        by.name.clear();
        send(Channel::control, by);
    }
    // These states already explain why the session stopped, and a close must not hide that behind
    // "ended".
    if (state == refused || state == noAnswer || state == lost) return;
    state = ended;
    // A reason set earlier, such as the peer's own BY, is kept.
    if (reason.empty()) reason = "Disconnected here.";
}

void Session::fail(std::string why) {
    // Only a live session can fail; one that is idle or already over keeps its state and reason.
    if (state != inviting && state != halfConnected && state != connected) return;
    state = lost;
    reason = std::move(why);
}

void Session::endWith(std::string why) {
    // Unlike fail, this also accepts a lost session, so its state and reason can be replaced by a
    // final ending.
    if (state != inviting && state != halfConnected && state != connected && state != lost) return;
    state = ended;
    reason = std::move(why);
}

} // namespace orvane
