/*
 * Runs one side of a Network MIDI 2.0 session as a state machine, from invitation and
 * authentication through running, resetting and closing. Datagrams enter through receivePacket(),
 * which hands each parsed command to receive(); that checks the side and the state, answers, and
 * moves the state on. tick() does the work that depends on time: repeating the one pending command
 * until it is answered or given up, pinging, and ending a silent session. Both paths share the
 * state and its timestamps, so they need the same clock. The initiator must call start() to send
 * its invitation, while the other side waits for one.
 */
#include "transports/Nm2Session.h"

#include "midi/Utf8.h"

#include <algorithm>

namespace orvane::nm2 {

namespace {

// Negative settings count as 0; converted straight to unsigned they would become enormous waits.
uint64_t ms(int32_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

// How long since `since`, 0 when the clock has not passed it.
uint64_t elapsed(uint64_t now, uint64_t since) { return now > since ? now - since : 0; }

// Also covers codes this side has no constant for, such as 0x03 and 0x42, because the other side
// may send them.
const char* byeText(uint8_t reason) {
    switch (reason) {
    case 0x01:
        return "Ended by the other side.";
    case 0x02:
        return "The other side is shutting down.";
    case 0x03:
        return "Too many packets were lost.";
    case 0x04:
        return "No answer (timed out).";
    case 0x05:
        return "The other side has no session with us.";
    case 0x06:
        return "The other side had no invitation from us.";
    case 0x07:
        return "Protocol error.";
    case 0x40:
        return "The other side has too many connections.";
    case 0x41:
        return "Authentication without an invitation.";
    case 0x42:
        return "The person there did not accept.";
    case 0x43:
        return "Wrong PIN or password.";
    case 0x44:
        return "Unknown user name.";
    case 0x45:
        return "No common way to authenticate.";
    case 0x80:
        return "The invitation was cancelled.";
    default:
        return "Ended.";
    }
}

} // namespace

// The parameter `config` hides the member and is moved from, so the seed must come from
// this->config, which needs `config` to be declared before `random`. The callback captures `this`:
// a Session has to stay at its address, as a copied or moved callback would still call the old
// object.
Session::Session(bool initiator, Config config, SendPacket sendPacket, MidiOut midiOut)
    : config(std::move(config)), initiator(initiator), sendPacket(std::move(sendPacket)), midiOut(std::move(midiOut)),
      random(this->config.seed) {
    toMidi.onStream = [this](const uint32_t* words) { onStream(words); };
}

// Does nothing on the side that waits to be invited. The capability bits offer only what is
// configured, since clientAuthenticate() cancels when the PIN or user name it needs is empty.
void Session::start(uint64_t now) {
    if (!initiator) return;
    state = inviting;
    reason = "Inviting…";
    uint8_t capabilities = 0;
    if (!config.pin.empty()) capabilities |= kCanPin;
    if (!config.user.empty()) capabilities |= kCanUserAuth;
    sendPending(makeInvitation(config.name, config.productId, capabilities), now);
}

void Session::receivePacket(const uint8_t* bytes, size_t length, uint64_t now) {
    // The member buffer is borrowed and handed back on both ways out, so its capacity can serve
    // the next datagram.
    std::vector<Command> commands = std::move(received_);
    commands.clear();
    if (!parse(bytes, length, commands)) {
        received_ = std::move(commands);
        return;
    }
    // Bytes without the signature don't get this far, so they neither count in the statistics nor
    // put off the silence timeout.
    ++stats.packetsIn;
    stats.bytesIn += length;
    lastIn = now;
    // Stays at commands.size() when there is no data command. For ping, data, data it ends at 2,
    // so only the data command at index 1 is marked as an older copy.
    size_t last = commands.size();
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].code == umpData) last = i;
    for (size_t i = 0; i < commands.size(); ++i) {
        // Data commands before the datagram's last one are copies of earlier ones.
        olderCopy = commands[i].code == umpData && i < last;
        receive(commands[i], now);
    }
    olderCopy = false;
    received_ = std::move(commands);
}

