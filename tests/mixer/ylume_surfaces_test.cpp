// The mixer surface's control surfaces: slots and models, CC maps, Mackie
// Control and plain-CC input, knob targets, and what the surfaces are sent.
#include "midi/JsonReader.h"
#include "mixer/YLume.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>

namespace orvane {
namespace {

using Key = YLume::Key;
using Source = YLume::Source;
using Lines = std::vector<std::string>;
using test::bytes;

// Each test gets its own mixer. Input goes in through set() and midi(), and results are read from
// the strips or from the outbox, so no device and no clock is involved.
struct Surfaces : ::testing::Test {
    YLume mixer;
    Surfaces() { mixer.id = "desk"; }
    void set(const std::string& key, const std::string& value) {
        std::string error;
        // ASSERT in a helper leaves only the helper. A refused setting marks the test as failed,
        // but the calling test runs on to its next line.
        ASSERT_TRUE(mixer.set(key, value, error)) << key << " = " << value << ": " << error;
    }
    // The port is the number of the surface's slot, and the fixture is hex text. The message is
    // handled within the call, so a test can check its effect on the next line.
    void midi(int port, const std::string& fixture) {
        const std::vector<uint8_t> message = bytes(fixture);
        mixer.midiIn(port, message.data(), message.size());
    }
    float value(const std::string& role) {
        Key key;
        EXPECT_TRUE(mixer.parseRole(role, key)) << role;
        return mixer.current(key);
    }
    YLume::Strip& strip(const std::string& name) {
        Key key;
        // EXPECT is used because ASSERT can't stand in a function that returns a value. The name
        // has to parse, since the key picks the element returned below.
        EXPECT_TRUE(mixer.parseStrip(name, key)) << name;
        // Strip numbers start at 1 and the vectors at 0, so "ch:9" is element 8 of its kind. The
        // reference lets tests write fields such as meter directly, past the settings.
        return mixer.strips[key.kind][static_cast<size_t>(key.index - 1)];
    }
    // What one output pass queues, as "port:bytes" lines.
    Lines pass(bool meters = false) {
        // Whatever earlier input or settings queued is dropped first, so the result is this pass
        // alone. What the mixer remembers as sent isn't touched here, which is why a second pass
        // yields only the differences.
        mixer.outbox.clear();
        mixer.surfaceOutput(meters);
        return taken();
    }
    // Reading also empties the outbox, so a message is reported once. The port is decimal and the
    // bytes are hex, for example "1:90 5D 7F".
    Lines taken() {
        Lines out;
        for (const auto& [port, message] : mixer.outbox) out.push_back(std::to_string(port) + ":" + test::hex(message));
        mixer.outbox.clear();
        return out;
    }
    // The display message for one position and seven characters.
    static std::string lcd(int port, int position, const std::string& text) {
        char head[64];
        // The position counts characters: the names' row starts at 0 and the levels' row at 0x38,
        // with seven characters to a strip. The level of strip 2 is therefore at 0x38 + 7 = 0x3F.
        std::snprintf(head, sizeof head, "%d:F0 00 00 66 14 12 %02X", port, position);
        std::string out = head;
        for (const char c : text) {
            char b[4];
            // The cast keeps a character above 0x7F from being widened to a negative int, which
            // would print more than two digits and not fit the four bytes of b.
            std::snprintf(b, sizeof b, " %02X", static_cast<unsigned char>(c));
            out += b;
        }
        return out + " F7";
    }
};

// The whole line has to match, but its place doesn't matter. Tests that care about the order or
// about extra messages compare the lists themselves.
bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- slots and models ----

// Each model's surface, at offset 8, shows ch 9 onwards. Every Mackie surface
// is sent its fader positions, motors or not.
TEST_F(Surfaces, EachModelShowsAndMovesItsOwnStrips) {
    // What a user of each model meets: how many strip faders follow and move
    // the mixer, whether a master fader does, names and levels and colours on
    // the displays, motor faders listed in the app, and a CC surface that
    // gets only its map's lamps.
    struct Case {
        // The flags are checked in both directions: what a model lacks must be absent from the
        // output, just as what it has must be there.
        const char* model;
        int faders;
        bool masterFader, names, colours, motors, lampsOnly;
    };
    const Case cases[] = {
        {"behringer-xtouch", 8, true, true, true, true, false},
        {"behringer-xtouch-ext", 8, false, true, true, true, false},
        {"behringer-xtouch-one", 1, false, true, false, true, false},
        {"mackie-mcu", 8, true, true, false, true, false},
        {"mackie-mcu-xt", 8, false, true, false, true, false},
        {"presonus-faderport", 1, false, false, false, true, false},
        {"presonus-faderport8", 8, true, true, false, true, false},
        {"presonus-faderport16", 8, true, true, false, true, false},
        {"icon-platform-m", 8, true, false, false, true, false},
        {"nektar-panorama", 1, false, false, false, true, false},
        {"korg-nanokontrol-studio-mackie", 8, true, false, false, false, false},
        {"korg-nanokontrol-studio", 0, false, false, false, false, true},
        {"generic-cc-surface", 0, false, false, false, false, true},
        {"generic-mackie-motor", 8, true, true, false, true, false},
        {"Behringer-XTouch", 8, true, true, false, false, false}, // misspelt: a Mackie surface without motors
    };
    // The pitch bend that puts fader k of surface 3 at a position.
    const auto bend = [](int k, float position) {
        // A pitch bend carries 14 bits, low seven first. Position 0.875 gives 14335.125, rounded
        // to 14335 = 0x37FF, so the data bytes are 7F 6F.
        const int v = static_cast<int>(std::lround(position * 16383));
        return "3:" + test::hex({static_cast<uint8_t>(0xE0 + k), static_cast<uint8_t>(v & 0x7F),
                                 static_cast<uint8_t>(v >> 7)});
    };
    // The eight positions run from 1/16 to 8/16. They all differ, so a fader bound to the wrong
    // strip shows up, and none is zero, so the pull-down at the end of a round is visible. Four
    // decimals hold each exactly, so to_string loses nothing.
    const auto position = [](int k) { return static_cast<float>(k + 1) / 16; };
    set("control.mackie", "0");
    // One mixer serves all the models, and each round ends with faders at zero. The loop therefore
    // puts every value it relies on back before it looks at the output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        for (int k = 0; k < 8; ++k) {
            const std::string ch = "ch:" + std::to_string(9 + k);
            set(ch + ".name", "In " + std::to_string(9 + k));
            set(ch + ".fader", std::to_string(position(k)));
            set(ch + ".color", std::to_string(k + 1));
            set(ch + ".on", k == 1 ? "0" : "1");
        }
        set("main.fader", "0.875");
        set("surface:3.model", c.model);
        set("surface:3.offset", "8");
        set("surface:3.map", "mute=48-55;btn.cycle=86");
        // Only slots with a model are listed, so the number found is 3 and slot 0 doesn't appear.
        EXPECT_EQ(mixer.surfaces(), std::vector<int>{3});
        const jr::V view = jr::parse(mixer.describe());
        EXPECT_EQ(view["control"]["surfaces"].array.at(0)["motor"].boolean, c.motors);

