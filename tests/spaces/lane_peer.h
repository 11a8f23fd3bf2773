#pragma once
// A test peer for space frames, written from the reliable lane's datagram
// table alone (no other implementation of it exists): it joins an engine as
// an Orvane over AppleMIDI, receives lane messages in order and acknowledges
// them, and sends messages on a lane of its own.
#include "engine/Extension.h"
#include "engine/engine_support.h"
#include "midi/AppleMidi.h"
#include "peer_frames.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

// The peer row of a connected Orvane of that name, once the engine sees
// one; the last such row counts.
inline PeerInfo connectedOrvane(Engine& engine, const std::string& name) {
    PeerInfo row;
    EXPECT_TRUE(waitFor([&] {
        for (const auto& p : engine.peers())
            if (p.name == name && p.orvane && p.state == "connected") row = p;
        return row.id != 0;
    })) << name;
    return row;
}

// A peer on two sockets that invites the engine, says it is an Orvane and
// runs both directions of a reliable lane by hand.
class LanePeer {
public:
    LanePeer(const std::string& name, uint16_t enginePort)
        : port(enginePort), sockets(freePair()), ssrc(0x51000000u | (sockets.control.port & 0xFFFF)) {
        sockets.control.sendTo(port, applePacket(apple::Cmd::IN, 0x7E570001, ssrc, name));
        ok = !sockets.control.receiveIf(isSession(apple::Cmd::OK)).empty();
        sockets.data.sendTo(static_cast<uint16_t>(port + 1), applePacket(apple::Cmd::IN, 0x7E570001, ssrc, name));
        ok = ok && !sockets.data.receiveIf(isSession(apple::Cmd::OK)).empty();
        worker = std::thread([this] { run(); });
    }
    ~LanePeer() {
        done = true;
        worker.join();
        // The engine hears of the end at once instead of waiting for silence.
        sockets.control.sendTo(port, applePacket(apple::Cmd::BY, 0x7E570001, ssrc));
    }
    LanePeer(const LanePeer&) = delete;
    LanePeer& operator=(const LanePeer&) = delete;

    // Every message the engine's lane delivered to us, in order.
    std::vector<Bytes> received() {
        std::lock_guard hold(lock);
        return delivered;
    }
    // Sends the frames on our lane, one datagram each, then resends what
    // is not acknowledged until everything is or the time is up.
    bool send(const std::vector<Bytes>& frames, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        {
            std::lock_guard hold(lock);
            for (const auto& frame : frames) outgoing[nextSeq++] = frame;
        }
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<Bytes> due;
            {
                std::lock_guard hold(lock);
                if (outgoing.empty()) return true;
                // The oldest unacknowledged ones, well within what the receiver holds ahead.
                const uint32_t base = outgoing.begin()->first;
                for (const auto& [seq, frame] : outgoing) {
                    due.push_back(laneData(seq, base, frame));
                    if (due.size() == 64) break;
                }
            }
            for (const auto& datagram : due) sockets.data.sendTo(static_cast<uint16_t>(port + 1), datagram);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::lock_guard hold(lock);
        return outgoing.empty();
    }

    uint16_t enginePort() const { return port; }
    bool ok = false; // the invitation was accepted on both ports

private:
    static std::function<bool(const Bytes&)> isSession(apple::Cmd cmd) {
        return [cmd](const Bytes& b) {
            apple::Packet p;
            return apple::parse(b.data(), b.size(), p) && p.cmd == cmd;
        };
    }

    // FF FF 'J' 'R', our token (the SSRC the engine knows), lane, base, seq,
    // a 16-bit length, the message.
    Bytes laneData(uint32_t seq, uint32_t base, const Bytes& message) const {
        Bytes d = {0xFF, 0xFF, 'J', 'R'};
        for (const uint32_t word : {ssrc, kLane, base, seq})
            for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<uint8_t>(word >> shift));
        d.push_back(static_cast<uint8_t>(message.size() >> 8));
        d.push_back(static_cast<uint8_t>(message.size()));
        d.insert(d.end(), message.begin(), message.end());
        return d;
    }

    static uint32_t word(const Bytes& b, size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    }

    void run() {
        auto nextKeepalive = std::chrono::steady_clock::now();
        while (!done) {
            if (std::chrono::steady_clock::now() >= nextKeepalive) {
                sockets.control.sendTo(port, orvanePacket('K', ssrc));
                nextKeepalive += std::chrono::milliseconds(250);
            }
            for (Bytes b = sockets.control.receive(0); !b.empty(); b = sockets.control.receive(0))
                if (b.size() >= 12 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 'J' && b[3] == 'H')
                    sockets.control.sendTo(port, orvanePacket('H', ssrc)); // yes, an Orvane, lane and all
            for (Bytes b = sockets.data.receive(2); !b.empty(); b = sockets.data.receive(0)) onData(b);
        }
    }

    void onData(const Bytes& b) {
        if (b.size() < 8 || b[0] != 0xFF || b[1] != 0xFF || b[2] != 'J') return;
        if (b[3] == 'A' && b.size() == 32) { // our lane acknowledged: everything before "next"
            std::lock_guard hold(lock);
            if (word(b, 8) != kLane) return;
            const uint32_t next = word(b, 12);
            outgoing.erase(outgoing.begin(), outgoing.lower_bound(next));
            return;
        }
        const bool timed = b[3] == 'T';
        if (!timed && b[3] != 'R') return;
        const size_t header = timed ? 26 : 22;
        if (b.size() < header) return;
        const uint32_t lane = word(b, 8), seq = word(b, 16);
        const size_t length = static_cast<size_t>(b[header - 2]) << 8 | b[header - 1];
        if (b.size() != header + length) return;
        uint32_t next = 0;
        {
            std::lock_guard hold(lock);
            if (!knownLane || lane != theirLane) {
                knownLane = true;
                theirLane = lane;
                expected = word(b, 12);
            }
            if (seq == expected) { // in order only: the engine sends again what we did not take
                delivered.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(header), b.end());
                ++expected;
            }
            next = expected;
        }
        // FF FF 'J' 'A', our token, the lane, everything before next received, no bits beyond.
        Bytes ack = {0xFF, 0xFF, 'J', 'A'};
        for (const uint32_t w : {ssrc, lane, next, 0u, 0u, 0u, 0u})
            for (int shift = 24; shift >= 0; shift -= 8) ack.push_back(static_cast<uint8_t>(w >> shift));
        sockets.data.sendTo(static_cast<uint16_t>(port + 1), ack);
    }

    static constexpr uint32_t kLane = 0x5A5A0001;
    const uint16_t port;
    FakePeer sockets;
    const uint32_t ssrc;
    std::atomic<bool> done{false};
    std::mutex lock; // guards what follows
    std::vector<Bytes> delivered;
    bool knownLane = false;
    uint32_t theirLane = 0;
    uint32_t expected = 0;
    std::map<uint32_t, Bytes> outgoing; // ours, not yet acknowledged
    uint32_t nextSeq = 0;
    std::thread worker;
};

} // namespace orvane::test
