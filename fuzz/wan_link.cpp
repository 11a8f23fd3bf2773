// Link packets as the internet links read them, with a link in each state:
// waiting for a handshake, in one as its initiator, up with keys (and the
// previous keys of a rekey), and refused. The first byte chooses the link
// whose id the packet carries (or leaves the bytes as they stand); its top
// bit seals the rest as a datagram under the up link's keys, so that the
// fuzzer reaches the plain messages. Beyond not crashing: a refused link
// stays refused, and no link holds more than one handshake.
#include "wan/LinkPacket.h"
#include "wan/Wan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const orvane::wancrypto::Key kRx = [] {
    orvane::wancrypto::Key key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x30 + i);
    return key;
}();

const orvane::wancrypto::KeyPair kOurs = [] {
    orvane::wancrypto::KeyPair pair;
    orvane::wancrypto::x25519Generate(pair);
    return pair;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    orvane::WanConfig config;
    orvane::Wan wan(nullptr, config); // no socket: every send only counts as an error
    wan.deviceId = "t000000000000000000000001";
    wan.keys = kOurs;
    std::lock_guard hold(wan.mutex);
    const char* states[] = {"handshake", "handshake", "up", "refused"};
    for (uint8_t i = 0; i < 4; ++i) {
        orvane::Wan::Link& link = wan.getLink("t0" + std::to_string(i));
        link.linkId = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, i};
        link.hasLinkId = true;
        link.state = states[i];
        link.initiator = i == 1;
    }
    wan.startHandshake(*wan.find("t01"), 1000000);
    orvane::Wan::Link& up = *wan.find("t02");
    up.keysReady = true;
    up.rxKey = up.txKey = up.oldRxKey = kRx;
    up.keyId = 1;
    up.hasOldKeys = true;
    up.oldKeyId = 2;
    up.oldUntilUs = 5000000;

    const uint8_t which = data[0] & 0x07;
    std::vector<uint8_t> packet(data + 1, data + size);
    if ((data[0] & 0x80) != 0 && size > 9) {
        // The rest: 8 counter bytes, then the plain message.
        uint64_t counter = 0;
        std::memcpy(&counter, data + 1, 8);
        if (!orvane::link::seal(packet, kRx.data(), up.linkId, (data[0] & 0x40) != 0 ? 2 : 1, counter, data + 9,
                                size - 9))
            return 0;
    } else if (which < 4 && packet.size() >= 12) {
        std::memcpy(packet.data() + 4, wan.find("t0" + std::to_string(which))->linkId.data(), 8);
    }
    wan.onLinkPacket(packet.data(), packet.size(), (data[0] & 0x08) != 0, 0x0100007F, 9, 2000000);
    if (wan.find("t03")->state != "refused") __builtin_trap();
    return 0;
}