        // Names are the same in each round, so finding them again also shows that a change of
        // model makes the next pass send the picture anew.
        const Lines picture = pass();
        for (int k = 0; k < 8; ++k) {
            const bool shown = k < c.faders;
            EXPECT_EQ(has(picture, bend(k, position(k))), shown) << "fader " << k;
            const std::string name = "In " + std::to_string(9 + k);
            // Names are padded with blanks to seven characters, so a shorter name overwrites all
            // of the text before it.
            EXPECT_EQ(has(picture, lcd(3, 7 * k, name + std::string(7 - name.size(), ' '))), shown && c.names)
                << "name " << k;
        }
        EXPECT_EQ(has(picture, bend(8, 0.875f)), c.masterFader);
        EXPECT_EQ(has(picture, lcd(3, 56, "-60.0  ")), c.names); // ch 9's level
        // Colours 1 to 7 go out as they are, and colour 8 on the eighth strip goes out as 07.
        EXPECT_EQ(has(picture, "3:F0 00 00 66 14 72 01 02 03 04 05 06 07 07 F7"), c.colours);
        if (c.lampsOnly) {
            // 0x31 is 49, the second number of mute=48-55, which belongs to the second strip. 0x56
            // is 86, the number given to cycle.
            EXPECT_TRUE(has(picture, "3:B0 31 7F")); // ch 10 is muted
            EXPECT_TRUE(has(picture, "3:B0 56 00")); // cycle
            for (const std::string& line : picture) EXPECT_EQ(line.substr(0, 5), "3:B0 ") << line;
        } else {
            // Mute notes start at 0x10, so 0x11 is the second strip's. A surface with one fader
            // shows only ch 9 and must not get this lamp.
            EXPECT_EQ(has(picture, "3:90 11 7F"), c.faders > 1);
            EXPECT_TRUE(has(picture, "3:90 56 00"));
        }

        // Then only what changed.
        set("ch:9.fader", "1");
        set("ch:9.color", "2");
        // The comparison below includes the order: the motor, then the level text, then the
        // colours. The colour message carries all eight strips again even when one changed. A CC
        // surface gets nothing, as no lamp changed.
        Lines changed;
        if (!c.lampsOnly) changed.push_back(bend(0, 1));
        if (c.names) changed.push_back(lcd(3, 56, "+10.0  "));
        if (c.colours) changed.push_back("3:F0 00 00 66 14 72 02 02 03 04 05 06 07 07 F7");
        EXPECT_EQ(pass(), changed);

        // The surface's own faders, all nine pulled down.
        for (int k = 0; k <= 8; ++k) midi(3, test::hex({static_cast<uint8_t>(0xE0 + k), 0, 0}));
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(strip("ch:" + std::to_string(9 + k)).fader == 0, k < c.faders) << "fader " << k;
        EXPECT_EQ(strip("main").fader == 0, c.masterFader);
    }

    set("surface:3.model", std::string(60, 'x'));
    // A model name is cut to 48 characters and accepted. The unknown name still occupies the slot
    // and is listed.
    EXPECT_EQ(mixer.slots[3].model, std::string(48, 'x'));
    const jr::V view = jr::parse(mixer.describe());
    const auto& listed = view["control"]["surfaces"].array;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["n"].number, 3);
    EXPECT_EQ(listed[0]["model"].string, std::string(48, 'x'));
}

TEST_F(Surfaces, AModelChangeEmptiesAMackieMapKeepsACcMapAndSetsTheBuiltInMap) {
    // The text of an untouched map, with -1 in each row place and no button entries, stands for
    // "emptied" below.
    const std::string empty = YLume::mapText(YLume::CcMap{});
    set("surface:1.model", "behringer-xtouch");
    set("surface:1.map", "btn.play=5");
    set("surface:1.model", "behringer-xtouch"); // the same text keeps any map
    // btn follows the order of kSingles, where index 9 is "play" and index 0 is "trackPrev".
    EXPECT_EQ(mixer.slots[1].map.btn[9], 5);
    set("surface:1.model", "behringer-xtouch-ext");
    EXPECT_EQ(YLume::mapText(mixer.slots[1].map), empty);

    set("surface:2.model", "korg-nanokontrol-studio");
    set("surface:2.map", "ch=4;fader=1-8");
    set("surface:2.model", "generic-cc-surface");
    // The first 28 characters reach just past the fader row. They are enough to show that the
    // channel and the numbers survived the move from one CC model to another.
    EXPECT_EQ(YLume::mapText(mixer.slots[2].map).substr(0, 28), "ch=4;fader=1,2,3,4,5,6,7,8;k");

    set("surface:2.model", "korg-nanokontrol-studio-mackie");
    // This model brings its own button numbers. They replace the CC map left from before, so
    // neither ch=4 nor the fader row survives.
    EXPECT_EQ(YLume::mapText(mixer.slots[2].map),
              empty + ";btn.trackPrev=46;btn.trackNext=47;btn.cycle=86;btn.rew=91;btn.ff=92;btn.stop=93;"
                      "btn.play=94;btn.rec=95;btn.jog=60");

    // A cleared model takes the slot and its endpoint out of use but keeps
    // the rest; shift and touches go with the model.
    set("surface:2.offset", "8");
    // These are set directly, as held controls would leave them. If they outlived the model, a
    // later one in this slot would start with shift down and a fader that isn't driven.
    mixer.slots[2].shift = true;
    mixer.slots[2].touched[4] = true;
    set("surface:2.model", "");
    EXPECT_EQ(mixer.surfaces(), std::vector<int>{1});
    EXPECT_EQ(mixer.slots[2].offset, 8);
    EXPECT_EQ(mixer.slots[2].map.btn[0], 46);
    EXPECT_FALSE(mixer.slots[2].shift);
    EXPECT_FALSE(mixer.slots[2].touched[4]);
    set("control.mackie", "0");
    // Slot 0 is off and slot 2 has no model, so port 1 alone may be written to, meters included.
    for (const std::string& line : pass(true)) EXPECT_EQ(line.substr(0, 2), "1:") << line;
}

TEST_F(Surfaces, OffsetsAreHeldWithinZeroTo120) {
    // Leading blanks and trailing letters are tolerated, text without a number reads as 0, and
    // numbers too large for an int still end at the nearer limit instead of wrapping round.
    const std::pair<const char*, int> cases[] = {{"-3", 0},  {"500", 120},         {"abc", 0},
                                                 {"17", 17}, {"99999999999", 120}, {"-99999999999", 0},
                                                 {" 9x", 9}, {"120", 120}};
    for (const auto& [text, offset] : cases) {
        set("surface:2.offset", text);
        EXPECT_EQ(mixer.slots[2].offset, offset) << text;
    }
}

TEST_F(Surfaces, SavedSurfacesRebuildTheSameSlots) {
    set("surface:4.model", "generic-cc-surface");
    set("surface:4.offset", "8");
    set("surface:4.map", "ch=2;fader=1-8;fn.scene=talk.b");
    set("surface:4.teach", "faders");
    set("surface:2.model", "mackie-mcu-xt");
    std::vector<std::pair<std::string, std::string>> surfaces;
    // rfind with position 0 matches at the start only, so this keeps the keys that begin with
    // "surface:".
    for (const auto& pair : mixer.config())
        if (pair.first.rfind("surface:", 0) == 0) surfaces.push_back(pair);
    const std::string map4 = YLume::mapText(mixer.slots[4].map);
    // Slots come out by number although 4 was set first, and teach isn't saved. Within a slot the
    // model has to precede the map, because setting a model can empty or replace the map already
    // there.
    EXPECT_EQ(surfaces, (std::vector<std::pair<std::string, std::string>>{
                            {"surface:2.model", "mackie-mcu-xt"},
                            {"surface:2.offset", "0"},
                            {"surface:2.map", YLume::mapText(YLume::CcMap{})},
                            {"surface:4.model", "generic-cc-surface"},
                            {"surface:4.offset", "8"},
                            {"surface:4.map", map4},
                        }));
    YLume again;
    std::string error;
    // The saved pairs are replayed in the order config() gives them, without sorting, since that
    // order is part of what is tested.
    for (const auto& [key, value] : mixer.config()) ASSERT_TRUE(again.set(key, value, error)) << key << error;
    EXPECT_EQ(again.surfaces(), (std::vector<int>{2, 4}));
    EXPECT_EQ(YLume::mapText(again.slots[4].map), map4);
    EXPECT_EQ(again.slots[4].offset, 8);
    EXPECT_TRUE(again.slots[4].teach.empty());
}