void Session::receive(const Command& c, uint64_t now) {
    lastIn = now;
    const bool up = state == established || state == resetting;
    switch (c.code) {
    case invitation:
        if (initiator) {
            sendNak(kNakNotExpected, c);
        } else if (up) {
            // The inviter may have missed the first acceptance, so it is repeated without starting
            // the running session afresh.
            sendOne(makeReply(replyAccepted, config.name, config.productId));
        } else if (c.payload.empty() || (c.specific >> 8) == 0) {
            sendBye(kByeProtocol);
            end("Invitation without a name.");
        } else {
            namesFrom(c, 0);
            hostAuthenticate(c, now);
        }
        break;
    case invitationAuth:
        if (initiator) {
            sendNak(kNakNotExpected, c);
        } else if (up) {
            sendOne(makeReply(replyAccepted, config.name, config.productId));
        } else if (state == authenticating && c.payload.size() >= 8) {
            // Nonce first, then PIN, the same order as in clientAuthenticate(); with different
            // orders on the two sides a correct PIN would not match.
            crypto::Digest digest{};
            crypto::sha256({crypto::Bytes(nonce), crypto::Bytes(config.pin)}, digest);
            const auto expected = digestWords(digest);
            if (crypto::sameBytes(reinterpret_cast<const uint8_t*>(expected.data()),
                                  reinterpret_cast<const uint8_t*>(c.payload.data()), sizeof expected)) {
                sendOne(makeReply(replyAccepted, config.name, config.productId));
                onEstablished(now);
            } else {
                sendBye(kByeWrongPin);
                end("A client sent a wrong PIN.");
            }
        } else {
            sendBye(kByeAuthWithoutInvitation);
            end("The other side sent a PIN that was not asked for.");
        }
        break;
    case invitationUserAuth:
        if (initiator) {
            sendNak(kNakNotExpected, c);
        } else {
            // This side never asks for a user name.
            sendBye(kByeAuthWithoutInvitation);
            end("The other side sent a user name that was not asked for.");
        }
        break;
    case replyAccepted:
        // A repeated acceptance while the session is up is ignored: onEstablished() would clear
        // the sequence state and reset both converters in mid-session.
        if (!initiator) {
            sendNak(kNakNotExpected, c);
        } else if (up) {
        } else if (state == inviting || state == authenticating) {
            namesFrom(c, 0);
            onEstablished(now);
        } else {
            sendBye(kByeNoInvitation);
        }
        break;
    case replyPending:
        if (!initiator) {
            // The range test relies on the order of the state enum. Only the give-up time starts
            // again here; a command being resent is still repeated every retryMs.
            sendNak(kNakNotExpected, c);
        } else if (state >= inviting && state <= resetting) {
            namesFrom(c, 0);
            reason = "Waiting for the other side to accept…";
            pendingSince = now;
        } else {
            sendBye(kByeNoInvitation);
        }
        break;
    case replyAuthRequired:
    case replyUserAuthRequired:
        if (initiator && (state == inviting || state == authenticating))
            clientAuthenticate(c, now);
        else
            sendNak(kNakNotExpected, c);
        break;
    case ping:
        // The payload goes back unchanged because the sender recognises its ping by the first
        // word.
        sendOne(makeSimple(pingReply, 0, std::vector<uint32_t>(c.payload)));
        break;
    case pingReply:
        // pingSentAt is 0 when no ping is open. Clearing it after a match keeps a duplicate reply
        // from overwriting the round-trip time.
        if (!c.payload.empty() && c.payload[0] == pingId && pingSentAt != 0) {
            stats.rttMs = static_cast<double>(now - pingSentAt);
            stats.hasRtt = true;
            pingSentAt = 0;
        }
        break;
    case retransmitRequest:
        // The second argument for serveRetransmit() is the top half of the first payload word, 0
        // without a payload: 0x00050000 gives 5.
        if (!up)
            sendBye(kByeNoSession);
        else if (!config.retransmit)
            sendNak(kNakNotSupported, c);
        else
            serveRetransmit(c.specific, c.payload.empty() ? 0 : static_cast<uint16_t>(c.payload[0] >> 16));
        break;
    case retransmitError:
        if (!up) {
            sendBye(kByeNoSession);
        } else {
            ++stats.retransmitFailed;
            giveUpGap(now);
        }
        break;
    case sessionReset:
        if (!up) {
            sendBye(kByeNoSession);
        } else {
            sendOne(makeSimple(sessionResetReply, 0, {}));
            ++stats.resets;
            clearSequence();
            toMidi.reset();
            state = established;
        }
        break;
    case sessionResetReply:
        if (!up) {
            sendBye(kByeNoSession);
        } else if (state == resetting) {
            ++stats.resets;
            clearSequence();
            toMidi.reset();
            state = established;
            resending = false;
        } else {
            reset(now); // a reply to a reset we never sent: start one so both sides agree
        }
        break;
    case nak:
        ++stats.naksIn;
        // A NAK quotes the refused header in its first word, with the code on top: 0x80010003 >>
        // 24 is 0x80, a retransmit request.
        if (!c.payload.empty() && (c.payload[0] >> 24) == retransmitRequest) peerNoRetransmit = true;
        break;
    case bye:
        // Answered in every state, even after the end, so a peer that missed the reply can stop
        // repeating its Bye. The first reason for ending is kept.
        sendOne(makeSimple(byeReply, 0, {}));
        if (state != ended) end(byeText(static_cast<uint8_t>(c.specific >> 8)));
        resending = false;
        break;
    case byeReply:
        if (state == closing) {
            state = ended;
            resending = false;
        }
        break;
    case umpData:
        // Data is dropped without an answer during a reset and after the end, when packets already
        // under way can still arrive. In the other states the peer is told there is no session.
        if (state == established)
            onUmp(c, now);
        else if (state != resetting && state != ended)
            sendBye(kByeNoSession);
        break;
    default:
        sendNak(kNakNotSupported, c);
    }
}

