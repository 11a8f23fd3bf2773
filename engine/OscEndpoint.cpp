// Adding, changing and removing OSC endpoints.
#include "engine/NetEndpoints.h"
#include "host/LocalAddresses.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvane {
namespace {

constexpr size_t kMaxName = 64;        // bytes
constexpr size_t kMaxMapAddress = 200; // characters

// The words fromMapEntry has a branch for. A kind added here needs one there too, or its entries
// would match an address and yield no MIDI.
bool knownMapKind(const std::string& kind) {
    static const char* const kKinds[] = {"cc", "note", "pc", "pb", "pressure", "start", "stop", "continue"};
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; });
}

// An empty id passes, as all_of is true for no characters; setOsc makes up an id before it asks.
bool validId(const std::string& id) {
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Checks the map; empty when it passes, else the text for the user.
std::string mapProblem(const std::vector<OscMapEntry>& map) {
    // The number in the text has to be kept in step with kMaxOscMap.
    if (map.size() > NetEndpoints::kMaxOscMap) return "An OSC device takes at most 512 addresses.";
    for (const OscMapEntry& e : map) {
        if (e.address.empty() || e.address[0] != '/' || e.address.size() > kMaxMapAddress)
            return "An OSC address starts with /.";
        if (!knownMapKind(e.kind)) return "Unknown MIDI kind \"" + e.kind + "\".";
        if (e.ch < 1 || e.ch > 16 || e.num < 0 || e.num > 127) return "Channel 1-16, number 0-127.";
        if (e.way != "in" && e.way != "out" && e.way != "both") return "Way is in, out or both.";
    }
    return {};
}

} // namespace

uint32_t resolve(const std::string& host) {
    // "broadcast" is a word of the devices' sockets, not a host to connect to.
    if (host == "broadcast") return 0;
    // resolveIPv4 answers in host order. The 0 for "none" is the same in both orders, so it
    // survives the conversion.
    return htonl(resolveIPv4(host));
}

bool NetEndpoints::setOsc(OscConfig settings, std::string& error) {
    const uint32_t target = resolve(settings.sendHost); // before any lock: the resolver may take seconds
    return setOsc(std::move(settings), target, error);
}

// Refused settings return before the endpoint list is touched. Settings that pass are kept even
// when the host is not found or the socket does not open: the result is then false, but the
// endpoint stays listed with its error.
bool NetEndpoints::setOsc(OscConfig settings, uint32_t target, std::string& error) {
    std::lock_guard<std::mutex> guard(lock);

    if (settings.name.empty()) settings.name = "OSC";
    cutUtf8(settings.name, kMaxName);
    if (std::string problem = mapProblem(settings.map); !problem.empty()) {
        error = problem;
        return false;
    }
    // `send` treats port 0 as nowhere to go, so a host without a port could never be reached.
    if (settings.sendPort == 0 && !settings.sendHost.empty()) {
        error = "Which port does it listen on?";
        return false;
    }
    auto byId = [&](const std::string& id) {
        return std::find_if(oscEndpoints.begin(), oscEndpoints.end(),
                            [&](const auto& ep) { return ep->config.id == id; });
    };
    if (settings.id.empty()) {
        // Counts on past ids already in use: with "osc1" taken and the counter at 1, the new id is
        // "osc2" and the counter stands at 3.
        do settings.id = "osc" + std::to_string(nextOscNumber++);
        while (byId(settings.id) != oscEndpoints.end());
    }
    if (!validId(settings.id)) {
        error = "An OSC id is letters, digits, - and _.";
        return false;
    }
    // Port 0 lets the system choose, so any number of endpoints may have it. The endpoint being
    // replaced is left out of the check by its id.
    if (settings.listenPort != 0) {
        for (const auto& ep : oscEndpoints) {
            if (ep->config.id != settings.id && ep->config.listenPort == settings.listenPort) {
                error = "\"" + ep->config.name + "\" listens on that port already.";
                return false;
            }
        }
    }

    auto fresh = std::make_unique<OscEp>();
    fresh->config = std::move(settings);
    fresh->status.id = "osc:" + fresh->config.id;
    fresh->status.kind = "osc";
    fresh->status.name = fresh->config.name;
    // `settings` has been moved from; everything below reads the values here. The reference
    // outlives the moves of `fresh`, which pass on the pointer and not the object.
    const OscConfig& config = fresh->config;

    if (auto old = byId(config.id); old != oscEndpoints.end()) {
        OscEp& was = **old;
        if (was.config.listenPort == config.listenPort && was.sock.fd != -1) {
            // Same port: keep the socket, the place in the list and the counters.
            fresh->sock = was.sock;
            // The handle has one owner at a time; the old endpoint must not keep it as well.
            was.sock = Sock{};
            fresh->target = target;
            fresh->lastIp = was.lastIp;
            fresh->lastPort = was.lastPort;
            // Identifier and kind come along unchanged, since both endpoints have the same id;
            // only name, state and error are set anew.
            fresh->status = std::move(was.status);
            fresh->status.name = config.name;
            fresh->status.state = "live";
            fresh->status.error.clear();
            // An unknown host does not stop reception: the endpoint stays live with the error
            // shown, and the caller gets false.
            bool found = true;
            if (!config.sendHost.empty() && target == 0) {
                fresh->status.error = "\"" + config.sendHost + "\" could not be found.";
                error = fresh->status.error;
                found = false;
            }
            *old = std::move(fresh);
            wakeThread();
            return found;
        }
        // A changed port, or a socket that never opened, means a new endpoint at the end of the
        // list with its counters at zero.
        closeLater(was.sock);
        oscEndpoints.erase(old);
    }

    std::string why;
    if (openOsc(*fresh, target, why)) {
        fresh->status.state = "live";
    } else {
        fresh->status.state = "failed";
        fresh->status.error = why;
        error = why;
    }
    oscEndpoints.push_back(std::move(fresh));
    wakeThread(); // its socket is waited on from now
    return why.empty();
}

// Called with `lock` held, hence the target resolved beforehand. Leaves `sock` empty on failure;
// an unknown host fails before any socket is opened.
bool NetEndpoints::openOsc(OscEp& endpoint, uint32_t target, std::string& error) {
    endpoint.target = target;
    if (!endpoint.config.sendHost.empty() && target == 0) {
        error = "\"" + endpoint.config.sendHost + "\" could not be found.";
        return false;
    }
    const uint32_t local = parseIp(bindAddress); // 0, all addresses, unless it is IPv4 text
    const int fd = udpSocket(local, endpoint.config.listenPort, false, error);
    if (fd < 0) return false;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Asks for the port really bound, which differs from the configured one when that is 0.
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    endpoint.sock = {fd, ntohs(sa.sin_port)};
    return true;
}

bool NetEndpoints::removeOsc(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock);
    auto it =
        std::find_if(oscEndpoints.begin(), oscEndpoints.end(), [&](const auto& ep) { return ep->config.id == id; });
    if (it == oscEndpoints.end()) return false;
    // Before the erase, because destroying an OscEp does not close its handle.
    closeLater((*it)->sock);
    oscEndpoints.erase(it);
    return true;
}

} // namespace orvane
