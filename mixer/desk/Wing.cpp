/*
 * Translates between the program's kinds and parameters and the console's OSC addresses. addr is
 * the one table for the outgoing way: send, ask and has all take an empty address to mean that the
 * value does not exist. fromDesk parses the same addresses back and reports through feedback,
 * undoing the pan scaling and the inverted mute of send. hello renews the subscription from
 * UdpDesk's tick.
 */
#include "mixer/desk/Wing.h"

#include "mixer/desk/Scan.h"

#include <algorithm>

namespace orvane::desk {

std::string Wing::addr(int kind, int index, int param, int sub) {
    std::string base;
    switch (kind) {
    case kChannel:
        base = "/ch/" + std::to_string(index);
        break;
    case kAuxIn:
        base = "/aux/" + std::to_string(index);
        break;
    case kBus:
        base = "/bus/" + std::to_string(index);
        break;
    case kDca:
        base = "/dca/" + std::to_string(index);
        break;
    case kMain:
        base = "/main/1";
        break;
    default:
        return {};
    }
    switch (param) {
    case kFader:
        return base + "/fdr";
    case kOn:
        return base + "/mute";
    case kPan:
        return kind == kChannel ? base + "/pan" : std::string();
    case kSend:
        return kind == kChannel ? base + "/send/" + std::to_string(sub) + "/lvl" : std::string();
    default:
        return {};
    }
}

void Wing::send(int kind, int index, int param, int sub, float value) {
    const std::string address = addr(kind, index, param, sub);
    if (address.empty()) return;
    if (param == kFader || param == kSend) {
        // A level at or below -144 goes as exactly -144 and the top is held at 10: -200 becomes
        // -144 and 12 becomes 10.
        osc(address, {floatArg(value <= -144.0f ? -144.0f : std::min(value, 10.0f))});
    } else if (param == kPan) {
        // Pan runs from -1 to 1 here and from -100 to 100 at the console, so 0.5 goes as 50.
        osc(address, {floatArg(value < -1.0f ? -100.0f : std::min(value, 1.0f) * 100.0f)});
    } else {
        osc(address, {intArg(value <= 0.5f ? 1 : 0)}); // the console's word is mute
    }
}

void Wing::ask(int kind, int index, int param, int sub) {
    const std::string address = addr(kind, index, param, sub);
    if (!address.empty()) queueQuery(address);
}

bool Wing::scene(int number) {
    // GO carries no number, so the index has to go out before it.
    osc("/$ctl/lib/$actionidx", {intArg(number)});
    osc("/$ctl/lib/$action", {textArg("GO")});
    return true;
}

void Wing::hello(uint64_t now) {
    // Called on every tick, but sends again only once 8 s have passed, inside the subscription's
    // 10 s or so.
    if (helloAt != 0 && now - helloAt < kHelloMs) return;
    helloAt = now;
    osc("/*s", {});
}

void Wing::fromDesk(const osc::Message& message) {
    if (message.args.empty() || !feedback) return;
    int kind = -1, index = 0, param = -1, sub = 0;
    std::string_view word;
    // Sends are tried first, since they have two numbers: /ch/3/send/2/lvl gives index 3 and sub
    // 2. Other addresses start over with a fresh Scan on the form /name/number/word, as in
    // /bus/4/fdr.
    Scan send(message.address);
    if (send.lit("/ch/") && send.num(index) && send.lit("/send/") && send.num(sub) && send.lit("/") &&
        send.word(7, word) && word == "lvl") {
        kind = kChannel;
        param = kSend;
    } else {
        sub = 0;
        std::string_view name;
        Scan s(message.address);
        if (!(s.lit("/") && s.lower(7, name) && s.lit("/") && s.num(index) && s.lit("/") && s.word(7, word))) return;
        if (name == "ch")
            kind = kChannel;
        else if (name == "aux")
            kind = kAuxIn;
        else if (name == "bus")
            kind = kBus;
        else if (name == "dca")
            kind = kDca;
        else if (name == "main" && index == 1)
            kind = kMain;
        else
            return;
        if (word == "fdr")
            param = kFader;
        else if (word == "mute")
            param = kOn;
        else if (word == "pan")
            param = kPan;
        else
            return;
    }

    const osc::Arg& last = message.args.back();
    float value;
    if (last.type == 'f')
        value = last.f;
    else if (last.type == 'i')
        value = static_cast<float>(last.i);
    else
        return;
    if (value != value) return; // NaN is no level

    // -144 stands for off, so it and anything lower becomes kOffDb.
    if (param == kFader || param == kSend)
        feedback(kind, index, param, sub, value <= -144.0f ? kOffDb : value);
    else if (param == kOn)
        feedback(kind, index, param, 0, value > 0.5f ? 0.0f : 1.0f);
    else
        feedback(kind, index, param, 0, std::clamp(value / 100.0f, -1.0f, 1.0f));
}

} // namespace orvane::desk
