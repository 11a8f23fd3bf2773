// The relay's datagrams as the internet links read them. The first byte
// chooses whether the rest gets the head and a valid tag of the test ticket
// key (so that the fuzzer reaches every handler) or is taken as it stands.
// Beyond not crashing: no link is ever made for this device, and a link keeps
// at most the public entry and eight local addresses.
#include "wan/LinkKeys.h"
#include "wan/Wan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::vector<uint8_t> kKey(32, 0x5A);
    orvane::WanConfig config;
    config.bind = "127.0.0.1";
    orvane::Wan wan(nullptr, config);
    wan.deviceId = "t000000000000000000000001";
    wan.ticket = "tk-fuzz";
    wan.ticketKey = kKey;
    wan.relayIp = 0x0100007F; // the service has no socket: sends only count as errors
    wan.relayPort = 9;
    wan.getLink("t0a").state = "up";
    wan.getLink("t0a").hasLinkId = true;

    std::vector<uint8_t> datagram;
    if ((data[0] & 1) != 0) {
        datagram = {'Q', 'R', 1};
        datagram.insert(datagram.end(), data + 1, data + size);
        const orvane::wancrypto::Hash tag = orvane::wancrypto::hmac(kKey.data(), 32, datagram.data(), datagram.size());
        datagram.insert(datagram.end(), tag.begin(), tag.begin() + 16);
    } else {
        datagram.assign(data + 1, data + size);
    }
    std::lock_guard hold(wan.mutex);
    wan.onRelay(datagram.data(), datagram.size(), 1000000);
    if (wan.find(wan.deviceId) != nullptr) __builtin_trap();
    for (const auto& [device, link] : wan.links)
        if (link->cands.size() > 9) __builtin_trap();
    return 0;
}
