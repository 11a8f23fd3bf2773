// A Network MIDI 2.0 session fed datagrams from a device, in either role,
// with a clock that moves. The first byte picks the role and settings; then
// records of [length][ms to wait][datagram bytes]. A length of 0 hands the
// session a MIDI message to send instead.
#include "transports/Nm2Session.h"

#include <cstdlib>

namespace nm2 = orvane::nm2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t setup = data[0];
    nm2::Session::Config config;
    config.name = "Fuzz";
    config.productId = "ZJ-000000000000";
    if (setup & 0x02) config.pin = "1234";
    if (setup & 0x04) {
        config.user = "ann";
        config.password = "pw";
    }
    config.protocol = setup & 0x08 ? "midi2" : "auto";
    config.retransmit = !(setup & 0x10);
    config.fecCount = setup >> 6;
    size_t sent = 0;
    uint64_t midiBytes = 0;
    nm2::Session session(
        setup & 0x01, config,
        [&](const std::vector<uint8_t>& d) {
            if (d.size() < 8) std::abort();
            ++sent;
        },
        [&](const uint8_t* bytes, size_t length) {
            if (length == 0 || bytes[0] < 0x80) std::abort();
            midiBytes += length;
        });
    uint64_t now = 1000;
    session.start(now);
    size_t p = 1;
    while (p + 2 <= size) {
        const size_t length = data[p];
        now += data[p + 1];
        p += 2;
        const size_t take = std::min(length, size - p);
        if (length == 0) {
            const size_t n = std::min<size_t>(3, size - p);
            session.sendMidi(data + p, n);
            p += n;
        } else {
            session.receivePacket(data + p, take, now);
            p += take;
        }
        session.tick(now);
        if (session.held.size() > 512 || session.history.size() > 512) std::abort();
        if (session.state > nm2::Session::ended) std::abort();
    }
    for (int i = 0; i < 10; ++i) session.tick(now += 500);
    session.close(1, now);
    return 0;
}
