// Link packets: the ways they go, the handshake that gives a link its keys,
// sealed datagrams under those keys and the plain messages inside them.
#include "engine/Engine.h"
#include "host/LocalAddresses.h"
#include "midi/Bytes.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "wan/LinkPacket.h"
#include "wan/RelayDatagram.h"
#include "wan/Wan.h"
#include "wan/WanLinkPath.h"
#include "wan/WanText.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvane {
namespace {

constexpr uint64_t kOldKeysUs = 5000000; // the previous keys stay good this long after a rekey

constexpr const char* kPinChanged = "The other Orvane's safety code changed since the last time. Orvane did not "
                                    "connect: check with its owner, then forget and add it again.";
constexpr const char* kRelayKeyDiffers = "The other Orvane's key does not match what the relay says. Orvane did "
                                         "not connect.";
constexpr const char* kCheckDiffers = "The other Orvane's key does not match the invitation code. Orvane did not "
                                      "connect.";
constexpr const char* kOtherSideLeft = "The other side disconnected.";

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

uint64_t wallMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

} // namespace

// The address is in network byte order already, the port in host order. The send does not wait: a
// packet that cannot go now is lost and counted, in sendErrors[0] when the socket would block and
// in [1] for other errors.
void Wan::sendDirect(uint32_t ip, uint16_t port, const std::vector<uint8_t>& packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    if (sendto(sock, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
               sizeof to) < 0)
        ++sendErrors[errno == EAGAIN || errno == EWOULDBLOCK ? 0 : 1];
}

// Routes: 0 chooses by the link's state, 1 is the relay, 2 all candidate addresses, 3 relay and
// candidates, 4 the confirmed direct address, 5 relay and direct address. Where the direct way is
// not allowed, 3 and 5 shrink to the relay alone, and 2 and 4 send nothing.
void Wan::sendLinkPacket(Link& link, const std::vector<uint8_t>& packet, int route) {
    const bool direct = directAllowed();
    if (route == 0) {
        if (!direct) {
            route = 1;
        } else if (link.path == "direct" && link.directIp != 0) {
            route = 4;
            const uint64_t now = nowUs();
            // A direct way that has gone quiet is doubled by the relay before it is given up: with
            // fallbackMs 450, a last direct pong 500 ms ago sends the packet both ways, one 400 ms
            // ago only directly. The receiver's replay window drops the second copy. The first
            // comparison keeps the unsigned subtraction from wrapping.
            if (relayUp && now > link.lastDirectInUs &&
                now - link.lastDirectInUs > static_cast<uint64_t>(config.fallbackMs) * 1000) {
                route = 5;
                ++link.bothWays;
            }
        } else {
            route = 1;
        }
    }
    if (route == 1 || route == 3 || route == 5) {
        // The relay's payload is the 8-byte link id and then the whole link packet, which carries
        // the id once more. forwardOut is apart from linkOut, which may be the packet being copied
        // here.
        forwardOut.assign(link.linkId.begin(), link.linkId.end());
        forwardOut.insert(forwardOut.end(), packet.begin(), packet.end());
        sendRelay(relay::kForward, forwardOut);
    }
    if (!direct) return;
    if (route == 2 || route == 3)
        for (const Link::Cand& cand : link.cands) sendDirect(cand.ip, cand.port, packet);
    else if (route == 4 || route == 5)
        sendDirect(link.directIp, link.directPort, packet);
}

bool Wan::sealAndSend(Link& link, const std::vector<uint8_t>& plain, int route, uint32_t ip, uint16_t port) {
    return sealAndSend(link, plain.data(), plain.size(), route, ip, port);
}

