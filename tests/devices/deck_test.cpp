// The lighting deck: channel lists, settings and their replay, the cue
// stack's crossfades and the merge, Art-Net and sACN out to this machine, the
// node list, MIDI Show Control, MIDI Time Code, mapped controls and the state
// view.
#include "devices/ArtNet.h"
#include "devices/Deck.h"
#include "devices/Sacn.h"
#include "midi/Udp.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace orvane {
namespace {

using test::bytes;

// The time each fixture deck reads. Deck::clock is assigned a plain function, so the value sits at
// file scope and outlives a test; the fixture constructor puts it back to 100000 so that no test
// inherits another's time.
uint64_t deckNow = 100000;
uint64_t deckStepped() { return deckNow; }

constexpr uint32_t kLoopback = 0x7F000001;

// Holds one deck on a hand-stepped clock. Time stands still unless a test writes deckNow or calls
// at(); tick() and poll() are handed their own time and leave deckNow alone.
struct DeckTest : ::testing::Test {
    Deck deck;
    DeckTest() {
        deckNow = 100000;
        deck.id = "deck-1";
        deck.name = "Deck";
        deck.clock = deckStepped;
        // Port 0 lets the system pick a free port, so these tests do not fight over 6454. The node
        // list test reads the chosen port back from deck.artnetSock.port.
        deck.artnetListenPort = 0;
        // Keeps ArtPoll on this machine instead of sending it out to the network.
        deck.pollAddr = kLoopback;
    }
    // A failed ASSERT in a helper returns from the helper, not from the test, so a refused setting
    // is reported with its key and the test body still runs on.
    void set(const std::string& key, const std::string& value) {
        std::string error;
        ASSERT_TRUE(deck.set(key, value, error)) << key << " = " << value << ": " << error;
    }
    // Uses EXPECT because gtest's ASSERT needs a void function, and this one hands the refusal
    // text back for comparison.
    std::string refused(const std::string& key, const std::string& value) {
        std::string error;
        EXPECT_FALSE(deck.set(key, value, error)) << key << " = " << value;
        return error;
    }
    juce::var state() { return juce::JSON::parse(juce::String::fromUTF8(deck.describe().c_str())); }
    int out(int index) { return deck.output[static_cast<size_t>(index)]; }
    // Moves the clock and works out the output levels without a tick. Levels can therefore reach
    // the end of a fade while deck.fading is still true; tick() is what clears it.
    void at(uint64_t ms) {
        deckNow = ms;
        deck.compute(ms);
    }
};

TEST(DeckChannels, ListsAreReadSortedAndWrittenAsRuns) {
    // An index is (universe - 1) * 512 + channel - 1, so 1.512 is 511 and 2.1 is 512. A null error
    // marks text that must be read. In the last row 1.1 is a repeat and is still refused: the cap
    // counts entries before duplicates are folded together.
    const struct {
        const char* text;
        std::vector<int> indices;
        const char* error;
    } kCases[] = {
        {"", {}, nullptr},
        {"1.3,1.1-2, 1.2", {0, 1, 2}, nullptr},
        {"2.1 ,  1.512", {511, 512}, nullptr},
        {"9.1", {}, "A channel is 1-512 in universe 1-8."},
        {"1.0", {}, "A channel is 1-512 in universe 1-8."},
        {"1.5-3", {}, "A channel is 1-512 in universe 1-8."},
        {"1.1-513", {}, "A channel is 1-512 in universe 1-8."},
        {"5", {}, "Members look like 1.1-12,1.20"},
        {"1.1-", {}, "Members look like 1.1-12,1.20"},
        {"a", {}, "Members look like 1.1-12,1.20"},
        {"1.1-512,2.1-512,3.1-512,4.1-512,5.1-512,6.1-512,7.1-512,8.1-512,1.1", {}, "Too many members."},
    };
    for (const auto& c : kCases) {
        std::vector<int> list;
        std::string error;
        const bool read = Deck::parseMembers(c.text, list, error);
        EXPECT_EQ(read, c.error == nullptr) << c.text;
        if (c.error != nullptr)
            EXPECT_EQ(error, c.error) << c.text;
        else
            EXPECT_EQ(list, c.indices) << c.text;
    }
    // The same text without the extra 1.1 is exactly at the cap: 8 universes of 512 channels make
    // 4096.
    std::vector<int> all;
    std::string error;
    ASSERT_TRUE(Deck::parseMembers("1.1-512,2.1-512,3.1-512,4.1-512,5.1-512,6.1-512,7.1-512,8.1-512", all, error));
    EXPECT_EQ(all.size(), 4096u);

    EXPECT_EQ(Deck::membersText({}), "");
    EXPECT_EQ(Deck::membersText({0, 2, 3}), "1.1,1.3-4");
    EXPECT_EQ(Deck::membersText({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19}), "1.1-12,1.20");
    // Indices 510 to 513 are consecutive, yet a run is broken at the universe boundary because the
    // written form names one universe per run.
    EXPECT_EQ(Deck::membersText({510, 511, 512, 513}), "1.511-512,2.1-2");
}

TEST(DeckModel, NewDecksStartAlikeButEachHasItsOwnVersion4Identifier) {
    Deck a, b;
    EXPECT_NE(a.cid, b.cid);
    // In a version 4 UUID the high half of byte 6 is 4 and the top two bits of byte 8 are 10,
    // which is what the two masks pick out.
    for (const Deck* d : {&a, &b}) {
        EXPECT_EQ(d->cid[6] & 0xF0, 0x40);
        EXPECT_EQ(d->cid[8] & 0xC0, 0x80);
    }
    a.name = "Deck";
    const juce::var s = juce::JSON::parse(juce::String::fromUTF8(a.describe().c_str()));
    EXPECT_EQ(static_cast<int>(s["universes"]), 1);
    EXPECT_EQ(s["groups"].size(), 8);
    EXPECT_EQ(s["groups"][7]["name"].toString(), "Group 8");
    EXPECT_EQ(s["playbacks"].size(), 8);
    EXPECT_EQ(s["playbacks"][0]["cueName"].toString(), "");
    EXPECT_EQ(s["palette"].size(), 12);
    EXPECT_EQ(s["palette"][0]["color"].toString(), "#ffc489");
    EXPECT_EQ(s["palette"][5]["color"].toString(), "#e67882");
    EXPECT_EQ(s["palette"][6]["color"].toString(), "");
    EXPECT_EQ(static_cast<double>(s["gm"]), 1.0);
    EXPECT_EQ(static_cast<double>(s["defaultFade"]), 2.0);
    EXPECT_EQ(static_cast<double>(s["fadeProgress"]), 1.0);
    EXPECT_EQ(static_cast<int>(s["current"]), 0);
    EXPECT_FALSE(static_cast<bool>(s["fading"]));
    EXPECT_EQ(s["cues"].size(), 0);
    // Only the universe in use is shown, as two hex digits a channel: 512 channels give 1024
    // zeros.
    EXPECT_EQ(s["output"][0].toString(), juce::String::repeatedString("0", 1024));
    EXPECT_EQ(static_cast<int>(s["programmerChannels"]), 0);
    EXPECT_TRUE(static_cast<bool>(s["msc"]["on"]));
    EXPECT_EQ(static_cast<int>(s["msc"]["id"]), 1);
    EXPECT_FALSE(static_cast<bool>(s["tc"]["on"]));
    EXPECT_EQ(s["tc"]["rate"].toString(), "25");
    EXPECT_EQ(s["tc"]["time"].toString(), "");
    EXPECT_EQ(static_cast<int>(s["tc"]["next"]), 0);
    EXPECT_EQ(s["tc"]["nextAt"].toString(), "");
    EXPECT_EQ(s["artnet"]["host"].toString(), "broadcast");
    EXPECT_EQ(static_cast<int>(s["artnet"]["port"]), 6454);
    EXPECT_EQ(static_cast<int>(s["artnet"]["offset"]), 0);
    EXPECT_FALSE(static_cast<bool>(s["artnet"]["on"]));
    EXPECT_EQ(s["sacn"]["host"].toString(), "multicast");
    EXPECT_EQ(static_cast<int>(s["sacn"]["port"]), 5568);
    EXPECT_EQ(static_cast<int>(s["sacn"]["start"]), 1);
    EXPECT_FALSE(static_cast<bool>(s["sacn"]["on"]));
    EXPECT_EQ(a.mappable().size(), 31u);
    EXPECT_EQ(a.mappable().back(), (std::pair<std::string, std::string>{"group:8.level", "Group 8"}));
}

// Two cues, a group with members but no RGB fixtures, one universe and eight playbacks are the
// state the table leans on. That is why cue 3, universe 2, playback 9 and a colour on group 2 are
// refused, and why frame 25 is out of range at the starting rate of 25.
TEST_F(DeckTest, RefusedSettingsSayWhyAndChangeNothing) {
    set("cue.add", "");
    set("cue.add", "");
    set("group:1.members", "1.1-4");
    const struct {
        const char* key;
        const char* value;
        const char* error;
    } kCases[] = {
        {"dmx:2.1", "255", "DMX is dmx:<universe>.<1-512>."},
        {"dmx:1.513", "255", "DMX is dmx:<universe>.<1-512>."},
        {"dmx:1", "255", "DMX is dmx:<universe>.<1-512>."},
        {"group:9.level", "1", "Group is group:<1-8>.level / members / name."},
        {"group:1", "1", "Group is group:<1-8>.level / members / name."},
        {"group:1.size", "1", "Group is group:<1-8>.level / members / name / rgb."},
        {"group:1.members", "1.x", "Members look like 1.1-12,1.20"},
        {"group:1.rgb", "1.511", "An RGB fixture needs three channels in its universe (red at 510 at most)."},
        {"cue.update", "3", "No such cue."},
        {"cue.delete", "0", "No such cue."},
        {"cue:3.fade", "1", "No such cue."},
        {"cue:1.size", "1", "Cue is cue:<n>.fade / name."},
        {"cue:1.tc", "10:00:00:25", "A cue time is hh:mm:ss:ff."},
        {"playbacks", "0", "1-20 playbacks."},
        {"playbacks", "21", "1-20 playbacks."},
        {"universes", "9", "1-8 universes."},
        {"artnet.port", "0", "A port is 1-65535."},
        {"sacn.port", "65536", "A port is 1-65535."},
        {"palette:13.name", "x", "Palette is palette:<1-12>.name / color."},
        {"palette:1.size", "x", "Palette is palette:<1-12>.name / color."},
        {"palette:1.color", "ffc489", "A colour is #rrggbb."},
        {"palette:1.color", "#ffc48", "A colour is #rrggbb."},
        {"palette:1.color", "#ffc48g", "A colour is #rrggbb."},
        {"palette.apply", "1", "palette.apply is \"<group>|<colour>\"."},
        {"palette.apply", "all|7", "No such colour."},
        {"palette.apply", "9|1", "No such group."},
        {"palette.apply", "2|1", "That group has no RGB fixtures (group:2.rgb)."},
        {"palette.apply", "2x|1", "That group has no RGB fixtures (group:2.rgb)."},
        {"palette.apply", " 2|1", "That group has no RGB fixtures (group:2.rgb)."},
        {"palette.apply", "all|1", "That group has no RGB fixtures (group:<n>.rgb)."},
        {"msc.id", "128", "An MSC device id is 0-127."},
        {"tc.rate", "23.976", "The rate is 24, 25, 29.97 or 30."},
        {"pb:9.level", "1", "Playback is pb:<n>.level / flash / cue."},
        {"pb:1.size", "1", "Playback is pb:<n>.level / flash / cue."},
        {"pb:1.cue", "3", "No such cue."},
        {"msc.in", "F0 7F", "Not an MSC message."},
        {"foo", "", "Unknown role."},
        {"palette.foo", "", "Unknown role."},
    };
    // Both snapshots are needed: config() is the list that gets saved, describe() the view with
    // its live values. The clock stands still, so any difference afterwards comes from a refused
    // setting.
    const auto before = deck.config();
    const std::string view = deck.describe();
    for (const auto& c : kCases) EXPECT_EQ(refused(c.key, c.value), c.error) << c.key << " = " << c.value;
    EXPECT_EQ(deck.config(), before);
    EXPECT_EQ(deck.describe(), view);
}

TEST_F(DeckTest, SettingsHoldTheirValuesWithinRange) {
    set("dmx:1.1", "255");
    // Out-of-range levels are clamped, not refused: 300 becomes 255 and -5 becomes 0. A channel at
    // 0 is still held by the programmer; "-" or an empty value is what lets it go.
    EXPECT_EQ(deck.programmer[0], 255);
    EXPECT_TRUE(deck.held[0]);
    set("dmx:1.1", "300");
    EXPECT_EQ(deck.programmer[0], 255);
    set("dmx:1.1", "-5");
    EXPECT_EQ(deck.programmer[0], 0);
    EXPECT_TRUE(deck.held[0]);
    set("dmx:1.1", "-");
    EXPECT_FALSE(deck.held[0]);
    set("dmx:1.2", "9");
    set("dmx:1.2", "");
    EXPECT_FALSE(deck.held[1]);
    set("group:1.level", "1.5");
    EXPECT_EQ(deck.groups[0].level, 1.0f);
    set("group:1.name", std::string(40, 'g'));
    EXPECT_EQ(deck.groups[0].name, std::string(32, 'g'));
    set("group:1.rgb", "1.510");
    set("gm", "-3");
    EXPECT_EQ(deck.gm, 0.0f);
    set("artnet.offset", "40000");
    // Clamped to 32767, the highest Port-Address that fits Art-Net's 15 bits.
    EXPECT_EQ(deck.artnetOffset, 32767);
    set("sacn.start", "0");
    EXPECT_EQ(deck.sacnStart, 1);
    set("fade.default", "0x10");
    // Hexadecimal text is not understood as 16; it comes out as 0 and is accepted.
    EXPECT_EQ(deck.defaultFade, 0.0f);
    set("palette:1.color", "#FFC489");
    set("blackout", "-1");
    // For a switch such as blackout, -1 means flip, so sending it twice ends where it began.
    EXPECT_TRUE(deck.blackout);
    set("blackout", "-1");
    EXPECT_FALSE(deck.blackout);

    set("playbacks", "20");
    // With 20 playbacks the bank steps 0, 8, 16 and then stays, since 24 would lie past the last
    // playback. Stepping down twice returns through 8 to 0.
    std::vector<int> banks;
    for (int i = 0; i < 3; ++i) {
        set("pb.bank+", "1");
        banks.push_back(deck.pbBank);
    }
    EXPECT_EQ(banks, (std::vector<int>{8, 16, 16}));
    set("pb.bank-", "1");
    set("pb.bank-", "1");
    EXPECT_EQ(deck.pbBank, 0);
    set("pb.bank", "19");
    // Set directly, the bank is a zero-based playback index and need not be a multiple of 8; 19 is
    // the last of 20.
    EXPECT_EQ(deck.pbBank, 19);
    set("playbacks", "8"); // the bank stays on a playback that exists
    EXPECT_EQ(deck.pbBank, 7);

    // The host text that did not resolve stays, and nothing goes out.
    EXPECT_EQ(refused("artnet.host", "no-such-host.invalid"), "Not an address.");
    EXPECT_EQ(deck.artnetHost, "no-such-host.invalid");
    EXPECT_EQ(deck.artnetAddr, 0u);
    set("artnet.host", "");
    // An empty Art-Net host falls back to broadcast, 255.255.255.255. An empty sACN host falls
    // back to multicast, which has no single address and is kept as 0.
    EXPECT_EQ(deck.artnetAddr, 0xFFFFFFFFu);
    set("sacn.host", "10.0.0.5");
    EXPECT_EQ(deck.sacnAddr, 0x0A000005u);
    set("sacn.host", "");
    EXPECT_EQ(deck.sacnHost, "multicast");
    EXPECT_EQ(deck.sacnAddr, 0u);
}

// Starts from 998 cues, so one recording reaches the limit of 999 and the next is refused. The
// limit belongs to cue.record: cue.add still appends a thousandth.
TEST_F(DeckTest, CuesRecordAtTheLimitAndLooksReadUpToTheFirstBadPair) {
    for (int i = 0; i < 999; ++i) deck.cues.push_back({});
    deck.cues.pop_back();
    set("cue.record", "");
    // An empty name is filled in from the cue's position in the list.
    EXPECT_EQ(deck.cues.back().name, "Cue 999");
    EXPECT_EQ(refused("cue.record", ""), "999 cues is the limit.");
    set("cue.add", "");
    EXPECT_EQ(deck.cues.size(), 1000u);

    set("cue:1.look", "0=255,1=128,x,2=64");
    // Reading stops at the first pair that is malformed, so 2=64 after the x is lost while the
    // pairs before it are kept.
    EXPECT_EQ(deck.cues[0].look, (Deck::Look{{0, 255}, {1, 128}}));
    set("cue:1.look", "4096=10,5=5");
    // An index past 4095 is well formed but out of range: that pair alone is skipped and reading
    // goes on to 5=5.
    EXPECT_EQ(deck.cues[0].look, (Deck::Look{{5, 5}}));
    set("cue:1.look", "");
    EXPECT_TRUE(deck.cues[0].look.empty());
    set("cue:1.tc", "00:00:10:00");
    // Cue times are stored as a frame count: 10 s at 25 frames is 250. -1 stands for no time,
    // because 0 is a valid one.
    EXPECT_EQ(deck.cues[0].tc, 250);
    set("cue:1.tc", "-");
    EXPECT_EQ(deck.cues[0].tc, -1);
}

// Cue numbers are positions counted from 1, with 0 for none, so a delete has to shift every stored
// number above the deleted one. Here current goes 3 to 2 and playback 2 goes 4 to 3, while
// playback 1 held the deleted cue and drops to 0.
TEST_F(DeckTest, DeletingACueMovesCurrentLoadedAndPlaybacksWithIt) {
    for (int i = 0; i < 4; ++i) set("cue.add", "");
    set("goto", "3");
    set("pb:1.cue", "2");
    set("pb:2.cue", "4");
    set("cue.delete", "2");
    EXPECT_EQ(deck.current, 2);
    EXPECT_EQ(deck.playbacks[0].cue, 0);
    EXPECT_EQ(deck.playbacks[1].cue, 3);
    EXPECT_FALSE(deck.fading);

    // A loaded cue that is deleted is forgotten: GO goes on in order.
    for (int i = 0; i < 3; ++i) set("cue.add", "");
    set("msc.in", "F0 7F 7F 02 01 05 35 F7"); // LOAD 5
    set("cue.delete", "5");
    // Keeping 5 would aim GO at whichever cue had moved into that place. With nothing loaded, GO
    // takes the cue after current: 2 becomes 3.
    EXPECT_EQ(deck.loaded, 0);
    set("go", "1");
    EXPECT_EQ(deck.current, 3);
    // Deleting below the loaded cue keeps GO aimed at the same cue.
    set("msc.in", "F0 7F 7F 02 01 05 35 F7");
    set("cue.delete", "1");
    EXPECT_EQ(deck.loaded, 4);
}

// Replay order matters. Playback 12 exists only after "playbacks" is replayed, a playback can take
// a cue only once that cue exists, and a cue time is read at the rate in force, so config() must
// list those first.
TEST_F(DeckTest, ConfigReplayedOnANewDeckGivesTheSameList) {
    set("universes", "2");
    set("playbacks", "12");
    set("tc.rate", "29.97");
    set("group:1.members", "1.1-12,1.20");
    set("group:1.name", "Front");
    set("group:2.rgb", "1.1,2.4");
    set("group:2.color", "3");
    set("palette:7.name", "Mint");
    set("palette:7.color", "#00ff99");
    set("palette:1.color", "");
    set("dmx:1.1", "200");
    set("cue.record", "Opening");
    set("cue.add", "");
    set("cue.add", "Close");
    set("cue:1.tc", "00:01:00:02");
    set("cue:2.fade", "0.5");
    set("cue:3.tc", "01:00:00:00");
    set("pb:1.cue", "2");
    set("pb:12.cue", "3");
    set("pb:12.color", "4");
    set("pb.bank", "8");
    set("gm", "0.75");
    const auto saved = deck.config();
    Deck again;
    // The pairs are applied in the order saved, and each must be accepted as it comes.
    for (const auto& [key, value] : saved) {
        std::string error;
        EXPECT_TRUE(again.set(key, value, error)) << key << " = " << value << ": " << error;
    }
    // Comparing the whole list checks order as well as values, so saving and loading repeatedly
    // cannot drift.
    EXPECT_EQ(again.config(), saved);
    EXPECT_EQ(again.cues[1].name, "Cue 2");
}

// The stored frame count has to be rebuilt when the rate changes. 01:00:00:10 is frame 90010 at
// 25; left alone, that count would read as 00:50:00:10 at 30.
TEST_F(DeckTest, RateChangesKeepEachCueTimeAsWritten) {
    set("cue.add", "");
    set("cue:1.tc", "01:00:00:10");
    set("tc.rate", "30");
    EXPECT_EQ(deck.config().back().first, "gm");
    EXPECT_EQ(state()["cues"][0]["tc"].toString(), "01:00:00:10");
    set("tc.rate", "29.97df");
    // Rate 2 is also the MTC rate code for 29.97 drop-frame, whose times are written with a
    // semicolon before the frames.
    EXPECT_EQ(deck.tcRate, 2);
    EXPECT_EQ(state()["cues"][0]["tc"].toString(), "01:00:00;10");
}

TEST_F(DeckTest, CrossfadesMoveByTimeAndPausesHoldThem) {
    set("cue.add", "");
    set("cue:1.look", "0=200");
    set("cue:1.fade", "2");
    set("cue.add", "");
    set("cue:2.look", "0=0,1=100");
    set("cue:2.fade", "1");
    set("go", "1");
    // GO was given at 100000 with a 2 s fade, so one second later channel 1.1 is half-way from 0
    // to 200.
    at(101000);
    EXPECT_EQ(out(0), 100);
    at(102000);
    EXPECT_EQ(out(0), 200);
    // The levels were already computed for 102000, but the fade is ended by a tick that reaches
    // its end time; one at 101999 leaves it running.
    deck.tick(101999);
    EXPECT_TRUE(deck.fading);
    deck.tick(102000);
    EXPECT_FALSE(deck.fading);

    // GO half-way starts from where the fade stands.
    set("fade.default", "0");
    set("goto", "0");
    set("goto", "1");
    // The clock must be moved before GO, because the setting carries no time and the new fade
    // starts from the deck's own clock.
    at(103000);
    set("go", "1");
    at(103000);
    // Cue 2 begins at the 100 that cue 1's fade had reached, not at its full 200. Half of its 1 s
    // later, channel 1.1 is half-way down to 0 and channel 1.2 half-way up to 100, both at 50.
    EXPECT_EQ(out(0), 100);
    at(103500);
    EXPECT_EQ(out(0), 50);
    EXPECT_EQ(out(1), 50);

    // Paused 500 ms into 2 s: held at 25 % for 10 s, then 1.5 s more.
    set("goto", "0");
    at(110000);
    set("goto", "1");
    at(110500);
    set("stop", "1");
    EXPECT_TRUE(deck.paused);
    at(120500);
    EXPECT_EQ(out(0), 50);
    // 500 ms of 2000 is 0.25, and it stays there however far the clock runs while paused.
    EXPECT_EQ(static_cast<double>(state()["fadeProgress"]), 0.25);
    set("go", "1"); // resumes instead of moving on
    EXPECT_FALSE(deck.paused);
    EXPECT_EQ(deck.current, 1);
    at(121999);
    deck.tick(121999);
    // The 10 s pause pushes the end from 112000 to 122000, so a tick one millisecond earlier must
    // still find the fade running.
    EXPECT_TRUE(deck.fading);
    deck.tick(122000);
    EXPECT_FALSE(deck.fading);
    set("go", "1");
    EXPECT_EQ(deck.current, 2);

    // A cue without a fade cuts.
    set("cue:1.fade", "0");
    set("goto", "1");
    // No tick is needed here: a fade of 0 never enters the fading state.
    EXPECT_FALSE(deck.fading);
    at(122000);
    EXPECT_EQ(out(0), 200);
}

// The highest level among the cue stack, programmer, groups and playbacks wins for each channel;
// the grand master then scales the result and blackout zeroes it. Halves round up: 255 * 0.5 =
// 127.5 gives 128.
TEST_F(DeckTest, SourcesMergeHighestFirstUnderGrandMasterAndBlackout) {
    set("universes", "2");
    set("cue.add", "");
    set("cue:1.look", "0=100,1=255,2=255,600=255,1100=255");
    set("cue:1.fade", "0");
    set("goto", "1");
    set("dmx:1.1", "50");
    set("group:1.members", "1.10");
    set("group:1.level", "0.5");
    set("cue.add", "");
    set("cue:2.look", "3=255,4=255");
    set("pb:1.cue", "2");
    set("pb:1.level", "0.5");
    at(200000);
    EXPECT_EQ(out(0), 100); // programmer 50 under the stack's 100
    EXPECT_EQ(out(9), 128); // group at half
    EXPECT_EQ(out(3), 128); // playback at half
    EXPECT_EQ(out(600), 255);
    EXPECT_EQ(out(1100), 0); // beyond two universes
    set("pb:1.level", "0");
    set("pb:1.flash", "1");
    at(200000);
    // Flash takes the playback to full whatever its fader says; here the fader is at 0.
    EXPECT_EQ(out(4), 255);
    set("gm", "0.5");
    at(200000);
    EXPECT_EQ(out(1), 128);
    set("blackout", "1");
    at(200000);
    // All 8 universes are counted, not just the two in use, so nothing may be left behind above
    // index 1023.
    EXPECT_EQ(std::count(deck.output.begin(), deck.output.end(), 0), 4096);
    // A cue recorded in blackout at half master still holds full levels.
    set("cue.record", "");
    // The recording is taken ahead of the grand master and blackout; otherwise playing the cue
    // back would apply them a second time. Index 1100 lies outside the two universes in use and is
    // not recorded.
    const std::map<int, uint8_t> recorded(deck.cues.back().look.begin(), deck.cues.back().look.end());
    EXPECT_EQ(recorded.at(1), 255);
    EXPECT_EQ(recorded.count(1100), 0u);

    Deck only;
    std::string error;
    only.set("dmx:1.6", "0", error);
    only.set("dmx:1.7", "10", error);
    // Channel 1.6 is held at 0 and is left out of the look: only levels above 0 are listed, so
    // index 6 at 10 stands alone.
    EXPECT_EQ(only.currentLook(), (Deck::Look{{6, 10}}));
}

// A socket on this machine that takes what the deck sends.
struct Catcher {
    Udp socket;
    Catcher() { EXPECT_TRUE(socket.open(0, false, false)); }
    // Drains the socket. A negative result is taken as nothing waiting yet; after about 20 ms of
    // quiet it returns what came. Each packet restarts the count, so the bound of 200 tries does
    // not cut off a long burst. This is real waiting and does not move the deck's clock.
    std::vector<std::vector<uint8_t>> take() {
        std::vector<std::vector<uint8_t>> out;
        uint8_t buffer[2048];
        uint32_t ip = 0;
        uint16_t port = 0;
        for (int tries = 0; tries < 200; ++tries) {
            const int32_t got = socket.receive(buffer, sizeof buffer, ip, port);
            if (got < 0) {
                if (tries > 20) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            out.emplace_back(buffer, buffer + got);
            tries = 0;
        }
        return out;
    }
};

TEST_F(DeckTest, ArtDmxGoesOutOnChangeAtMost22MsApartAndOnceASecondUnchanged) {
    Catcher artnet, polls;
    // Polls get a socket of their own, so DMX packets and ArtPolls can be counted apart.
    deck.pollPort = polls.socket.port;
    set("universes", "2");
    set("artnet.host", "127.0.0.1");
    set("artnet.port", std::to_string(artnet.socket.port));
    set("artnet.offset", "300");
    set("artnet.on", "1");
    ASSERT_EQ(deck.artnetError, "");
    deck.tick(100000);
    auto got = artnet.take();
    ASSERT_EQ(got.size(), 2u);
    // An 18-byte header and 512 levels. Byte 12 is the sequence, and both universes draw on one
    // counter, hence 1 and then 2.
    EXPECT_EQ(got[0].size(), 530u);
    EXPECT_EQ(got[0][12], 1);
    EXPECT_EQ(got[1][12], 2);
    // The Port-Address goes low byte first: offset 300 is 0x012C, and the second universe follows
    // at 0x012D.
    EXPECT_EQ(got[0][14], 0x2C);
    EXPECT_EQ(got[0][15], 0x01);
    EXPECT_EQ(got[1][14], 0x2D);
    EXPECT_EQ(polls.take().size(), 1u);

    set("dmx:2.5", "77");
    deck.tick(100021); // inside the frame gate
    EXPECT_TRUE(artnet.take().empty());
    // Exactly 22 ms after the last frame the gate opens, and only the changed universe is sent.
    // Channel 5 is the fifth level after the 18-byte header.
    deck.tick(100022);
    got = artnet.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][14], 0x2D);
    EXPECT_EQ(got[0][18 + 4], 77);
    deck.tick(100990);
    EXPECT_TRUE(artnet.take().empty());
    // Each universe has its own one-second timer. Universe 1 last went out at 100000 and is due;
    // universe 2 went at 100022, so it has to wait until 101022.
    deck.tick(101012);
    EXPECT_EQ(artnet.take().size(), 1u); // universe 1 unchanged for a second
    deck.tick(101034);
    EXPECT_EQ(artnet.take().size(), 1u); // universe 2 a second after its change
    // Two at the start, one for the change and one repeat for each universe. ArtPolls are not in
    // this count.
    EXPECT_EQ(deck.artnetPackets, 5);

