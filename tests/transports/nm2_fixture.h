#pragma once
// Sessions wired to in-memory lists in place of sockets, and a pair of them
// back to back with a stepped clock.
#include "transports/Nm2Session.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvane::test {

using nm2::Command;
using nm2::Session;
using Datagram = std::vector<uint8_t>;
using Message = std::vector<uint8_t>;

// One session and what it sent and received.
struct Side {
    std::vector<Datagram> out; // sent, not yet delivered
    std::vector<Message> midi; // received
    std::unique_ptr<Session> session;

    Side(bool initiator, Session::Config config) {
        session = std::make_unique<Session>(
            initiator, std::move(config), [this](const Datagram& d) { out.push_back(d); },
            [this](const uint8_t* b, size_t n) { midi.emplace_back(b, b + n); });
    }
    Side(const Side&) = delete;
    Session* operator->() { return session.get(); }

    // The commands of everything sent since the last call, in order.
    std::vector<Command> take() {
        std::vector<Command> commands;
        for (const auto& d : out) nm2::parse(d.data(), d.size(), commands);
        out.clear();
        return commands;
    }
    std::vector<Datagram> takeDatagrams() { return std::exchange(out, {}); }
    void receive(const Datagram& d, uint64_t now) { session->receivePacket(d.data(), d.size(), now); }
    void receive(const Command& c, uint64_t now) {
        Datagram d;
        nm2::begin(d);
        nm2::append(d, c);
        receive(d, now);
    }
};

inline Session::Config config(const char* name = "Here") {
    Session::Config c;
    c.name = name;
    c.productId = "ZJ-0000000000AA";
    return c;
}

// Client and host, joined by lists; `drop` may keep a datagram from arriving.
struct Pair {
    Side client;
    Side host;
    uint64_t now = 1000;
    std::function<bool(const Datagram&, bool fromClient)> drop;

    Pair(Session::Config clientConfig = config("Client"), Session::Config hostConfig = config("Host"))
        : client(true, std::move(clientConfig)), host(false, std::move(hostConfig)) {}

    // Delivers until neither side has anything left to send.
    void pump() {
        while (!client.out.empty() || !host.out.empty()) {
            for (const auto& d : client.takeDatagrams())
                if (!drop || !drop(d, true)) host.receive(d, now);
            for (const auto& d : host.takeDatagrams())
                if (!drop || !drop(d, false)) client.receive(d, now);
        }
    }
    // Moves the clock in steps, ticking both sides and delivering after each.
    void run(uint64_t ms, uint64_t step = 1) {
        for (uint64_t end = now + ms; now < end;) {
            now += step;
            client->tick(now);
            host->tick(now);
            pump();
        }
    }
    void connect() {
        client->start(now);
        pump();
    }
};

} // namespace orvane::test