// ---- CC maps ----

TEST(CcMaps, TextsAreReadWordForWord) {
    // A row has eight places, and -1 means that no number is assigned.
    const std::string none = "-1,-1,-1,-1,-1,-1,-1,-1";
    // The expected text is built in the order mapText writes: fader, knob, solo, mute, rec,
    // select. Button numbers and actions follow only where they are set.
    const auto rows = [&](const std::string& fader, const std::string& knob = "") {
        return ";fader=" + (fader.empty() ? none : fader) + ";knob=" + (knob.empty() ? none : knob) + ";solo=" + none +
               ";mute=" + none + ";rec=" + none + ";select=" + none;
    };
    struct Case {
        std::string text;
        std::string written; // empty: refused with `error`
        std::string error;
    };
    // Empty items and parts without "=" are skipped, -1 holds a place open, a backward range gives
    // nothing, and a later part replaces an earlier one of the same name. Numbers are checked
    // before the part's name, so foo=300 complains about the number. A range is read for 16
    // numbers at most: 112-200 stops at 127 and is valid, while 120-200 reaches 128 and is
    // refused. Ranges at the limits of the integer types must be refused without overflowing or
    // looping.
    const Case cases[] = {
        {"", "ch=1" + rows(""), ""},
        {"fader=1-8", "ch=1" + rows("1,2,3,4,5,6,7,8"), ""},
        {"fader=10-40", "ch=1" + rows("10,11,12,13,14,15,16,17"), ""},
        {"knob=16,,18", "ch=1" + rows("", "16,18,-1,-1,-1,-1,-1,-1"), ""},
        {"fader=-1,5", "ch=1" + rows("-1,5,-1,-1,-1,-1,-1,-1"), ""},
        {"fader=5-3", "ch=1" + rows(""), ""},
        {"fader=x,7", "ch=1" + rows("0,7,-1,-1,-1,-1,-1,-1"), ""}, // a non-number reads 0
        {"fader=1,2;fader=3", "ch=1" + rows("3,-1,-1,-1,-1,-1,-1,-1"), ""},
        {"ch=16", "ch=16" + rows(""), ""},
        {"ch=2;;", "ch=2" + rows(""), ""},
        {"nothing;ch=3", "ch=3" + rows(""), ""},
        {"bank=58,59", "ch=1" + rows("") + ";btn.trackPrev=58;btn.trackNext=59", ""},
        {"bank=58", "ch=1" + rows("") + ";btn.trackPrev=58", ""},
        {"track=61,62", "ch=1" + rows("") + ";btn.markerPrev=61;btn.markerNext=62", ""},
        {"btn.jog=60;btn.set=0", "ch=1" + rows("") + ";btn.set=0;btn.jog=60", ""},
        {"fn.scene=talk.b;sfn.scene=view:out;btn.scene=5",
         "ch=1" + rows("") + ";btn.scene=5;fn.scene=talk.b;sfn.scene=view:out", ""},
        {"fn.rew=" + std::string(60, 'a'), "ch=1" + rows("") + ";fn.rew=" + std::string(48, 'a'), ""},
        {"fader=128", "", "CC numbers are 0-127."},
        {"foo=300", "", "CC numbers are 0-127."},
        {"fader=-2", "", "CC numbers are 0-127."},
        {"fader=99999999999", "", "CC numbers are 0-127."},
        {"fader=2147483647-2147483647", "", "CC numbers are 0-127."},
        {"fader=9223372036854775807-9223372036854775807", "", "CC numbers are 0-127."},
        {"fader=99999999999999999999-99999999999999999999", "", "CC numbers are 0-127."},
        {"fader=120-200", "", "CC numbers are 0-127."},
        {"fader=112-200", "ch=1" + rows("112,113,114,115,116,117,118,119"), ""}, // stops at 16
        {"ch=0", "", "Channel is 1-16."},
        {"ch=17", "", "Channel is 1-16."},
        {"ch=", "", "Channel is 1-16."},
        {"btn.Play=94", "", "No control \"Play\"."},
        {"fn.Play=tape.play", "", "No control \"Play\"."},
        {"sfn.=x", "", "No control \"\"."},
        {"fader=1,2;xyz=3", "", "Unknown part \"xyz\" in a map."},
        {"Fader=1", "", "Unknown part \"Fader\" in a map."},
    };
    for (const auto& c : cases) {
        // A fresh map for each text keeps one case's numbers out of the next.
        YLume::CcMap map;
        std::string error;
        const bool ok = YLume::parseMap(c.text, map, error);
        if (c.written.empty()) {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        } else {
            EXPECT_TRUE(ok) << c.text << ": " << error;
            EXPECT_EQ(YLume::mapText(map), c.written) << c.text;
        }
    }
}

TEST(CcMaps, AFailedMapLeavesTheOldOneAndHugeMapsAreRead) {
    YLume::CcMap map;
    std::string error;
    ASSERT_TRUE(YLume::parseMap("ch=5;fader=1-8;fn.rew=view:out", map, error));
    const std::string before = YLume::mapText(map);
    // The first part is valid and the second isn't. The map must keep all its old contents, so the
    // caller can go on using it after a refusal.
    EXPECT_FALSE(YLume::parseMap("fader=9,10;xyz=3", map, error));
    EXPECT_EQ(YLume::mapText(map), before);

    std::string many;
    // Each part asks for a range of over two billion numbers, which is quick only because reading
    // stops early. The last part wins: 9999 % 128 = 15 goes in place 0, then 0 to 6 fill places 1
    // to 7.
    for (int i = 0; i < 10000; ++i) many += "knob=" + std::to_string(i % 128) + ",0-2147483647;";
    ASSERT_TRUE(YLume::parseMap(many, map, error)) << error;
    EXPECT_EQ(map.knob[0], 9999 % 128);
    EXPECT_EQ(map.knob[7], 6);
    std::string long_list = "mute=";
    // Numbers past the eighth are dropped, not written behind the row, and the comma at the end
    // adds nothing.
    for (int i = 0; i < 100000; ++i) long_list += "1,";
    ASSERT_TRUE(YLume::parseMap(long_list, map, error));
    EXPECT_EQ(map.mute[7], 1);
}