    // The sequence runs to 255, then starts again at 1.
    deck.artnetSeq = 254;
    deck.tick(102100);
    got = artnet.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][12], 255);
    EXPECT_EQ(got[1][12], 1);

    // ArtPoll every 5001 ms, and at the next pass after "artnet.poll".
    deck.tick(104979);
    EXPECT_TRUE(polls.take().empty());
    deck.tick(105001);
    EXPECT_EQ(polls.take().size(), 1u);
    set("artnet.poll", "");
    // Only 99 ms after the last poll, so this one can come only from the request.
    deck.tick(105100);
    const auto poll = polls.take();
    ASSERT_EQ(poll.size(), 1u);
    EXPECT_EQ(poll[0].size(), 14u);

    // The last universe never wraps onto Port-Address 0.
    artnet.take();
    set("artnet.offset", "32767");
    set("dmx:1.1", "1");
    set("dmx:2.1", "1");
    deck.tick(106000);
    got = artnet.take();
    ASSERT_EQ(got.size(), 2u);
    // Two universes from 32767 would need 32768, so the start is held back by one: they go out as
    // 32766 and 32767.
    EXPECT_EQ((got[0][15] << 8) | got[0][14], 32766);
    EXPECT_EQ((got[1][15] << 8) | got[1][14], 32767);

    deck.stop();
    set("dmx:1.1", "2");
    deck.tick(110000);
    EXPECT_TRUE(artnet.take().empty());
}

