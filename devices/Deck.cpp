#include "devices/Deck.h"

#include "devices/AddressBook.h"
#include "devices/ArtNet.h"
#include "devices/Sacn.h"
#include "devices/TextScan.h"
#include "midi/Json.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace orvane {

namespace {

constexpr const char* kRates[] = {"24", "25", "29.97", "30"};

constexpr struct {
    const char* name;
    uint8_t r, g, b;
} kDefaultSwatches[] = {{"Warm white", 0xff, 0xc4, 0x89}, {"Steel blue", 0x6e, 0x96, 0xc8}, {"Amber", 0xff, 0x7e, 0x00},
                        {"Sage", 0x8c, 0xb4, 0x82},       {"Lavender", 0xaa, 0x96, 0xdc},   {"Rose", 0xe6, 0x78, 0x82}};

constexpr size_t kGroupNameBytes = 32;
constexpr size_t kCueNameBytes = 32;
constexpr size_t kSwatchNameBytes = 24;
constexpr float kMostFade = 600.0f;

bool begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The leading decimal number of a value, as typed (no hexadecimal, no
// "inf" or "nan"); 0 when there is none.
float number(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t digits = at;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits < text.size() && text[digits] == '.') ++digits;
    if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits]))) return 0.0f;
    if (text[digits] == '0' && digits + 1 < text.size() && (text[digits + 1] == 'x' || text[digits + 1] == 'X'))
        return 0.0f;
    return std::strtof(text.c_str() + at, nullptr);
}

int64_t integer(const std::string& text) { return scan::leading(text); }

bool isSwitchOn(const std::string& value) { return value == "1" || value == "true"; }
bool fires(const std::string& value) { return value != "0"; }

template <typename T> T clampTo(T x, T low, T high) { return x < low ? low : x > high ? high : x; }

// Nearest integer, halves away from zero, held to a level. The frame pass
// rounds thousands of levels, so this stays inline: for 0 < x < 255 the
// fraction x - trunc(x) is exact, giving what llround gives.
uint8_t level(double x) {
    if (!(x > 0)) return 0;
    if (x >= 255) return 255;
    const auto whole = static_cast<int>(x);
    return static_cast<uint8_t>(x - whole >= 0.5 ? whole + 1 : whole);
}
uint8_t levelF(float x) { return level(static_cast<double>(x)); }

// The integer after a key's prefix, as a setting's key pattern reads it.
int64_t numberAfter(const std::string& key, size_t prefix) {
    return scan::leading(std::string_view(key).substr(prefix));
}

std::string fieldOf(const std::string& key) {
    const size_t dot = key.find('.');
    return dot == std::string::npos ? std::string() : key.substr(dot + 1);
}

