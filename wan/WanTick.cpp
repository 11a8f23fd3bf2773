// The internet links' clock: registration, the device-list refresh, and for
// every link its connect requests, handshake resends, punches, pings and
// probes, the way it takes, and when it counts as down or idle.
#include "midi/Bytes.h"
#include "wan/LinkPacket.h"
#include "wan/RelayDatagram.h"
#include "wan/Wan.h"

#include <pthread.h>
#include <system_error>

namespace orvane {
namespace {

constexpr uint64_t kRefreshMissingUs = 20000000; // a wanted device the last list did not name
constexpr uint64_t kRefreshUs = 600000000;       // otherwise
constexpr uint32_t kMostResends = 20;            // of one handshake message
constexpr uint32_t kPunchRounds = 8;
// Eight rounds at this gap spread the punches over at least 7 * 150 = 1050 ms.
constexpr uint64_t kPunchGapUs = 150000;
constexpr uint64_t kPingForgottenUs = 5000000;

// Widened before multiplying: in 32 bits, anything above 4294967 ms would wrap.
uint64_t us(uint32_t ms) { return static_cast<uint64_t>(ms) * 1000; }

} // namespace

// Notes the send time under a fresh sequence number, then sends six bytes: the type, the number
// with its high byte first, and 1 for the direct way. Number 258 goes out as 0, 0, 1, 2. The tick
// calls this only for links whose keys are ready.
void Wan::sendPing(Link& link, bool direct, int route, uint32_t ip, uint16_t port, uint64_t now) {
    const uint32_t seq = ++link.probeSeq;
    link.pings[seq] = {now, direct};
    if (direct) ++link.directPings;
    uint8_t ping[6] = {link::kPing, 0, 0, 0, 0, static_cast<uint8_t>(direct ? 1 : 0)};
    ping[1] = static_cast<uint8_t>(seq >> 24);
    ping[2] = static_cast<uint8_t>(seq >> 16);
    ping[3] = static_cast<uint8_t>(seq >> 8);
    ping[4] = static_cast<uint8_t>(seq);
    sealAndSend(link, ping, sizeof ping, route, ip, port);
}

// One pass of the clock, with `now` in microseconds. It reads and changes shared link state
// without locking, so the caller must hold the mutex.
void Wan::tickLocked(uint64_t now) {
    // The device list, off this thread: the relay's web answers may take long.
    if (!ticket.empty() && relayUp && !refreshing) {
        bool missing = false;
        for (const auto& [device, link] : links) missing = missing || (link->wanted && geos.count(device) == 0);
        const uint64_t period = links.empty() || !missing ? kRefreshUs : kRefreshMissingUs;
        // 0 means "refresh now"; signIn sets it so.
        if (lastRefreshUs == 0 || now - lastRefreshUs > period) {
            lastRefreshUs = now;
            refreshing = true;
            // A finished thread must still be joined, since assigning over a joinable std::thread
            // ends the program. The wait is short: `refreshing` is false only once devices(),
            // which takes the mutex held here, has returned.
            if (refresher.joinable()) refresher.join();
            try {
                refresher = std::thread([this] {
                    pthread_setname_np(pthread_self(), "wan-devices");
                    std::vector<WanDevice> mine, shared;
                    std::string ignored;
                    // Only the side effect counts here: devices() stores the places in `geos`, and
                    // both lists are dropped.
                    devices(mine, shared, ignored);
                    refreshing = false;
                });
            } catch (const std::system_error&) {
                refreshing = false; // no thread now: the next period tries again
            }
        }
    }
    registerLocked(now);
    const bool direct = directAllowed();

    if (testTamper == 3) {
        testTamper = 0;
        for (auto& [device, link] : links) {
            for (const auto& datagram : link->sent) sendLinkPacket(*link, datagram, 0);
            link->sent.clear();
        }
    }

    for (auto& [device, entry] : links) {
        Link& link = *entry;
        // A wanted link that is not up asks the relay again every retryMs. Only "idle" turns into
        // "waiting"; a link that is "down" stays so while it retries.
        if (link.wanted && link.state != "up" && relayUp && now >= link.nextConnectUs) {
            std::vector<uint8_t> request;
            relay::putStr8(request, link.device);
            sendRelay(relay::kConnect, request);
            link.nextConnectUs = now + us(config.retryMs);
            if (link.state == "idle") link.state = "waiting";
        }
        // Only the initiator resends, and hsNextUs at 0 means that nothing is due. Either the
        // first message is still unanswered, or the keys are ready but not yet confirmed and the
        // last message is repeated.
        if (link.initiator && link.hsNextUs != 0 && link.hsNextUs <= now) {
            if (link.noise && link.noise->step == 1) {
                if (link.hsTries >= kMostResends) {
                    link.noise.reset();
                    link.hsNextUs = 0;
                } else {
                    ++link.hsTries;
                    sendLinkPacket(link, link.hsMsg, 3);
                    link.hsNextUs = now + us(config.resendMs);
                }
            } else if (link.keysReady && !link.confirmed && !link.hsMsg.empty() && link.hsTries < kMostResends) {
                ++link.hsTries;
                sendLinkPacket(link, link.hsMsg, 3);
                link.hsNextUs = now + us(config.resendMs);
            } else {
                link.hsNextUs = 0;
            }
        }
        if (link.hasLinkId && direct && link.punches < kPunchRounds && now >= link.nextPunchUs) {
            link::head(linkOut, link::kPunch, link.linkId);
            for (const Link::Cand& cand : link.cands) sendDirect(cand.ip, cand.port, linkOut);
            ++link.punches;
            ++link.punchesOut;
            link.nextPunchUs = now + kPunchGapUs;
        }
        // Pings and probes are sealed with the link's keys, so a link without them ends its pass
        // here.
        if (!link.keysReady) continue;

        const bool directAlive = link.directIp != 0 && now - link.lastDirectInUs <= us(config.directAliveMs);
        if (now >= link.nextPingUs) {
            link.nextPingUs = now + us(config.keepaliveMs);
            for (auto ping = link.pings.begin(); ping != link.pings.end();)
                ping = now - ping->second.sentUs > kPingForgottenUs ? link.pings.erase(ping) : std::next(ping);
            // The relay way is pinged even while the direct one works. Candidates are tried only
            // when it does not, leaving out the current direct address, which the probe below
            // covers.
            if (relayUp) sendPing(link, false, 1, 0, 0, now);
            if (direct && !directAlive)
                for (const Link::Cand& cand : link.cands)
                    if (cand.ip != link.directIp || cand.port != link.directPort)
                        sendPing(link, true, 0, cand.ip, cand.port, now);
        }
        if (direct && link.directIp != 0 && now >= link.nextProbeUs) {
            link.nextProbeUs = now + us(config.probeMs);
            sendPing(link, true, 0, link.directIp, link.directPort, now);
        }
        // With directAliveMs at 3000, a last direct packet 2999 ms old still gives "direct" and
        // one 3000 ms old gives "relay".
        const std::string path =
            direct && link.directIp != 0 && now - link.lastDirectInUs < us(config.directAliveMs) ? "direct" : "relay";
        // The first choice after "none" is no switch, and a link that is not up changes its way
        // without an alert.
        if (link.path != "none" && link.path != path && link.state == "up") {
            ++link.switches;
            alertLocked(
                "\"" + link.name + "\": " +
                (path == "direct" ? "back on the direct way." : "the direct way stopped; through the QZ relay now."));
        }
        link.path = path;
        if (link.state == "up" && now - link.lastInUs > us(config.deadMs)) {
            link.state = "down";
            link.reason = "No answer from the other side.";
            // Lets a wanted link send its connect request on the next pass instead of waiting out
            // retryMs. The keys stay, so pings go on as well.
            link.nextConnectUs = 0;
            alertLocked("\"" + link.name + "\" is not answering over the internet; trying again.");
        }
        // With deadMs at 10000, a link goes down after 10 s of silence and, if not wanted, idle
        // after 30 s. Dropping keysReady is what ends its pings.
        if (link.state == "down" && now - link.lastInUs > 3 * us(config.deadMs) && !link.wanted) {
            link.keysReady = false;
            link.state = "idle";
        }
    }
    if (dirty) saveStateLocked();
}

} // namespace orvane
