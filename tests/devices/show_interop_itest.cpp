// Timecodes against independent implementations from npm: drop-frame
// numbering against smpte-timecode, and MIDI Time Code quarter frames made
// by jzz read back by our reader.
#include "devices/Deck.h"
#include "devices/ShowControl.h"
#include "mtc_support.h"
#include "support/NpmPackage.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace orvane::show {
namespace {

// Prints "tc <frame> <time>" per frame count, drop-frame at 29.97, and
// "qf <data bytes>" for the eight quarter frames of 01:00:00:00 at 25 fps.
constexpr const char* kScript = R"(
const Timecode = require('smpte-timecode');
const JZZ = require('jzz');
for (const frame of process.argv.slice(2).map(Number))
    console.log('tc ' + frame + ' ' + Timecode(frame, 29.97, true).toString());
const at = JZZ.SMPTE(25, 1, 0, 0, 0);
const pieces = [];
for (let i = 0; i < 8; i++) { pieces.push(JZZ.MIDI.mtc(at)[1]); at.incrQF(); }
console.log('qf ' + pieces.join(' '));
)";

// Both packages have to be there; an empty path tells the caller to skip, with the reason in why.
// The script goes in with smpte-timecode, so the path to jzz is handed back separately for the
// command to name its modules.
std::filesystem::path prepare(std::filesystem::path& jzz, std::string& why) {
    jzz = test::installNpmPackage("jzz", "1.9.6", why);
    const auto smpte = test::installNpmPackage("smpte-timecode", "1.3.6", why);
    if (jzz.empty() || smpte.empty()) return {};
    test::placeScript(smpte, "timecodes.js", kScript);
    return smpte;
}

// Writes the drop-frame form with a semicolon before the frames, the way smpte-timecode prints it,
// so the texts can be compared directly.
std::string ours(int64_t frame) {
    Timecode t;
    t.fromFrames(frame, 2);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d;%02d", t.hh, t.mm, t.ss, t.ff);
    return text;
}

// A new reader for each call keeps the forward run from affecting the backward one.
std::string read(const std::vector<uint8_t>& pieces) {
    MtcReader reader;
    return test::readQuarterFrames(reader, pieces, 0);
}

TEST(ShowInterop, DropFrameAndQuarterFramesAgreeWithIndependentImplementations) {
    std::string why;
    std::filesystem::path jzz;
    const auto dir = prepare(jzz, why);
    if (dir.empty()) GTEST_SKIP() << "Skipped: " << why;
    // Picked around the places where labels jump: the first minute at 1800, the second at 3598,
    // the tenth at 17982, which skips nothing, the hour at 107892 and the last frame of the day.
    std::vector<int64_t> frames = {0,    1,     2,     1799,  1800,   1801,   3597,
                                   3598, 17981, 17982, 17983, 107891, 107892, 24 * 107892 - 1};
    for (int64_t f = 5; f < 24 * 107892; f += 104729) frames.push_back(f);
    // NODE_PATH lets the script find jzz, which is installed apart from the package it runs in.
    std::string command =
        "cd '" + dir.string() + "' && NODE_PATH='" + (jzz / "node_modules").string() + "' node timecodes.js";
    for (const int64_t f : frames) command += " " + std::to_string(f);
    // Errors from node are merged into the output; their lines normally match neither kind, so
    // they show up as a missing count below.
    std::istringstream lines(test::commandOutput(command + " 2>&1"));
    std::string line;
    size_t checked = 0;
    std::vector<uint8_t> pieces;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "tc") {
            int64_t frame = 0;
            std::string theirs;
            words >> frame >> theirs;
            EXPECT_EQ(ours(frame), theirs) << "frame " << frame;
            Timecode back;
            // The other library's text is read back too, so parsing and counting are checked as
            // well as formatting.
            ASSERT_TRUE(Timecode::parse(theirs, back, 2));
            EXPECT_EQ(back.frames(), frame) << theirs;
            ++checked;
        } else if (kind == "qf") {
            for (int d = 0; words >> d;) pieces.push_back(static_cast<uint8_t>(d));
        }
    }
    // Without this count, a node that failed to run would pass with nothing compared.
    ASSERT_EQ(checked, frames.size()) << "node said: " << line;
    ASSERT_EQ(pieces.size(), 8u);
    EXPECT_EQ(read(pieces), "01:00:00:02");
    // The same eight pieces in reverse order are what a tape running backward sends.
    EXPECT_EQ(read({pieces.rbegin(), pieces.rend()}), "00:59:59:23");
}

