// The lighting deck's settings: the keys it takes (programmer channels,
// groups, playbacks, the palette, output and show control settings) and the
// settings it saves.
#include "devices/ArtNet.h"
#include "devices/Deck.h"
#include "devices/DeckInternal.h"
#include "devices/Sacn.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

namespace {

constexpr size_t kGroupNameBytes = 32;
constexpr size_t kSwatchNameBytes = 24;

// Anything but "1" and "true" counts as off, an empty value too.
bool isSwitchOn(const std::string& value) { return value == "1" || value == "true"; }

std::string sixDecimals(float value) {
    // The largest float takes 39 digits, a point and 6 decimals, so 64 bytes hold any value with
    // its sign.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Keys are tried from the top down, and the first part that knows a key settles it. setCueStack()
// and setPlain() report through handled whether the key was theirs, since false alone could also
// mean a refused value.
bool Deck::set(const std::string& key, const std::string& value, std::string& error) {
    if (deck::begins(key, "dmx:")) {
        // The index counts through the universes: "dmx:2.1" is 512, and is refused while the deck
        // has only one universe.
        const int channel = deck::dmxIndex(key, universes);
        if (channel < 0) {
            error = "DMX is dmx:<universe>.<1-512>.";
            return false;
        }
        const auto index = static_cast<size_t>(channel);
        // Letting a channel go and typing 0 both leave level 0, but only a typed level marks the
        // channel as held.
        if (value.empty() || value == "-") {
            programmer[index] = 0;
            held[index] = false;
        } else {
            programmer[index] = static_cast<uint8_t>(deck::clampTo<int64_t>(deck::integer(value), 0, 255));
            held[index] = true;
        }
        return true;
    }
    if (key == "clear") {
        // Only the programmer is emptied; groups, the cue stack and playbacks keep adding their
        // levels to the merge.
        programmer.fill(0);
        held.fill(false);
        return true;
    }
    if (deck::begins(key, "group:")) return setGroup(key, value, error);
    bool handled = false;
    const bool done = setCueStack(key, value, error, handled);
    if (handled) return done;
    if (deck::begins(key, "pb:")) return setPlayback(key, value, error);
    const bool plain = setPlain(key, value, error, handled);
    if (handled) return plain;
    if (deck::begins(key, "palette:")) return setPalette(key, value, error);
    if (key == "palette.apply") return applyPalette(value, error);
    if (key == "msc.id") {
        const int64_t id = deck::integer(value);
        if (id < 0 || id > 127) {
            error = "An MSC device id is 0-127.";
            return false;
        }
        mscId = static_cast<int>(id);
        return true;
    }
    if (key == "msc.on") {
        mscOn = isSwitchOn(value);
        return true;
    }
    if (key == "tc.on") {
        tcOn = isSwitchOn(value);
        // The last time seen is forgotten on switching either way, so a position from before does
        // not carry over.
        tcLast = -1;
        return true;
    }
    if (key == "tc.rate") return setRate(value, error);
    if (key == "msc.in") {
        std::vector<uint8_t> bytes;
        // Bytes are pairs of hex digits with or without spaces between them: "F0 7F" and "F07F"
        // both give F0, 7F. A single character left at the end is not read.
        for (size_t at = 0; at + 1 < value.size();) {
            if (value[at] == ' ') {
                ++at;
                continue;
            }
            int byte = 0;
            for (size_t i = at; i < at + 2 && hexDigit(value[i]) >= 0; ++i) byte = byte * 16 + hexDigit(value[i]);
            bytes.push_back(static_cast<uint8_t>(byte));
            at += 2;
        }
        show::Msc command;
        if (!show::mscDecode(bytes.data(), bytes.size(), command)) {
            error = "Not an MSC message.";
            return false;
        }
        return msc(command, error);
    }
    error = "Unknown role.";
    return false;
}

bool Deck::setGroup(const std::string& key, const std::string& value, std::string& error) {
    std::string field;
    // The 6 is the length of "group:", where the number starts.
    Group* found = deck::itemOf(groups, key, 6, field);
    if (found == nullptr) {
        error = "Group is group:<1-8>.level / members / name.";
        return false;
    }
    Group& group = *found;
    if (field == "level") {
        // compute() multiplies this by 255 and rounds: 0.5 gives 127.5, so level 128.
        group.level = deck::clampTo(deck::number(value), 0.0f, 1.0f);
    } else if (field == "name") {
        group.name = utf8Prefix(value, kGroupNameBytes);
    } else if (field == "color") {
        group.color = static_cast<int>(deck::clampTo<int64_t>(deck::integer(value), 0, 15));
    } else if (field == "members" || field == "rgb") {
        std::vector<int> list;
        // The text is read into a list of its own, so a refused one leaves the group as it was.
        if (!parseMembers(value, list, error)) return false;
        if (field == "members") {
            group.members = std::move(list);
        } else {
            // A fixture takes its red channel and the two after it. Index 509 is channel 510, with
            // blue on 512; from index 510 blue would fall into the next universe, or past the end
            // of the arrays in the last one. applyPalette() writes all three without a further
            // check and relies on this.
            if (std::any_of(list.begin(), list.end(), [](int i) { return i % 512 > 509; })) {
                error = "An RGB fixture needs three channels in its universe (red at 510 at most).";
                return false;
            }
            group.rgb = std::move(list);
        }
    } else {
        error = "Group is group:<1-8>.level / members / name / rgb.";
        return false;
    }
    return true;
}

bool Deck::setPlain(const std::string& key, const std::string& value, std::string& error, bool& handled) {
    handled = true;
    if (key == "playbacks") {
        const int64_t n = deck::integer(value);
        if (n < 1 || n > kMostPlaybacks) {
            error = "1-20 playbacks.";
            return false;
        }
        // Playbacks beyond the new number are lost with their settings; added ones start at level
        // 0 with no cue.
        playbacks.resize(static_cast<size_t>(n));
        // The bank stays on a playback that exists, as "pb.bank" would set it.
        pbBank = std::min(pbBank, static_cast<int>(n) - 1);
    } else if (key == "gm") {
        gm = deck::clampTo(deck::number(value), 0.0f, 1.0f);
    } else if (key == "blackout") {
        // A value of "-1" toggles, so that one button can do both.
        blackout = value == "-1" ? !blackout : isSwitchOn(value);
    } else if (key == "universes") {
        const int64_t n = deck::integer(value);
        if (n < 1 || n > kUniverses) {
            error = "1-8 universes.";
            return false;
        }
        // Programmer levels above the new count are not cleared: compute() sends those channels as
        // 0, and the levels return when the count goes up again.
        universes = static_cast<int>(n);
    } else if (key == "artnet.on" || key == "sacn.on") {
        (key == "artnet.on" ? artnetOn : sacnOn) = isSwitchOn(value);
        reopen();
    } else if (key == "artnet.host") {
        artnetHost = value.empty() ? "broadcast" : value;
        artnetAddr = lookUp(artnetHost);
        if (artnetAddr == 0) {
            error = "Not an address.";
            return false;
        }
    } else if (key == "sacn.host") {
        sacnHost = value.empty() ? "multicast" : value;
        // Address 0 stands both for multicast and for a failed look-up, so the check below has to
        // compare the host's name as well.
        sacnAddr = sacnHost == "multicast" ? 0 : lookUp(sacnHost);
        if (sacnHost != "multicast" && sacnAddr == 0) {
            error = "Not an address.";
            return false;
        }
    } else if (key == "artnet.port" || key == "sacn.port") {
        const int64_t port = deck::integer(value);
        // The range is checked on the wide integer; narrowed first, 65537 would pass as port 1.
        if (port < 1 || port > 65535) {
            error = "A port is 1-65535.";
            return false;
        }
        (key == "artnet.port" ? artnetPort : sacnPort) = static_cast<uint16_t>(port);
    } else if (key == "artnet.offset") {
        artnetOffset = static_cast<int>(deck::clampTo<int64_t>(deck::integer(value), 0, artnet::kMostPortAddress));
    } else if (key == "sacn.start") {
        sacnStart = static_cast<int>(deck::clampTo<int64_t>(deck::integer(value), 1, sacn::kMostUniverse));
    } else if (key == "artnet.poll") {
        pollMs = 0;
    } else if (key == "stop") {
        if (deck::fires(value)) pause();
    } else if (key == "resume") {
        if (deck::fires(value)) resume();
    } else if (key == "pb.bank") {
        // Any playback can start the bank, not only each eighth. The inner max keeps the upper
        // limit at 0 rather than -1 if the list is empty.
        pbBank = static_cast<int>(deck::clampTo<int64_t>(
            deck::integer(value), 0, std::max<int64_t>(static_cast<int64_t>(playbacks.size()), 1) - 1));
        feedbackCache.clear();
    } else if (key == "pb.bank+" || key == "pb.bank-") {
        if (!deck::fires(value)) return true;
        // The last step of eight that still has a playback: with 20 it is 19 / 8 * 8 = 16, so the
        // bank moves over 0, 8 and 16.
        const int top = (static_cast<int>(playbacks.size()) - 1) / 8 * 8;
        pbBank = deck::clampTo(pbBank + (key == "pb.bank+" ? 8 : -8), 0, top);
        feedbackCache.clear();
    } else {
        handled = false;
        return false;
    }
    return true;
}

bool Deck::setPalette(const std::string& key, const std::string& value, std::string& error) {
    std::string field;
    Swatch* found = deck::itemOf(palette, key, 8, field);
    if (found == nullptr || (field != "name" && field != "color")) {
        error = "Palette is palette:<1-12>.name / color.";
        return false;
    }
    Swatch& swatch = *found;
    if (field == "name") {
        swatch.name = utf8Prefix(value, kSwatchNameBytes);
        return true;
    }
    // An empty colour unsets the swatch, and applyPalette() then refuses it. config() writes an
    // unset swatch the same way, so it reads back as unset.
    if (value.empty()) {
        swatch.set = false;
        return true;
    }
    int digits[6] = {};
    bool good = value.size() == 7 && value[0] == '#';
    // The length test comes first, so value[i + 1] stays inside the text, and the loop ends at the
    // first character that is no hex digit. "#ff8000" gives 255, 128, 0.
    for (size_t i = 0; good && i < 6; ++i) good = (digits[i] = hexDigit(value[i + 1])) >= 0;
    if (!good) {
        error = "A colour is #rrggbb.";
        return false;
    }
    swatch.r = static_cast<uint8_t>(digits[0] * 16 + digits[1]);
    swatch.g = static_cast<uint8_t>(digits[2] * 16 + digits[3]);
    swatch.b = static_cast<uint8_t>(digits[4] * 16 + digits[5]);
    swatch.set = true;
    return true;
}

// The colour is written into the programmer, not into the group, so it merges like typed DMX
// levels and currentLook() can record it. The group's level plays no part in it.
bool Deck::applyPalette(const std::string& value, std::string& error) {
    const size_t bar = value.find('|');
    if (bar == std::string::npos) {
        error = "palette.apply is \"<group>|<colour>\".";
        return false;
    }
    const std::string groupPart = value.substr(0, bar), colorPart = value.substr(bar + 1);
    const bool off = colorPart == "off";
    const int64_t c = off ? 0 : deck::integer(colorPart);
    // The range is tested before palette is indexed, and "off" skips the test because its c is 0.
    if (!off && (c < 1 || c > kSwatches || !palette[static_cast<size_t>(c - 1)].set)) {
        error = "No such colour.";
        return false;
    }
    std::vector<size_t> chosen;
    // The message names the group as its key is written, never as typed ("2x").
    std::string named = "<n>";
    if (groupPart == "all") {
        // Groups without fixtures are passed over here, so "all" fails only when no group has a
        // fixture to write.
        for (size_t g = 0; g < groups.size(); ++g)
            if (!groups[g].rgb.empty()) chosen.push_back(g);
    } else {
        const int64_t g = deck::integer(groupPart);
        if (g < 1 || g > kGroups) {
            error = "No such group.";
            return false;
        }
        chosen.push_back(static_cast<size_t>(g - 1));
        named = std::to_string(g);
    }
    // The default swatch is black, so "off" writes zeros; with held cleared below, the channels
    // are let go rather than held at 0.
    const Swatch none;
    const Swatch& swatch = off ? none : palette[static_cast<size_t>(c - 1)];
    bool wrote = false;
    for (const size_t g : chosen)
        for (const int i : groups[g].rgb) {
            // A fixture outside the universes in use is skipped: index 600 lies in the second, as
            // 600 / 512 = 1. Testing red is enough because setGroup() keeps all three channels in
            // one universe.
            if (i / 512 >= universes) continue;
            const uint8_t rgb[3] = {swatch.r, swatch.g, swatch.b};
            for (int k = 0; k < 3; ++k) {
                programmer[static_cast<size_t>(i + k)] = rgb[k];
                held[static_cast<size_t>(i + k)] = !off;
            }
            wrote = true;
        }
    // Nothing was written when the group has no fixtures or all of them lie outside the universes
    // in use; colorNow then keeps its former value.
    if (!wrote) {
        error = "That group has no RGB fixtures (group:" + named + ".rgb).";
        return false;
    }
    for (const size_t g : chosen) groups[g].colorNow = static_cast<int>(c);
    return true;
}

// The pairs are in the order set() needs to take them back. The timecode rate comes before the cue
// times read with it, hosts and ports before the switches that call reopen(), the number of
// playbacks before their keys, and the cues before the playbacks, since setPlayback() refuses a
// cue that does not exist yet.
std::vector<std::pair<std::string, std::string>> Deck::config() {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("universes", std::to_string(universes));
    out.emplace_back("playbacks", std::to_string(playbacks.size()));
    out.emplace_back("fade.default", sixDecimals(defaultFade));
    // The mask keeps the index within the four rate names.
    out.emplace_back("tc.rate", deck::kRates[tcRate & 3]);
    out.emplace_back("artnet.host", artnetHost);
    out.emplace_back("artnet.port", std::to_string(artnetPort));
    out.emplace_back("artnet.offset", std::to_string(artnetOffset));
    out.emplace_back("sacn.host", sacnHost);
    out.emplace_back("sacn.port", std::to_string(sacnPort));
    out.emplace_back("sacn.start", std::to_string(sacnStart));
    out.emplace_back("artnet.on", artnetOn ? "1" : "0");
    out.emplace_back("sacn.on", sacnOn ? "1" : "0");
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::string key = "group:" + std::to_string(g + 1) + ".";
        out.emplace_back(key + "name", groups[g].name);
        out.emplace_back(key + "members", membersText(groups[g].members));
        // Only values other than the default 0 are written; the same goes for a playback's colour
        // and the bank.
        if (groups[g].color != 0) out.emplace_back(key + "color", std::to_string(groups[g].color));
        if (!groups[g].rgb.empty()) out.emplace_back(key + "rgb", membersText(groups[g].rgb));
    }
    for (size_t n = 0; n < palette.size(); ++n) {
        const std::string key = "palette:" + std::to_string(n + 1) + ".";
        const Swatch& s = palette[n];
        out.emplace_back(key + "name", s.name);
        out.emplace_back(key + "color", s.set ? deck::hexColor(s.r, s.g, s.b) : std::string());
    }
    out.emplace_back("msc.id", std::to_string(mscId));
    out.emplace_back("msc.on", mscOn ? "1" : "0");
    out.emplace_back("tc.on", tcOn ? "1" : "0");
    for (size_t n = 0; n < cues.size(); ++n) {
        const Cue& cue = cues[n];
        const std::string key = "cue:" + std::to_string(n + 1) + ".";
        // Each "cue.add" appends one cue, so the numbered keys after it reach that cue only when
        // the pairs go into an empty stack.
        out.emplace_back("cue.add", cue.name);
        out.emplace_back(key + "fade", sixDecimals(cue.fade));
        std::string look;
        for (const auto& [index, lvl] : cue.look) {
            if (!look.empty()) look += ',';
            // The form that "cue:<n>.look" reads, such as "0=255,5=128".
            look += std::to_string(index) + "=" + std::to_string(lvl);
        }
        out.emplace_back(key + "look", look);
        if (cue.tc >= 0) out.emplace_back(key + "tc", timeText(cue.tc, tcRate));
    }
    for (size_t n = 0; n < playbacks.size(); ++n) {
        const std::string key = "pb:" + std::to_string(n + 1) + ".";
        // Level and flash are not saved, so a playback comes back with its cue but at level 0.
        out.emplace_back(key + "cue", std::to_string(playbacks[n].cue));
        if (playbacks[n].color != 0) out.emplace_back(key + "color", std::to_string(playbacks[n].color));
    }
    out.emplace_back("gm", sixDecimals(gm));
    if (pbBank != 0) out.emplace_back("pb.bank", std::to_string(pbBank));
    return out;
}

bool Deck::setPlayback(const std::string& key, const std::string& value, std::string& error) {
    std::string field;
    Playback* found = deck::itemOf(playbacks, key, 3, field);
    if (found == nullptr) {
        error = "Playback is pb:<n>.level / flash / cue.";
        return false;
    }
    Playback& playback = *found;
    if (field == "level") {
        playback.level = deck::clampTo(deck::number(value), 0.0f, 1.0f);
    } else if (field == "flash") {
        // A button's 1 and 0 switch it, and a fader does so past the middle. While on, compute()
        // shows the cue at full whatever the level.
        playback.flash = deck::number(value) > 0.5f;
    } else if (field == "color") {
        playback.color = static_cast<int>(deck::clampTo<int64_t>(deck::integer(value), 0, 15));
    } else if (field == "cue") {
        const int64_t cue = deck::integer(value);
        // Cue 0 is allowed and empties the playback. The upper limit is the stack as it stands
        // now; a later "cue.delete" renumbers what is stored here.
        if (cue < 0 || cue > static_cast<int64_t>(cues.size())) {
            error = "No such cue.";
            return false;
        }
        playback.cue = static_cast<int>(cue);
    } else {
        error = "Playback is pb:<n>.level / flash / cue.";
        return false;
    }
    return true;
}

} // namespace orvane
