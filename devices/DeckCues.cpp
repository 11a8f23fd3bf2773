// The lighting deck's cue stack: recording and editing cues, GO, back and
// release, pause and resume, and the crossfade between the last look and the
// current cue's.
#include "devices/Deck.h"
#include "devices/DeckInternal.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvane {

namespace {

constexpr size_t kCueNameBytes = 32;
constexpr float kMostFade = 600.0f;

} // namespace

// The return value counts only while handled stays true: false then means the value was refused
// and error says why. A key that matches nothing here leaves with handled false, and set() tries
// its next group of keys.
bool Deck::setCueStack(const std::string& key, const std::string& value, std::string& error, bool& handled) {
    handled = true;
    const auto cueCount = static_cast<int64_t>(cues.size());
    if (key == "cue.record") {
        if (cues.size() >= static_cast<size_t>(kMostCues)) {
            error = "999 cues is the limit.";
            return false;
        }
        Cue cue;
        // currentLook() runs the merge and reads it before the grand master and blackout apply, so
        // a cue recorded in a blackout still holds its levels. Channels at 0 are left out.
        cue.look = currentLook();
        cue.name = value.empty() ? "Cue " + std::to_string(cues.size() + 1) : utf8Prefix(value, kCueNameBytes);
        cue.fade = defaultFade;
        cues.push_back(std::move(cue));
        return true;
    }
    if (key == "cue.update" || key == "cue.delete") {
        const int64_t n = deck::integer(value);
        if (n < 1 || n > cueCount) {
            error = "No such cue.";
            return false;
        }
        if (key == "cue.update") {
            cues[static_cast<size_t>(n - 1)].look = currentLook();
            return true;
        }
        cues.erase(cues.begin() + (n - 1));
        // With cue 5 current, deleting cue 2 makes current 4, the same cue under its new number.
        // Deleting the current cue 3 makes current 2, so the next GO takes the former cue 4, now
        // cue 3.
        if (current >= n) --current;
        // The loaded cue follows its cue as `current` does; a deleted one is
        // forgotten, so GO goes on in order instead of to a cue that moved.
        if (loaded == n)
            loaded = 0;
        else if (loaded > n)
            --loaded;
        // A playback keeps its cue by number, so it is renumbered too. One that held the deleted
        // cue gets 0, which compute() skips.
        for (auto& playback : playbacks) {
            if (playback.cue == n)
                playback.cue = 0;
            else if (playback.cue > n)
                --playback.cue;
        }
        fadeFrom.clear();
        fading = false;
        return true;
    }
    if (deck::begins(key, "cue:")) {
        std::string field;
        Cue* found = deck::itemOf(cues, key, 4, field);
        if (found == nullptr) {
            error = "No such cue.";
            return false;
        }
        Cue& cue = *found;
        if (field == "fade") {
            cue.fade = deck::clampTo(deck::number(value), 0.0f, kMostFade);
        } else if (field == "name") {
            cue.name = utf8Prefix(value, kCueNameBytes);
        } else if (field == "tc") {
            if (value.empty() || value == "-") {
                cue.tc = -1;
            } else {
                show::Timecode time;
                // The time is read at the deck's present rate because tc is kept as a frame count,
                // not as a time.
                if (!show::Timecode::parse(value, time, tcRate)) {
                    error = "A cue time is hh:mm:ss:ff.";
                    return false;
                }
                cue.tc = time.frames();
            }
        } else if (field == "look") {
            std::map<int, uint8_t> look; // a channel given twice keeps its last level
            size_t at = 0;
            for (;;) {
                int64_t index = 0, lvl = 0;
                size_t p = at;
                // Reading stops at the first pair that is not "index=level" and keeps those before
                // it: "5=300,9" gives channel 5 at 255 and nothing else.
                if (!scan::integer(value, p, index) || p >= value.size() || value[p] != '=' ||
                    !scan::integer(value, ++p, lvl))
                    break;
                // An index outside the deck drops only its own pair; reading goes on with the next
                // one.
                if (index >= 0 && index < kChannels)
                    look[static_cast<int>(index)] = static_cast<uint8_t>(deck::clampTo<int64_t>(lvl, 0, 255));
                at = p;
                if (at < value.size() && value[at] == ',') ++at;
            }
            // The map hands over its channels ascending and without repeats, the order that
            // walkStack() needs to merge two looks.
            cue.look.assign(look.begin(), look.end());
        } else {
            error = "Cue is cue:<n>.fade / name.";
            return false;
        }
        return true;
    }
    if (key == "cue.add") {
        Cue cue;
        cue.name = value.empty() ? "Cue " + std::to_string(cues.size() + 1) : value;
        cue.fade = defaultFade;
        cues.push_back(std::move(cue));
        return true;
    }
    if (key == "fade.default") {
        defaultFade = deck::clampTo(deck::number(value), 0.0f, kMostFade);
        return true;
    }
    if (key == "go") {
        if (!deck::fires(value)) return true;
        if (paused)
            resume();
        else
            go(loaded >= 1 ? loaded : current + 1);
        return true;
    }
    if (key == "back") {
        // From cue 1 this is go(0), a release; from 0 it is go(-1), which go() ignores.
        if (deck::fires(value)) go(current - 1);
        return true;
    }
    if (key == "goto") {
        const int64_t n = deck::integer(value);
        if (n >= 0 && n <= cueCount) go(static_cast<int>(n));
        return true;
    }
    if (key == "release") {
        if (deck::fires(value)) go(0);
        return true;
    }
    handled = false;
    return false;
}