TEST(CcMaps, AWrittenMapReadsBackTheSame) {
    // The fixed seed gives the same 500 maps on each run, so a failure can be repeated.
    std::mt19937 random(35);
    // The remainder is 0 to 128, so after subtracting one the result spans the whole valid range,
    // -1 for unassigned up to 127.
    const auto number = [&] { return static_cast<int>(random() % 129) - 1; };
    const auto action = [&] {
        // The alphabet has "=" and blanks, which must survive inside an action, but no ";", which
        // ends a part and so can't be carried.
        static const std::string letters = "abcdefghijklmnopqrstuvwxyz:.+-0123456789= ";
        // Lengths are 0 to 48. A longer action would be cut on reading and couldn't compare equal,
        // while an empty one has to come back as an entry of its own.
        std::string out(random() % 49, ' ');
        for (char& c : out) c = letters[random() % letters.size()];
        return out;
    };
    for (int round = 0; round < 500; ++round) {
        YLume::CcMap map;
        // The field counts channels from 0 and the text from 1, so 15 here is written as ch=16.
        map.channel = static_cast<int>(random() % 16);
        for (auto* row : {&map.fader, &map.knob, &map.mute, &map.solo, &map.rec, &map.select})
            for (int& n : *row) n = number();
        for (int& n : map.btn) n = random() % 3 == 0 ? -1 : number();
        for (int i = 0; i < 13; ++i) {
            if (random() % 4 == 0) map.fn[YLume::kSingles[i].name] = action();
            if (random() % 4 == 0) map.sfn[YLume::kSingles[i].name] = action();
        }
        YLume::CcMap read;
        std::string error;
        const std::string text = YLume::mapText(map);
        ASSERT_TRUE(YLume::parseMap(text, read, error)) << text << ": " << error;
        EXPECT_EQ(read.channel, map.channel);
        EXPECT_EQ(read.fader, map.fader);
        EXPECT_EQ(read.knob, map.knob);
        EXPECT_EQ(read.mute, map.mute);
        EXPECT_EQ(read.solo, map.solo);
        EXPECT_EQ(read.rec, map.rec);
        EXPECT_EQ(read.select, map.select);
        EXPECT_EQ(read.btn, map.btn);
        EXPECT_EQ(read.fn, map.fn);
        EXPECT_EQ(read.sfn, map.sfn);
    }
}

TEST(CcMaps, SingleButtonsTakeTheMapsActionsElseTheBuiltInOnes) {
    YLume::CcMap map;
    std::string error;
    // The three entries cover both layers of one button and, for stop, the shifted layer alone.
    // The plain stop must then still find its built-in action.
    ASSERT_TRUE(YLume::parseMap("fn.scene=talk.b;sfn.scene=view:out;sfn.stop=", map, error));
    EXPECT_EQ(YLume::fnOf(map, 11, false), "talk.b");
    EXPECT_EQ(YLume::fnOf(map, 11, true), "view:out");
    EXPECT_EQ(YLume::fnOf(map, 8, false), "tape.stop");
    EXPECT_EQ(YLume::fnOf(map, 8, true), ""); // the map's own, empty action
    EXPECT_EQ(YLume::fnOf(map, 12, true), "jog:mon.level");
    // There are 13 single buttons, 0 to 12, so 13 is just past the end and must give an empty
    // text.
    EXPECT_EQ(YLume::fnOf(map, 13, false), "");
    EXPECT_EQ(YLume::defaultFn(4, true), "sof-");
    EXPECT_EQ(YLume::singleIndex("markerNext"), 5);
    EXPECT_EQ(YLume::singleIndex("jog"), 12);
    EXPECT_EQ(YLume::singleIndex("Jog"), -1);
}

// ---- Mackie Control input ----

TEST_F(Surfaces, MackieFadersFollowTheViewTheBankAndSendsOnFaders) {
    set("control.bank", "8");
    // With the bank at 8, the third fader (E2) is strip 8 + 3 = 11.
    midi(0, "E2 7F 7F");
    EXPECT_FLOAT_EQ(strip("ch:11").fader, 1);
    ASSERT_TRUE(mixer.applyAction("sof:2", 1, Source::Controller));
    // The data bytes 00 40 make 0x40 × 128 = 8192 of 16383, just over a half. With sends on bus 2
    // it lands in sends[1], and the channel's own fader stays at 1.
    midi(0, "E2 00 40");
    EXPECT_FLOAT_EQ(strip("ch:11").fader, 1);
    EXPECT_NEAR(strip("ch:11").sends[1], 8192.0f / 16383, 1e-6);
    set("control.layer", "bus");
    // Sends on faders is still on bus 2, but in the bus view the fader moves the bus itself. The
    // channels' bank of 8 doesn't count here either, as the third fader is bus 3.
    midi(0, "E2 7F 7F");
    EXPECT_FLOAT_EQ(strip("bus:3").fader, 1);

    // The out view: main, then mono when there is one, then the matrices.
    set("size.mtx", "2");
    set("control.layer", "out");
    midi(0, "E0 7F 7F");
    midi(0, "E1 00 40");
    EXPECT_FLOAT_EQ(strip("main").fader, 1);
    EXPECT_NEAR(strip("mtx:1").fader, 0.5f, 1e-4);
    midi(0, "E2 7F 7F"); // no third position
    EXPECT_FLOAT_EQ(strip("mtx:2").fader, 1);
    // Main and two matrices fill this view, so the fourth fader has no strip to move.
    midi(0, "E3 7F 7F");

    // Channel 8 is the main fader in every view, on slot 0 or a slot with a master.
    set("control.layer", "dca");
    midi(0, "E8 00 00");
    EXPECT_FLOAT_EQ(strip("main").fader, 0);
    set("surface:1.model", "behringer-xtouch-ext");
    // The slot's model has no master fader, so main stays at the 0 that slot 0 just gave it.
    midi(1, "E8 7F 7F");
    EXPECT_FLOAT_EQ(strip("main").fader, 0);
    set("surface:1.model", "behringer-xtouch");
    midi(1, "E8 7F 7F");
    EXPECT_FLOAT_EQ(strip("main").fader, 1);

    // A 1-strip surface has one fader; short messages do nothing.
    set("control.layer", "ch");
    set("surface:1.model", "presonus-faderport");
    midi(1, "E1 7F 7F");
    EXPECT_FLOAT_EQ(strip("ch:2").fader, 0);
    // A pitch bend needs three bytes. With two, the missing half of the position must not be read
    // or assumed.
    midi(0, "E0 7F");
    EXPECT_FLOAT_EQ(strip("ch:1").fader, 0);

    // This profile has a mono strip, which takes the second position and moves the first matrix to
    // the third. On the mixer above, the second fader was mtx:1.
    YLume x32;
    std::string error;
    ASSERT_TRUE(x32.set("target.profile", "x32", error));
    ASSERT_TRUE(x32.set("control.layer", "out", error));
    for (const char* m : {"E1 7F 7F", "E2 7F 7F"}) {
        const auto b = bytes(m);
        x32.midiIn(0, b.data(), b.size());
    }
    EXPECT_FLOAT_EQ(x32.strips[YLume::kMono][0].fader, 1);
    EXPECT_FLOAT_EQ(x32.strips[4][0].fader, 1);
}

TEST_F(Surfaces, MackieKnobsPanSendAndDriveTheKnobTargets) {
    // Knobs send steps, not positions: bit 6 is the direction and the low bits the count, so 0x41
    // is one step down. A pan step is 0.02, which gives 0.5 - 0.02 = 0.48, and the five steps up
    // below give 0.6.
    midi(0, "B0 10 41");
    EXPECT_FLOAT_EQ(strip("ch:1").pan, 0.48f);
    midi(0, "B0 17 05");
    EXPECT_FLOAT_EQ(strip("ch:8").pan, 0.6f);

    // Shift turns the knobs into the sends-on-fader bus's sends.
    midi(0, "90 46 7F");
    midi(0, "B0 11 03");
    EXPECT_FLOAT_EQ(strip("ch:2").sends[0], 0.03f); // sends on faders is off: its last bus, 1
    midi(0, "90 46 00");
    set("size.bus", "0"); // no sends: shift pans
    midi(0, "90 46 7F");
    midi(0, "B0 11 01");
    EXPECT_FLOAT_EQ(strip("ch:2").pan, 0.52f);
    midi(0, "90 46 00");

    set("surface:1.model", "behringer-xtouch-one");
    midi(1, "B0 11 01"); // above the one V-pot
    EXPECT_FLOAT_EQ(strip("ch:2").pan, 0.52f);

    set("size.bus", "2");
    set("select", "bus:1");
    ASSERT_TRUE(mixer.applyAction("knobs.dyn", 1, Source::Setting));
    // The ratio is an index, so a knob step moves it by one whole place: 4 + 2 = 6. The 63 steps
    // that follow stop at 11, the last place.
    strip("bus:1").dynRatio = 4;
    midi(0, "B0 12 02");
    EXPECT_EQ(strip("bus:1").dynRatio, 6);
    midi(0, "B0 12 3F");
    EXPECT_EQ(strip("bus:1").dynRatio, 11);
    midi(0, "B0 10 01"); // the gate is the channels' alone
    EXPECT_FLOAT_EQ(strip("bus:1").gateThr, 0);
    EXPECT_FLOAT_EQ(strip("bus:1").pan, 0.5f);
}

