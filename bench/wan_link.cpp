// The internet link's own work per datagram and the supervision tick.
// Targets: a session datagram from the engine to the link and back out of
// the other side's bridge (bridge in, seal; open, bridge out; the system
// calls left out) under 3 us; a tick with 256 up links and nothing due
// under 100 us.
#include "wan/LinkPacket.h"
#include "wan/Wan.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvane;

const wancrypto::Key kKey = [] {
    wancrypto::Key key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 5 + 1);
    return key;
}();

// A link that is up with the bench's keys, its sends going nowhere.
Wan::Link& upLink(Wan& wan, const std::string& device, uint64_t now) {
    Wan::Link& link = wan.getLink(device);
    link.name = device;
    link.linkId = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(device.back())};
    link.hasLinkId = true;
    link.state = "up";
    link.keysReady = link.confirmed = true;
    link.txKey = link.rxKey = kKey;
    link.keyId = 9;
    link.path = "relay";
    link.punches = 8;
    link.lastInUs = now;
    link.nextPingUs = link.nextProbeUs = link.nextConnectUs = now + 60000000;
    return link;
}

void LinkDatagramBothSides(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    WanConfig config;
    Wan sender(nullptr, config), receiver(nullptr, config);
    std::lock_guard holdSender(sender.mutex);
    std::lock_guard holdReceiver(receiver.mutex);
    Wan::Link& out = upLink(sender, "t1", 1000000);
    upLink(receiver, "t1", 1000000);
    size_t delivered = 0;
    receiver.path("t1")->setReceiver([&](uint8_t, const uint8_t*, size_t length) { delivered += length; });
    const std::vector<uint8_t> datagram(size, 0x90);
    std::vector<uint8_t> plain, sealed;
    for (auto _ : state) {
        // What onBridge and sealAndSend do before the send.
        plain.resize(2 + size);
        plain[0] = link::kDatagram;
        plain[1] = 1;
        std::copy(datagram.begin(), datagram.end(), plain.begin() + 2);
        link::seal(sealed, out.txKey.data(), out.linkId, out.keyId, out.txCounter++, plain.data(), plain.size());
        receiver.onLinkPacket(sealed.data(), sealed.size(), true, 0, 0, 2000000);
    }
    if (delivered != size * state.iterations()) state.SkipWithError("a datagram was not delivered");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(LinkDatagramBothSides)->Arg(40)->Arg(1400);

void TickWith256UpLinks(benchmark::State& state) {
    WanConfig config;
    Wan wan(nullptr, config);
    std::lock_guard hold(wan.mutex);
    for (int i = 0; i < 256; ++i) upLink(wan, "t" + std::to_string(1000 + i), 1000000);
    uint64_t now = 1000000;
    for (auto _ : state) wan.tickLocked(now += 5000); // nothing falls due within the run
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(TickWith256UpLinks)->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace
