/*
 * The simulator keeps its whole state in one map from OSC address to current value, filled once
 * for the chosen model. Nothing runs by itself: a test calls serve() from its own loop, which
 * drains the socket, decodes each datagram, notes its messages and hands them to answer(). That
 * looks at the probe and subscription addresses first and then at the map, where a message without
 * arguments reads and one with arguments writes. move() goes the other way, changing a value and
 * pushing it to the last subscriber, so a client must have subscribed through serve() before it
 * hears of a move. The functions at the end build the address tables.
 */
#pragma once
// OSC consoles for the mixer surface's link tests, on 127.0.0.1 only: an
// X32, an X Air and the Y-Lume app. Each holds one value under every address
// of its own table, written from the consoles' address lists (not from the
// mixer code): it answers a query with the value it holds, keeps a value
// sent to it, pushes changes to the client that subscribed ("/xremote",
// "/ylume/subscribe"; the app then sends everything it holds), answers the
// probes, notes every message with the test's clock, and can fall silent.
#include "midi/Osc.h"
#include "midi/Udp.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane::test {

// The keys of values decide what the console knows. A message to an address outside them is noted
// but gets no reply and adds no entry; only move() or the test itself can add one later.
class ConsoleSim {
public:
    enum Model { X32, XAir, YLumeApp };

    // Noted before any answer, for known and unknown addresses alike. A datagram that does not
    // decode leaves no entry.
    struct Heard {
        uint64_t at = 0; // the test's clock when it was read
        std::string address;
        std::vector<osc::Arg> args;
    };

    // Picks the address table in the constructor and, on every message, which probe and
    // subscription addresses answer() accepts.
    Model model;
    Udp udp;
    std::map<std::string, osc::Arg> values;
    // Nothing here empties this list, so count() covers everything since construction unless the
    // test clears it.
    std::vector<Heard> heard;
    bool silent = false;       // reads and notes, answers nothing
    bool answerQueries = true; // false: answers probes only
    // Left out of the app's push after a subscription.
    std::vector<std::string> holdBack;
    // One subscriber at a time: a later subscription replaces the earlier one, and nothing here
    // lets it expire. Port 0 means that nobody has subscribed yet.
    uint32_t clientIp = 0;
    uint16_t clientPort = 0;

    // Port 0 lets the system choose a free port, so several consoles can run side by side; clients
    // learn the number from port().
    explicit ConsoleSim(Model m) : model(m) {
        udp.open(0, false, false);
        if (m == X32) x32();
        if (m == XAir) xair();
        if (m == YLumeApp) app();
    }

    uint16_t port() const { return udp.port; }

    // Reads whatever waits; answers unless silent. Returns the datagrams read.
    int serve(uint64_t now) {
        // Larger than any UDP payload over IPv4 (65507 bytes), so receive() never has to cut a
        // datagram.
        uint8_t buffer[65536];
        uint32_t ip = 0;
        uint16_t from = 0;
        int count = 0;
        int32_t got;
        // The socket does not wait: -1 means the queue is empty and ends the loop. An empty
        // datagram reads as 0, so the test must be >= 0, or one such datagram would leave those
        // behind it unread.
        while ((got = udp.receive(buffer, sizeof buffer, ip, from)) >= 0) {
            ++count;
            std::vector<osc::Message> messages;
            if (!osc::decode(buffer, static_cast<size_t>(got), messages, 0)) continue;
            for (auto& m : messages) {
                heard.push_back({now, m.address, m.args});
                // While silent, answer() is skipped altogether, so values sent to the console are
                // not kept and subscriptions are not taken either.
                if (!silent) answer(m, ip, from);
            }
        }
        return count;
    }

    // A change on the console's own surface: kept, and pushed to a subscriber.
    void move(const std::string& address, const osc::Arg& value) {
        // Creates the address if the table lacks it. Neither silent nor holdBack is consulted
        // here.
        values[address] = value;
        if (clientPort != 0) send(clientIp, clientPort, address, {value});
    }

    void send(uint32_t ip, uint16_t port, const std::string& address, const std::vector<osc::Arg>& args) {
        const auto data = osc::encode(address, args);
        udp.sendTo(ip, port, data.data(), data.size());
    }