// The byte offsets are those of an E1.31 data packet: CID at 22, source name at 44, sequence at
// 111 and universe at 113, high byte first. 638 bytes are 126 of header plus 512 levels.
TEST_F(DeckTest, SacnGoesToTheHostWithItsUniverseSequenceAndName) {
    Catcher sacn;
    deck.name = "Stage";
    set("universes", "2");
    set("sacn.host", "127.0.0.1");
    set("sacn.port", std::to_string(sacn.socket.port));
    set("sacn.start", "63999");
    set("sacn.on", "1");
    deck.tick(100000);
    const auto got = sacn.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 638u);
    // The middle dot takes two bytes in UTF-8, so the name fills 15 bytes, 44 up to 59.
    EXPECT_EQ(std::string(got[0].begin() + 44, got[0].begin() + 59), "Orvane \xC2\xB7 Stage");
    EXPECT_EQ(std::vector<uint8_t>(got[0].begin() + 22, got[0].begin() + 38),
              std::vector<uint8_t>(deck.cid.begin(), deck.cid.end()));
    // Held so the last universe stays at 63999.
    EXPECT_EQ((got[0][113] << 8) | got[0][114], 63998);
    EXPECT_EQ((got[1][113] << 8) | got[1][114], 63999);
    EXPECT_EQ(got[0][111], 1);
    // Unlike Art-Net above, where the second universe carried 2, each sACN universe counts for
    // itself, so both begin at 1.
    EXPECT_EQ(got[1][111], 1); // one counter per universe
    EXPECT_EQ(deck.sacnPackets, 2);
}

