// The lighting deck's state view for the interface.
#include "devices/Deck.h"
#include "devices/DeckInternal.h"
#include "midi/Json.h"

#include <algorithm>

namespace orvane {

namespace {

void boolean(Json& json, const char* key, bool value) { json.key(key).boolean(value); }

// The container around the closed one now holds an element, so `first` is cleared for whatever
// follows in it.
void close(Json& json, char bracket) {
    json.text += bracket;
    json.first = false;
}

// A list of objects under `key`, each opening with its number from 1 ("n");
// `item` writes the rest of each.
template <typename T, typename Item>
void numbered(Json& json, const char* key, const std::vector<T>& list, Item&& item) {
    json.key(key).open('[');
    for (size_t n = 0; n < list.size(); ++n) {
        json.open('{');
        json.key("n").integer(static_cast<int64_t>(n + 1));
        item(list[n]);
        close(json, '}');
    }
    close(json, ']');
}

} // namespace

std::string Deck::describe() {
    const uint64_t now = clock();
    Json json = openDescribe();
    json.key("universes").integer(universes);
    json.key("gm").num(gm);
    boolean(json, "blackout", blackout);
    json.key("current").integer(current);
    boolean(json, "fading", fading);
    double progress = 1.0;
    if (fading && fadeMs != 0) {
        // A paused fade is measured at `pausedMs`, so its progress stands still. Started at 1000
        // with 4000 ms to run, a fade shows 0.25 at 2000; the inner min gives 0 instead of an
        // unsigned wrap if the start lies after `t`.
        const uint64_t t = paused ? pausedMs : now;
        progress = std::min(1.0, static_cast<double>(t - std::min(t, fadeStartMs)) / static_cast<double>(fadeMs));
    }
    json.key("fadeProgress").num(progress);
    json.key("defaultFade").num(defaultFade);
    numbered(json, "cues", cues, [&](const Cue& cue) {
        json.key("name").str(cue.name);
        json.key("fade").num(cue.fade);
        json.key("channels").integer(static_cast<int64_t>(cue.look.size()));
        json.key("tc").str(cue.tc >= 0 ? timeText(cue.tc, tcRate) : std::string());
    });
    boolean(json, "paused", paused);
    json.key("loaded").integer(loaded);
    json.key("pbBank").integer(pbBank);
    numbered(json, "palette", palette, [&](const Swatch& s) {
        json.key("name").str(s.name);
        // Empty for a swatch that is not set, which tells it from one set to black.
        json.key("color").str(s.set ? deck::hexColor(s.r, s.g, s.b) : std::string());
    });
    json.key("msc").open('{');
    boolean(json, "on", mscOn);
    json.key("id").integer(mscId);
    json.key("in").integer(mscIn);
    json.key("last").str(mscLast);
    json.key("error").str(mscError);
    close(json, '}');

    json.key("tc").open('{');
    boolean(json, "on", tcOn);
    // `valid` alone does not mean that time is still arriving: the lock is lost once `lastMs` is
    // 500 ms old or more.
    boolean(json, "locked", mtc.valid && now - std::min(now, mtc.lastMs) < 500);
    json.key("time").str(mtc.valid ? timeText(mtc.time.frames(), mtc.time.rate) : std::string());
    json.key("rate").str(deck::kRates[tcRate & 3]);
    json.key("fired").integer(tcFired);
    // With no time read, -1 stands before every timed cue, so the earliest of them is next; cues
    // without a time are negative and never greater than `at`. `next` is a cue number from 1, 0
    // for none, and the lower number wins a tie.
    const int64_t at = mtc.valid ? mtc.time.frames() : -1;
    int next = 0;
    for (size_t n = 0; n < cues.size(); ++n)
        if (cues[n].tc > at && (next == 0 || cues[n].tc < cues[static_cast<size_t>(next - 1)].tc))
            next = static_cast<int>(n + 1);
    json.key("next").integer(next);
    json.key("nextAt").str(next != 0 ? timeText(cues[static_cast<size_t>(next - 1)].tc, tcRate) : std::string());
    close(json, '}');

    numbered(json, "groups", groups, [&](const Group& g) {
        json.key("name").str(g.name);
        json.key("level").num(g.level);
        json.key("members").str(membersText(g.members));
        json.key("color").integer(g.color);
        json.key("count").integer(static_cast<int64_t>(g.members.size()));
        json.key("rgb").str(membersText(g.rgb));
        json.key("fixtures").integer(static_cast<int64_t>(g.rgb.size()));
        json.key("colorNow").integer(g.colorNow);
    });
    numbered(json, "playbacks", playbacks, [&](const Playback& p) {
        json.key("cue").integer(p.cue);
        json.key("level").num(p.level);
        boolean(json, "flash", p.flash);
        json.key("color").integer(p.color);
        // A playback's cue can be 0 or lie past the end of the stack; the name is then empty
        // rather than read out of range.
        json.key("cueName").str(p.cue >= 1 && p.cue <= static_cast<int>(cues.size())
                                    ? cues[static_cast<size_t>(p.cue - 1)].name
                                    : std::string());
    });
    json.key("output").open('[');
    static const char kHex[] = "0123456789abcdef";
    for (int u = 0; u < universes; ++u) {
        // One string of 1024 hex digits per universe, two for each of its 512 channels. `output`
        // holds the universes one after the other, so channel index 3 of universe index 1 is byte
        // 515 and fills digits 6 and 7; a value of 200 is written as c8.
        std::string hex(1024, '0');
        for (size_t c = 0; c < 512; ++c) {
            const uint8_t v = output[static_cast<size_t>(u) * 512 + c];
            hex[2 * c] = kHex[v >> 4];
            hex[2 * c + 1] = kHex[v & 15];
        }
        json.str(hex);
    }
    close(json, ']');
    // Only the universes in use are counted, though `held` may go on past them.
    json.key("programmerChannels")
        .integer(std::count(held.begin(), held.begin() + static_cast<ptrdiff_t>(universes) * 512, true));

    json.key("artnet").open('{');
    boolean(json, "on", artnetOn);
    json.key("host").str(artnetHost);
    json.key("port").integer(artnetPort);
    json.key("offset").integer(artnetOffset);
    json.key("packets").integer(artnetPackets);
    json.key("error").str(artnetError);
    json.key("nodes").open('[');
    for (const auto& [ip, entry] : nodes) {
        json.open('{');
        json.key("ip").str(ipString(ip));
        json.key("name").str(entry.first);
        json.key("long").str(entry.second.longName);
        // Held at 0 if a node was seen after `now` was taken, where unsigned subtraction would
        // give a huge age.
        json.key("agoMs").integer(static_cast<int64_t>(now - std::min(now, entry.second.seenMs)));
        close(json, '}');
    }
    close(json, ']');
    close(json, '}');
    json.key("sacn").open('{');
    boolean(json, "on", sacnOn);
    json.key("host").str(sacnHost);
    json.key("port").integer(sacnPort);
    json.key("start").integer(sacnStart);
    json.key("packets").integer(sacnPackets);
    json.key("error").str(sacnError);
    close(json, '}');
    // Must come last: it adds the control members and the closing brace of the object that
    // openDescribe began.
    return closeWithControl(json);
}

} // namespace orvane
