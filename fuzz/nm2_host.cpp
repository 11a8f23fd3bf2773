// Datagrams from devices reaching the Network MIDI 2.0 host's socket on
// loopback: from devices it does not know (answers, invitations, the limit
// on connections) and from those it accepted (their sessions). The input is
// records of [source 0-3 in the top bits, length in the low six][bytes];
// after the datagrams the worker runs a whole pass and the reports are read.
#include "midi/Udp.h"
#include "transports/NetMidi2.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct Rig {
    std::unique_ptr<orvane::nm2::NetMidi2> host;
    orvane::Udp devices[4];
    Rig() {
        for (auto& d : devices) d.open(0, false, false, kLoopback);
        for (int tries = 0; tries < 20 && !host; ++tries) {
            orvane::Udp probe;
            probe.open(0, false, false, kLoopback);
            orvane::nm2::NetMidi2::Config config;
            config.name = "Fuzz";
            config.port = probe.port;
            config.bind = "127.0.0.1";
            config.advertise = config.browse = false;
            config.maxSessions = 3;
            probe.close();
            host = std::make_unique<orvane::nm2::NetMidi2>(
                config,
                [](const std::string& endpoint, const uint8_t* bytes, size_t length) {
                    if (endpoint.rfind("m2:", 0) != 0 || length == 0 || bytes[0] < 0x80) std::abort();
                },
                nullptr);
            std::string error;
            if (!host->start(error)) host.reset();
        }
        if (!host) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    size_t p = 0;
    while (p < size) {
        const uint8_t head = data[p++];
        const size_t length = std::min<size_t>(static_cast<size_t>(head & 0x3F) * 4, size - p);
        rig.devices[head >> 6].sendTo(kLoopback, rig.host->port(), data + p, length);
        p += length;
    }
    // Two pass boundaries: the one under way may have started before the datagrams.
    const uint64_t from = rig.host->passCount();
    while (rig.host->passCount() < from + 2) std::this_thread::yield();
    uint8_t buffer[2048];
    uint32_t ip;
    uint16_t port;
    for (auto& d : rig.devices)
        while (d.receive(buffer, sizeof buffer, ip, port) >= 0) {
        }
    const uint8_t note[] = {0x90, 60, 100};
    for (const auto& row : rig.host->peers()) {
        if (row.id < 1 || row.endpoint.rfind("m2:", 0) != 0) std::abort();
        rig.host->send(row.endpoint, note, sizeof note);
    }
    return 0;
}