// Another socket holds the listen port first. The deck must end up with an open socket all the
// same, and say so in its error text.
TEST_F(DeckTest, ThePort6454TakenStillSendsFromAnotherPort) {
    Udp holder;
    ASSERT_TRUE(holder.open(0, false, false));
    deck.artnetListenPort = holder.port;
    set("artnet.on", "1");
    EXPECT_NE(deck.artnetSock.sock, -1);
    // rfind with position 0 matches only at the start, so this tests the prefix. What stands
    // inside the brackets is not compared.
    EXPECT_EQ(deck.artnetError.rfind("UDP port " + std::to_string(holder.port) + " is taken (", 0), 0u)
        << deck.artnetError;
    EXPECT_NE(deck.artnetError.find("); sending from another port, node list off"), std::string::npos);
}

// Builds an ArtPollReply: the ID, the opcode 0x2100 low byte first, the address from byte 10 high
// byte first, the short name at 26 and the long name at 44. Each resize pads with zeros up to the
// next field, or cuts what is too long, and the last one sets the packet's size.
std::vector<uint8_t> reply(uint32_t ip, const std::string& shortName, size_t size = 239) {
    std::vector<uint8_t> out = bytes("'Art-Net' 00 00 21");
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(ip >> shift));
    out.resize(26, 0);
    out.insert(out.end(), shortName.begin(), shortName.end());
    out.resize(44, 0);
    const std::string longName = "Long " + shortName;
    out.insert(out.end(), longName.begin(), longName.end());
    out.resize(size, 0);
    return out;
}