std::string sixDecimals(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

std::string hexColor(uint8_t r, uint8_t g, uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void boolean(Json& json, const char* key, bool value) { json.key(key).boolean(value); }

void close(Json& json, char bracket) {
    json.text += bracket;
    json.first = false;
}

} // namespace

Deck::Deck() {
    groups.resize(kGroups);
    for (int n = 0; n < kGroups; ++n) groups[n].name = "Group " + std::to_string(n + 1);
    playbacks.resize(8);
    palette.resize(kSwatches);
    for (size_t n = 0; n < std::size(kDefaultSwatches); ++n)
        palette[n] = {kDefaultSwatches[n].name, kDefaultSwatches[n].r, kDefaultSwatches[n].g, kDefaultSwatches[n].b,
                      true};
    // A version-4 UUID from the system's random source.
    size_t got = 0;
    while (got < cid.size()) {
        const ssize_t n = ::getrandom(cid.data() + got, cid.size() - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40);
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80);
}

std::unique_ptr<Device> makeDeck() { return std::make_unique<Deck>(); }

// ---- channel lists

bool Deck::parseMembers(const std::string& text, std::vector<int>& out, std::string& error) {
    size_t at = 0;
    for (;;) {
        while (at < text.size() && (text[at] == ',' || text[at] == ' ')) ++at;
        if (at >= text.size()) break;
        int64_t u = 0, first = 0, last = 0;
        if (!scan::integer(text, at, u) || at >= text.size() || text[at] != '.' || !scan::integer(text, ++at, first)) {
            error = "Members look like 1.1-12,1.20";
            return false;
        }
        last = first;
        if (at < text.size() && text[at] == '-' && !scan::integer(text, ++at, last)) {
            error = "Members look like 1.1-12,1.20";
            return false;
        }
        if (u < 1 || u > kUniverses || first < 1 || first > 512 || last < first || last > 512) {
            error = "A channel is 1-512 in universe 1-8.";
            return false;
        }
        for (int64_t c = first; c <= last; ++c) out.push_back(static_cast<int>((u - 1) * 512 + c - 1));
        if (out.size() > static_cast<size_t>(kChannels)) {
            error = "Too many members.";
            return false;
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

std::string Deck::membersText(const std::vector<int>& indices) {
    std::string out;
    for (size_t i = 0; i < indices.size();) {
        size_t end = i;
        while (end + 1 < indices.size() && indices[end + 1] == indices[end] + 1 &&
               indices[end + 1] / 512 == indices[i] / 512)
            ++end;
        if (!out.empty()) out += ',';
        out += std::to_string(indices[i] / 512 + 1) + "." + std::to_string(indices[i] % 512 + 1);
        if (end > i) out += "-" + std::to_string(indices[end] % 512 + 1);
        i = end + 1;
    }
    return out;
}

std::string Deck::hostIn(const std::string& key, const std::string& value) {
    if (key == "artnet.host" || (key == "sacn.host" && value != "multicast")) return value;
    return {};
}

uint32_t Deck::lookUp(const std::string& host) const {
    // The host's book answers at once; a look-up here would stall every device.
    if (addresses != nullptr) return addresses->address(host);
    return AddressBook::isName(host) ? 0 : resolveIPv4(host);
}

// ---- settings

bool Deck::set(const std::string& key, const std::string& value, std::string& error) {
    if (begins(key, "dmx:")) {
        size_t at = 4;
        int64_t u = 0, c = 0;
        if (!scan::integer(key, at, u) || at >= key.size() || key[at] != '.' || !scan::integer(key, ++at, c) || u < 1 ||
            u > universes || c < 1 || c > 512) {
            error = "DMX is dmx:<universe>.<1-512>.";
            return false;
        }
        const auto index = static_cast<size_t>((u - 1) * 512 + c - 1);
        if (value.empty() || value == "-") {
            programmer[index] = 0;
            held[index] = false;
        } else {
            programmer[index] = static_cast<uint8_t>(clampTo<int64_t>(integer(value), 0, 255));
            held[index] = true;
        }
        return true;
    }
    if (key == "clear") {
        programmer.fill(0);
        held.fill(false);
        return true;
    }
    if (begins(key, "group:")) return setGroup(key, value, error);
    bool handled = false;
    const bool done = setCueStack(key, value, error, handled);
    if (handled) return done;
    if (begins(key, "pb:")) return setPlayback(key, value, error);
    const bool plain = setPlain(key, value, error, handled);
    if (handled) return plain;
    if (begins(key, "palette:")) return setPalette(key, value, error);
    if (key == "palette.apply") return applyPalette(value, error);
    if (key == "msc.id") {
        const int64_t id = integer(value);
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
        tcLast = -1;
        return true;
    }
    if (key == "tc.rate") return setRate(value, error);
    if (key == "msc.in") {
        std::vector<uint8_t> bytes;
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
    const int64_t n = numberAfter(key, 6);
    if (n < 1 || n > kGroups || key.find('.') == std::string::npos) {
        error = "Group is group:<1-8>.level / members / name.";
        return false;
    }
    Group& group = groups[static_cast<size_t>(n - 1)];
    const std::string field = fieldOf(key);
    if (field == "level") {
        group.level = clampTo(number(value), 0.0f, 1.0f);
    } else if (field == "name") {
        group.name = utf8Prefix(value, kGroupNameBytes);
    } else if (field == "color") {
        group.color = static_cast<int>(clampTo<int64_t>(integer(value), 0, 15));
    } else if (field == "members" || field == "rgb") {
        std::vector<int> list;
        if (!parseMembers(value, list, error)) return false;
        if (field == "members") {
            group.members = std::move(list);
        } else {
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

bool Deck::setCueStack(const std::string& key, const std::string& value, std::string& error, bool& handled) {
    handled = true;
    const auto cueCount = static_cast<int64_t>(cues.size());
    if (key == "cue.record") {
        if (cues.size() >= static_cast<size_t>(kMostCues)) {
            error = "999 cues is the limit.";
            return false;
        }
        Cue cue;
        cue.look = currentLook();
        cue.name = value.empty() ? "Cue " + std::to_string(cues.size() + 1) : utf8Prefix(value, kCueNameBytes);
        cue.fade = defaultFade;
        cues.push_back(std::move(cue));
        return true;
    }
    if (key == "cue.update" || key == "cue.delete") {
        const int64_t n = integer(value);
        if (n < 1 || n > cueCount) {
            error = "No such cue.";
            return false;
        }
        if (key == "cue.update") {
            cues[static_cast<size_t>(n - 1)].look = currentLook();
            return true;
        }
        cues.erase(cues.begin() + (n - 1));
        if (current >= n) --current;
        // The loaded cue follows its cue as `current` does; a deleted one is
        // forgotten, so GO goes on in order instead of to a cue that moved.
        if (loaded == n)
            loaded = 0;
        else if (loaded > n)
            --loaded;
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
    if (begins(key, "cue:")) {
        const int64_t n = numberAfter(key, 4);
        if (n < 1 || n > cueCount || key.find('.') == std::string::npos) {
            error = "No such cue.";
            return false;
        }
        Cue& cue = cues[static_cast<size_t>(n - 1)];
        const std::string field = fieldOf(key);
        if (field == "fade") {
            cue.fade = clampTo(number(value), 0.0f, kMostFade);
        } else if (field == "name") {
            cue.name = utf8Prefix(value, kCueNameBytes);
        } else if (field == "tc") {
            if (value.empty() || value == "-") {
                cue.tc = -1;
            } else {
                show::Timecode time;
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
                if (!scan::integer(value, p, index) || p >= value.size() || value[p] != '=' ||
                    !scan::integer(value, ++p, lvl))
                    break;
                if (index >= 0 && index < kChannels)
                    look[static_cast<int>(index)] = static_cast<uint8_t>(clampTo<int64_t>(lvl, 0, 255));
                at = p;
                if (at < value.size() && value[at] == ',') ++at;
            }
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
        defaultFade = clampTo(number(value), 0.0f, kMostFade);
        return true;
    }
    if (key == "go") {
        if (!fires(value)) return true;
        if (paused)
            resume();
        else
            go(loaded >= 1 ? loaded : current + 1);
        return true;
    }
    if (key == "back") {
        if (fires(value)) go(current - 1);
        return true;
    }
    if (key == "goto") {
        const int64_t n = integer(value);
        if (n >= 0 && n <= cueCount) go(static_cast<int>(n));
        return true;
    }
    if (key == "release") {
        if (fires(value)) go(0);
        return true;
    }
    handled = false;
    return false;
}

bool Deck::setPlain(const std::string& key, const std::string& value, std::string& error, bool& handled) {
    handled = true;
    if (key == "playbacks") {
        const int64_t n = integer(value);
        if (n < 1 || n > kMostPlaybacks) {
            error = "1-20 playbacks.";
            return false;
        }
        playbacks.resize(static_cast<size_t>(n));
        // The bank stays on a playback that exists, as "pb.bank" would set it.
        pbBank = std::min(pbBank, static_cast<int>(n) - 1);
    } else if (key == "gm") {
        gm = clampTo(number(value), 0.0f, 1.0f);
    } else if (key == "blackout") {
        blackout = value == "-1" ? !blackout : isSwitchOn(value);
    } else if (key == "universes") {
        const int64_t n = integer(value);
        if (n < 1 || n > kUniverses) {
            error = "1-8 universes.";
            return false;
        }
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
        sacnAddr = sacnHost == "multicast" ? 0 : lookUp(sacnHost);
        if (sacnHost != "multicast" && sacnAddr == 0) {
            error = "Not an address.";
            return false;
        }
    } else if (key == "artnet.port" || key == "sacn.port") {
        const int64_t port = integer(value);
        if (port < 1 || port > 65535) {
            error = "A port is 1-65535.";
            return false;
        }
        (key == "artnet.port" ? artnetPort : sacnPort) = static_cast<uint16_t>(port);
    } else if (key == "artnet.offset") {
        artnetOffset = static_cast<int>(clampTo<int64_t>(integer(value), 0, artnet::kMostPortAddress));
    } else if (key == "sacn.start") {
        sacnStart = static_cast<int>(clampTo<int64_t>(integer(value), 1, sacn::kMostUniverse));
    } else if (key == "artnet.poll") {
        pollMs = 0;
    } else if (key == "stop") {
        if (fires(value)) pause();
    } else if (key == "resume") {
        if (fires(value)) resume();
    } else if (key == "pb.bank") {
        pbBank = static_cast<int>(
            clampTo<int64_t>(integer(value), 0, std::max<int64_t>(static_cast<int64_t>(playbacks.size()), 1) - 1));
        feedbackCache.clear();
    } else if (key == "pb.bank+" || key == "pb.bank-") {
        if (!fires(value)) return true;
        const int top = (static_cast<int>(playbacks.size()) - 1) / 8 * 8;
        pbBank = clampTo(pbBank + (key == "pb.bank+" ? 8 : -8), 0, top);
        feedbackCache.clear();
    } else {
        handled = false;
        return false;
    }
    return true;
}

bool Deck::setPalette(const std::string& key, const std::string& value, std::string& error) {
    const int64_t n = numberAfter(key, 8);
    const std::string field = fieldOf(key);
    if (n < 1 || n > kSwatches || key.find('.') == std::string::npos || (field != "name" && field != "color")) {
        error = "Palette is palette:<1-12>.name / color.";
        return false;
    }
    Swatch& swatch = palette[static_cast<size_t>(n - 1)];
    if (field == "name") {
        swatch.name = utf8Prefix(value, kSwatchNameBytes);
        return true;
    }
    if (value.empty()) {
        swatch.set = false;
        return true;
    }
    int digits[6] = {};
    bool good = value.size() == 7 && value[0] == '#';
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

bool Deck::applyPalette(const std::string& value, std::string& error) {
    const size_t bar = value.find('|');
    if (bar == std::string::npos) {
        error = "palette.apply is \"<group>|<colour>\".";
        return false;
    }
    const std::string groupPart = value.substr(0, bar), colorPart = value.substr(bar + 1);
    const bool off = colorPart == "off";
    const int64_t c = off ? 0 : integer(colorPart);
    if (!off && (c < 1 || c > kSwatches || !palette[static_cast<size_t>(c - 1)].set)) {
        error = "No such colour.";
        return false;
    }
    std::vector<size_t> chosen;
    // The message names the group as its key is written, never as typed ("2x").
    std::string named = "<n>";
    if (groupPart == "all") {
        for (size_t g = 0; g < groups.size(); ++g)
            if (!groups[g].rgb.empty()) chosen.push_back(g);
    } else {
        const int64_t g = integer(groupPart);
        if (g < 1 || g > kGroups) {
            error = "No such group.";
            return false;
        }
        chosen.push_back(static_cast<size_t>(g - 1));
        named = std::to_string(g);
    }
    const Swatch none;
    const Swatch& swatch = off ? none : palette[static_cast<size_t>(c - 1)];
    bool wrote = false;
    for (const size_t g : chosen)
        for (const int i : groups[g].rgb) {
            if (i / 512 >= universes) continue;
            const uint8_t rgb[3] = {swatch.r, swatch.g, swatch.b};
            for (int k = 0; k < 3; ++k) {
                programmer[static_cast<size_t>(i + k)] = rgb[k];
                held[static_cast<size_t>(i + k)] = !off;
            }
            wrote = true;
        }
    if (!wrote) {
        error = "That group has no RGB fixtures (group:" + named + ".rgb).";
        return false;
    }
    for (const size_t g : chosen) groups[g].colorNow = static_cast<int>(c);
    return true;
}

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

std::vector<std::pair<std::string, std::string>> Deck::config() {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("universes", std::to_string(universes));
    out.emplace_back("playbacks", std::to_string(playbacks.size()));
    out.emplace_back("fade.default", sixDecimals(defaultFade));
    out.emplace_back("tc.rate", kRates[tcRate & 3]);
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
        if (groups[g].color != 0) out.emplace_back(key + "color", std::to_string(groups[g].color));
        if (!groups[g].rgb.empty()) out.emplace_back(key + "rgb", membersText(groups[g].rgb));
    }
    for (size_t n = 0; n < palette.size(); ++n) {
        const std::string key = "palette:" + std::to_string(n + 1) + ".";
        const Swatch& s = palette[n];
        out.emplace_back(key + "name", s.name);
        out.emplace_back(key + "color", s.set ? hexColor(s.r, s.g, s.b) : std::string());
    }
    out.emplace_back("msc.id", std::to_string(mscId));
    out.emplace_back("msc.on", mscOn ? "1" : "0");
    out.emplace_back("tc.on", tcOn ? "1" : "0");
    for (size_t n = 0; n < cues.size(); ++n) {
        const Cue& cue = cues[n];
        const std::string key = "cue:" + std::to_string(n + 1) + ".";
        out.emplace_back("cue.add", cue.name);
        out.emplace_back(key + "fade", sixDecimals(cue.fade));
        std::string look;
        for (const auto& [index, lvl] : cue.look) {
            if (!look.empty()) look += ',';
            look += std::to_string(index) + "=" + std::to_string(lvl);
        }
        out.emplace_back(key + "look", look);
        if (cue.tc >= 0) out.emplace_back(key + "tc", timeText(cue.tc, tcRate));
    }
    for (size_t n = 0; n < playbacks.size(); ++n) {
        const std::string key = "pb:" + std::to_string(n + 1) + ".";
        out.emplace_back(key + "cue", std::to_string(playbacks[n].cue));
        if (playbacks[n].color != 0) out.emplace_back(key + "color", std::to_string(playbacks[n].color));
    }
    out.emplace_back("gm", sixDecimals(gm));
    if (pbBank != 0) out.emplace_back("pb.bank", std::to_string(pbBank));
    return out;
}

bool Deck::setPlayback(const std::string& key, const std::string& value, std::string& error) {
    const int64_t n = numberAfter(key, 3);
    if (n < 1 || n > static_cast<int64_t>(playbacks.size()) || key.find('.') == std::string::npos) {
        error = "Playback is pb:<n>.level / flash / cue.";
        return false;
    }
    Playback& playback = playbacks[static_cast<size_t>(n - 1)];
    const std::string field = fieldOf(key);
    if (field == "level") {
        playback.level = clampTo(number(value), 0.0f, 1.0f);
    } else if (field == "flash") {
        playback.flash = number(value) > 0.5f;
    } else if (field == "color") {
        playback.color = static_cast<int>(clampTo<int64_t>(integer(value), 0, 15));
    } else if (field == "cue") {
        const int64_t cue = integer(value);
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

// ---- cue stack and merge

template <typename Visit> void Deck::walkStack(uint64_t now, Visit&& visit) const {
    static const Look kNone;
    const Look& target =
        current >= 1 && current <= static_cast<int>(cues.size()) ? cues[static_cast<size_t>(current - 1)].look : kNone;
    if (!fading) {
        for (const auto& [i, v] : target) visit(i, v);
        return;
    }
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
            visit(from->first, level((0.0 - from->second) * p + from->second));
            ++from;
        } else if (from == fadeFrom.end() || to->first < from->first) {
            visit(to->first, level(to->second * p));
            ++to;
        } else {
            visit(to->first, level((static_cast<double>(to->second) - from->second) * p + from->second));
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

void Deck::raise(std::array<uint8_t, kChannels>& levels, int count, uint64_t now) const {
    walkStack(now, [&](int i, uint8_t v) {
        if (i >= 0 && i < count) levels[static_cast<size_t>(i)] = std::max(levels[static_cast<size_t>(i)], v);
    });
}

void Deck::go(int n) {
    if (n < 0 || n > static_cast<int>(cues.size())) return;
    const uint64_t now = clock();
    fadeFrom = stackLook(now);
    paused = false;
    loaded = 0;
    current = n;
    fadeStartMs = now;
    const float seconds = n == 0 ? defaultFade : cues[static_cast<size_t>(n - 1)].fade;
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
    fadeStartMs += now - std::min(now, pausedMs);
    paused = false;
}

void Deck::endFade(uint64_t now) {
    if (fading && !paused && now - fadeStartMs >= fadeMs) {
        fading = false;
        fadeFrom.clear();
    }
}

void Deck::compute(uint64_t now) {
    const int count = universes * 512;
    live = programmer;
    for (const auto& group : groups) {
        if (!(group.level > 0)) continue;
        const uint8_t v = levelF(group.level * 255.0f);
        for (const int i : group.members)
            if (i >= 0 && i < count) live[static_cast<size_t>(i)] = std::max(live[static_cast<size_t>(i)], v);
    }
    raise(live, count, now);
    for (const auto& playback : playbacks) {
        if (playback.cue < 1 || playback.cue > static_cast<int>(cues.size())) continue;
        const float factor = playback.flash ? 1.0f : playback.level;
        if (!playback.flash && !(playback.level > 0)) continue;
        for (const auto& [i, v] : cues[static_cast<size_t>(playback.cue - 1)].look) {
            const uint8_t scaled = levelF(static_cast<float>(v) * factor);
            if (i >= 0 && i < count) live[static_cast<size_t>(i)] = std::max(live[static_cast<size_t>(i)], scaled);
        }
    }
    // The grand master as a table: 256 roundings in place of one a channel.
    std::array<uint8_t, 256> master{};
    if (!blackout)
        for (int v = 0; v < 256; ++v) master[static_cast<size_t>(v)] = levelF(static_cast<float>(v) * gm);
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

// ---- network output

int Deck::portAddress(int u) const {
    // The last universe must stay a Port-Address: wrapping past 32767 would
    // land on Port-Address 0, someone else's rig.
    return std::min(artnetOffset, artnet::kMostPortAddress + 1 - universes) + u;
}

int Deck::sacnUniverse(int u) const { return std::min(sacnStart, sacn::kMostUniverse + 1 - universes) + u; }

void Deck::reopen() {
    reopenMs = clock();
    if (artnetOn && artnetSock.sock < 0) {
        if (artnetSock.open(artnetListenPort, true, true)) {
            artnetError.clear();
        } else {
            artnetError = artnetSock.error + "; sending from another port, node list off";
            artnetSock.open(0, false, true);
        }
    }
    if (!artnetOn) artnetSock.close();
    if (sacnOn && sacnSock.sock < 0) {
        if (sacnSock.open(0, false, false))
            sacnError.clear();
        else
            sacnError = sacnSock.error;
    }
    if (!sacnOn) sacnSock.close();
}

void Deck::sendUniverse(int u) {
    const uint8_t* levels = output.data() + static_cast<size_t>(u) * 512;
    if (artnetOn && artnetSock.sock >= 0 && artnetAddr != 0) {
        artnetSeq = artnetSeq == 255 ? 1 : static_cast<uint8_t>(artnetSeq + 1);
        const std::vector<uint8_t> packet = artnet::dmx(artnetSeq, portAddress(u), levels);
        if (artnetSock.sendTo(artnetAddr, artnetPort, packet.data(), packet.size())) ++artnetPackets;
    }
    if (sacnOn && sacnSock.sock >= 0) {
        const auto universe = static_cast<uint16_t>(sacnUniverse(u));
        const uint8_t sequence = ++sacnSeq[static_cast<size_t>(u)];
        const std::vector<uint8_t> packet =
            sacn::data(cid.data(), "Orvane \xC2\xB7 " + name, sequence, universe, levels);
        const uint32_t to = sacnHost == "multicast" ? sacn::multicastGroup(universe) : sacnAddr;
        if (sacnSock.sendTo(to, sacnPort, packet.data(), packet.size())) ++sacnPackets;
    }
}

void Deck::tick(uint64_t now) {
    if (stopped) return;
    if (((artnetOn && artnetSock.sock < 0) || (sacnOn && sacnSock.sock < 0)) && now - reopenMs >= kReopenMs) reopen();
    endFade(now);
    if (now - frameMs < kFrameMs) return;
    frameMs = now;
    // A name given as host may have been found in the background since.
    if (AddressBook::isName(artnetHost))
        if (const uint32_t ip = lookUp(artnetHost)) artnetAddr = ip;
    if (sacnHost != "multicast" && AddressBook::isName(sacnHost))
        if (const uint32_t ip = lookUp(sacnHost)) sacnAddr = ip;
    compute(now);
    for (int u = 0; u < universes; ++u) {
        const size_t at = static_cast<size_t>(u) * 512;
        const bool changed = !std::equal(output.begin() + at, output.begin() + at + 512, sent.begin() + at);
        if (!changed && now - sentMs[static_cast<size_t>(u)] < kRefreshMs) continue;
        std::copy(output.begin() + at, output.begin() + at + 512, sent.begin() + at);
        sentMs[static_cast<size_t>(u)] = now;
        sendUniverse(u);
    }
    if (artnetOn && artnetSock.sock >= 0 && now - pollMs >= kPollMs) {
        pollMs = now;
        const std::vector<uint8_t> packet = artnet::poll();
        artnetSock.sendTo(pollAddr, pollPort, packet.data(), packet.size());
    }
    std::erase_if(nodes, [&](const auto& node) { return now - node.second.second.seenMs >= kNodeGoneMs; });
    mappedFeedback(kOwnPort);
}

void Deck::poll(uint64_t now) {
    if (stopped || artnetSock.sock < 0) return;
    uint8_t buffer[1024];
    for (int n = 0; n < kReadsPerPoll; ++n) {
        uint32_t ip = 0;
        uint16_t port = 0;
        const int32_t got = artnetSock.receive(buffer, sizeof buffer, ip, port);
        if (got < 0) break;
        artnet::Node node;
        if (!artnet::readPollReply(buffer, static_cast<size_t>(got), node)) continue;
        if (node.ip == 0 && port == artnetSock.port) continue;
        auto found = nodes.find(node.ip);
        if (found == nodes.end() && nodes.size() >= kMostNodes) {
            // Forged replies must not grow the list: the least recently heard goes.
            const auto oldest = std::min_element(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
                return a.second.second.seenMs < b.second.second.seenMs;
            });
            nodes.erase(oldest);
        }
        nodes[node.ip] = {std::move(node.shortName), Node{std::move(node.longName), now}};
    }
}

void Deck::sockets(std::vector<unsigned long>& out) {
    if (artnetSock.sock >= 0) out.push_back(static_cast<unsigned long>(artnetSock.sock));
}

uint64_t Deck::dueMs() {
    // The next frame pass, so frames keep their spacing instead of waiting
    // for the host's next regular pass.
    return stopped ? 0 : frameMs + kFrameMs;
}

void Deck::stop() {
    stopped = true;
    artnetSock.close();
    sacnSock.close();
}

// ---- MIDI input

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
    ++mscIn;
    mscLast = show::mscName(command.command);
    if (!command.cue.empty()) mscLast += " " + command.cue;
    const auto cueCount = static_cast<int64_t>(cues.size());
    // A whole cue number within the stack; 0 for none.
    const auto wholeCue = [&]() -> int64_t {
        if (command.cue.empty() || command.cue.find('.') != std::string::npos) return 0;
        const int64_t n = integer(command.cue);
        return n >= 1 && n <= cueCount ? n : 0;
    };
    switch (command.command) {
    case show::kGo:
    case show::kTimedGo:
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
            clampTo(static_cast<float>(command.value) / 16383.0f, 0.0f, 1.0f);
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
        if (tcLast >= 0 && tcLast <= f && f <= tcLast + w) {
            for (size_t i = 0; i < cues.size(); ++i) {
                const int64_t tc = cues[i].tc;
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
            if (anyTime && best != current) {
                current = best;
                fading = false;
                paused = false;
                fadeFrom.clear();
                ++tcFired;
            }
        }
    }
    tcLast = f;
}

void Deck::midiIn(int /*port*/, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    if ((length >= 2 && bytes[0] == 0xF1) ||
        (length == 10 && bytes[0] == 0xF0 && bytes[1] == 0x7F && bytes[3] == 0x01)) {
        if (mtc.feed(bytes, length, clock())) readTimecode();
        return;
    }
    if (bytes[0] == 0xF0) {
        show::Msc command;
        if (!show::mscDecode(bytes, length, command)) return;
        std::string error;
        if (msc(command, error))
            mscError.clear();
        else
            mscError = error;
        return;
    }
    std::string role;
    float value = 0;
    bool taken = false;
    if (!learnOrMap(bytes, length, role, value, taken)) return;
    if (value < 0) value = currentValue(role) > 0.5f ? 0.0f : 1.0f;
    static const char* const kTriggers[] = {"go", "back", "release", "stop", "resume", "pb.bank+", "pb.bank-"};
    const bool trigger = std::find(std::begin(kTriggers), std::end(kTriggers), role) != std::end(kTriggers);
    if (trigger && value < 0.5f) return;
    std::string text;
    if (begins(role, "dmx:")) {
        text = std::to_string(std::lround(value * 255.0f));
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
        text = buffer;
    }
    std::string error;
    set(role, text, error);
}

// ---- state view and control values

std::string Deck::timeText(int64_t frames, int rate) const {
    show::Timecode time;
    time.fromFrames(frames, rate);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", time.hh, time.mm, time.ss, rate == 2 ? ';' : ':', time.ff);
    return text;
}

std::string Deck::describe() {
    const uint64_t now = clock();
    Json json{"{", true};
    json.key("id").str(id);
    json.key("kind").str("deck");
    json.key("name").str(name);
    json.key("universes").integer(universes);
    json.key("gm").num(gm);
    boolean(json, "blackout", blackout);
    json.key("current").integer(current);
    boolean(json, "fading", fading);
    double progress = 1.0;
    if (fading && fadeMs != 0) {
        const uint64_t t = paused ? pausedMs : now;
        progress = std::min(1.0, static_cast<double>(t - std::min(t, fadeStartMs)) / static_cast<double>(fadeMs));
    }
    json.key("fadeProgress").num(progress);
    json.key("defaultFade").num(defaultFade);
    json.key("cues").open('[');
    for (size_t n = 0; n < cues.size(); ++n) {
        const Cue& cue = cues[n];
        json.open('{');
        json.key("n").integer(static_cast<int64_t>(n + 1));
        json.key("name").str(cue.name);
        json.key("fade").num(cue.fade);
        json.key("channels").integer(static_cast<int64_t>(cue.look.size()));
        json.key("tc").str(cue.tc >= 0 ? timeText(cue.tc, tcRate) : std::string());
        close(json, '}');
    }
    close(json, ']');
    boolean(json, "paused", paused);
    json.key("loaded").integer(loaded);
    json.key("pbBank").integer(pbBank);
    json.key("palette").open('[');
    for (size_t n = 0; n < palette.size(); ++n) {
        const Swatch& s = palette[n];
        json.open('{');
        json.key("n").integer(static_cast<int64_t>(n + 1));
        json.key("name").str(s.name);
        json.key("color").str(s.set ? hexColor(s.r, s.g, s.b) : std::string());
        close(json, '}');
    }
    close(json, ']');
    json.key("msc").open('{');
    boolean(json, "on", mscOn);
    json.key("id").integer(mscId);
    json.key("in").integer(mscIn);
    json.key("last").str(mscLast);
    json.key("error").str(mscError);
    close(json, '}');

    json.key("tc").open('{');
    boolean(json, "on", tcOn);
    boolean(json, "locked", mtc.valid && now - std::min(now, mtc.lastMs) < 500);
    json.key("time").str(mtc.valid ? timeText(mtc.time.frames(), mtc.time.rate) : std::string());
    json.key("rate").str(kRates[tcRate & 3]);
    json.key("fired").integer(tcFired);
    const int64_t at = mtc.valid ? mtc.time.frames() : -1;
    int next = 0;
    for (size_t n = 0; n < cues.size(); ++n)
        if (cues[n].tc > at && (next == 0 || cues[n].tc < cues[static_cast<size_t>(next - 1)].tc))
            next = static_cast<int>(n + 1);
    json.key("next").integer(next);
    json.key("nextAt").str(next != 0 ? timeText(cues[static_cast<size_t>(next - 1)].tc, tcRate) : std::string());
    close(json, '}');

    json.key("groups").open('[');
    for (size_t n = 0; n < groups.size(); ++n) {
        const Group& g = groups[n];
        json.open('{');
        json.key("n").integer(static_cast<int64_t>(n + 1));
        json.key("name").str(g.name);
        json.key("level").num(g.level);
        json.key("members").str(membersText(g.members));
        json.key("color").integer(g.color);
        json.key("count").integer(static_cast<int64_t>(g.members.size()));
        json.key("rgb").str(membersText(g.rgb));
        json.key("fixtures").integer(static_cast<int64_t>(g.rgb.size()));
        json.key("colorNow").integer(g.colorNow);
        close(json, '}');
    }
    close(json, ']');
    json.key("playbacks").open('[');
    for (size_t n = 0; n < playbacks.size(); ++n) {
        const Playback& p = playbacks[n];
        json.open('{');
        json.key("n").integer(static_cast<int64_t>(n + 1));
        json.key("cue").integer(p.cue);
        json.key("level").num(p.level);
        boolean(json, "flash", p.flash);
        json.key("color").integer(p.color);
        json.key("cueName").str(p.cue >= 1 && p.cue <= static_cast<int>(cues.size())
                                    ? cues[static_cast<size_t>(p.cue - 1)].name
                                    : std::string());
        close(json, '}');
    }
    close(json, ']');
    json.key("output").open('[');
    static const char kHex[] = "0123456789abcdef";
    for (int u = 0; u < universes; ++u) {
        std::string hex(1024, '0');
        for (size_t c = 0; c < 512; ++c) {
            const uint8_t v = output[static_cast<size_t>(u) * 512 + c];
            hex[2 * c] = kHex[v >> 4];
            hex[2 * c + 1] = kHex[v & 15];
        }
        json.str(hex);
    }
    close(json, ']');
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
    json.key("control").open('{');
    writeControl(json);
    json.text += "}}";
    return json.text;
}

std::vector<std::pair<std::string, std::string>> Deck::mappable() {
    std::vector<std::pair<std::string, std::string>> out = {{"go", "GO"},
                                                            {"back", "Back"},
                                                            {"release", "Release"},
                                                            {"gm", "Grand master"},
                                                            {"blackout", "Blackout"},
                                                            {"pb.bank+", "Playback bank +8"},
                                                            {"pb.bank-", "Playback bank -8"}};
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        out.emplace_back("pb:@" + n + ".level", "Playback " + n + " of the bank");
        out.emplace_back("pb:@" + n + ".flash", "Flash " + n + " of the bank");
    }
    for (size_t g = 0; g < groups.size(); ++g)
        out.emplace_back("group:" + std::to_string(g + 1) + ".level", groups[g].name);
    return out;
}

int Deck::bankBase(const std::string& role) { return begins(role, "pb:") ? pbBank : 0; }

bool Deck::mappedValue(const std::string& role, float& value) {
    static const char* const kNoValue[] = {"go", "back", "release", "stop", "resume", "clear", "goto"};
    if (std::find(std::begin(kNoValue), std::end(kNoValue), role) != std::end(kNoValue) || begins(role, "pb.bank") ||
        begins(role, "palette") || begins(role, "cue"))
        return false;
    value = currentValue(role);
    return true;
}

float Deck::currentValue(const std::string& role) {
    if (role == "blackout") return blackout ? 1.0f : 0.0f;
    if (role == "gm") return gm;
    if (begins(role, "pb:")) {
        const int64_t n = numberAfter(role, 3);
        if (n <= 0 || n > static_cast<int64_t>(playbacks.size())) return 0.0f;
        const Playback& p = playbacks[static_cast<size_t>(n - 1)];
        if (role.find(".flash") != std::string::npos) return p.flash ? 1.0f : 0.0f;
        return p.level;
    }
    if (begins(role, "group:")) {
        const int64_t n = numberAfter(role, 6);
        return n >= 1 && n <= kGroups ? groups[static_cast<size_t>(n - 1)].level : 0.0f;
    }
    if (begins(role, "dmx:")) {
        size_t at = 4;
        int64_t u = 0, c = 0;
        if (!scan::integer(role, at, u) || at >= role.size() || role[at] != '.' || !scan::integer(role, ++at, c) ||
            u < 1 || u > universes || c < 1 || c > 512)
            return 0.0f;
        return static_cast<float>(programmer[static_cast<size_t>((u - 1) * 512 + c - 1)]) / 255.0f;
    }
    return 0.0f;
}

} // namespace orvane