    // Messages noted with that address.
    size_t count(const std::string& address) const {
        size_t n = 0;
        for (const auto& h : heard) n += h.address == address ? 1 : 0;
        return n;
    }

private:
    // Replies go to the sender of the datagram, which need not be the subscriber. The fixed
    // addresses return early; everything else falls through to the table.
    void answer(const osc::Message& m, uint32_t ip, uint16_t from) {
        if (model != YLumeApp && m.address == "/info") {
            send(ip, from, "/info",
                 {osc::textArg("V2.07"), osc::textArg("osc-server"), osc::textArg(model == X32 ? "X32" : "XR18"),
                  osc::textArg(model == X32 ? "4.06" : "1.17")});
            return;
        }
        if (model != YLumeApp && m.address == "/xremote") {
            // No reply and no dump of values: the client only starts to receive what move()
            // changes, and has to query the rest.
            clientIp = ip;
            clientPort = from;
            return;
        }
        if (model == YLumeApp && m.address == "/ylume/ping") {
            send(ip, from, "/ylume/pong", {});
            return;
        }
        if (model == YLumeApp && m.address == "/ylume/subscribe") {
            clientIp = ip;
            clientPort = from;
            // One datagram per address, in the map's sorted order. The table built by app() has
            // 360 addresses, so with an empty holdBack a subscription sends 360 datagrams in one
            // burst.
            for (const auto& [address, value] : values)
                if (std::find(holdBack.begin(), holdBack.end(), address) == holdBack.end())
                    send(ip, from, address, {value});
            return;
        }
        const auto found = values.find(m.address);
        if (found == values.end()) return;
        if (m.args.empty()) {
            if (answerQueries) send(ip, from, m.address, {found->second});
        } else {
            // Only the first argument is kept, and it replaces the old one with its type, without
            // a range check. The write is not echoed, and answerQueries does not affect it.
            found->second = m.args.front();
        }
    }

    // The pattern may take one int and nothing else: format("/mix/%02d/level", 3) gives
    // "/mix/03/level". Text beyond 95 characters would be cut.
    static std::string format(const char* pattern, int n) {
        char text[96];
        std::snprintf(text, sizeof text, pattern, n);
        return text;
    }
    // These three fix the argument type a query is answered with. They assign, so a second call
    // for the same address overwrites the first.
    void f(const std::string& a, float v = 0.25f) { values[a] = osc::floatArg(v); }
    void i(const std::string& a, int v = 0) { values[a] = osc::intArg(v); }
    void s(const std::string& a) { values[a] = osc::textArg(""); }