TEST_F(DeckTest, NodeListKeepsRealRepliesHeldToItsCapAndForgetsSilentNodes) {
    set("artnet.on", "1");
    Udp node;
    ASSERT_TRUE(node.open(0, false, false));
    // Sends straight to the port the system gave the deck, since the fixture asked for port 0.
    const auto send = [&](const std::vector<uint8_t>& d) {
        node.sendTo(kLoopback, deck.artnetSock.port, d.data(), d.size());
    };
    send(reply(0x0A00000A, "Ten"));
    // The literal is split because A is a hex digit: written together, \x01A would be read as one
    // escape. The control character must be gone from the names shown.
    send(reply(0x0A000002, std::string("Node\x01"
                                       "A")));
    // 107 bytes end one short of the long name field, which runs from 44 to 108, so this reply is
    // dropped. The next packet carries the ArtDmx opcode and is no reply at all.
    send(reply(0x0A000003, "Short", 107));
    send(bytes("'Art-Net' 00 00 50 00 0E"));
    // Gives the packets time to arrive, because poll() takes only what is already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    deck.poll(100000);
    deckNow = 103000;
    juce::var nodes = state()["artnet"]["nodes"];
    ASSERT_EQ(nodes.size(), 2);
    // Sorted by numeric address: .2 comes before .10 although it was sent later and would sort
    // after it as text.
    EXPECT_EQ(nodes[0]["ip"].toString(), "10.0.0.2");
    EXPECT_EQ(nodes[0]["name"].toString(), "NodeA");
    EXPECT_EQ(nodes[0]["long"].toString(), "Long NodeA");
    EXPECT_EQ(static_cast<int>(nodes[0]["agoMs"]), 3000);
    EXPECT_EQ(nodes[1]["ip"].toString(), "10.0.0.10");

    // A flood of forged replies: the list stays at its cap, the newest kept.
    for (uint32_t i = 0; i < 300; ++i) {
        send(reply(0x0B000000 + i, "F"));
        // Read in batches of 100 so that the socket does not have to hold all 300 at once. The
        // batches are polled at 100100, 100200 and 100300.
        if (i % 100 == 99) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            deck.poll(100001 + i);
        }
    }
    EXPECT_EQ(deck.nodes.size(), Deck::kMostNodes);
    EXPECT_EQ(deck.nodes.count(0x0B000000 + 299), 1u);
    // Last heard at 100000, before the whole flood, so it was among the first to give up its
    // place.
    EXPECT_EQ(deck.nodes.count(0x0A000002), 0u);

    // The last batch was heard at 100300. It has been silent for 15700 ms at this tick and is
    // kept; at the next, after 16100 ms, the list is empty.
    deck.tick(100000 + 16000);
    EXPECT_FALSE(deck.nodes.empty());
    deck.tick(100399 + 16001);
    EXPECT_TRUE(deck.nodes.empty());
}

