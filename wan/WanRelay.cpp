// The relay's datagrams: registration and its schedule, and what every
// datagram from the relay does to the service and its links.
#include "engine/Engine.h"
#include "host/LocalAddresses.h"
#include "midi/Utf8.h"
#include "wan/RelayDatagram.h"
#include "wan/Wan.h"
#include "wan/WanText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvane {
namespace {

constexpr uint64_t kUnacknowledgedRegUs = 1000000; // register every second until the relay answers
constexpr uint64_t kSilenceGraceUs = 3000000;      // beyond two missed registrations
constexpr uint64_t kAgainGapUs = 200000;           // the relay's "register again" at most this often
// Caps the interval the relay asks for, so that a large value cannot keep this side from
// registering for hours.
constexpr int kLongestAckEveryMs = 60000;
constexpr size_t kMostRegAddresses = 6;

constexpr const char* kExpired = "Sign in again: the relay ticket has expired.";
constexpr const char* kRelaySilent = "The QZ relay is not answering; direct links carry on.";
constexpr const char* kRelayRestarted = "The QZ relay restarted; every internet link carries on.";

// Texts from the relay are shown and saved: valid UTF-8 only.
std::string shown(const std::string& text) { return cleanUtf8(text.data(), text.size()); }

} // namespace

// Drops the message quietly until the relay's address and a 32-byte ticket key are known. The
// length is checked here because frame gets only a pointer to the key.
void Wan::sendRelay(uint8_t type, const std::vector<uint8_t>& payload) {
    if (relayIp == 0 || relayPort == 0 || ticketKey.size() != 32) return;
    relay::frame(relayOut, ticketKey.data(), type, payload.data(), payload.size());
    sendDirect(relayIp, relayPort, relayOut);
}

void Wan::sendReg() { sendReg(nowUs()); }

void Wan::sendReg(uint64_t now) {
    if (ticket.empty() || ticketKey.size() != 32) return;
    std::vector<relay::Address> addresses;
    // A socket bound to one address can be reached only there, so that one is reported alone;
    // otherwise the first six local addresses go along, all with the socket's own port.
    if (!config.bind.empty()) {
        addresses.push_back({parseIp(config.bind), localPort});
    } else {
        for (const LocalAddress& local : localAddresses()) {
            if (addresses.size() == kMostRegAddresses) break;
            addresses.push_back({local.ip, localPort});
        }
    }
    // The sequence number rises with every registration, repeats included.
    relay::registration(relayPayload, ticket, ++regSeq, addresses);
    sendRelay(relay::kRegister, relayPayload);
    lastRegSentUs = now;
}

// The periodic part: ends the relay state when the ticket has expired, registers when it is time,
// and notices when the relay has gone silent.
void Wan::registerLocked(uint64_t now) {
    if (ticket.empty()) return;
    // The expiry is in seconds of the wall clock, unlike now, which is in microseconds; 0 means no
    // known expiry.
    if (ticketExpires != 0 && static_cast<uint64_t>(std::time(nullptr)) > ticketExpires) {
        if (relayUp) error = kExpired;
        relayUp = false;
        return;
    }
    const uint64_t everyUs = relayUp ? static_cast<uint64_t>(regEveryMs) * 1000 : kUnacknowledgedRegUs;
    if (now > lastRegSentUs + everyUs) sendReg(now);
    // Counts from the last acknowledgement, not from the last datagram. With an interval of 20 s
    // the relay is called silent after 43 s. Only relayUp changes; the links keep their state and
    // keys.
    if (relayUp && now > lastRelayHeardUs + 2 * static_cast<uint64_t>(regEveryMs) * 1000 + kSilenceGraceUs) {
        relayUp = false;
        alertLocked(kRelaySilent);
    }
}

void Wan::onRelay(const uint8_t* bytes, size_t length) { onRelay(bytes, length, nowUs()); }

void Wan::onRelay(const uint8_t* bytes, size_t length, uint64_t now) {
    if (!relay::isRelay(bytes, length)) return;
    const uint8_t type = bytes[3];
    // Handled before the tag is checked, so it may cause nothing but a registration, and that at
    // most every 200 ms.
    if (type == relay::kAgain) {
        if (now > lastRegSentUs + kAgainGapUs) sendReg(now);
        return;
    }
    // The length comes first: tagOk needs a whole tag, and the size below would wrap for a shorter
    // datagram.
    if (length < relay::kHead + relay::kTag || ticketKey.size() != 32 || !relay::tagOk(ticketKey.data(), bytes, length))
        return;
    const uint8_t* payload = bytes + relay::kHead;
    const size_t size = length - relay::kHead - relay::kTag;
    switch (type) {
    case relay::kForwarded:
        // The first 8 bytes are skipped and the rest is a link packet. It goes through the same
        // checks as a direct one; address 0 marks that there is no direct sender to answer.
        if (size >= 9) onLinkPacket(payload + 8, size - 8, true, 0, 0);
        break;
    case relay::kAck:
        onAck(payload, size, now);
        break;
    case relay::kOffer:
        onOffer(payload, size, now);
        break;
    case relay::kEnded:
        onEnded(payload, size);
        break;
    case relay::kNotice:
        onNotice(payload, size);
        break;
    default:
        break;
    }
}

