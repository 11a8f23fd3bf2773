#include "mixer/desk/TcpDesk.h"

#include "midi/Udp.h"

namespace orvane::desk {

void TcpDesk::start(uint32_t ip, uint16_t port, int) {
    tcp.ip = ip;
    tcp.port = port;
    tcp.close();
    state = "connecting";
    detail = "Connecting …";
    queue.clear();
}

void TcpDesk::tick(uint64_t now) {
    const bool wasUp = tcp.up;
    bool justConnected = false;
    bool connected = tcp.keep(now, justConnected);
    if (justConnected) {
        state = "connected";
        detail.clear();
        onConnect(now);
    }
    // What the socket did not take before goes first, so nothing overtakes it.
    if (connected && tcp.flush()) {
        every(now);
        drain(queue, drainAt, now, kBatch, [this](const std::vector<uint8_t>& query) { write(query); });
        if (tcp.up) return;
    }
    if (wasUp || state == "connected") {
        state = "no answer";
        detail = "The connection to the desk ended (" + tcp.error + "); trying again.";
    } else if (!tcp.error.empty() && state != "no answer") {
        state = "no answer";
        detail = "No connection to " + ipString(tcp.ip) + ":" + std::to_string(tcp.port) + " (" + tcp.error + ").";
    }
}

void TcpDesk::poll(uint64_t now) {
    for (int k = 0; k < 64 && tcp.up; ++k) {
        const int n = tcp.read(buffer_.data(), buffer_.size());
        if (n <= 0) return; // nothing waiting, or closed (read says why)
        heardAt = now;
        ++received;
        fromDesk(buffer_.data(), static_cast<size_t>(n));
    }
}

void TcpDesk::sockets(std::vector<unsigned long>& out) {
    // A pending connect is looked at by keep on each tick, not waited on.
    if (tcp.up) out.push_back(static_cast<unsigned long>(tcp.fd));
}

bool TcpDesk::write(const uint8_t* data, size_t length) {
    if (!tcp.write(data, length)) return false;
    ++sent;
    return true;
}

} // namespace orvane::desk