// Wraps a command in an MSC SysEx frame: device, the MSC sub-ID 02, command format and command,
// then the data bytes before the closing F7.
std::vector<uint8_t> msc(int device, int format, int command, const std::string& data = {}) {
    std::vector<uint8_t> out = {
        0xF0, 0x7F, static_cast<uint8_t>(device), 0x02, static_cast<uint8_t>(format), static_cast<uint8_t>(command)};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0xF7);
    return out;
}

TEST_F(DeckTest, ShowControlRunsTheStackAndSaysWhyItRefuses) {
    set("cue.add", "");
    set("cue.add", "");
    // Returns the error as it stands after the message, so an empty string means the command was
    // taken.
    const auto feed = [&](const std::vector<uint8_t>& m) {
        deck.midiIn(0, m.data(), m.size());
        return deck.mscError;
    };
    const struct {
        std::vector<uint8_t> message;
        const char* error;
    } kCases[] = {
        {msc(5, 1, show::kGo), "For another MSC device."},
        {msc(1, 2, show::kGo), "Not a lighting command."},
        {msc(1, 1, show::kGo, "3"), "No cue 3 (cues here are whole numbers 1-2)."},
        {msc(127, 127, show::kGo, "1.5"), "No cue 1.5 (cues here are whole numbers 1-2)."},
        {msc(1, 1, show::kSet, std::string("\x15\x00\x7F\x7F", 4)), "SET control is a playback 1-8."},
        {msc(1, 1, show::kFire, "\x03"), "Not taken here."},
        {msc(1, 1, show::kRestore), "Not taken here."},
        {msc(1, 1, show::kLoad), "LOAD needs a cue."},
    };
    for (const auto& c : kCases) EXPECT_EQ(feed(c.message), c.error);
    // Eight messages went in; those for another device or another kind of equipment are not
    // counted.
    EXPECT_EQ(deck.mscIn, 6);
    EXPECT_EQ(feed(msc(1, 1, show::kGo, "2")), "");
    EXPECT_EQ(deck.current, 2);
    EXPECT_EQ(deck.mscLast, "go 2");
    feed(msc(1, 1, show::kSet, std::string("\x02\x00\x7F\x7F", 4)));
    EXPECT_EQ(deck.playbacks[1].level, 1.0f);
    feed(msc(1, 1, show::kSet, std::string("\x02\x00\x00\x40", 4)));
    // The level is 14 bits, low 7 first: 0x40 in the high part is 8192, and 8192 / 16383 is just
    // over a half. 7F 7F is the full 16383.
    EXPECT_NEAR(deck.playbacks[1].level, 0.5f, 0.001f);
    feed(msc(1, 1, show::kReset));
    EXPECT_EQ(deck.current, 0);
    EXPECT_FALSE(deck.fading);

    // LOAD 3 then GO goes to 3, the next GO to 4.
    for (int i = 0; i < 3; ++i) set("cue.add", "");
    feed(msc(1, 1, show::kLoad, "3"));
    feed(msc(1, 1, show::kGo));
    // The loaded cue is used up by one GO; the next carries on from current, 3 to 4.
    EXPECT_EQ(deck.current, 3);
    feed(msc(1, 1, show::kGo));
    EXPECT_EQ(deck.current, 4);

    set("msc.on", "0");
    EXPECT_EQ(feed(msc(1, 1, show::kGo)), "MSC is off for this deck.");
    EXPECT_EQ(refused("msc.in", "F0 7F 01 02 01 01 F7"), "MSC is off for this deck.");
}