// Without a configured PIN the inviter is accepted at once. Otherwise this only sends the
// challenge, and the session starts when receive() finds the right digest in an invitationAuth.
void Session::hostAuthenticate(const Command& invitation, uint64_t now) {
    if (config.pin.empty()) {
        sendOne(makeReply(replyAccepted, config.name, config.productId));
        onEstablished(now);
        return;
    }
    if (!(invitation.specific & kCanPin)) {
        sendBye(kByeNoCommonAuth);
        end("The other side can't send a PIN.");
        return;
    }
    // A repeated invitation gets the same nonce, so a late answer still fits.
    if (state != authenticating) nonce = randomNonce();
    state = authenticating;
    sendOne(makeAuthRequired(replyAuthRequired, nonce, 0, config.name, config.productId));
}

void Session::clientAuthenticate(const Command& c, uint64_t now) {
    if (c.payload.size() < 4) {
        sendNak(kNakMalformed, c);
        return;
    }
    // wordsText() stops at the first zero byte, so the padding of a nonce shorter than 16
    // characters stays out of the digest.
    const std::string deviceNonce = wordsText(c.payload.data(), 4).substr(0, 16);
    namesFrom(c, 4);
    const uint8_t authState = static_cast<uint8_t>(c.specific & 0xFF);
    // Read before the state changes below. A nonzero authState counts as a refusal only once an
    // answer has been sent; a repeated challenge with authState 0 is simply answered again.
    const bool answered = state == authenticating;
    crypto::Digest digest{};
    if (c.code == replyUserAuthRequired) {
        if (config.user.empty() || config.password.empty()) {
            sendBye(kByeCancelled);
            end("This device asks for a user name and password.");
            return;
        }
        if (authState != 0 && answered) {
            sendBye(kByeCancelled);
            end(authState == 2 ? "Unknown user name." : "Wrong password.");
            return;
        }
        state = authenticating;
        // The digest covers nonce, user name and password in that order. The user name is also
        // sent in clear next to it.
        crypto::sha256({crypto::Bytes(deviceNonce), crypto::Bytes(config.user), crypto::Bytes(config.password)},
                       digest);
        sendPending(makeInvitationUserAuth(digest, config.user), now);
        return;
    }
    if (config.pin.empty()) {
        sendBye(kByeCancelled);
        end("This device asks for a PIN.");
        return;
    }
    if (authState != 0 && answered) {
        sendBye(kByeCancelled);
        end(authState == 2 ? "Unknown user name." : "Wrong PIN.");
        return;
    }
    state = authenticating;
    crypto::sha256({crypto::Bytes(deviceNonce), crypto::Bytes(config.pin)}, digest);
    sendPending(makeInvitationAuth(digest), now);
}

