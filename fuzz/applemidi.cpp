// AppleMIDI session packets from the network.
#include "midi/AppleMidi.h"
#include "midi/Utf8.h"

#include <cstdlib>

namespace apple = orvane::apple;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    apple::Packet p;
    if (!apple::parse(data, size, p)) return 0;
    // Names are always valid UTF-8 once parsed.
    if (orvane::cleanUtf8(p.name) != p.name) std::abort();
    const auto wire = apple::build(p);
    apple::Packet q;
    if (!apple::parse(wire.data(), wire.size(), q)) std::abort();
    if (q.cmd != p.cmd || q.ssrc != p.ssrc) std::abort();
    switch (p.cmd) {
    case apple::Cmd::IN:
    case apple::Cmd::OK:
        // A cleaned name can grow past the 256 bytes a reader takes.
        if (p.name.size() <= 256 && q.name != p.name) std::abort();
        [[fallthrough]];
    case apple::Cmd::NO:
    case apple::Cmd::BY:
        if (q.version != p.version || q.token != p.token) std::abort();
        break;
    case apple::Cmd::CK:
        if (q.count != p.count || q.t1 != p.t1 || q.t2 != p.t2 || q.t3 != p.t3) std::abort();
        break;
    case apple::Cmd::RS:
        if (q.seq != p.seq) std::abort();
        break;
    default:
        break;
    }
    return 0;
}