void Wan::onAck(const uint8_t* payload, size_t length, uint64_t now) {
    relay::Rd rd(payload, length);
    rd.u64();
    const relay::Address seen = rd.address();
    const uint32_t boot = rd.u32();
    const uint16_t everySeconds = rd.u16();
    // One test after all the reads is enough, and nothing is changed before it: a short
    // acknowledgement has no effect at all.
    if (rd.failed) return;

    publicAddress = ipText(seen.ip) + ":" + std::to_string(seen.port);
    // A new boot number means the relay has restarted. The 0 before the first acknowledgement is
    // no restart. Links that are up do not need the relay's memory and are left alone; wanted ones
    // that are not up may try again without waiting.
    if (relayBoot != 0 && relayBoot != boot) {
        ++relayRestarts;
        alertLocked(kRelayRestarted);
        for (auto& [device, link] : links)
            if (link->wanted && link->state != "up") link->nextConnectUs = 0;
    }
    relayBoot = boot;
    // 25 s gives 25000 ms, 90 s is cut to 60000 ms, and 0 keeps the present interval.
    if (everySeconds != 0) regEveryMs = std::min(everySeconds * 1000, kLongestAckEveryMs);
    // Must be asked before relayUp is set: only the change from down to up clears the waiting time
    // of the links.
    if (!relayUp)
        for (auto& [device, link] : links) link->nextConnectUs = 0;
    relayUp = true;
    lastRelayHeardUs = now;
    error.clear();
}

// The relay's introduction of two devices: it gives the link its id, its role, the addresses to
// try and the key to expect. A handshake starts only after all of that is stored, because it uses
// it.
void Wan::onOffer(const uint8_t* payload, size_t length, uint64_t now) {
    relay::Offer offer;
    if (!relay::readOffer(payload, length, offer) || offer.device.empty() || offer.device == deviceId) return;
    // A device id is a key of "wan.json": one that is not clean text is not a device's.
    if (shown(offer.device) != offer.device) return;

    Link& link = getLink(offer.device);
    if (!offer.name.empty()) link.name = shown(offer.name);
    // Must be worked out before the new id overwrites the old one.
    const bool repeated = link.hasLinkId && link.linkId == offer.linkId;
    link.linkId = offer.linkId;
    link.hasLinkId = true;
    // Flag 0x01 decides who speaks first; the other side waits for the first handshake message.
    link.initiator = (offer.flags & 0x01) != 0;
    link.cands.clear();
    link.cands.push_back({offer.publicAddress.ip, offer.publicAddress.port});
    for (const relay::Address& local : offer.locals) {
        if (local.ip == 0 || local.port == 0) continue;
        // The public address is in the list already; a second entry would send every handshake
        // packet there twice.
        if (local.ip == offer.publicAddress.ip && local.port == offer.publicAddress.port) continue;
        link.cands.push_back({local.ip, local.port});
    }
    std::memcpy(link.relayKey.data(), offer.key.data(), 32);
    link.hasRelayKey = true;
    link.punches = 0;
    link.nextPunchUs = 0;

    // The addresses and key above are updated even for a refused link, but without flag 0x02 it
    // stays refused.
    if (link.state == "refused" && (offer.flags & 0x02) == 0) return;
    // The same offer again for a working link must not cost it a new handshake. An offer with a
    // new link id does start one, since the id is part of the handshake.
    if (link.state == "up" && repeated && link.keysReady) return;
    if (link.initiator)
        startHandshake(link, now);
    else if (link.state != "up")
        link.state = "handshake";
}

void Wan::onEnded(const uint8_t* payload, size_t length) {
    relay::Rd rd(payload, length);
    const uint8_t* id = rd.take(8);
    const std::string reason = shown(rd.str8());
    // id may be used only after this check, as a short payload does not hold 8 bytes.
    if (rd.failed) return;
    for (auto& [device, link] : links) {
        if (!link->hasLinkId || std::memcmp(link->linkId.data(), id, 8) != 0) continue;
        endLink(*link, "ended", reason);
        // endLink keeps the id. Without this, packets bearing the ended id would still find the
        // link.
        link->hasLinkId = false;
        alertLocked("\"" + link->name + "\": " + reason);
        dirty = true;
    }
}

void Wan::onNotice(const uint8_t* payload, size_t length) {
    // A field that does not fit reads as 0 or empty; the notice still applies.
    relay::Rd rd(payload, length);
    const uint8_t code = rd.u8();
    const std::string key = rd.str8();
    const std::string text = shown(rd.str16());
    // Code 5 concerns the relay connection as a whole, not one link. The text stays as the error
    // until an acknowledgement clears it.
    if (code == 5) {
        relayUp = false;
        error = text;
        return;
    }
    for (auto& [device, link] : links) {
        // The key names a link either by its device id or by its link id in hex.
        const bool named = device == key || (link->hasLinkId && hexOf(link->linkId.data(), 8) == key);
        if (!named) continue;
        // Code 7 drops the link id, so the link takes no more packets until an offer brings a new
        // one, and clears the waiting time before the next attempt.
        if (code == 7) {
            link->hasLinkId = false;
            link->nextConnectUs = 0;
            continue;
        }
        // A link that is up works without the relay's consent, so the remaining notices do not
        // touch it.
        if (link->state == "up") continue;
        link->reason = text;
        // Code 2 is final: the link is no longer wanted, and that is saved. Any other code leaves
        // it wanted and "waiting".
        if (code == 2) {
            link->state = "refused";
            link->wanted = false;
            dirty = true;
        } else {
            link->state = "waiting";
        }
    }
}

} // namespace orvane