// Quarter frames from jzz at 25 fps: "run" from 00:00:09:00 to 00:00:21:00,
// then "jump": eight pieces from 00:00:15:00.
constexpr const char* kDeckScript = R"(
const JZZ = require('jzz');
function quarters(from, count) {
    const at = JZZ.SMPTE(25, 0, 0, from, 0);
    const out = [];
    for (let i = 0; i < count; i++) { out.push(JZZ.MIDI.mtc(at)[1]); at.incrQF(); }
    return out.join(' ');
}
console.log('run ' + quarters(9, 12 * 25 * 4));
console.log('jump ' + quarters(15, 8));
)";

TEST(ShowInterop, JzzTimecodeFiresAndLocatesTheDecksCues) {
    std::string why;
    const auto jzz = test::installNpmPackage("jzz", "1.9.6", why);
    if (jzz.empty()) GTEST_SKIP() << "Skipped: " << why;
    test::placeScript(jzz, "deck.js", kDeckScript);
    std::istringstream lines(test::commandOutput("cd '" + jzz.string() + "' && NODE_PATH='" +
                                                 (jzz / "node_modules").string() + "' node deck.js 2>&1"));
    std::map<std::string, std::vector<uint8_t>> streams;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        for (int d = 0; words >> d;) streams[kind].push_back(static_cast<uint8_t>(d));
    }
    // Twelve seconds at 25 fps with four pieces a frame: 12 * 25 * 4 = 1200.
    ASSERT_EQ(streams["run"].size(), 1200u);
    ASSERT_EQ(streams["jump"].size(), 8u);

    Deck deck;
    std::string error;
    // A vector keeps the order, which matters: both cues have to exist before their times are set,
    // and timecode is switched on last.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"cue.add", ""},
                                                                                     {"cue.add", ""},
                                                                                     {"cue:1.tc", "00:00:10:00"},
                                                                                     {"cue:2.tc", "00:00:20:00"},
                                                                                     {"tc.on", "1"}})
        ASSERT_TRUE(deck.set(key, value, error)) << key << ": " << error;
    // Returns the values deck.current passes through, with repeats folded. The first entry is its
    // value after the first piece, so an unchanged deck still gives one entry.
    const auto feed = [&](const std::vector<uint8_t>& pieces) {
        std::vector<int> seen;
        for (const uint8_t d : pieces) {
            const uint8_t message[2] = {0xF1, d};
            deck.midiIn(0, message, 2);
            if (seen.empty() || seen.back() != deck.current) seen.push_back(deck.current);
        }
        return seen;
    };
    // The run goes from 9 to 21 seconds, so it starts before either cue and crosses them at 10 and
    // 20.
    EXPECT_EQ(feed(streams["run"]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(deck.tcFired, 2);
    // Second 15 lies between the cues, so the deck goes back to cue 1. The leading 2 shows that
    // the first piece of the new run doesn't move it yet.
    EXPECT_EQ(feed(streams["jump"]), (std::vector<int>{2, 1}));
    EXPECT_FALSE(deck.fading); // a locate puts the cue in place at once
    // The locate counts as well: two cues fired in the run, one in the jump.
    EXPECT_EQ(deck.tcFired, 3);
}

} // namespace
} // namespace orvane::show