    // An X32 strip's mix, config, EQ and dynamics addresses.
    void x32Strip(const std::string& base, bool isCh, bool isAux, bool isFx, bool isBus, bool isMtx, bool isMain,
                  bool isMono) {
        const bool input = isCh || isAux || isFx;
        f(base + "/mix/fader");
        i(base + "/mix/on", 1);
        if (!isMtx && !isMono) f(base + "/mix/pan", 0.5f);
        s(base + "/config/name");
        i(base + "/config/color");
        if (isCh || isAux) i(base + "/config/source");
        i(base + "/grp/dca");
        if (!isMain && !isMono) i(base + "/grp/mute");
        i(base + "/eq/on");
        for (int b = 1; b <= (input ? 4 : 6); ++b) {
            const std::string band = base + "/eq/" + std::to_string(b);
            i(band + "/type", 2);
            f(band + "/f");
            f(band + "/g");
            f(band + "/q");
        }
        if (isCh) {
            i(base + "/preamp/hpon");
            f(base + "/preamp/hpf");
            i(base + "/gate/on");
            f(base + "/gate/thr");
        }
        // Auxes and effects returns are inputs too, but have no dynamics.
        const bool dyn = isCh || isBus || isMtx || isMain || isMono;
        if (dyn) {
            i(base + "/dyn/on");
            f(base + "/dyn/thr");
            i(base + "/dyn/ratio");
            f(base + "/dyn/attack");
            f(base + "/dyn/release");
            f(base + "/dyn/mgain");
        }
        // The sends loop below writes these same 16 addresses again with the same default, so each
        // stays a single entry.
        if (input)
            for (int n = 1; n <= 16; ++n) f(base + format("/mix/%02d/level", n));
        // Detail parameters.
        if (!isMono) i(base + "/config/icon", 1);
        if (isCh) {
            for (const char* a : {"/delay/on", "/automix/group", "/preamp/hpslope", "/gate/mode", "/gate/keysrc",
                                  "/gate/filter/on", "/gate/filter/type", "/dyn/filter/on", "/dyn/filter/type"})
                i(base + a);
            for (const char* a : {"/delay/time", "/automix/weight", "/gate/range", "/gate/attack", "/gate/hold",
                                  "/gate/release", "/gate/filter/f", "/dyn/filter/f"})
                f(base + a);
        }
        if (isCh || isAux) f(base + "/preamp/trim");
        if (isCh || isAux || isMtx) i(base + "/preamp/invert");
        if (dyn) {
            for (const char* a : {"/dyn/mode", "/dyn/det", "/dyn/env", "/dyn/pos", "/dyn/auto", "/insert/on",
                                  "/insert/pos", "/insert/sel"})
                i(base + a);
            for (const char* a : {"/dyn/knee", "/dyn/hold", "/dyn/mix"}) f(base + a);
        }
        if (isCh || isBus) i(base + "/dyn/keysrc");
        if (input || isBus) {
            i(base + "/mix/st");
            i(base + "/mix/mono");
            f(base + "/mix/mlevel");
        }
        const int sends = input ? 16 : (isBus || isMain ? 6 : 0);
        for (int n = 1; n <= sends; ++n) {
            const std::string send = base + format("/mix/%02d", n);
            i(send + "/on");
            f(send + "/level");
            // Pan and type exist only on the odd send of each pair: 1, 3, 5 and so on up to 15 for
            // an input, up to 5 for a bus or the main strip.
            if (n % 2 == 1) {
                f(send + "/pan");
                i(send + "/type");
            }
        }
    }

    void x32() {
        // Look-up is by exact text, so the padding matters: strips are "/ch/01" here, while the
        // DCAs below are "/dca/1".
        for (int n = 1; n <= 32; ++n) x32Strip(format("/ch/%02d", n), true, false, false, false, false, false, false);
        for (int n = 1; n <= 8; ++n) x32Strip(format("/auxin/%02d", n), false, true, false, false, false, false, false);
        for (int n = 1; n <= 8; ++n) x32Strip(format("/fxrtn/%02d", n), false, false, true, false, false, false, false);
        for (int n = 1; n <= 16; ++n) x32Strip(format("/bus/%02d", n), false, false, false, true, false, false, false);
        for (int n = 1; n <= 6; ++n) x32Strip(format("/mtx/%02d", n), false, false, false, false, true, false, false);
        x32Strip("/main/st", false, false, false, false, false, true, false);
        x32Strip("/main/m", false, false, false, false, false, false, true);
        for (int n = 1; n <= 8; ++n) {
            const std::string base = format("/dca/%d", n);
            f(base + "/fader");
            i(base + "/on", 1);
            s(base + "/config/name");
            i(base + "/config/color");
        }
        // 80 equals the 72 strips built above plus the 8 DCAs.
        for (int n = 1; n <= 80; ++n) i(format("/-stat/solosw/%02d", n));
        for (const char* a : {"/-stat/talk/A", "/-stat/talk/B", "/config/solo/dim", "/config/solo/mono", "/-stat/solo",
                              "/-stat/tape/state", "/-stat/usbmounted", "/-stat/selidx", "/-show/prepos/current"})
            i(a);
        f("/config/solo/level", 0.5f);
        for (int n = 1; n <= 6; ++n) i(format("/config/mute/%d", n));
        // The numbers count pairs, not strips: 16 for "ch" gives "/config/chlink/1-2" up to
        // "/config/chlink/31-32".
        const std::pair<const char*, int> links[] = {{"ch", 16}, {"aux", 4}, {"fx", 4}, {"bus", 8}, {"mtx", 3}};
        for (const auto& [word, count] : links)
            for (int n = 1; n <= count; ++n)
                i(std::string("/config/") + word + "link/" + std::to_string(2 * n - 1) + "-" + std::to_string(2 * n));
        // Scenes count from 000 to 099, unlike the strips, which start at 1.
        for (int n = 0; n < 100; ++n) {
            i(format("/-show/showfile/scene/%03d/hasdata", n));
            s(format("/-show/showfile/scene/%03d/name", n));
        }
        const std::pair<const char*, std::vector<const char*>> blocks[] = {
            {"IN", {"1-8", "9-16", "17-24", "25-32"}},
            {"AES50A", {"1-8", "9-16", "17-24", "25-32", "33-40", "41-48"}},
            {"AES50B", {"1-8", "9-16", "17-24", "25-32", "33-40", "41-48"}},
            {"CARD", {"1-8", "9-16", "17-24", "25-32"}},
            {"OUT", {"1-4", "5-8", "9-12", "13-16"}},
            {"PLAY", {"1-8", "9-16", "17-24", "25-32"}}};
        for (const auto& [block, ranges] : blocks)
            for (const char* r : ranges) i(std::string("/config/routing/") + block + "/" + r);
        const std::pair<const char*, int> outputs[] = {{"main", 16}, {"aux", 6}, {"p16", 16}, {"aes", 2}, {"rec", 2}};
        for (const auto& [word, count] : outputs)
            for (int n = 1; n <= count; ++n) i(std::string("/outputs/") + word + format("/%02d/src", n));
        // No headamp is assigned: -1.
        for (int n = 0; n < 40; ++n) i(format("/-ha/%02d/index", n), -1);
        for (int n = 1; n <= 8; ++n) {
            i(format("/fx/%d/type", n));
            // Only the first four effects slots have source addresses.
            if (n <= 4) {
                i(format("/fx/%d/source/l", n));
                i(format("/fx/%d/source/r", n));
            }
        }
    }

