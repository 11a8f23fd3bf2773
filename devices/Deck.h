#pragma once
// The lighting deck (kind "deck"): up to 8 DMX universes merged
// highest-takes-precedence from a programmer, 8 groups, a cue stack with
// crossfades and up to 20 playbacks, under a grand master with blackout, sent
// as Art-Net and sACN. It follows MIDI Show Control, MIDI Time Code and
// mapped controls.
#include "devices/Device.h"
#include "devices/ShowControl.h"
#include "midi/Udp.h"

#include <array>
#include <map>
#include <memory>

namespace orvane {

class Deck : public Device {
public:
    static constexpr int kUniverses = 8;
    static constexpr int kChannels = kUniverses * 512;
    static constexpr int kGroups = 8;
    static constexpr int kMostCues = 999;
    static constexpr int kMostPlaybacks = 20;
    static constexpr int kSwatches = 12;
    static constexpr uint64_t kFrameMs = 22;     // frames of one universe at least this far apart
    static constexpr uint64_t kRefreshMs = 1000; // an unchanged universe goes out again
    static constexpr uint64_t kPollMs = 5001;
    static constexpr uint64_t kReopenMs = 2001;
    static constexpr uint64_t kNodeGoneMs = 16001;
    static constexpr size_t kMostNodes = 256; // forged replies can't grow the list beyond this
    static constexpr int kReadsPerPoll = 200;

    // (channel index, level) in channel order, each channel once: the frame
    // pass walks looks, so they are kept flat.
    using Look = std::vector<std::pair<int, uint8_t>>;

    struct Group {
        std::string name;
        std::vector<int> members;
        float level = 0;
        int color = 0;
        std::vector<int> rgb; // each fixture's red channel
        int colorNow = 0;
    };
    struct Cue {
        std::string name;
        Look look;
        float fade = 0;
        int64_t tc = -1; // frames at the deck's rate; -1 none
    };
    struct Playback {
        int cue = 0;
        float level = 0;
        bool flash = false;
        int color = 0;
    };
    struct Swatch {
        std::string name;
        uint8_t r = 0, g = 0, b = 0;
        bool set = false;
    };
    struct Node {
        std::string longName;
        uint64_t seenMs = 0;
    };

    int universes = 1;
    std::array<uint8_t, kChannels> programmer{};
    std::array<uint8_t, kChannels> output{};
    std::array<uint8_t, kChannels> sent{};
    std::array<bool, kChannels> held{};
    std::array<uint64_t, kUniverses> sentMs{};
    std::vector<Group> groups;
    std::vector<Cue> cues;
    std::vector<Playback> playbacks;
    int current = 0;
    Look fadeFrom;
    bool fading = false;
    bool blackout = false;
    bool stopped = false;
    uint64_t fadeStartMs = 0;
    uint64_t fadeMs = 0;
    uint64_t frameMs = 0;
    uint64_t pollMs = 0;
    uint64_t reopenMs = 0;
    float gm = 1.0f;
    float defaultFade = 2.0f;
    bool paused = false;
    uint64_t pausedMs = 0;
    int loaded = 0;
    std::vector<Swatch> palette;
    int pbBank = 0;
    int mscId = 1;
    bool mscOn = true;
    int64_t mscIn = 0;
    std::string mscLast;
    std::string mscError;
    bool tcOn = false;
    int tcRate = 1;
    int64_t tcLast = -1;
    int64_t tcFired = 0;
    show::MtcReader mtc;
    Udp artnetSock;
    Udp sacnSock;
    bool artnetOn = false;
    bool sacnOn = false;
    std::string artnetHost = "broadcast";
    std::string sacnHost = "multicast";
    std::string artnetError;
    std::string sacnError;
    uint32_t artnetAddr = 0xFFFFFFFFu;
    uint32_t sacnAddr = 0;
    uint16_t artnetPort = 6454;
    uint16_t sacnPort = 5568;
    int artnetOffset = 0;
    int sacnStart = 1;
    uint8_t artnetSeq = 0;
    std::array<uint8_t, kUniverses> sacnSeq{};
    int64_t artnetPackets = 0;
    int64_t sacnPackets = 0;
    std::array<uint8_t, 16> cid{};
    std::map<uint32_t, std::pair<std::string, Node>> nodes;
    std::array<uint8_t, kChannels> live{};

    // The monotonic clock in milliseconds; tests step their own.
    uint64_t (*clock)() = steadyMs;
    // Where Art-Net listens for replies and where ArtPoll goes; tests keep
    // both on this machine.
    uint16_t artnetListenPort = 6454;
    uint32_t pollAddr = 0xFFFFFFFFu;
    uint16_t pollPort = 6454;

    Deck();

    const char* kind() const override { return "deck"; }
    bool set(const std::string& key, const std::string& value, std::string& error) override;
    std::string describe() override;
    std::vector<std::pair<std::string, std::string>> config() override;
    void midiIn(int port, const uint8_t* bytes, size_t length) override;
    void tick(uint64_t nowMs) override;
    void poll(uint64_t nowMs) override;
    void sockets(std::vector<unsigned long>& out) override;
    uint64_t dueMs() override;
    void stop() override;
    bool mappedValue(const std::string& role, float& value) override;
    int bankBase(const std::string& role) override;
    std::vector<std::pair<std::string, std::string>> mappable() override;

    static bool parseMembers(const std::string& text, std::vector<int>& out, std::string& error);
    static std::string membersText(const std::vector<int>& indices);
    // The host name a setting brings for a look-up ahead of the deck's lock.
    static std::string hostIn(const std::string& key, const std::string& value);

    // The Port-Address of universe u (0-based) and its sACN universe number,
    // held so that the last universe stays within range.
    int portAddress(int u) const;
    int sacnUniverse(int u) const;

    void go(int cue);
    // The stack's look at `now`, the crossfade applied.
    Look stackLook(uint64_t now) const;
    void compute(uint64_t now);
    // Raises the levels below `count` to what the stack shows at `now`.
    void raise(std::array<uint8_t, kChannels>& levels, int count, uint64_t now) const;
    Look currentLook();
    bool msc(const show::Msc& command, std::string& error);
    void reopen();
    float currentValue(const std::string& role);

private:
    bool setCueStack(const std::string& key, const std::string& value, std::string& error, bool& handled);
    bool setPlain(const std::string& key, const std::string& value, std::string& error, bool& handled);
    bool setPalette(const std::string& key, const std::string& value, std::string& error);
    bool setGroup(const std::string& key, const std::string& value, std::string& error);
    bool setPlayback(const std::string& key, const std::string& value, std::string& error);
    bool applyPalette(const std::string& value, std::string& error);
    bool setRate(const std::string& value, std::string& error);
    void pause();
    void resume();
    void endFade(uint64_t now);
    void sendUniverse(int u);
    void readTimecode();
    // Each channel of the stack's look at `now`, in channel order.
    template <typename Visit> void walkStack(uint64_t now, Visit&& visit) const;
    uint32_t lookUp(const std::string& host) const;
    std::string timeText(int64_t frames, int rate) const;
};

std::unique_ptr<Device> makeDeck();

} // namespace orvane
