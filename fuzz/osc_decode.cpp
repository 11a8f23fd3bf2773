// osc::decode on arbitrary datagrams; what decodes must survive a trip
// through encode unchanged.
#include "midi/Osc.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end trips ASan.
    std::vector<uint8_t> copy(data, data + size);
    std::vector<orvane::osc::Message> out;
    const bool ok = orvane::osc::decode(copy.data(), copy.size(), out, 0);
    // Success must come with at least one message, and failure must leave the list empty.
    if (ok != !out.empty()) std::abort();

    for (const auto& message : out) {
        if (message.address.empty() || message.address[0] != '/') std::abort();
        auto wire = orvane::osc::encode(message.address, message.args);
        std::vector<orvane::osc::Message> again;
        // Each message is encoded alone, so exactly one must come back, even when the input held
        // several.
        if (!orvane::osc::decode(wire.data(), wire.size(), again, 0) || again.size() != 1) std::abort();
        const auto& back = again[0];
        // The counts must match before the loop below indexes both lists with k.
        if (back.address != message.address || back.args.size() != message.args.size()) std::abort();
        for (size_t k = 0; k < back.args.size(); ++k) {
            const auto& a = message.args[k];
            const auto& b = back.args[k];
            if (a.type != b.type) std::abort();
            if (a.type == 'i' && a.i != b.i) std::abort();
            // Compared as bits, since a NaN never equals itself and 0.0 equals -0.0, which would
            // hide a lost sign.
            if (a.type == 'f' && std::bit_cast<uint32_t>(a.f) != std::bit_cast<uint32_t>(b.f)) std::abort();
            // Arguments of types other than i, f, s and b are compared by type alone.
            if ((a.type == 's' || a.type == 'b') && a.s != b.s) std::abort();
        }
    }
    return 0;
}
