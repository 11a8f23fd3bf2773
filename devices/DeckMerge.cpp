// The lighting deck's merge: the programmer, the groups, the cue stack and
// the playbacks, highest level taking precedence, under the grand master and
// blackout.
#include "devices/Deck.h"
#include "devices/DeckInternal.h"

#include <algorithm>

namespace orvane {

void Deck::compute(uint64_t now) {
    const int count = universes * 512;
    live = programmer;
    for (const auto& group : groups) {
        if (!(group.level > 0)) continue;
        const uint8_t v = deck::levelF(group.level * 255.0f);
        for (const int i : group.members)
            if (i >= 0 && i < count) live[static_cast<size_t>(i)] = std::max(live[static_cast<size_t>(i)], v);
    }
    raise(live, count, now);
    for (const auto& playback : playbacks) {
        if (playback.cue < 1 || playback.cue > static_cast<int>(cues.size())) continue;
        const float factor = playback.flash ? 1.0f : playback.level;
        if (!playback.flash && !(playback.level > 0)) continue;
        for (const auto& [i, v] : cues[static_cast<size_t>(playback.cue - 1)].look) {
            const uint8_t scaled = deck::levelF(static_cast<float>(v) * factor);
            if (i >= 0 && i < count) live[static_cast<size_t>(i)] = std::max(live[static_cast<size_t>(i)], scaled);
        }
    }
    // The grand master as a table: 256 roundings in place of one a channel.
    std::array<uint8_t, 256> master{};
    if (!blackout)
        for (int v = 0; v < 256; ++v) master[static_cast<size_t>(v)] = deck::levelF(static_cast<float>(v) * gm);
    for (int i = 0; i < kChannels; ++i)
        output[static_cast<size_t>(i)] = i >= count ? 0 : master[live[static_cast<size_t>(i)]];
}

Deck::Look Deck::currentLook() {
    compute(clock());
    Look out;
    for (int i = 0; i < universes * 512; ++i)
        if (live[static_cast<size_t>(i)] > 0) out.emplace_back(i, live[static_cast<size_t>(i)]);
    return out;
}

} // namespace orvane