// Splits the payload after `skip` words into name and product id. With `specific` 0x0300, skip 0
// and 5 payload words, the name gets 3 words and the product id 2. The stated count is capped at
// what is there, so a wrong one can't read past the payload.
void Session::namesFrom(const Command& c, size_t skip) {
    const size_t available = c.payload.size() > skip ? c.payload.size() - skip : 0;
    const size_t n = std::min<size_t>(c.specific >> 8, available);
    const uint32_t* words = c.payload.data() + std::min(skip, c.payload.size());
    peerName = wordsText(words, n);
    cutUtf8(peerName, kMaxNameBytes);
    peerProductId = wordsText(words + n, available - n);
    cutUtf8(peerProductId, kMaxProductIdBytes);
}

// Entered from either side once authentication is settled. Stopping the resend matters, or tick()
// would go on repeating the invitation or PIN answer. Sequence state and converters are cleared
// before the first stream message goes out, and "auto" starts at protocol 1.
void Session::onEstablished(uint64_t now) {
    state = established;
    reason.clear();
    resending = false;
    clearSequence();
    fromMidi.reset();
    toMidi.reset();
    fromMidi.protocol = config.protocol == "midi2" ? 2 : 1;
    nextPingAt = now + ms(config.pingMs);
    // Ask for the device's info, name, product id and stream configuration.
    const auto discovery = ump::stream::discovery(0x1D, 1, 1);
    // 0x1D is 0x01 + 0x04 + 0x08 + 0x10, the same filter bits onStream() tests; 0x02, the
    // identity, is not requested.
    sendStream(discovery.data(), discovery.size());
    flush(now);
}

void Session::tick(uint64_t now) {
    // Invitation, authentication answer, reset and Bye all share this one pending slot, so the
    // state decides what giving up means. An unanswered Bye ends quietly, without sending another.
    if (resending) {
        // Modular on purpose: close() dates pendingSince back.
        if (now - pendingSince > ms(config.giveUpMs)) {
            resending = false;
            if (state == resetting) {
                sendBye(kByeTimedOut);
                end("No answer to a session reset.");
            } else if (state == closing) {
                state = ended;
            } else {
                sendBye(kByeCancelled);
                end("No answer.");
            }
            return;
        }
        if (now >= nextResendAt) {
            sendOne(pending);
            nextResendAt = now + ms(config.retryMs);
        }
    }
    // An inviter that goes quiet before the session stands must not leave it
    // waiting for ever.
    const bool silent = lastIn != 0 && elapsed(now, lastIn) > ms(config.silenceMs);
    // The initiator's wait is already bounded by the give-up time above. lastIn is 0 until
    // something has arrived, so a side nobody has contacted keeps waiting.
    if (!initiator && (state == waiting || state == authenticating) && silent) {
        sendBye(kByeTimedOut);
        end("The other side stopped answering.");
        return;
    }
    if (state != established && state != resetting) return;
    flush(now);
    if (now >= nextPingAt) {
        // Only the newest ping can be matched; a reply to an earlier one no longer carries the
        // current id and is ignored.
        pingId = static_cast<uint32_t>(random());
        pingSentAt = now;
        sendOne(makeSimple(ping, 0, {pingId}));
        nextPingAt = now + ms(config.pingMs);
    }
    // Ping replies refresh lastIn, so a peer with nothing to play stays connected as long as pings
    // go out more often than silenceMs.
    if (silent) {
        sendBye(kByeTimedOut);
        end("The other side stopped answering.");
        return;
    }
    repeatStep(now);
    gapStep(now);
}

// A second call does nothing. The Bye is repeated by tick() until a byeReply arrives or its time
// is up, so ticks must go on after close(). An initiator not yet accepted replaces the given
// reason with a cancellation.
void Session::close(uint8_t byeReason, uint64_t now) {
    if (state == closing || state == ended) return;
    if (initiator && (state == inviting || state == authenticating)) byeReason = kByeCancelled;
    pending = makeBye(byeReason, "");
    state = closing;
    reason = "Disconnected.";
    resending = true;
    nextResendAt = now + ms(config.retryMs);
    // A Bye is given up sooner than an invitation: after at most 2000 ms.
    pendingSince = now - ms(config.giveUpMs - 2000);
    sendOne(pending);
}

// Ignored unless the session is established, so a reset under way is not started twice. Incoming
// data is dropped until the reply restores the established state.
void Session::reset(uint64_t now) {
    if (state != established) return;
    state = resetting;
    sendPending(makeSimple(sessionReset, 0, {}), now);
}

