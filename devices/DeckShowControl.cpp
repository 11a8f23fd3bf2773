// The lighting deck following show control: MIDI Show Control commands, cues
// fired by MIDI Time Code, and the timecode rate and times as the deck shows
// them.
#include "devices/Deck.h"
#include "devices/DeckInternal.h"

#include <cstdio>

namespace orvane {

// An unknown value is refused before anything changes. Cue times are kept as frame counts, so each
// is taken apart at the old rate and counted again at the new one, which is why `tcRate` changes
// last. The time shown stays while the count moves: 01:00:00:00 is 86400 frames at 24 and 90000 at
// 25.
bool Deck::setRate(const std::string& value, std::string& error) {
    int rate = -1;
    if (value == "24") rate = 0;
    if (value == "25") rate = 1;
    if (value == "29.97" || value == "29.97df") rate = 2;
    if (value == "30") rate = 3;
    if (rate < 0) {
        error = "The rate is 24, 25, 29.97 or 30.";
        return false;
    }
    for (auto& cue : cues) {
        if (cue.tc < 0) continue;
        show::Timecode time;
        time.fromFrames(cue.tc, tcRate);
        time.rate = rate;
        cue.tc = time.frames();
    }
    tcRate = rate;
    return true;
}

bool Deck::msc(const show::Msc& command, std::string& error) {
    if (!mscOn) {
        error = "MSC is off for this deck.";
        return false;
    }
    if (command.device != 127 && command.device != mscId) {
        error = "For another MSC device.";
        return false;
    }
    if (command.format != 1 && command.format != 127) {
        error = "Not a lighting command.";
        return false;
    }
    // Commands for another device or format were turned away above and are not counted. One
    // refused further down, for its cue or its type, still counts and shows as the last.
    ++mscIn;
    mscLast = show::mscName(command.command);
    if (!command.cue.empty()) mscLast += " " + command.cue;
    const auto cueCount = static_cast<int64_t>(cues.size());
    // A whole cue number within the stack; 0 for none.
    const auto wholeCue = [&]() -> int64_t {
        if (command.cue.empty() || command.cue.find('.') != std::string::npos) return 0;
        const int64_t n = deck::integer(command.cue);
        return n >= 1 && n <= cueCount ? n : 0;
    };
    switch (command.command) {
    case show::kGo:
    case show::kTimedGo:
        // GO without a cue first lets a paused deck run on, then takes the loaded cue, then the
        // next: with cue 3 current and nothing loaded it is go(4).
        if (command.cue.empty()) {
            if (paused)
                resume();
            else
                go(loaded >= 1 ? loaded : current + 1);
        } else if (const int64_t n = wholeCue()) {
            go(static_cast<int>(n));
        } else {
            error = "No cue " + command.cue + " (cues here are whole numbers 1-" + std::to_string(cueCount) + ").";
            return false;
        }
        return true;
    case show::kStop:
        pause();
        return true;
    case show::kResume:
        resume();
        return true;
    case show::kLoad:
        if (const int64_t n = wholeCue()) {
            loaded = static_cast<int>(n);
            return true;
        }
        error = "LOAD needs a cue.";
        return false;
    case show::kSet:
        if (command.control < 1 || command.control > static_cast<int>(playbacks.size())) {
            error = "SET control is a playback 1-" + std::to_string(playbacks.size()) + ".";
            return false;
        }
        playbacks[static_cast<size_t>(command.control - 1)].level =
            deck::clampTo(static_cast<float>(command.value) / 16383.0f, 0.0f, 1.0f);
        return true;
    case show::kAllOff:
    case show::kGoOff:
        go(0);
        return true;
    case show::kReset:
        go(0);
        fading = false;
        fadeFrom.clear();
        return true;
    default:
        error = "Not taken here.";
        return false;
    }
}

void Deck::readTimecode() {
    const int64_t f = mtc.time.frames();
    if (tcOn) {
        const int64_t w = show::framesPerSecond(tcRate);
        int best = 0;
        int64_t bestTc = -1;
        // A step forward of at most one second is running time and fires the last cue passed; at
        // 25 frames a second, 100 to 125 still qualifies. A larger step, one backwards or the
        // first time read is a jump, handled in the other branch.
        if (tcLast >= 0 && tcLast <= f && f <= tcLast + w) {
            for (size_t i = 0; i < cues.size(); ++i) {
                const int64_t tc = cues[i].tc;
                // The time last read is left out, so a cue is not fired twice when the next step
                // starts on it. Of equal times, the cue further down the stack wins.
                if (tc > tcLast && tc <= f && tc >= bestTc) {
                    best = static_cast<int>(i + 1);
                    bestTc = tc;
                }
            }
            if (best != 0 && best != current) {
                go(best);
                ++tcFired;
            }
        } else {
            bool anyTime = false;
            for (size_t i = 0; i < cues.size(); ++i) {
                const int64_t tc = cues[i].tc;
                anyTime = anyTime || tc >= 0;
                if (tc >= 0 && tc <= f && tc >= bestTc) {
                    best = static_cast<int>(i + 1);
                    bestTc = tc;
                }
            }
            // Without any timed cue a jump leaves the stack alone. With some, but all later than
            // this time, `best` is still 0 and so becomes current. `current` is set directly, so
            // the deck lands there with no fade running.
            if (anyTime && best != current) {
                current = best;
                fading = false;
                paused = false;
                fadeFrom.clear();
                ++tcFired;
            }
        }
    }
    // Kept up while `tcOn` is false as well, so switching it on in running time does not look like
    // a jump.
    tcLast = f;
}

std::string Deck::timeText(int64_t frames, int rate) const {
    show::Timecode time;
    time.fromFrames(frames, rate);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", time.hh, time.mm, time.ss, rate == 2 ? ';' : ':', time.ff);
    return text;
}

} // namespace orvane