// Seals one plain message under the current keys and sends it. An address in ip goes before the
// route, so that a pong can return to exactly where its ping came from. Returns false without keys
// or when sealing fails; a failed send still counts as true.
bool Wan::sealAndSend(Link& link, const uint8_t* plain, size_t length, int route, uint32_t ip, uint16_t port) {
    if (!link.keysReady) return false;
    // The number is used up even when sealing fails. A counter must not come twice under one key:
    // the other side's replay window would drop the second packet, and the seal relies on it too.
    const uint64_t counter = link.txCounter++;
    if (!link::seal(linkOut, link.txKey.data(), link.linkId, link.keyId, counter, plain, length)) return false;
    const int tamper = testTamper;
    // Test setting: 1 flips one bit of the sealed packet, 2 sends the packet twice and keeps the
    // last 200 in link.sent.
    if (tamper == 1) linkOut[linkOut.size() - 20] ^= 0x40;
    ++link.packetsOut;
    link.bytesOut += linkOut.size();
    const auto send = [&] {
        if (ip != 0) {
            if (directAllowed()) sendDirect(ip, port, linkOut);
        } else {
            sendLinkPacket(link, linkOut, route);
        }
    };
    send();
    if (tamper == 2) {
        send();
        link.sent.push_back(linkOut);
        if (link.sent.size() > 200) link.sent.erase(link.sent.begin());
    }
    return true;
}

// Both sides must feed the same bytes into the handshake, or its messages do not open. With the
// link id in them, a handshake message of one link is of no use on another.
std::vector<uint8_t> Wan::prologueOf(const Link& link) const {
    std::vector<uint8_t> prologue(wancrypto::kPrologueLabel.begin(), wancrypto::kPrologueLabel.end());
    prologue.insert(prologue.end(), link.linkId.begin(), link.linkId.end());
    return prologue;
}

// Begins a handshake as initiator, for a new link or to renew the keys of one that is up. The old
// keys stay in use until handshakeDone replaces them.
void Wan::startHandshake(Link& link, uint64_t now) {
    link.noise = std::make_unique<wancrypto::NoiseXX>(true, keys, prologueOf(link));
    uint32_t keyId = 0;
    // 0 stands for "no handshake" in the checks for repeats, and the current id would make packets
    // under old and new keys look alike, so both are drawn again.
    while (keyId == 0 || keyId == link.keyId) {
        uint8_t raw[4];
        wancrypto::random(raw, sizeof raw);
        keyId = get32(raw);
    }
    link.hsKeyId = keyId;
    std::vector<uint8_t> message;
    if (!link.noise->writeMessage({}, message)) {
        link.noise.reset();
        return;
    }
    // The finished packet is kept in hsMsg so that a repeat sends the same bytes; writing the
    // message again would move the handshake on.
    link::handshake(link.hsMsg, link::kHandshake1, link.linkId, keyId, message);
    link.hsTries = 0;
    link.hsNextUs = now + static_cast<uint64_t>(config.resendMs) * 1000;
    // A link that is up stays "up" while its keys are renewed, so nobody sees an interruption.
    if (link.state != "up") link.state = "handshake";
    sendLinkPacket(link, link.hsMsg, 3);
}

void Wan::onLinkPacket(const uint8_t* bytes, size_t length, bool viaRelay, uint32_t ip, uint16_t port) {
    onLinkPacket(bytes, length, viaRelay, ip, port, nowUs());
}