// Builds an MTC full-frame message. The hour byte also carries the rate code from bit 5 up: 1 is
// 25 frames, the default here, and 2 is 29.97 drop-frame.
std::vector<uint8_t> fullFrame(int hh, int mm, int ss, int ff, int rate = 1) {
    return {0xF0,
            0x7F,
            0x7F,
            0x01,
            0x01,
            static_cast<uint8_t>(rate << 5 | hh),
            static_cast<uint8_t>(mm),
            static_cast<uint8_t>(ss),
            static_cast<uint8_t>(ff),
            0xF7};
}

TEST_F(DeckTest, TimecodeFiresCuesRunningOnAndLocatesOnJumps) {
    for (int i = 0; i < 3; ++i) set("cue.add", "");
    set("cue:1.tc", "00:00:10:00");
    set("cue:1.fade", "3");
    set("cue:2.tc", "00:00:20:00");
    set("cue:3.tc", "00:00:20:00");
    // Sends a time without moving the deck's clock, so the cue changes below come from the
    // timecode alone.
    const auto time = [&](int ss, int ff) {
        const auto m = fullFrame(0, 0, ss, ff);
        deck.midiIn(0, m.data(), m.size());
    };
    // Off: the reader and the last time follow, no cue moves.
    time(9, 0);
    EXPECT_EQ(deck.tcLast, 225);
    EXPECT_EQ(deck.current, 0);
    EXPECT_EQ(state()["tc"]["time"].toString(), "00:00:09:00");
    EXPECT_EQ(static_cast<int>(state()["tc"]["next"]), 1);

    set("tc.on", "1");
    // There is no earlier time to run on from, so this one locates. Cue 1 lies ahead at 10 s,
    // which leaves the stack at 0.
    time(9, 0); // the first time locates: nothing before 9 s
    EXPECT_EQ(deck.current, 0);
    // Frame 249, one short of cue 1 at frame 250.
    time(9, 24);
    EXPECT_EQ(deck.current, 0);
    time(10, 0);
    EXPECT_EQ(deck.current, 1);
    EXPECT_TRUE(deck.fading); // with its own fade
    time(10, 20);
    time(11, 5); // within a second: fires what it skipped over
    // Nearly eight seconds ahead, so this is a jump; it lands between cues 1 and 2 and leaves cue
    // 1 in place.
    time(19, 0);
    time(19, 20);
    // From frame 495 to 510 is within a second, so the cues at 500 fire although that frame itself
    // was never received.
    time(20, 10);
    EXPECT_EQ(deck.current, 3); // the later of two cues at one time
    // Counts cue 1 and cue 3. Cue 2, passed over at the same time, adds nothing, and neither do
    // the locates.
    EXPECT_EQ(deck.tcFired, 2);

    time(15, 0); // back: cue 1 at once
    EXPECT_EQ(deck.current, 1);
    EXPECT_FALSE(deck.fading);
    time(5, 0);
    EXPECT_EQ(deck.current, 0);
    time(9, 0);
    time(18, 0); // more than a second ahead: locates, no fade
    EXPECT_EQ(deck.current, 1);
    EXPECT_FALSE(deck.fading);
    // The deck's clock has stood still since the last time message, so this is 499 ms without one.
    // The reader still counts as locked; at 500 ms it does not.
    deckNow += 499;
    EXPECT_TRUE(static_cast<bool>(state()["tc"]["locked"]));
    deckNow += 1;
    EXPECT_FALSE(static_cast<bool>(state()["tc"]["locked"]));
    // Cues 2 and 3 share the time, and the view names the first of them.
    EXPECT_EQ(static_cast<int>(state()["tc"]["next"]), 2);
    EXPECT_EQ(state()["tc"]["nextAt"].toString(), "00:00:20:00");

    // Other shapes of MTC are ignored.
    const std::vector<uint8_t> odd = {0xF0, 0x7F, 0x7F, 0x01, 0x02, 0, 0, 0, 0, 0xF7};
    deck.midiIn(0, odd.data(), odd.size());
    EXPECT_EQ(deck.tcLast, 450);
    EXPECT_EQ(deck.mscError, "");
}

