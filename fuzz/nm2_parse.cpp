// Network MIDI 2.0 datagrams from the network: parse must refuse or read
// them without going past the end, and what it reads must come back the same
// when written and read again.
#include "transports/Nm2Packet.h"

#include <cstdlib>

namespace nm2 = orvane::nm2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<nm2::Command> commands;
    if (!nm2::parse(data, size, commands)) {
        if (!commands.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> again;
    nm2::begin(again);
    for (const auto& c : commands) {
        if (c.payload.size() > 255) std::abort();
        nm2::append(again, c);
    }
    if (again.size() > size) std::abort();
    std::vector<nm2::Command> back;
    if (!nm2::parse(again.data(), again.size(), back) || back.size() != commands.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].code != commands[i].code || back[i].specific != commands[i].specific ||
            back[i].payload != commands[i].payload)
            std::abort();
    return 0;
}