// Entry for link packets from the socket and from the relay. The link is found by the 8-byte id
// behind the four leading bytes; a packet with an unknown id is dropped without an answer.
void Wan::onLinkPacket(const uint8_t* bytes, size_t length, bool viaRelay, uint32_t ip, uint16_t port, uint64_t now) {
    if (!link::isLink(bytes, length)) return;
    Link* found = nullptr;
    for (auto& [device, candidate] : links)
        if (candidate->hasLinkId && std::memcmp(candidate->linkId.data(), bytes + 4, 8) == 0) {
            found = candidate.get();
            break;
        }
    if (found == nullptr) return;
    Link& link = *found;
    const uint8_t type = bytes[3];

    if (type == link::kPunch) {
        // A punch has no content to handle. It is counted when it came directly, which shows that
        // this way is passable inwards.
        if (!viaRelay) ++link.punchesIn;
        return;
    }
    if (type == link::kSealed) {
        // The length must be checked before the key id and counter are read from the header.
        if (length < link::kSealedLeast) return;
        const uint32_t keyId = link::keyIdOf(bytes);
        const uint64_t counter = link::counterOf(bytes);
        const bool current = link.keysReady && keyId == link.keyId;
        // For a short time after a rekey, packets sealed under the previous keys are still under
        // way and are taken; any other key id is rejected.
        if (!current && !(link.hasOldKeys && keyId == link.oldKeyId && now < link.oldUntilUs)) {
            ++link.rejected;
            return;
        }
        // Each key has its own window because the counter starts again at 0 with every new key.
        wancrypto::ReplayWindow& window = current ? link.replay : link.oldReplay;
        // The window is asked before the packet is opened but marked only afterwards. If a packet
        // that does not open could mark its counter, the genuine packet with that number would be
        // dropped as a replay.
        if (!window.wouldAccept(counter)) {
            ++link.replays;
            return;
        }
        if (!link::open(current ? link.rxKey.data() : link.oldRxKey.data(), bytes, length, plainIn)) {
            ++link.rejected;
            return;
        }
        window.accept(counter);
        ++link.packetsIn;
        link.bytesIn += length;
        link.lastInUs = now;
        // The other side has now sealed something with the new keys, so it has them. The initiator
        // learns this only here.
        if (current) link.confirmed = true;
        // Any packet that opens brings a silent link back without a new handshake, since its keys
        // were kept.
        if (link.state == "down") {
            link.state = "up";
            alertLocked(quoted(link.name) + " is back.");
        }
        if (!viaRelay) ++link.directDataIn;
        // Sending reuses other buffers than plainIn, so a pong or a receiver's reply leaves it whole.
        onPlain(link, plainIn.data(), plainIn.size(), viaRelay, ip, port, now);
        return;
    }
    if (type != link::kHandshake1 && type != link::kHandshake2 && type != link::kHandshake3) return;
    if (length < link::kHead + 4) return;
    const uint32_t keyId = get32(bytes + link::kHead);
    const uint8_t* message = bytes + link::kHead + 4;
    const size_t messageLength = length - link::kHead - 4;
    std::vector<uint8_t> payload, reply;

    if (type == link::kHandshake1) {
        if (link.initiator || link.state == "refused") return;
        // A repeated first message means that our answer may have been lost. The stored answer
        // goes out again; a fresh one would have other ephemeral keys and would not fit a
        // handshake the initiator has already gone on with.
        if ((keyId != 0 && keyId == link.doneKeyId) || (link.noise && keyId == link.hsKeyId)) {
            if (!link.hsMsg.empty()) sendLinkPacket(link, link.hsMsg, 3);
            return;
        }
        // Worked on beside link.noise, which is replaced only when reading and answering have both
        // succeeded. A damaged first message therefore leaves a running handshake alone.
        auto noise = std::make_unique<wancrypto::NoiseXX>(false, keys, prologueOf(link));
        if (!noise->readMessage(message, messageLength, payload)) return;
        if (!noise->writeMessage(std::vector<uint8_t>(deviceId.begin(), deviceId.end()), reply)) return;
        link.noise = std::move(noise);
        link.hsKeyId = keyId;
        link::handshake(link.hsMsg, link::kHandshake2, link.linkId, keyId, reply);
        if (link.state != "up") link.state = "handshake";
        sendLinkPacket(link, link.hsMsg, 3);
        return;
    }
    if (type == link::kHandshake2) {
        if (!link.initiator) return;
        // The responder repeats its message when our third one was lost. This side is already done
        // and has no handshake state left, so the stored third message is sent again.
        if (keyId != 0 && keyId == link.doneKeyId) {
            if (!link.hsMsg.empty()) sendLinkPacket(link, link.hsMsg, 3);
            return;
        }
        // Step 1 means that the first message is written and the second is awaited.
        if (!link.noise || keyId != link.hsKeyId || link.noise->step != 1) return;
        if (!link.noise->readMessage(message, messageLength, payload)) {
            ++link.rejected;
            link.noise.reset();
            link.hsNextUs = 0;
            return;
        }
        // The payload is the sender's device id and must be the one this link stands for, or
        // another device's key would be pinned under this name.
        if (std::string(payload.begin(), payload.end()) != link.device) {
            ++link.rejected;
            link.noise.reset();
            return;
        }
        // The other side's key must pass before the third message gives it our identity. On a
        // refusal checkKey has already dropped link.noise, so nothing may use it after this
        // return.
        if (!checkKey(link, link.noise->rs)) return;
        if (!link.noise->writeMessage(std::vector<uint8_t>(deviceId.begin(), deviceId.end()), reply)) return;
        link::handshake(link.hsMsg, link::kHandshake3, link.linkId, keyId, reply);
        link.hsTries = 0;
        link.hsNextUs = now + static_cast<uint64_t>(config.resendMs) * 1000;
        sendLinkPacket(link, link.hsMsg, 3);
        // Comes last, because it derives the keys from the finished handshake and then frees it.
        handshakeDone(link, now);
        return;
    }
    // Handshake 3.
    if (link.initiator || !link.noise || keyId != link.hsKeyId || link.noise->step != 2) return;
    // The responder sees the initiator's long-term key only in this third message, so device id
    // and key are checked here and not at the first one.
    if (!link.noise->readMessage(message, messageLength, payload) ||
        std::string(payload.begin(), payload.end()) != link.device) {
        ++link.rejected;
        link.noise.reset();
        return;
    }
    if (checkKey(link, link.noise->rs)) handshakeDone(link, now);
}