TEST_F(Surfaces, MackieButtonsActOnPressWithAndWithoutShift) {
    set("target.profile", "x32");
    midi(0, "90 10 7F"); // mute
    EXPECT_FALSE(strip("ch:1").on);
    // A release may arrive as a note-on with velocity 0 or as a note-off. Neither may toggle the
    // mute back.
    midi(0, "90 10 00");
    midi(0, "80 10 00");
    EXPECT_FALSE(strip("ch:1").on);
    midi(0, "90 10 7F");
    EXPECT_TRUE(strip("ch:1").on);
    midi(0, "90 09 7F"); // solo
    EXPECT_TRUE(strip("ch:2").solo);
    midi(0, "90 1A 7F"); // select
    EXPECT_EQ(mixer.selIndex, 3);

    // Record chooses the sends-on-fader bus by position, whatever the bank.
    set("surface:2.model", "behringer-xtouch-ext");
    set("surface:2.offset", "8");
    set("control.bank", "5");
    // The fourth record button on a surface at offset 8 is bus 8 + 4 = 12. The bank of 5 must not
    // be added.
    midi(2, "90 03 7F");
    EXPECT_EQ(mixer.sof, 12);

    midi(0, "90 46 7F"); // shift
    midi(0, "90 07 7F"); // record of strip 8: nothing
    midi(0, "90 00 7F");
    EXPECT_EQ(mixer.gval("mg.1"), 1);
    // With shift, strip buttons act on the selected strip, here ch:3: mute puts it in a DCA and
    // solo in a mute group. Button 8 sets bit 7.
    midi(0, "90 17 7F"); // mute of strip 8: the selected strip joins DCA 8
    EXPECT_EQ(strip("ch:3").dcas, 1 << 7);
    midi(0, "90 08 7F");
    EXPECT_EQ(strip("ch:3").mgs, 1);
    // Links are numbered by pair, so ch:5 and ch:6 are pair 3.
    midi(0, "90 18 7F"); // select of strip 1 (ch:6 at bank 5): the pair 5-6
    EXPECT_EQ(mixer.gval("link.ch.3"), 1);
    // With shift, stop means pause, and a tape that is already stopped stays at 0. The same press
    // after play gives 1 further down.
    midi(0, "90 5D 7F"); // stop
    EXPECT_EQ(mixer.gval("tape.state"), 0);
    midi(0, "90 56 7F"); // cycle: clears solo
    EXPECT_FALSE(strip("ch:2").solo);
    EXPECT_EQ(mixer.sof, 12);
    midi(0, "90 46 00");
    midi(0, "90 5E 7F"); // play
    midi(0, "90 46 7F");
    midi(0, "90 5D 7F");
    EXPECT_EQ(mixer.gval("tape.state"), 1); // paused
    midi(0, "90 46 00");
    midi(0, "90 5D 7F");
    EXPECT_EQ(mixer.gval("tape.state"), 0);
    // Without shift, cycle turns sends on faders off. With shift, above, it cleared the solos and
    // left bus 12 chosen.
    midi(0, "90 56 7F");
    EXPECT_EQ(mixer.sof, 0);

    // 0x2E and 0x2F move the bank by a page of 8, 0x30 and 0x31 by one strip. From 5 this gives
    // 13, 12, 20, then 24 instead of 28, since the last page of 32 starts at 24. A page back and
    // one strip on makes 17.
    midi(0, "90 2F 7F");
    EXPECT_EQ(mixer.bank, 13);
    midi(0, "90 30 7F");
    EXPECT_EQ(mixer.bank, 12);
    midi(0, "90 2F 7F");
    EXPECT_EQ(mixer.bank, 20);
    midi(0, "90 2F 7F");
    EXPECT_EQ(mixer.bank, 24); // 32 channels, a page of 8
    midi(0, "90 2E 7F");
    midi(0, "90 31 7F");
    EXPECT_EQ(mixer.bank, 17);
    midi(0, "90 4F 7F"); // no button
    // Touch notes start at 0x68, so 0x70 is index 8, the place after the eight strip faders.
    midi(0, "90 70 7F"); // touch of the master fader
    EXPECT_TRUE(mixer.slots[0].touched[8]);

    // The out view never links main or mono.
    set("control.layer", "out");
    // The value is noted first because the next two presses must leave it alone: in this view they
    // belong to main and mono. The third strip is matrix 1, whose pair can be linked.
    const float before = mixer.gval("link.mtx.1");
    midi(0, "90 46 7F");
    midi(0, "90 18 7F");
    midi(0, "90 19 7F");
    EXPECT_EQ(mixer.gval("link.mtx.1"), before);
    midi(0, "90 1A 7F");
    EXPECT_EQ(mixer.gval("link.mtx.1"), 1);
}

TEST_F(Surfaces, RenumberedSingleButtonsAndTheJogOfAMackieSurface) {
    set("surface:1.model", "korg-nanokontrol-studio-mackie");
    set("surface:1.map", "btn.set=20;btn.scene=30;btn.jog=60;btn.play=13");
    // The map puts play on 13 = 0x0D, a note that is otherwise the solo of strip 6. One press must
    // do one thing, so play runs and the solo stays off.
    midi(1, "90 0D 7F");
    EXPECT_EQ(mixer.gval("tape.state"), 2);
    EXPECT_FALSE(strip("ch:6").solo); // the button's own action comes first
    midi(1, "90 1E 7F");              // scene: talkback A while held
    EXPECT_EQ(mixer.gval("talk.a"), 1);
    midi(1, "80 1E 00");
    EXPECT_EQ(mixer.gval("talk.a"), 0);
    set("ch:1.fader", "0.5");
    // The jog moves the selected strip's fader by 1/128 a step. It is coded like the knobs, so
    // 0x41 further down is one step back and takes the monitor level from 0.75 to 0.75 - 1/128.
    midi(1, "B0 3C 02");
    EXPECT_FLOAT_EQ(strip("ch:1").fader, 0.5f + 2.0f / 128);
    midi(1, "90 14 7F"); // "set" is shift while held
    EXPECT_TRUE(mixer.slots[1].shift);
    midi(1, "B0 3C 41");
    EXPECT_FLOAT_EQ(mixer.gval("mon.level"), 0.75f - 1.0f / 128);
    midi(1, "90 14 00");
    EXPECT_FALSE(mixer.slots[1].shift);
    // Button maps belong to a slot, so the same note on another port keeps its usual meaning.
    midi(0, "90 0D 7F"); // slot 0 names no buttons: solo of strip 6
    EXPECT_TRUE(strip("ch:6").solo);
}