TEST_F(DeckTest, DropFrameTimesShowASemicolon) {
    set("tc.rate", "29.97");
    set("cue.add", "");
    set("cue:1.tc", "00:01:00:02");
    // Drop-frame skips numbers 00 and 01 at the start of most minutes, so 00:01:00;02 directly
    // follows 00:00:59;29. Timecode is off in this test, yet the time and the next cue are still
    // shown.
    const auto m = fullFrame(0, 0, 59, 0, 2);
    deck.midiIn(0, m.data(), m.size());
    const juce::var s = state();
    EXPECT_EQ(s["cues"][0]["tc"].toString(), "00:01:00;02");
    EXPECT_EQ(s["tc"]["time"].toString(), "00:00:59;00");
    EXPECT_EQ(s["tc"]["nextAt"].toString(), "00:01:00;02");
}

TEST_F(DeckTest, MappedControlsSetRolesAndShowTheirValues) {
    std::string error;
    set("cue.add", "");
    set("playbacks", "12");
    // One Mapping is parsed into again and again, and push_back stores a copy each time. Channel 1
    // in the text is status nibble 0 in the messages below.
    Mapping m;
    ASSERT_TRUE(Mapping::parse("note 1 60|go|momentary", m, error));
    deck.mappings.push_back(m);
    ASSERT_TRUE(Mapping::parse("pb 1|dmx:1.1", m, error));
    deck.mappings.push_back(m);
    ASSERT_TRUE(Mapping::parse("note 1 61|blackout|toggle", m, error));
    deck.mappings.push_back(m);
    ASSERT_TRUE(Mapping::parse("cc 1 8|pb:@1.level", m, error));
    deck.mappings.push_back(m);
    const auto in = [&](std::vector<uint8_t> bytes) { deck.midiIn(0, bytes.data(), bytes.size()); };
    in({0x90, 60, 100});
    EXPECT_EQ(deck.current, 1);
    // The release of a momentary control must not fire GO a second time.
    in({0x80, 60, 0});
    EXPECT_EQ(deck.current, 1);
    in({0xE0, 0x00, 0x40}); // the middle of pitch bend
    // Pitch bend is 14 bits, low 7 first: 0x40 in the high byte is 8192 of 16383, which scales to
    // 128 of 255.
    EXPECT_EQ(deck.programmer[0], 128);
    in({0x90, 61, 127});
    EXPECT_TRUE(deck.blackout);
    in({0x90, 61, 127});
    EXPECT_FALSE(deck.blackout);
    set("pb.bank+", "1");
    in({0xB0, 8, 127});
    // @1 is the first playback of the current bank. With the bank at 8 the control moves playback
    // 9, index 8.
    EXPECT_EQ(deck.playbacks[8].level, 1.0f);

    float v = 0;
    // GO is an action with no value to show, so nothing is reported for it.
    EXPECT_FALSE(deck.mappedValue("go", v));
    set("pb:3.flash", "1");
    EXPECT_TRUE(deck.mappedValue("pb:3.flash", v));
    EXPECT_EQ(v, 1.0f);
    set("dmx:1.1", "255");
    EXPECT_TRUE(deck.mappedValue("dmx:1.1", v));
    EXPECT_EQ(v, 1.0f);
    // A group number past the eight still gives an answer, with the value 0.
    EXPECT_TRUE(deck.mappedValue("group:12.level", v));
    EXPECT_EQ(v, 0.0f);
    // Only a role written with @ follows the bank; any plain number is absolute and gets a base of
    // 0.
    EXPECT_EQ(deck.bankBase("pb:@1.level"), 8);
    EXPECT_EQ(deck.bankBase("group:1.level"), 0);
}

// Members and RGB fixtures are separate lists: the level works on the 12 members, the colour on
// three channels from each red, here 1.1 to 1.3 and 1.4 to 1.6.
TEST_F(DeckTest, GroupViewShowsMembersAndFixtures) {
    set("group:1.members", "1.1-12");
    set("group:1.rgb", "1.1,1.4");
    set("palette.apply", "1|3");
    EXPECT_EQ(std::vector<int>(deck.programmer.begin(), deck.programmer.begin() + 6),
              (std::vector<int>{0xff, 0x7e, 0x00, 0xff, 0x7e, 0x00}));
    const juce::var g = state()["groups"][0];
    EXPECT_EQ(g["members"].toString(), "1.1-12");
    EXPECT_EQ(static_cast<int>(g["count"]), 12);
    EXPECT_EQ(g["rgb"].toString(), "1.1,1.4");
    EXPECT_EQ(static_cast<int>(g["fixtures"]), 2);
    EXPECT_EQ(static_cast<int>(g["colorNow"]), 3);
    // Two fixtures of three channels. The blue ones sit at 0 and still count, since being held is
    // what matters.
    EXPECT_EQ(static_cast<int>(state()["programmerChannels"]), 6);
    set("palette.apply", "1|off");
    // "off" lets the channels go instead of holding them at black, so the programmer ends empty
    // and no colour is current.
    EXPECT_EQ(static_cast<int>(state()["groups"][0]["colorNow"]), 0);
    EXPECT_EQ(static_cast<int>(state()["programmerChannels"]), 0);
}

} // namespace
} // namespace orvane
