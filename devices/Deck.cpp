// The lighting deck's core: the device itself, its channel lists, the
// frames it sends as Art-Net and sACN, the nodes that answer its polls, its
// MIDI input and the values of its mapped controls. Settings, the cue stack,
// the merge, show control and the state view have files of their own.
#include "devices/Deck.h"

#include "devices/AddressBook.h"
#include "devices/ArtNet.h"
#include "devices/DeckInternal.h"
#include "devices/Sacn.h"
#include "devices/TextScan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/random.h>

namespace orvane {

namespace {

// The constructor copies these into the first palette entries, so the palette must hold at least
// as many swatches as this table has rows.
constexpr struct {
    const char* name;
    uint8_t r, g, b;
} kDefaultSwatches[] = {{"Warm white", 0xff, 0xc4, 0x89}, {"Steel blue", 0x6e, 0x96, 0xc8}, {"Amber", 0xff, 0x7e, 0x00},
                        {"Sage", 0x8c, 0xb4, 0x82},       {"Lavender", 0xaa, 0x96, 0xdc},   {"Rose", 0xe6, 0x78, 0x82}};

} // namespace

Deck::Deck() {
    // groups keeps exactly kGroups entries from here on as far as currentValue is concerned: it
    // checks a group number against kGroups, not against the vector's size.
    groups.resize(kGroups);
    for (int n = 0; n < kGroups; ++n) groups[n].name = "Group " + std::to_string(n + 1);
    playbacks.resize(8);
    palette.resize(kSwatches);
    for (size_t n = 0; n < std::size(kDefaultSwatches); ++n)
        palette[n] = {kDefaultSwatches[n].name, kDefaultSwatches[n].r, kDefaultSwatches[n].g, kDefaultSwatches[n].b,
                      true};
    // A version-4 UUID from the system's random source.
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, or -1 when a signal interrupts it. Only a
    // positive count moves got on, so the loop carries on from the first unfilled byte.
    while (got < cid.size()) {
        const ssize_t n = ::getrandom(cid.data() + got, cid.size() - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    // The high four bits of byte 6 become 4, the UUID version, and the top two bits of byte 8
    // become binary 10, the variant. For example 0xC7 turns into 0x47 and 0xFF into 0xBF; the
    // other bits stay random.
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40);
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80);
}

std::unique_ptr<Device> makeDeck() { return std::make_unique<Deck>(); }

// ---- channel lists

bool Deck::parseMembers(const std::string& text, std::vector<int>& out, std::string& error) {
    // Reads "universe.channel" or "universe.first-last" items, separated by commas or spaces, into
    // flat indices. Items are appended to out as they are read, so after a false return out may
    // hold the items before the bad one. Text with no items is accepted and adds nothing.
    size_t at = 0;
    for (;;) {
        while (at < text.size() && (text[at] == ',' || text[at] == ' ')) ++at;
        if (at >= text.size()) break;
        int64_t u = 0, first = 0, last = 0;
        // The length test must come before text[at], since the number may end the text. The ++at
        // steps over the dot before the channel is read.
        if (!scan::integer(text, at, u) || at >= text.size() || text[at] != '.' || !scan::integer(text, ++at, first)) {
            error = "Members look like 1.1-12,1.20";
            return false;
        }
        // Without a dash the item is a range of one channel.
        last = first;
        if (at < text.size() && text[at] == '-' && !scan::integer(text, ++at, last)) {
            error = "Members look like 1.1-12,1.20";
            return false;
        }
        if (u < 1 || u > kUniverses || first < 1 || first > 512 || last < first || last > 512) {
            error = "A channel is 1-512 in universe 1-8.";
            return false;
        }
        // Indices count from 0 with 512 to a universe: 1.1-12 gives 0 to 11, 1.20 gives 19 and 2.1
        // gives 512. The size check after each item counts duplicates too, as they are only
        // removed at the end.
        for (int64_t c = first; c <= last; ++c) out.push_back(static_cast<int>((u - 1) * 512 + c - 1));
        if (out.size() > static_cast<size_t>(kChannels)) {
            error = "Too many members.";
            return false;
        }
    }
    // std::unique drops only neighbouring equals, so the sort has to come first. "1.1-3,1.2" ends
    // as 0, 1, 2.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

// The reverse of parseMembers; it expects sorted indices without duplicates to form the longest
// ranges. 0, 1, 2, 19 becomes "1.1-3,1.20".
std::string Deck::membersText(const std::vector<int>& indices) {
    std::string out;
    for (size_t i = 0; i < indices.size();) {
        size_t end = i;
        // A run also ends at a universe border, because a range is written with one universe
        // number: 511 and 512 are neighbours but come out as "1.512,2.1".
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

// Tells whether a setting carries a host to look up: the value itself if so, otherwise an empty
// string. "multicast" is a mode of sacn.host, not a host.
std::string Deck::hostIn(const std::string& key, const std::string& value) {
    if (key == "artnet.host" || (key == "sacn.host" && value != "multicast")) return value;
    return {};
}

uint32_t Deck::lookUp(const std::string& host) const {
    // The host's book answers at once; a look-up here would stall every device.
    if (addresses != nullptr) return addresses->address(host);
    // With no book, a name yields 0 instead of a blocking look-up. 0 means no address: tick then
    // keeps the one it had, and sendUniverse sends no Art-Net while artnetAddr is 0.
    return AddressBook::isName(host) ? 0 : resolveIPv4(host);
}

// ---- network output

int Deck::portAddress(int u) const {
    // The last universe must stay a Port-Address: wrapping past 32767 would
    // land on Port-Address 0, someone else's rig.
    return std::min(artnetOffset, artnet::kMostPortAddress + 1 - universes) + u;
}

// Lowers the start so that the last universe still fits. With 4 universes the start is at most
// kMostUniverse - 3, and u = 3 lands on kMostUniverse.
int Deck::sacnUniverse(int u) const { return std::min(sacnStart, sacn::kMostUniverse + 1 - universes) + u; }

// Brings both sockets in line with their on/off settings. A socket that is already open is left
// alone, so calling this again is harmless. The time is stamped first, so tick waits kReopenMs
// after a failed attempt too.
void Deck::reopen() {
    reopenMs = clock();
    if (artnetOn && artnetSock.sock < 0) {
        if (artnetSock.open(artnetListenPort, true, true)) {
            artnetError.clear();
        } else {
            // The message takes the first attempt's error before the second open. Port 0 lets the
            // system choose a port; once that socket is open, tick no longer retries the listening
            // port, and the message stays.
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
        // The sequence runs 1 to 255 and then back to 1, because 0 tells Art-Net receivers to
        // ignore the order. All universes share this one counter.
        artnetSeq = artnetSeq == 255 ? 1 : static_cast<uint8_t>(artnetSeq + 1);
        const std::vector<uint8_t> packet = artnet::dmx(artnetSeq, portAddress(u), levels);
        if (artnetSock.sendTo(artnetAddr, artnetPort, packet.data(), packet.size())) ++artnetPackets;
    }
    if (sacnOn && sacnSock.sock >= 0) {
        const auto universe = static_cast<uint16_t>(sacnUniverse(u));
        // sACN receivers judge the order within each universe, so every universe has its own
        // counter.
        const uint8_t sequence = ++sacnSeq[static_cast<size_t>(u)];
        const std::vector<uint8_t> packet =
            sacn::data(cid.data(), "Orvane \xC2\xB7 " + name, sequence, universe, levels);
        const uint32_t to = sacnHost == "multicast" ? sacn::multicastGroup(universe) : sacnAddr;
        if (sacnSock.sendTo(to, sacnPort, packet.data(), packet.size())) ++sacnPackets;
    }
}

void Deck::tick(uint64_t now) {
    if (stopped) return;
    // A wanted socket that is still closed is retried at most once per kReopenMs.
    if (((artnetOn && artnetSock.sock < 0) || (sacnOn && sacnSock.sock < 0)) && now - reopenMs >= kReopenMs) reopen();
    // This runs on every call; what follows the next line runs once per frame.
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
        // A changed universe goes out in this frame, an unchanged one only when kRefreshMs has
        // passed since its last turn, so receivers keep hearing from the deck.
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
    // A node stays listed only while its replies keep renewing seenMs.
    std::erase_if(nodes, [&](const auto& node) { return now - node.second.second.seenMs >= kNodeGoneMs; });
    mappedFeedback(kOwnPort);
}

void Deck::poll(uint64_t now) {
    if (stopped || artnetSock.sock < 0) return;
    uint8_t buffer[1024];
    // The cap keeps a flood of packets from holding up the other devices. Packets that are not
    // poll replies count towards it as well.
    for (int n = 0; n < kReadsPerPoll; ++n) {
        uint32_t ip = 0;
        uint16_t port = 0;
        const int32_t got = artnetSock.receive(buffer, sizeof buffer, ip, port);
        if (got < 0) break;
        artnet::Node node;
        if (!artnet::readPollReply(buffer, static_cast<size_t>(got), node)) continue;
        if (node.ip == 0 && port == artnetSock.port) continue;
        auto found = nodes.find(node.ip);
        // A known address is overwritten in place, so room is made only for a new one.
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
    // Only the Art-Net socket is ever read; the sACN socket just sends.
    if (artnetSock.sock >= 0) out.push_back(static_cast<unsigned long>(artnetSock.sock));
}

uint64_t Deck::dueMs() {
    // The next frame pass, so frames keep their spacing instead of waiting
    // for the host's next regular pass.
    return stopped ? 0 : frameMs + kFrameMs;
}

void Deck::stop() {
    // The flag makes tick and poll return at once, so tick cannot reopen the sockets closed here.
    stopped = true;
    artnetSock.close();
    sacnSock.close();
}

// ---- MIDI input

void Deck::midiIn(int /*port*/, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    // MIDI timecode comes as quarter frames (0xF1) or as a ten-byte full-frame SysEx. This test
    // must stand before the general SysEx branch, which would otherwise take the full frame for
    // show control.
    if ((length >= 2 && bytes[0] == 0xF1) ||
        (length == 10 && bytes[0] == 0xF0 && bytes[1] == 0x7F && bytes[3] == 0x01)) {
        if (mtc.feed(bytes, length, clock())) readTimecode();
        return;
    }
    if (bytes[0] == 0xF0) {
        show::Msc command;
        // SysEx that does not decode as show control is dropped and leaves mscError as it was.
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
    // A negative value asks for a toggle: with blackout on, currentValue gives 1 and the new value
    // is 0. Roles without a state read as 0, so they toggle to 1 and pass the trigger test below.
    if (value < 0) value = currentValue(role) > 0.5f ? 0.0f : 1.0f;
    static const char* const kTriggers[] = {"go", "back", "release", "stop", "resume", "pb.bank+", "pb.bank-"};
    const bool trigger = std::find(std::begin(kTriggers), std::end(kTriggers), role) != std::end(kTriggers);
    // Triggers act on the press only; otherwise letting go of the button would fire them a second
    // time.
    if (trigger && value < 0.5f) return;
    std::string text;
    if (deck::begins(role, "dmx:")) {
        // dmx roles are set as whole levels from 0 to 255, so 0.5 becomes 127.5 and rounds to
        // "128". Other roles get the fraction itself, "0.5".
        text = std::to_string(std::lround(value * 255.0f));
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
        text = buffer;
    }
    std::string error;
    set(role, text, error);
}

// ---- control values

std::vector<std::pair<std::string, std::string>> Deck::mappable() {
    std::vector<std::pair<std::string, std::string>> out = {{"go", "GO"},
                                                            {"back", "Back"},
                                                            {"release", "Release"},
                                                            {"gm", "Grand master"},
                                                            {"blackout", "Blackout"},
                                                            {"pb.bank+", "Playback bank +8"},
                                                            {"pb.bank-", "Playback bank -8"}};
    // The @ numbers are positions in the current bank, not fixed playbacks, so eight faders can
    // reach them all by changing bank.
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        out.emplace_back("pb:@" + n + ".level", "Playback " + n + " of the bank");
        out.emplace_back("pb:@" + n + ".flash", "Flash " + n + " of the bank");
    }
    // The role holds the group's number and the name is only its label, so renaming a group keeps
    // its mappings.
    for (size_t g = 0; g < groups.size(); ++g)
        out.emplace_back("group:" + std::to_string(g + 1) + ".level", groups[g].name);
    return out;
}

// "pb.bank+" and "pb.bank-" do not begin with "pb:" and so get no bank offset.
int Deck::bankBase(const std::string& role) { return deck::begins(role, "pb:") ? pbBank : 0; }

bool Deck::mappedValue(const std::string& role, float& value) {
    // These roles are actions with no state to show. For them the result is false and value is
    // left untouched.
    static const char* const kNoValue[] = {"go", "back", "release", "stop", "resume", "clear", "goto"};
    if (std::find(std::begin(kNoValue), std::end(kNoValue), role) != std::end(kNoValue) ||
        deck::begins(role, "pb.bank") || deck::begins(role, "palette") || deck::begins(role, "cue"))
        return false;
    value = currentValue(role);
    return true;
}

float Deck::currentValue(const std::string& role) {
    if (role == "blackout") return blackout ? 1.0f : 0.0f;
    if (role == "gm") return gm;
    if (deck::begins(role, "pb:")) {
        const int64_t n = deck::numberAfter(role, 3);
        if (n <= 0 || n > static_cast<int64_t>(playbacks.size())) return 0.0f;
        const Playback& p = playbacks[static_cast<size_t>(n - 1)];
        // Flash is tested first, since any other "pb:" role falls through to the level.
        if (role.find(".flash") != std::string::npos) return p.flash ? 1.0f : 0.0f;
        return p.level;
    }
    if (deck::begins(role, "group:")) {
        const int64_t n = deck::numberAfter(role, 6);
        return n >= 1 && n <= kGroups ? groups[static_cast<size_t>(n - 1)].level : 0.0f;
    }
    if (deck::begins(role, "dmx:")) {
        const int channel = deck::dmxIndex(role, universes);
        // This reads the programmer's level, not the merged output, and undoes the scaling in
        // midiIn: 128 reads back as about 0.502.
        return channel < 0 ? 0.0f : static_cast<float>(programmer[static_cast<size_t>(channel)]) / 255.0f;
    }
    return 0.0f;
}

} // namespace orvane