// The setting is always stored, and onEstablished() applies it to a later session. In a running
// one, "auto" leaves the current protocol alone and lets the peer's next notification choose.
void Session::setProtocol(const std::string& text) {
    config.protocol = text;
    if ((state != established && state != resetting) || text == "auto") return;
    fromMidi.protocol = text == "midi2" ? 2 : 1;
    const auto notice = ump::stream::config(false, static_cast<ump::Protocol>(fromMidi.protocol), false, false);
    sendStream(notice.data(), notice.size());
}

void Session::onStream(const uint32_t* words) {
    namespace stream = ump::stream;
    // The status is the low 10 bits of the upper half and p the byte below it: 0xF0050200 gives
    // status 5 and p 2.
    const uint32_t status = words[0] >> 16 & 0x3FF;
    const uint32_t p = words[0] >> 8 & 0xFF;
    const auto protocolInUse = static_cast<ump::Protocol>(fromMidi.protocol);
    std::vector<uint32_t> answer;
    auto add = [&answer](const auto& message) { answer.insert(answer.end(), message.begin(), message.end()); };
    switch (status) {
    case stream::endpointDiscovery: {
        // Each filter bit asks for one kind of message. The answers are collected and leave
        // through a single sendStream() call at the end.
        const uint32_t filter = words[1] & 0xFF;
        if (filter & 0x01) add(stream::info(true, true, 1, true, 1, 1));
        if (filter & 0x02) add(stream::identity(0, 0, 0, 0));
        if (filter & 0x04) add(stream::text(stream::endpointName, utf8Prefix(config.name, kMaxNameBytes), -1));
        if (filter & 0x08)
            add(stream::text(stream::productInstanceId, utf8Prefix(config.productId, kMaxProductIdBytes), -1));
        if (filter & 0x10) add(stream::config(false, protocolInUse, false, false));
        break;
    }
    case stream::endpointName:
    case stream::productInstanceId: {
        // Each status has its own assembler, so parts of the name and of the product id may arrive
        // interleaved. The shown value changes only when add() reports success.
        auto& assembler = texts[static_cast<uint16_t>(status)];
        if (assembler.add(words)) (status == stream::endpointName ? peerName : peerProductId) = assembler.text;
        break;
    }
    case stream::configRequest:
        // Other values leave the protocol as it is; the answer then reports what is really in use.
        if (p == 1 || p == 2) fromMidi.protocol = static_cast<uint8_t>(p);
        add(stream::config(false, static_cast<ump::Protocol>(fromMidi.protocol), false, false));
        break;
    case stream::configNotification:
        // A protocol fixed by the configuration is not overridden by the peer's notification.
        if (config.protocol == "auto" && (p == 1 || p == 2)) fromMidi.protocol = static_cast<uint8_t>(p);
        break;
    case stream::blockDiscoveryStatus:
        // Only block 0 exists here, so just 0 and 0xFF, which stands for all blocks, are answered.
        // The filter sits in the first word, unlike in endpoint discovery.
        if (p == 0 || p == 0xFF) {
            const uint32_t filter = words[0] & 0xFF;
            if (filter & 0x01) add(stream::blockInfo(0, 1, 3, 3, 0, 0, 1, 0, 0));
            if (filter & 0x02) add(stream::text(stream::blockName, utf8Prefix(config.name, kMaxNameBytes), 0));
        }
        break;
    default:
        break;
    }
    if (!answer.empty()) sendStream(answer.data(), answer.size());
}

// Sends nothing itself, so callers send their Bye or reply first. Clearing `resending` keeps
// tick() from repeating a command for a session that is over.
void Session::end(const char* why) {
    state = ended;
    resending = false;
    reason = why;
}

void Session::sendBye(uint8_t byeReason) { sendOne(makeBye(byeReason, "")); }

void Session::sendNak(uint8_t nakReason, const Command& refused) {
    sendOne(makeNak(nakReason, headerWord(refused), ""));
}

// Keeps its own copy for the resends. There is one slot, so a new command replaces the earlier one
// and restarts both timers; that is how a PIN answer takes over from the invitation.
void Session::sendPending(Command command, uint64_t now) {
    pending = std::move(command);
    resending = true;
    pendingSince = now;
    nextResendAt = now + ms(config.retryMs);
    sendOne(pending);
}

// send() takes an array of command pointers and a count, so a single command is passed as an array
// of one.
void Session::sendOne(const Command& command) {
    const Command* one = &command;
    send(&one, 1, false);
}

} // namespace orvane::nm2
