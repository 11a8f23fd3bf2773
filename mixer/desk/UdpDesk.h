#pragma once
// The shared part of the consoles that speak OSC over UDP: the socket, whether
// the console answers, the paced query queue and reading datagrams from the
// console's address.
#include "midi/Osc.h"
#include "midi/Udp.h"
#include "mixer/desk/Driver.h"
#include "mixer/desk/Pacing.h"

#include <array>
#include <deque>

namespace orvane::desk {

class UdpDesk : public Driver {
public:
    static constexpr uint64_t kFirstAnswerMs = 3000; // silence after start before "no answer"
    static constexpr uint64_t kSilenceMs = 12000;    // silence that ends "connected"
    static constexpr size_t kBatch = 8;              // queries per tick

    Udp udp;
    uint32_t ip = 0;
    uint16_t port = 0;
    uint64_t heardAt = 0; // when a datagram from the console last decoded; 0 never
    uint64_t startedAt = 0;
    bool answering = false;
    uint64_t drainAt = 0;
    std::deque<std::vector<uint8_t>> queue; // encoded queries

    void start(uint32_t ip, uint16_t port, int channel) override;
    void stop() override { udp.close(); }
    void tick(uint64_t now) override;
    void poll(uint64_t now) override;
    void sockets(std::vector<unsigned long>& out) override;

    // One message from the console.
    virtual void fromDesk(const osc::Message& message) = 0;
    // The driver's periodic message; called at start and on every tick.
    virtual void hello(uint64_t now) = 0;

    // Encodes one message and sends it at once; true when the whole datagram went.
    bool osc(const std::string& address, const std::vector<osc::Arg>& args);
    void queueQuery(const std::string& address) { queue.push_back(osc::encode(address, {})); }

private:
    bool transmit(const std::vector<uint8_t>& datagram);

    std::array<uint8_t, 8192> buffer_{};
    std::vector<osc::Message> messages_;
};

using osc::floatArg;
using osc::intArg;
using osc::textArg;

} // namespace orvane::desk