// Compares the key from the handshake with all that is known of it, in this order: the pin of an
// earlier connection, the key the relay named, the check from the invitation. What is not known is
// passed over. The first difference refuses the link.
bool Wan::checkKey(Link& link, const wancrypto::Key& remote) {
    const char* refusal = nullptr;
    if (link.pinned && remote != link.pin)
        refusal = kPinChanged;
    else if (link.hasRelayKey && !zero(link.relayKey) && remote != link.relayKey)
        refusal = kRelayKeyDiffers;
    else if (!link.check.empty() && wancrypto::keyCheck(remote.data()) != link.check)
        refusal = kCheckDiffers;
    if (refusal != nullptr) {
        // "refused" lasts: onLinkPacket ignores further first messages, and onOffer goes on only
        // when the offer carries flag 0x02.
        link.state = "refused";
        link.reason = refusal;
        link.noise.reset();
        alertLocked(quoted(link.name) + ": " + refusal);
        return false;
    }
    // The first key that passes is pinned and marked for saving; from then on only this key is
    // accepted. A pin that exists is never overwritten here.
    if (!link.pinned) {
        link.pin = remote;
        link.pinned = true;
        dirty = true;
    }
    return true;
}

// Switches the link to the keys of the finished handshake. The old receiving key must be put aside
// before split overwrites it.
void Wan::handshakeDone(Link& link, uint64_t now) {
    if (link.keysReady) {
        // Only the receiving half is kept, as everything sent from now on uses the new key. One
        // generation is held: a second rekey within the five seconds replaces it.
        link.hasOldKeys = true;
        link.oldRxKey = link.rxKey;
        link.oldKeyId = link.keyId;
        link.oldReplay = link.replay;
        link.oldUntilUs = now + kOldKeysUs;
    }
    link.noise->split(link.txKey, link.rxKey);
    link.keyId = link.hsKeyId;
    link.doneKeyId = link.hsKeyId;
    // Starting again at 0 is allowed only because txKey has just changed.
    link.txCounter = 0;
    link.replay = {};
    link.keysReady = true;
    // The responder got the third message, which proves that the initiator has finished. The
    // initiator cannot know yet whether its third message arrived, and waits for a sealed packet.
    link.confirmed = !link.initiator;
    link.noise.reset();
    ++link.handshakes;
    link.punches = 0;
    link.nextPunchUs = link.nextPingUs = link.nextProbeUs = 0;
    linkUp(link, now);
}

// Runs after every handshake, also a rekey, so each step leaves alone what exists already: the
// time of coming up, the bridge and the engine peer.
void Wan::linkUp(Link& link, uint64_t now) {
    const bool wasUp = link.state == "up";
    link.state = "up";
    link.reason.clear();
    link.lastInUs = now;
    if (!wasUp) link.upSince = wallMs();
    if (link.bridgePort == 0) openBridge(link);
    if (link.wanted) {
        // The engine gets the bridge port as the address of an ordinary peer. A link with a
        // receiver of its own carries other data and gets no peer.
        if (engine != nullptr && link.peerId == 0 && link.bridgePort != 0 && !link.receiver) {
            const std::string name = link.name.empty() ? "Orvane " + link.device : link.name;
            const int id = engine->connect(config.engineHost, link.bridgePort, name, true, nullptr);
            link.peerId = id > 0 ? static_cast<uint32_t>(id) : 0;
        }
    } else if (link.pinned) {
        link.wanted = true;
        dirty = true;
    }
}

