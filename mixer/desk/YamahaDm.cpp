/*
 * Speaks to both DM models, with dm7 choosing the path form, the DCA support and the scene
 * command. path builds the addresses shared by send, ask, has and hello, and yamahaNumber and
 * yamahaValue convert between the program's values and the console's integers. DCA assignment
 * stands apart: it arrives as a bit mask and goes out as one message per changed bit, compared
 * with dcaMasks. Replies come back through fromDesk, which hands what it recognises to feedback.
 */
#include "mixer/desk/YamahaDm.h"

#include "mixer/desk/Levels.h"
#include "mixer/desk/Scan.h"

#include <algorithm>
#include <cstdio>

namespace orvane::desk {

namespace {

// The integer a console value stands for: floats rounded, texts read as a
// decimal integer (0 when they do not start with one). False for other types.
bool intValue(const osc::Arg& arg, int& out) {
    switch (arg.type) {
    case 'i':
        out = arg.i;
        return true;
    case 'f':
        if (arg.f != arg.f) return false; // NaN
        out = roundInt(arg.f);
        return true;
    case 's':
        if (!Scan(arg.s).num(out)) out = 0;
        return true;
    default:
        return false;
    }
}

} // namespace

std::string YamahaDm::path(int kind, int index, int param) const {
    // Channel 5 is 5 on the DM7 and 5/1 on the DM3.
    const std::string n = std::to_string(index) + (dm7 ? "" : "/1");
    if (kind == kChannel) {
        if (param == kFader) return "MIXER:Current/InCh/Fader/Level/" + n;
        if (param == kOn) return "MIXER:Current/InCh/Fader/On/" + n;
        if (param == kPan) return "MIXER:Current/InCh/ToSt/Pan/" + n;
    } else if (kind == kDca && dm7) {
        if (param == kFader) return "MIXER:Current/DCA/Fader/Level/" + std::to_string(index);
        if (param == kOn) return "MIXER:Current/DCA/Fader/On/" + std::to_string(index);
    }
    return {};
}

bool YamahaDm::has(int kind, int param) const {
    // DCA assignment has no single path, since each DCA has its own address, so it is named here
    // separately.
    return !path(kind, 1, param).empty() || (dm7 && kind == kChannel && param == kDcaAssign);
}

void YamahaDm::send(int kind, int index, int param, int, float value) {
    if (dm7 && kind == kChannel && param == kDcaAssign) {
        const int mask = intPart(value);
        const auto known = dcaMasks.find(index);
        const int before = known == dcaMasks.end() ? 0 : known->second;
        for (int n = 1; n <= 24; ++n) {
            const int bit = 1 << (n - 1);
            // From 5 (DCAs 1 and 3) to 6 (DCAs 2 and 3), DCA 1 goes as 0, DCA 2 as 1, and DCA 3 is
            // left out as unchanged.
            if ((mask & bit) == (before & bit)) continue;
            osc("/yosc:req/set/MIXER:Current/InCh/DCA/Assign/" + std::to_string(index) + "/" + std::to_string(n),
                {intArg((mask & bit) != 0 ? 1 : 0)});
        }
        dcaMasks[index] = mask;
        return;
    }
    const std::string p = path(kind, index, param);
    if (p.empty()) return;
    osc("/yosc:req/set/" + p, {intArg(yamahaNumber(param, value))});
}

void YamahaDm::ask(int kind, int index, int param, int) {
    const std::string p = path(kind, index, param);
    if (!p.empty()) queueQuery("/yosc:req/get/" + p);
}

bool YamahaDm::scene(int number) {
    if (dm7) {
        char text[16];
        // Scene 7 goes as the text 7.00; even the longest int with its sign fits in the 16 bytes.
        std::snprintf(text, sizeof text, "%d.00", number);
        osc("/yosc:req/ssrecallt_ex", {textArg("scene_a"), textArg(text)});
    } else {
        osc("/yosc:req/ssrecall_ex", {textArg("scene_a"), intArg(number)});
    }
    return true;
}

void YamahaDm::hello(uint64_t now) {
    if (helloAt != 0 && now - helloAt < kHelloMs) return;
    helloAt = now;
    // Reading a fader changes nothing at the console, and the reply serves twice: it sets heardAt
    // and reports channel 1's level.
    osc("/yosc:req/get/" + path(kChannel, 1, kFader), {});
}

void YamahaDm::fromDesk(const osc::Message& message) {
    static constexpr std::string_view kMixer = "MIXER:Current/";
    // Searched for rather than expected at the start, so whatever a reply puts before the path
    // does not matter.
    const size_t at = message.address.find(kMixer);
    if (at == std::string::npos || message.args.empty() || !feedback) return;
    int value;
    if (!intValue(message.args.back(), value)) return;
    const std::string_view rest = std::string_view(message.address).substr(at + kMixer.size());

    // What follows the number (the DM3's "/1") is not looked at.
    const auto read = [rest](std::string_view lead, int& n) {
        // A fresh Scan each time, so a failed attempt leaves nothing consumed for the next.
        Scan s(rest);
        return s.lit(lead) && s.num(n);
    };
    int n;
    if (read("InCh/Fader/Level/", n))
        feedback(kChannel, n, kFader, 0, yamahaValue(kFader, value));
    else if (read("InCh/Fader/On/", n))
        feedback(kChannel, n, kOn, 0, yamahaValue(kOn, value));
    else if (read("InCh/ToSt/Pan/", n))
        feedback(kChannel, n, kPan, 0, yamahaValue(kPan, value));
    else if (dm7 && read("DCA/Fader/Level/", n))
        feedback(kDca, n, kFader, 0, yamahaValue(kFader, value));
    else if (dm7 && read("DCA/Fader/On/", n))
        feedback(kDca, n, kOn, 0, yamahaValue(kOn, value));
}

} // namespace orvane::desk