TEST_F(Surfaces, TeachingCollectsEachNumberOnceAndMovesNothing) {
    set("surface:1.model", "behringer-xtouch");
    set("surface:1.teach", "buttons");
    // Only presses and the jog are collected. The repeated 0x14 counts once, the release of 0x15
    // and the fader don't count, and the knobs at 0x10 to 0x17 are left out. That leaves 20 and
    // 60.
    for (const char* m : {"90 14 7F", "90 14 7F", "90 15 00", "B0 10 01", "B0 17 41", "B0 3C 01", "E0 7F 7F"})
        midi(1, m);
    EXPECT_EQ(mixer.slots[1].taught, (std::vector<int>{20, 60}));
    // Note 0x14 is normally the mute of strip 5, so the strip still being on shows that teaching
    // withheld the press from the mixer.
    EXPECT_TRUE(strip("ch:5").on);
    EXPECT_FLOAT_EQ(strip("ch:1").pan, 0.5f);
    // Thirty different notes are offered, but the list stops at 16.
    for (int note = 0; note < 30; ++note) midi(1, "90 " + test::hex({static_cast<uint8_t>(note)}) + " 7F");
    EXPECT_EQ(mixer.slots[1].taught.size(), 16u);

    set("surface:2.model", "generic-cc-surface");
    set("surface:2.teach", "faders");
    // The first message comes on channel 3 and sets the map's channel. The later one on channel 6
    // still adds its number but leaves ch=3, and the note isn't a control change, so it isn't
    // collected.
    for (const char* m : {"B2 07 10", "B2 07 20", "B5 08 30", "90 09 7F"}) midi(2, m);
    EXPECT_EQ(mixer.slots[2].taught, (std::vector<int>{7, 8}));
    EXPECT_EQ(YLume::mapText(mixer.slots[2].map).substr(0, 5), "ch=3;");
    EXPECT_EQ(strip("ch:1").fader, 0);
    const jr::V view = jr::parse(mixer.describe());
    const auto& listed = view["control"]["surfaces"].array;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]["teach"].string, "faders");
    EXPECT_EQ(listed[1]["taught"].array.size(), 2u);
    set("surface:2.teach", "");
    EXPECT_TRUE(mixer.slots[2].taught.empty());
}

// ---- plain-CC surfaces ----

