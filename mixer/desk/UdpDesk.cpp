/*
 * Runs one console over UDP: poll sets heardAt from the datagrams it takes in, and tick turns the
 * age of that time into the state words, then calls the periodic hello and sends a paced batch of
 * queries. start must come first, as it opens the socket and fixes the address that poll compares
 * senders with. Direct messages and queued queries both go out through transmit, so sent counts
 * them alike.
 */
#include "mixer/desk/UdpDesk.h"

namespace orvane::desk {

void UdpDesk::start(uint32_t address, uint16_t toPort, int) {
    ip = address;
    port = toPort;
    startedAt = steadyMs();
    heardAt = 0;
    answering = false;
    queue.clear();
    if (udp.open(0, false, false)) {
        state = "connecting";
        detail = "Asking the desk …";
        hello(startedAt);
    } else {
        state = "error";
        detail = udp.error;
    }
}

void UdpDesk::tick(uint64_t now) {
    const bool answers = heardAt != 0 && now - heardAt < kSilenceMs;
    if (answers && !answering) {
        state = "connected";
        detail.clear();
    } else if (!answers) {
        if (answering) {
            state = "no answer";
            detail = "The desk stopped answering; still trying.";
        } else if (state == "connecting" && now - startedAt > kFirstAnswerMs) {
            state = "no answer";
            detail = "Nothing answers at " + ipString(ip) + ":" + std::to_string(port) + ".";
        }
    }
    answering = answers;
    hello(now);
    drain(queue, drainAt, now, kBatch, [this](const std::vector<uint8_t>& query) { transmit(query); });
}

void UdpDesk::poll(uint64_t now) {
    // The bound keeps a flood of datagrams from holding the caller; what is left waits for the
    // next poll.
    for (int k = 0; k < 400; ++k) {
        uint32_t from = 0;
        uint16_t fromPort = 0;
        const int32_t n = udp.receive(buffer_.data(), buffer_.size(), from, fromPort);
        if (n < 0) return;
        if (from != ip) continue; // any source port of the console is fine
        messages_.clear();
        if (!osc::decode(buffer_.data(), static_cast<size_t>(n), messages_, 0)) continue;
        // Set after decoding, so a datagram from the right address that is not OSC does not count
        // as an answer.
        heardAt = now;
        ++received;
        for (const osc::Message& message : messages_) fromDesk(message);
    }
}

void UdpDesk::sockets(std::vector<unsigned long>& out) {
    if (udp.sock >= 0) out.push_back(static_cast<unsigned long>(udp.sock));
}

bool UdpDesk::transmit(const std::vector<uint8_t>& datagram) {
    if (!udp.sendTo(ip, port, datagram.data(), datagram.size())) return false;
    ++sent;
    return true;
}

bool UdpDesk::osc(const std::string& address, const std::vector<osc::Arg>& args) {
    return transmit(osc::encode(address, args));
}

} // namespace orvane::desk