// Takes the link out of use but keeps its entry, pin and link id. The caller marks the state for
// saving, and anything still to be sent, such as a bye, must go before this, because sealing stops
// with keysReady.
void Wan::endLink(Link& link, const std::string& state, const std::string& reason) {
    if (engine != nullptr && link.peerId != 0) engine->disconnect(static_cast<int>(link.peerId), true);
    link.peerId = 0;
    closeBridge(link);
    link.keysReady = false;
    link.noise.reset();
    link.state = state;
    link.reason = reason;
    link.wanted = false;
    link.path = "none";
    link.directIp = 0;
}

void Wan::sendBye(Link& link, const std::string& text) {
    plainOut.assign(1, link::kBye);
    plainOut.insert(plainOut.end(), text.begin(), text.end());
    sealAndSend(link, plainOut, 0, 0, 0);
}

void Wan::onPlain(Link& link, const uint8_t* plain, size_t length, bool viaRelay, uint32_t ip, uint16_t port,
                  uint64_t now) {
    switch (plain[0]) {
    case link::kDatagram:
        if (length >= 2) deliver(link, plain[1], plain + 2, length - 2);
        break;
    case link::kPing:
        if (length >= 6) {
            uint8_t pong[6];
            std::memcpy(pong, plain, 6);
            pong[0] = link::kPong;
            // The pong returns the way its ping came, so that each round trip measures one way
            // only and a direct pong proves the direct way in both directions.
            if (viaRelay)
                sealAndSend(link, pong, 6, 1, 0, 0);
            else
                sealAndSend(link, pong, 6, 0, ip, port);
        }
        break;
    case link::kPong: {
        if (length < 6) break;
        // Each ping is answered once: its entry is erased below, so a second pong with the same id
        // finds nothing.
        const auto entry = link.pings.find(get32(plain + 1));
        if (entry == link.pings.end()) break;
        const double sample = static_cast<double>(now - entry->second.sentUs) / 1000.0;
        const bool direct = entry->second.direct;
        link.pings.erase(entry);
        // A negative value means no sample yet, and the first one is taken whole. Later ones count
        // a fifth: 40 ms and then a sample of 50 ms gives 42 ms.
        const auto smooth = [sample](double& rtt) { rtt = rtt < 0 ? sample : 0.8 * rtt + 0.2 * sample; };
        // A pong that came by another way than its ping says nothing about either way and changes
        // no address and no time.
        if (direct && !viaRelay) {
            if (link.directIp == 0)
                alertLocked(quoted(link.name) + ": the direct way is open (" + ipText(ip) + ":" + std::to_string(port) +
                            ").");
            // The address the pong came from becomes the one for direct sending, so a peer whose
            // address changes is followed.
            link.directIp = ip;
            link.directPort = port;
            link.lastDirectInUs = now;
            ++link.directPongs;
            smooth(link.rttDirect);
        } else if (!direct && viaRelay) {
            link.lastRelayPongUs = now;
            smooth(link.rttRelay);
        }
        break;
    }
    case link::kBye: {
        // The text comes from the other side and is shown, so it is made valid UTF-8 first; a bye
        // without text gets a standard reason.
        const std::string reason =
            length > 1 ? cleanUtf8(reinterpret_cast<const char*>(plain + 1), length - 1) : kOtherSideLeft;
        endLink(link, "ended", reason);
        alertLocked(quoted(link.name) + ": " + reason);
        dirty = true;
        break;
    }
    default:
        break;
    }
}

void Wan::deliver(Link& link, uint8_t channel, const uint8_t* bytes, size_t length) {
    if (link.receiver) {
        link.receiver(channel, bytes, length);
        return;
    }
    // The channel is tested before it is used as an index: there are two bridge sockets, for 0 and
    // 1.
    if (channel > 1 || link.bridgeFd[channel] < 0 || engine == nullptr) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = parseIp(config.engineHost);
    // Channel 0 goes to the engine's control port, channel 1 to the one above it. Sending from the
    // bridge socket of the same channel makes the bridge pair the sender the engine sees.
    to.sin_port = htons(static_cast<uint16_t>(engineControlPort() + channel));
    sendto(link.bridgeFd[channel], bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

// 0 without an engine; onBridge takes that as "accept nothing".
uint16_t Wan::engineControlPort() const { return engine != nullptr ? engine->controlPort() : 0; }

} // namespace orvane