    // Buses are unpadded here ("/bus/1"), so an X32 style "/bus/01" finds nothing. Inputs and
    // returns have six send levels; the buses and "/lr" have none.
    void xair() {
        const auto strip = [&](const std::string& base, bool sends) {
            f(base + "/mix/fader");
            i(base + "/mix/on", 1);
            f(base + "/mix/pan", 0.5f);
            s(base + "/config/name");
            i(base + "/config/color");
            if (sends)
                for (int n = 1; n <= 6; ++n) f(base + format("/mix/%02d/level", n));
        };
        for (int n = 1; n <= 16; ++n) strip(format("/ch/%02d", n), true);
        strip("/rtn/aux", true);
        for (int n = 1; n <= 4; ++n) strip(format("/rtn/%d", n), true);
        for (int n = 1; n <= 6; ++n) strip(format("/bus/%d", n), false);
        strip("/lr", false);
        for (int n = 1; n <= 4; ++n) {
            f(format("/dca/%d/fader", n));
            i(format("/dca/%d/on", n), 1);
            s(format("/dca/%d/config/name", n));
            i(format("/dca/%d/config/color", n));
        }
    }

    // The switch is "/mute" at 0 where the other two models hold "/mix/on" at 1. Strips count from
    // 1 but sends from 0, so a channel has "/send0" to "/send7".
    void app() {
        const auto strip = [&](const std::string& base, bool pan, int sends, bool solo) {
            f(base + "/fader");
            i(base + "/mute");
            if (pan) f(base + "/pan", 0.5f);
            s(base + "/name");
            for (int n = 0; n < sends; ++n) f(base + "/send" + std::to_string(n));
            if (solo) i(base + "/solo");
        };
        for (int n = 1; n <= 16; ++n) strip("/ylume/ch/" + std::to_string(n), true, 8, true);
        for (int n = 1; n <= 4; ++n) strip("/ylume/fx/" + std::to_string(n), true, 8, true);
        for (int n = 1; n <= 8; ++n) strip("/ylume/bus/" + std::to_string(n), true, 0, true);
        for (int n = 1; n <= 8; ++n) strip("/ylume/mtx/" + std::to_string(n), true, 0, true);
        for (int n = 1; n <= 4; ++n) strip("/ylume/dca/" + std::to_string(n), false, 0, true);
        strip("/ylume/master", true, 0, false);
    }
};

} // namespace orvane::test
