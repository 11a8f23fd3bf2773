// Requests from other Orvanes to use this computer's hosted devices: list,
// describe and set them, or propose a new one that waits for the user; and
// the search for mixing consoles that answer the X32 "/xinfo" query.
#include "host/LocalAddresses.h"
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/Osc.h"
#include "midi/ParseJson.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "service/front/Service.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <poll.h>

namespace orvane {

namespace {

constexpr const char* kNotAllowed =
    "This Orvane doesn't let other computers use its devices (Connection \xE2\x80\xBA MIDI devices \xE2\x80\xBA Let "
    "\xE2\x80\xA6 use).";

constexpr uint16_t kX32Port = 10023, kXAirPort = 10024;
constexpr size_t kScanBytes = 2048;

// The host's own JSON text as the result, as it stands: parsing it only to
// write it again costs a request most of its time.
std::string successText(const std::string& json) { return R"({"ok":true,"result":)" + json + "}"; }

std::string nameOf(Engine* engine, int peer) {
    if (engine == nullptr) return {};
    for (const auto& row : engine->peers())
        if (row.id == peer) return row.name;
    return {};
}

std::string argText(const osc::Arg& arg) { return arg.type == 's' ? arg.s : std::string(); }

// Another Orvane's values: every float keeps six decimals, a whole one too
// ("2.000000"), unlike the local "device.set", which writes 2.0 as "2".
std::string peerValueText(const juce::var& value) {
    if (value.isDouble() && std::isfinite(static_cast<double>(value))) {
        char text[350]; // the widest double in "%.6f"
        std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
        return text;
    }
    return settingText(value);
}

} // namespace

juce::var Service::proposalJson(const Proposal& p) {
    juce::var out = obj();
    put(out, "id", p.id);
    put(out, "peer", p.peer);
    put(out, "peerName", u8(p.peerName));
    put(out, "kind", u8(p.kind));
    put(out, "model", u8(p.model));
    put(out, "profile", u8(p.profile));
    put(out, "name", u8(p.name));
    put(out, "port", p.port);
    put(out, "output", u8(p.output));
    put(out, "at", static_cast<juce::int64>(p.at));
    return out;
}

std::string Service::deviceRequest(int peer, bool allowed, const std::string& text) {
    const juce::var request = parseJson(u8(text));
    const bool isRequest = isObject(request);
    const std::string cmd = isRequest ? textOf(request["cmd"]) : std::string();
    const std::string device = isRequest ? textOf(request["device"]) : std::string();
    // Remote management makes its own checks: neither the peer's setting
    // nor the spaces' gate is asked.
    if (cmd.rfind("remote.", 0) == 0) return remoteCommand(peer, request);

    if (cmd == "propose") {
        Proposal p;
        p.peer = peer;
        p.peerName = nameOf(engine.get(), peer);
        p.kind = textOf(request["kind"]);
        p.profile = textOf(request["profile"]);
        p.output = textOf(request["output"]);
        p.model = utf8Prefix(textOf(request["model"]), kProposalTextBytes);
        p.name = utf8Prefix(textOf(request["name"]), kProposalTextBytes);
        p.port = intOf(request["port"]);
        p.at = Engine::wallMs();
        if (p.kind != "ylume" && p.kind != "deck") return refusalLine("Unknown kind of device.");
        int id = 0;
        {
            std::lock_guard hold(proposalsMutex);
            if (proposals.size() >= kMostProposals) return refusalLine("Too many requests waiting there.");
            id = p.id = nextProposal++;
            proposals.push_back(std::move(p));
        }
        juce::var result = obj();
        put(result, "proposal", id);
        return successLine(result);
    }

    // The spaces decide for the devices they share; without them the
    // peer's own setting does.
    const std::string asker = nameOf(engine.get(), peer);
    std::string why;
    const bool let = spaces ? spaces->gateRequest(asker, allowed, text, why) : allowed;
    if (!let) return refusalLine(why.empty() ? kNotAllowed : why);

    if (cmd == "list") return successText(host.list());
    if (cmd == "device") {
        const std::string described = host.describe(device);
        if (described.empty()) return refusalLine("No such device.");
        return successText(described);
    }
    if (cmd == "set") {
        if (const auto* sets = request["sets"].getArray())
            for (const auto& entry : *sets) {
                const auto* pair = entry.getArray();
                if (pair == nullptr || pair->size() != 2) continue;
                if (!host.set(device, textOf((*pair)[0]), peerValueText((*pair)[1]), why)) return refusalLine(why);
            }
        return successLine(obj());
    }
    return refusalLine("Unknown request.");
}

juce::var Service::scanDesks(int waitMs) {
    juce::Array<juce::var> found;
    Udp socket;
    if (!socket.open(0, false, true)) return found;
    const std::vector<uint8_t> query = osc::encode("/xinfo", {});

    std::vector<uint32_t> targets;
    if (test) {
        targets.push_back(0x7F000001);
    } else {
        targets.push_back(0xFFFFFFFF);
        if (engine)
            for (const auto& a : engine->localNetwork()) {
                if (a.prefix < 1 || a.prefix > 30) continue;
                const uint32_t ip = ntohl(a.ip);
                targets.push_back(ip | (0xFFFFFFFFu >> a.prefix));
            }
    }
    for (int round = 0; round < 2; ++round)
        for (const uint32_t target : targets)
            for (const uint16_t port : {kX32Port, kXAirPort}) socket.sendTo(target, port, query.data(), query.size());

    std::vector<std::pair<uint32_t, uint16_t>> heard;
    const uint64_t until = monotonicMs() + static_cast<uint64_t>(std::max(waitMs, 0));
    uint8_t buffer[kScanBytes];
    for (uint64_t now; (now = monotonicMs()) < until;) {
        uint32_t ip = 0;
        uint16_t port = 0;
        const int32_t got = socket.receive(buffer, sizeof buffer, ip, port);
        if (got < 0) {
            // Until a reply arrives or the wait is over, not a moment longer.
            pollfd ready{static_cast<int>(socket.sock), POLLIN, 0};
            (void)::poll(&ready, 1, static_cast<int>(until - now));
            continue;
        }
        std::vector<osc::Message> messages;
        if (!osc::decode(buffer, static_cast<size_t>(got), messages, 0)) continue;
        for (const auto& m : messages) {
            if (m.address != "/xinfo" || m.args.size() < 4) continue;
            const std::pair<uint32_t, uint16_t> sender{ip, port};
            if (std::find(heard.begin(), heard.end(), sender) != heard.end()) continue;
            heard.push_back(sender);
            juce::var desk = obj();
            put(desk, "ip", u8(ipString(ip)));
            put(desk, "port", static_cast<int>(port));
            put(desk, "name", u8(argText(m.args[1])));
            put(desk, "model", u8(argText(m.args[2])));
            put(desk, "version", u8(argText(m.args[3])));
            put(desk, "profile", port == kXAirPort ? "xair" : "x32");
            found.add(desk);
        }
    }
    return found;
}

} // namespace orvane