// Hands visit the level of each channel of the stack without building a list, so stackLook() can
// collect them and raise() can merge them in place. With current at 0 the target is empty, and a
// release fades everything to 0.
template <typename Visit> void Deck::walkStack(uint64_t now, Visit&& visit) const {
    static const Look kNone;
    const Look& target =
        current >= 1 && current <= static_cast<int>(cues.size()) ? cues[static_cast<size_t>(current - 1)].look : kNone;
    if (!fading) {
        for (const auto& [i, v] : target) visit(i, v);
        return;
    }
    // While paused the clock stands at the moment of the pause, which holds the levels still. The
    // inner min keeps the unsigned difference from wrapping when t lies before the start. A 2000
    // ms fade begun at 1000 has p = 0.25 at 1500.
    const uint64_t t = paused ? pausedMs : now;
    const double p =
        fadeMs != 0 ? std::min(1.0, static_cast<double>(t - std::min(t, fadeStartMs)) / static_cast<double>(fadeMs))
                    : 1.0;
    // Both looks are in channel order: one merged walk, a channel missing
    // from either side fading from or to 0.
    auto from = fadeFrom.begin();
    auto to = target.begin();
    while (from != fadeFrom.end() || to != target.end()) {
        if (to == target.end() || (from != fadeFrom.end() && from->first < to->first)) {
            visit(from->first, deck::level((0.0 - from->second) * p + from->second));
            ++from;
        } else if (from == fadeFrom.end() || to->first < from->first) {
            visit(to->first, deck::level(to->second * p));
            ++to;
        } else {
            // From 200 to 100 at p = 0.25 this gives 175.
            visit(to->first, deck::level((static_cast<double>(to->second) - from->second) * p + from->second));
            ++from;
            ++to;
        }
    }
}

Deck::Look Deck::stackLook(uint64_t now) const {
    Look out;
    walkStack(now, [&](int i, uint8_t v) { out.emplace_back(i, v); });
    return out;
}

// Levels are only ever raised, so the order in which the merge takes its sources does not change
// the result. Channels from count up are left alone.
void Deck::raise(std::array<uint8_t, kChannels>& levels, int count, uint64_t now) const {
    walkStack(now, [&](int i, uint8_t v) {
        if (i >= 0 && i < count) levels[static_cast<size_t>(i)] = std::max(levels[static_cast<size_t>(i)], v);
    });
}

void Deck::go(int n) {
    if (n < 0 || n > static_cast<int>(cues.size())) return;
    const uint64_t now = clock();
    // The look must be taken before paused, current and the fade times change, since stackLook()
    // reads them. A GO in the middle of a fade thus starts from the levels showing now, without a
    // jump.
    fadeFrom = stackLook(now);
    paused = false;
    loaded = 0;
    current = n;
    fadeStartMs = now;
    const float seconds = n == 0 ? defaultFade : cues[static_cast<size_t>(n - 1)].fade;
    // A fade of 2.5 seconds becomes 2500 ms; one that rounds to 0 is a cut, with no look to fade
    // from.
    fadeMs = static_cast<uint64_t>(std::llround(static_cast<double>(seconds) * 1000.0));
    fading = fadeMs != 0;
    if (!fading) fadeFrom.clear();
}

void Deck::pause() {
    if (!fading || paused) return;
    paused = true;
    pausedMs = clock();
}

void Deck::resume() {
    if (!paused) return;
    const uint64_t now = clock();
    // Moving the start on by the length of the pause keeps the progress: begun at 1000, paused at
    // 1500 and resumed at 4000, the fade starts at 3500 and is again 500 ms in.
    fadeStartMs += now - std::min(now, pausedMs);
    paused = false;
}

void Deck::endFade(uint64_t now) {
    // A paused fade is not ended, however long it waits. Ending one changes no level, as
    // walkStack() already holds the progress at 1; it only spares the merged walk.
    if (fading && !paused && now - fadeStartMs >= fadeMs) {
        fading = false;
        fadeFrom.clear();
    }
}

} // namespace orvane
