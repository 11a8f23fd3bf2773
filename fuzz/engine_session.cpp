// AppleMIDI session packets, the packets between Orvanes (hello texts among
// them) and reliable-lane datagrams, on both session ports of an engine that
// is never started (no socket: nothing it answers leaves the process), with
// three peers put back for every input: "Studio" invited this engine and is
// connected, this engine is inviting "Stage", and the session with "Booth"
// has ended. The engine holds at most five peers, so invitations from
// strangers fill it.
//
// Input: a flags byte (bit 0: "Studio" is an Orvane), then datagrams, each
// an op byte, a length byte and the bytes. Op bit 0: the data port, else the
// control port; bits 1-2: the sender's port, that of "Studio", "Stage",
// "Booth" or a stranger's; bit 3: from 127.0.0.2 instead of 127.0.0.1;
// bit 4: a tick after it; bits 5-7: half-seconds the clock moves first.
// This engine's session token is 0x40000000; "Studio" has SSRC 0x11111111
// and token 0x0A0A0A0A, this engine invites "Stage" with token 0x0B0B0B0B,
// "Booth" had SSRC 0x33333333.
#include "engine/Engine.h"
#include "engine/Extension.h"
#include "engine/Peer.h"
#include "midi/Utf8.h"
#include "tests/support/EngineAccess.h"
#include "tests/support/SteppedClock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSessionToken = 0x40000000;
constexpr uint64_t kSessionPeers = 5;
const uint32_t kHome = htonl(INADDR_LOOPBACK);
const uint32_t kElsewhere = htonl(INADDR_LOOPBACK + 1);
constexpr uint16_t kSenderPorts[] = {6008, 6010, 6012, 7000};

struct SessionSetup {
    SessionSetup() : clock(std::make_shared<orvane::test::SteppedClock>()), engine(config(clock)) {
        orvane::test::internals(engine).setToken(kSessionToken);
    }
    static orvane::EngineConfig config(std::shared_ptr<orvane::test::SteppedClock> clock) {
        orvane::EngineConfig c;
        c.name = "Here";
        c.advertise = c.browse = c.virtualPorts = c.localMidi = c.systemNotices = c.autoLinks = false;
        c.maxPeers = kSessionPeers;
        c.info = R"({"version":"1.0","platform":"linux","caps":["lane","sound"]})";
        c.clock = std::move(clock);
        return c;
    }

    // Forgets every other peer and puts the three of the header back as they
    // were, making any that is gone anew. They are not all made anew for
    // every input: each peer holds large tables, and making them would cost
    // more than the input. What their streams counted stays.
    void reset(bool orvaneStudio) {
        forgetOthers();
        auto access = orvane::test::internals(engine);
        std::lock_guard<std::recursive_mutex> hold(access.lock());
        const uint64_t now = engine.nowUs();
        auto peer = [&](int which, bool initiator, const char* name, uint32_t token) {
            auto p = access.byId(ids[which]);
            if (!p) {
                p = access.newPeer(initiator);
                ids[which] = p->id;
            }
            p->initiator = initiator;
            p->name = name;
            p->ip = kHome;
            p->port = kSenderPorts[which];
            p->dataPort = static_cast<uint16_t>(p->port + 1);
            p->aliases.clear();
            p->extras.clear();
            p->keep = p->heldClosed = p->endedThere = p->gaveUp = p->asleep = p->infoAnswered = false;
            p->isOrvane = p->laneOn = false;
            p->orvaneInfo.clear();
            p->session = std::make_unique<orvane::Session>(kSessionToken, "Here", initiator, token);
            return p;
        };
        auto studio = peer(0, false, "Studio", 0x0A0A0A0A);
        studio->session->state = orvane::Session::connected;
        studio->session->peerSsrc = 0x11111111;
        studio->session->connectedAt = now;
        studio->seenState = orvane::Session::connected;
        studio->isOrvane = studio->laneOn = orvaneStudio;
        auto stage = peer(1, true, "Stage", 0x0B0B0B0B);
        stage->keep = true;
        stage->session->start(now);
        stage->session->out.clear();
        stage->seenState = orvane::Session::inviting;
        auto booth = peer(2, true, "Booth", 0x0C0C0C0C);
        booth->session->state = orvane::Session::ended;
        booth->session->peerSsrc = 0x33333333;
        booth->seenState = orvane::Session::ended;
    }

    // Forgets the peers the input made, and what the engine reported: done
    // at the end of each input too, so that an input leaves about as much
    // memory taken as it found (libFuzzer looks for leaks otherwise).
    void forgetOthers() {
        {
            auto access = orvane::test::internals(engine);
            std::lock_guard<std::recursive_mutex> hold(access.lock());
            for (const auto& info : engine.peers())
                if (info.id != ids[0] && info.id != ids[1] && info.id != ids[2])
                    access.forgetLocked(access.byId(info.id));
        }
        engine.takeAlerts();
        std::vector<orvane::LogEntry> log;
        uint64_t dropped = 0;
        engine.takeLog(log, dropped);
    }

    int ids[3] = {};
    std::shared_ptr<orvane::test::SteppedClock> clock;
    orvane::Engine engine;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SessionSetup setup;
    if (size < 1) return 0;
    setup.reset((data[0] & 1) != 0);
    std::vector<uint8_t> datagram;
    for (size_t at = 1; at + 2 <= size;) {
        const uint8_t op = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        // An exact-size copy, so that any read past its end trips ASan.
        datagram.assign(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        setup.clock->advance(static_cast<uint64_t>(op >> 5) * 500'000);
        const uint32_t ip = (op & 8) != 0 ? kElsewhere : kHome;
        const uint16_t port = static_cast<uint16_t>(kSenderPorts[(op >> 1) & 3] + (op & 1));
        if ((op & 1) != 0)
            setup.engine.onData(datagram.data(), datagram.size(), ip, port);
        else
            setup.engine.onControl(datagram.data(), datagram.size(), ip, port);
        if ((op & 16) != 0) setup.engine.tick();
    }

    {
        const auto peers = setup.engine.peers();
        if (peers.size() > kSessionPeers) std::abort();
        auto access = orvane::test::internals(setup.engine);
        std::lock_guard<std::recursive_mutex> hold(access.lock());
        for (const auto& info : peers) {
            const auto peer = access.byId(info.id);
            if (!peer) std::abort();
            const std::string& hello = peer->orvaneInfo.text();
            if (hello.size() > orvane::kInfoMax || orvane::cleanUtf8(hello) != hello) std::abort();
            if (peer->orvaneInfo.caps() && peer->orvaneInfo.caps()->size() > orvane::OrvaneHello::kCapsMax)
                std::abort();
            if (peer->session &&
                (peer->session->state < orvane::Session::idle || peer->session->state > orvane::Session::ended))
                std::abort();
        }
    }
    setup.forgetOthers();
    return 0;
}