TEST_F(Surfaces, CcSurfacesPlayFadersKnobsButtonsAndTheJogThroughTheirMap) {
    set("size.bus", "16");
    set("surface:1.model", "generic-cc-surface");
    set("surface:1.map", "ch=2;fader=0-7;knob=16-23;solo=32-39;mute=48-55;rec=64-71;select=24-31;"
                         "bank=58,59;btn.set=46;btn.jog=60;btn.stop=42;btn.scene=45");
    set("surface:1.offset", "8");
    set("control.bank", "0");
    // B1 is channel 2, as the map asks, and the offset of 8 makes the first fader ch 9. Positions
    // are seven bits, so 7F is full scale.
    midi(1, "B1 00 7F");
    EXPECT_FLOAT_EQ(strip("ch:9").fader, 1);
    midi(1, "B0 01 7F"); // another channel
    EXPECT_FLOAT_EQ(strip("ch:10").fader, 0);
    ASSERT_TRUE(mixer.applyAction("sof:2", 1, Source::Setting));
    midi(1, "B1 01 7F");
    EXPECT_FLOAT_EQ(strip("ch:10").sends[1], 1);
    EXPECT_FLOAT_EQ(strip("ch:10").fader, 0);
    // Knobs send a position here, not steps, so the value 0 sets the pan fully to one side at
    // once.
    midi(1, "B1 10 00");
    EXPECT_FLOAT_EQ(strip("ch:9").pan, 0);
    midi(1, "B1 2E 7F"); // shift
    midi(1, "B1 11 40");
    EXPECT_NEAR(strip("ch:10").sends[1], 64.0f / 127, 1e-6);
    // 0x31 is 49, the second mute. Shift makes it a DCA button for the selected strip, still ch:1,
    // so bit 1 is set and ch 10 isn't muted.
    midi(1, "B1 31 7F"); // shift + mute: the selected strip joins DCA 2
    EXPECT_EQ(strip("ch:1").dcas, 2);
    midi(1, "B1 2A 7F"); // shift + stop: pause
    EXPECT_EQ(mixer.gval("tape.state"), 0);
    midi(1, "B1 2E 00");
    midi(1, "B1 30 7F"); // mute toggles
    EXPECT_FALSE(strip("ch:9").on);
    // The release carries value 0 and must not toggle the mute again.
    midi(1, "B1 30 00");
    EXPECT_FALSE(strip("ch:9").on);
    midi(1, "B1 30 7F");
    EXPECT_TRUE(strip("ch:9").on);
    midi(1, "B1 21 7F");
    EXPECT_TRUE(strip("ch:10").solo);
    midi(1, "B1 1A 7F");
    EXPECT_EQ(mixer.selIndex, 11);
    midi(1, "B1 42 7F"); // rec 3 with offset 8: bus 11
    EXPECT_EQ(mixer.sof, 11);
    midi(1, "B1 3B 7F");
    EXPECT_EQ(mixer.bank, 8);
    midi(1, "B1 2D 7F");
    EXPECT_EQ(mixer.gval("talk.a"), 1);
    midi(1, "B1 2D 00");
    EXPECT_EQ(mixer.gval("talk.a"), 0);

    set("select", "ch:3");
    set("ch:3.fader", "0.5");
    // Steps are seven-bit two's complement here, unlike on a Mackie surface: 7F is one step back,
    // which undoes the 01 before it. 40 and 00 move nothing.
    const std::pair<const char*, float> jogs[] = {{"01", 0.5f + 1.0f / 128}, {"7F", 0.5f}, {"40", 0.5f}, {"00", 0.5f}};
    for (const auto& [step, fader] : jogs) {
        midi(1, std::string("B1 3C ") + step);
        EXPECT_FLOAT_EQ(strip("ch:3").fader, fader) << step;
    }

    // Only control changes of at least three bytes on the map's channel.
    const auto model = [&] {
        // "last" and "in" are cut from the text, so the comparison covers the rest of the mixer's
        // state.
        return std::regex_replace(mixer.describe(), std::regex(R"("last":"[^"]*","in":\d+,)"), "");
    };
    const std::string before = model();
    // The data bytes 80 and FF don't fit in seven bits. The last message is well formed, but 0x77
    // = 119 stands nowhere in the map.
    for (const char* m : {"B1 00", "91 00 7F", "E1 00 7F", "F0 00 F7", "B1 80 7F", "B1 00 FF", "B1 77 7F"}) midi(1, m);
    EXPECT_EQ(model(), before);
}

TEST_F(Surfaces, CcKnobsAndButtonsOnOtherLayers) {
    set("size.mtx", "2");
    set("surface:1.model", "generic-cc-surface");
    set("surface:1.map", "knob=16-23;select=24-31");
    set("control.layer", "out");
    // The map names no channel, so it listens on channel 1, status B0.
    midi(1, "B0 10 00");
    EXPECT_FLOAT_EQ(strip("main").pan, 0);
    midi(1, "B0 11 00"); // a matrix in the out view has no knob
    EXPECT_FLOAT_EQ(strip("mtx:1").pan, 0.5f);
    set("control.layer", "dca");
    midi(1, "B0 10 00");
    EXPECT_FLOAT_EQ(strip("dca:1").pan, 0.5f);
}

TEST_F(Surfaces, KnobTargetsFollowTheKnobModeAndTheSelectedStrip) {
    set("target.profile", "x32");
    struct Case {
        const char* mode;
        const char* selected;
        // Knobs count from 0. In the EQ mode the table has knob 0 on the gain of band 1 and knob 7
        // on the frequency of band 4.
        int knob;
        bool drives;
        Key key;
    };
    const Case cases[] = {
        {"pan", "ch:1", 0, false, {}},
        {"send", "ch:2", 0, true, {0, 2, YLume::pSend, 1}},
        {"send", "fx:1", 7, true, {2, 1, YLume::pSend, 8}},
        {"send", "bus:1", 0, false, {}},
        {"eq", "ch:1", 0, true, {0, 1, YLume::pBandG, 1}},
        {"eq", "bus:2", 7, true, {3, 2, YLume::pBandF, 4}},
        {"eq", "dca:1", 0, false, {}},
        {"dyn", "ch:1", 0, true, {0, 1, YLume::pGateThr, 0}},
        {"dyn", "ch:1", 6, true, {0, 1, YLume::pHpF, 0}},
        {"dyn", "bus:1", 0, false, {}},
        {"dyn", "bus:1", 6, false, {}},
        {"dyn", "main", 7, true, {6, 1, YLume::pDynOn, 0}},
        {"dyn", "mono", 1, true, {7, 1, YLume::pDynThr, 0}},
        {"dyn", "aux:1", 1, false, {}},
        {"dyn", "dca:1", 3, false, {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(mixer.applyAction(std::string("knobs.") + c.mode, 1, Source::Setting));
        set("select", c.selected);
        // The key starts with values no strip has, so a target that is reported but never filled
        // in can't pass the comparison.
        Key key{-1, -1, -1, -1};
        float v = 0.5f;
        EXPECT_EQ(mixer.knobTarget(c.knob, key, v), c.drives) << c.mode << " " << c.selected << " " << c.knob;
        if (c.drives) {
            EXPECT_EQ(key, c.key) << c.mode << " " << c.selected << " " << c.knob;
        }
    }
    ASSERT_TRUE(mixer.applyAction("knobs.dyn", 1, Source::Setting));
    set("select", "bus:1");
    Key key;
    // knobTarget also rewrites v from the knob's 0 to 1 into the parameter's own scale. For the
    // ratio that is an index up to 11: 0.5 gives 5.5, rounded to 6.
    for (const auto& [in, step] : std::vector<std::pair<float, float>>{{1.0f, 11}, {0.5f, 6}, {0.0f, 0}}) {
        float v = in;
        ASSERT_TRUE(mixer.knobTarget(2, key, v));
        EXPECT_EQ(v, step) << in;
    }
    set("surface:1.model", "generic-cc-surface");
    set("surface:1.map", "knob=16-23");
    midi(1, "B0 12 7F");
    EXPECT_EQ(strip("bus:1").dynRatio, 11);
    // A knob without a target in this mode does nothing. It must not fall back to panning, which
    // would surprise whoever is setting dynamics.
    midi(1, "B0 10 7F"); // the gate: nothing on a bus, and no pan either
    EXPECT_FLOAT_EQ(strip("bus:1").gateThr, 0);
}

// ---- what the surfaces are sent ----

TEST_F(Surfaces, AMackieSurfaceIsSentItsPictureThenOnlyChanges) {
    set("ch:1.name", "Lead Vocal");
    set("ch:1.fader", "0.75");
    strip("ch:1").meter = -3;
    // On the first pass nothing has been sent yet, so the whole picture comes. A name is cut to
    // seven characters, an unnamed strip shows its key, and position 0.75 is 12287 = 0x2FFF, sent
    // as 7F 5F. A centred pan is 16 on the ring.
    const Lines first = pass(true);
    for (const std::string& line :
         {lcd(0, 0x00, "Lead Vo"), lcd(0, 0x38, " +0.0  "), std::string("0:E0 7F 5F"), std::string("0:B0 30 16"),
          std::string("0:90 10 00"), lcd(0, 0x07, "ch:2   "), lcd(0, 0x3F, "  -inf "), std::string("0:D0 0B")})
        EXPECT_TRUE(has(first, line)) << line;
    // Slot 0: nine faders, eight strips of four lamps, a ring and two rows.
    EXPECT_EQ(first.size(), 9u + 8 * 7 + 8); // and every meter once

    strip("ch:1").meter = -90;
    // The fall to silence is sent once. After that a silent meter costs nothing, unlike a sounding
    // one, which is repeated with each metered pass.
    EXPECT_EQ(pass(true), Lines{"0:D0 00"});
    EXPECT_TRUE(pass(true).empty());
    EXPECT_TRUE(pass().empty());
    strip("ch:1").meter = -3;
    EXPECT_EQ(pass(true), Lines{"0:D0 0B"});
    EXPECT_EQ(pass(true), Lines{"0:D0 0B"}); // the meter falls by itself

    set("ch:1.mute", "1");
    EXPECT_EQ(pass(), (Lines{"0:90 10 7F", lcd(0, 0x38, " MUTE  ")}));
    set("ch:2.solo", "1");
    set("select", "ch:2");
    set("ch:2.pan", "0");
    // Moving the selection takes two messages, the old lamp off and the new one on. They follow
    // strip order, so ch:1 comes before the rest of ch:2. Ring value 11 is the far end, for pan 0.
    EXPECT_EQ(pass(), (Lines{"0:90 18 00", "0:90 19 7F", "0:90 09 7F", "0:B0 31 11"}));

    // A new bank: everything again, of the strips now in view.
    set("control.bank", "8");
    const Lines again = pass();
    // The count is that of the first pass without its meters, since this pass doesn't ask for
    // them.
    EXPECT_EQ(again.size(), 9u + 8 * 7);
    EXPECT_TRUE(has(again, lcd(0, 0x00, "ch:9   ")));
}

TEST_F(Surfaces, LevelTextsFollowTheProfilesLaw) {
    struct Case {
        const char* profile;
        const char* fader;
        const char* on;
        const char* text;
    };
    const Case cases[] = {
        {"none", "0.75", "1", " +0.0  "},  {"none", "0.5", "1", "-10.0  "},     {"none", "0", "1", "  -inf "},
        {"none", "0.75", "0", " MUTE  "},  {"none", "1", "1", "+10.0  "},       {"x32", "0.1", "1", "-54.0  "},
        {"ylume", "0.75", "1", " +0.0  "}, {"ylume", "0.1875", "1", "-40.0  "}, {"ylume", "0", "1", "  -inf "},
    };
    for (const auto& c : cases) {
        // A new mixer for each row makes its first pass send all the texts, and no row inherits a
        // profile from the one before.
        YLume fresh;
        std::string error;
        for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
                 {"target.profile", c.profile}, {"ch:1.fader", c.fader}, {"ch:1.on", c.on}})
            ASSERT_TRUE(fresh.set(k, v, error)) << error;
        fresh.surfaceOutput(false);
        Lines lines;
        for (const auto& [port, message] : fresh.outbox)
            lines.push_back(std::to_string(port) + ":" + test::hex(message));
        EXPECT_TRUE(has(lines, lcd(0, 0x38, c.text))) << c.profile << " " << c.fader << " " << c.on;
    }
    // Names keep only printable ASCII before the cut.
    set("ch:1.name", "K\xC3\xB6r\tLinks");
    // Both bytes of the ö and the tab go before the text is cut to seven, so the last letter of
    // "Links" still fits.
    EXPECT_TRUE(has(pass(), lcd(0, 0x00, "KrLinks")));
}

TEST_F(Surfaces, SendsOnFadersMoveTheMotorsButNotTheLevelTexts) {
    set("size.bus", "4");
    set("ch:2.fader", "0.75");
    set("ch:2.send:3", "0.5");
    // This pass takes the starting picture out of the way. Turning sends on faders on makes
    // everything go out again, so the unchanged level text can be looked for below.
    pass();
    ASSERT_TRUE(mixer.applyAction("sof:3", 1, Source::Setting));
    const Lines lines = pass();
    // ch 2's send to bus 3 is 0.5, and 8191.5 rounds to 8192, sent as 00 40. The text in the next
    // check still shows the channel's own fader at +0.0.
    EXPECT_TRUE(has(lines, "0:E1 00 40"));
    EXPECT_TRUE(has(lines, lcd(0, 0x3F, " +0.0  ")));
    EXPECT_TRUE(has(lines, "0:90 02 7F")); // the rec lamp of the third strip
}

TEST_F(Surfaces, ColoursAndSingleButtonLampsGoOnlyToSlotsThatHaveThem) {
    set("ch:1.color", "0");
    set("ch:2.color", "1");
    set("ch:3.color", "8");
    set("ch:4.color", "15");
    set("surface:1.model", "behringer-xtouch");
    set("surface:1.map", "btn.cycle=86;btn.stop=93;btn.jog=60");
    set("surface:2.model", "mackie-mcu");
    set("surface:2.map", "btn.cycle=86");
    set("size.ch", "6");
    const Lines lines = pass();
    // Colours 0, 8 and 15 are shown as 07, like the strips whose colour was never set. Positions 7
    // and 8 lie past the last of six channels and go dark with 00.
    EXPECT_TRUE(has(lines, "1:F0 00 00 66 14 72 07 01 07 07 07 07 00 00 F7"));
    EXPECT_TRUE(has(lines, "1:90 56 00"));
    EXPECT_TRUE(has(lines, "1:90 5D 7F")); // stopped
    EXPECT_TRUE(has(lines, "2:90 56 00"));
    for (const std::string& line : lines) {
        if (line.find("66 14 72") != std::string::npos) {
            EXPECT_EQ(line.substr(0, 2), "1:") << line;
        }
        EXPECT_NE(line.substr(0, 7), "0:90 56") << "slot 0 has no single buttons";
        EXPECT_NE(line.substr(0, 7), "1:90 3C") << "the jog has no lamp";
    }
    EXPECT_TRUE(pass().empty());
    ASSERT_TRUE(mixer.applyAction("tape.play", 1, Source::Setting));
    set("ch:2.color", "10");
    // Playing puts out the stop lamp. Play has no number in this map, so no lamp lights for it.
    // Colour 10 is shown as 02.
    EXPECT_EQ(pass(), (Lines{"1:90 5D 00", "1:F0 00 00 66 14 72 07 02 07 07 07 07 00 00 F7"}));
}

TEST_F(Surfaces, TouchedFadersAreNeverMovedAndGetTheirPositionAfterRelease) {
    set("surface:1.model", "behringer-xtouch");
    set("control.mackie", "0");
    pass();
    // Touch notes start at 0x68, one for each fader. A motor driven against a finger would fight
    // the user, so the position is held back until the release.
    midi(1, "90 68 7F"); // touch fader 1
    set("ch:1.fader", "1");
    EXPECT_EQ(pass(), Lines{lcd(1, 0x38, "+10.0  ")}); // the level, but not the motor
    midi(1, "90 68 00");
    EXPECT_EQ(pass(), Lines{"1:E0 7F 7F"});

    // A fader moved without touch gets the model's value back.
    midi(1, "E1 7F 7F");
    // The surface's own move is echoed once, which holds the motor at the position the mixer took.
    EXPECT_EQ(pass(), (Lines{"1:E1 7F 7F", lcd(1, 0x3F, "+10.0  ")}));
    midi(1, "90 69 7F");
    midi(1, "E1 00 00");
    // The move counts while the fader is touched, and its text follows at once. Only the echo to
    // the motor waits, until the note-off below.
    EXPECT_EQ(pass(), Lines{lcd(1, 0x3F, "  -inf ")});
    midi(1, "80 69 00");
    EXPECT_EQ(pass(), Lines{"1:E1 00 00"});
}

TEST_F(Surfaces, CcSurfaceLampsFollowTheMixer) {
    set("surface:1.model", "generic-cc-surface");
    set("surface:1.map", "ch=3;mute=48-55;solo=32;rec=64-71;select=24;btn.cycle=86;btn.set=46;btn.jog=60");
    set("control.mackie", "0");
    set("size.ch", "4");
    set("ch:2.on", "0");
    // Each strip sends mute, solo, rec and select in turn where the map has a number, and the
    // single buttons follow. Only the first strip has a solo and a select number here, so this
    // makes 4 + 7 × 2 + 3 = 21 messages. Lit are 18, as ch:1 is selected, and 31, as ch:2 is off.
    const Lines first = pass();
    // Lamps that are off are sent once as off; the strips beyond ch 4 too.
    EXPECT_EQ(first, (Lines{"1:B2 30 00", "1:B2 20 00", "1:B2 40 00", "1:B2 18 7F", "1:B2 31 7F", "1:B2 41 00",
                            "1:B2 32 00", "1:B2 42 00", "1:B2 33 00", "1:B2 43 00", "1:B2 34 00", "1:B2 44 00",
                            "1:B2 35 00", "1:B2 45 00", "1:B2 36 00", "1:B2 46 00", "1:B2 37 00", "1:B2 47 00",
                            "1:B2 56 00", "1:B2 2E 00", "1:B2 3C 00"}));
    ASSERT_TRUE(mixer.applyAction("sof.toggle", 1, Source::Setting));
    Lines lines = pass(); // sends on faders forgets what was sent: all again
    EXPECT_TRUE(has(lines, "1:B2 40 7F"));
    EXPECT_TRUE(has(lines, "1:B2 56 7F"));
    ASSERT_TRUE(mixer.applyAction("sof.toggle", 1, Source::Setting));
    lines = pass();
    EXPECT_TRUE(has(lines, "1:B2 40 00"));
    EXPECT_TRUE(has(lines, "1:B2 56 00"));
    midi(1, "B2 2E 7F");
    // The shift lamp is lit while the button is held. Nothing else changed, so it is the only
    // message.
    EXPECT_EQ(pass(), Lines{"1:B2 2E 7F"});
}

TEST_F(Surfaces, OnePassPerTwentyMillisecondsAndMetersPerHundred) {
    // A sounding meter is repeated with each metered pass, so the moments found below are those at
    // which meters were due, not those at which the level changed.
    strip("ch:1").meter = 0;
    std::vector<uint64_t> passes, meters;
    // Ticks come every 5 ms, four times as often as a pass is due, so three out of four must send
    // nothing even though the fader has changed.
    for (uint64_t now = 1000; now <= 1300; now += 5) {
        set("ch:1.fader", now / 20 % 2 == 0 ? "0.25" : "0.5"); // always something to send
        mixer.tick(now);
        bool any = false, metered = false;
        for (const auto& [port, m] : mixer.outbox) {
            any = true;
            // Status D0 marks a meter message, which tells the metered passes from the others.
            metered = metered || m[0] == 0xD0;
        }
        mixer.outbox.clear();
        if (any) passes.push_back(now);
        if (metered) meters.push_back(now);
    }
    // The first tick sends at once, and later passes keep exactly 20 ms apart. Every fifth one
    // carries the meters, which gives the 100 ms steps below.
    EXPECT_EQ(passes, (std::vector<uint64_t>{1000, 1020, 1040, 1060, 1080, 1100, 1120, 1140, 1160, 1180, 1200, 1220,
                                             1240, 1260, 1280, 1300}));
    EXPECT_EQ(meters, (std::vector<uint64_t>{1000, 1100, 1200, 1300}));
}

} // namespace
} // namespace orvane
