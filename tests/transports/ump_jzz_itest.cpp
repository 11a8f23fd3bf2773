// The UMP words we build, against those of an independent implementation:
// npm jzz 1.9.6 (plain JavaScript), its MIDI 1.0 to UMP packer for MIDI 1.0
// in UMP and its UMP builders for MIDI 2.0 channel voice messages, given the
// values our widening produces.
#include "transports/Ump.h"

#include "support/NpmPackage.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace orvane::ump;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

namespace {

// Reads cases (one JSON array per line) and prints each one's words as hex.
const char* kScript = R"JS(
const JZZ = require('jzz');
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length);
for (const line of lines) {
  const c = JSON.parse(line);
  const words = [];
  const add = (m) => {
    const b = Array.from(m);
    for (let i = 0; i < b.length; i += 4) words.push(((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0);
  };
  if (c[0] === 'midi1') {
    const packer = JZZ.M1M2();
    packer.connect(add);
    packer.send(JZZ.MIDI(c[1]));
  } else {
    const made = JZZ.UMP[c[0]](...c.slice(1));
    (Array.isArray(made) ? made : [made]).forEach(add);
  }
  console.log(words.map((w) => w.toString(16).padStart(8, '0')).join(' '));
}
process.exit(0);
)JS";

// One comparison: the script reads jzz and prints the words it makes, and the test holds them
// against ours. Both sides are stored in one list, so position alone ties a printed line to its
// case.
struct Case {
    std::string jzz; // a JSON array: ["midi1", [bytes]] or [builder, args...]
    Words ours;
};

// A new converter for each call keeps a bank or parameter number chosen in one case out of the
// next. Messages within a call share the converter, which the bank and parameter cases rely on.
// The group stays at its default, matched by the 0 that comes first in the builder arguments.
Words convert(uint8_t protocol, std::initializer_list<Bytes> messages) {
    FromMidi1 f;
    f.protocol = protocol;
    Words out;
    for (const auto& m : messages) f.convert(m.data(), m.size(), out);
    return out;
}

// Bytes are written in decimal, since JSON has no hex: {0xF0, 0xF7} becomes [240,247].
std::string jzzJson(const Bytes& b) {
    std::string s = "[";
    for (size_t i = 0; i < b.size(); ++i) s += (i ? "," : "") + std::to_string(b[i]);
    return s + "]";
}

Case midi1(const Bytes& m) { return {"[\"midi1\"," + jzzJson(m) + "]", convert(1, {m})}; }

// A comma goes before each value, so the result can follow the quoted builder name directly: {0,
// 1, 5} gives ",0,1,5". The unsigned 64-bit type keeps a full 32-bit value such as 4294967295 from
// turning negative.
std::string args(std::initializer_list<uint64_t> values) {
    std::string s;
    for (auto v : values) s += "," + std::to_string(v);
    return s;
}

} // namespace

TEST(UmpJzz, OurWordsMatchAnIndependentImplementation) {
    std::string why;
    const auto dir = orvane::test::installNpmPackage("jzz", "1.9.6", why);
    if (dir.empty()) GTEST_SKIP() << "Skipped: " << why;
    // Node looks up require('jzz') starting from the script's own directory, so the script must
    // sit where the package was installed.
    orvane::test::placeScript(dir, "ump.js", kScript);

    std::vector<Case> cases;
    // MIDI 1.0 in UMP: system, channel voice, 7-bit SysEx.
    for (const Bytes& m : std::vector<Bytes>{{0xF8},
                                             {0xFA},
                                             {0xFE},
                                             {0xF6},
                                             {0xF2, 0x01, 0x02},
                                             {0xF1, 0x33},
                                             {0xF3, 0x05},
                                             {0x90, 0x3C, 0x40},
                                             {0x8F, 0x3C, 0x00},
                                             {0xA1, 0x40, 0x20},
                                             {0xB2, 0x07, 0x64},
                                             {0xC3, 0x05},
                                             {0xD4, 0x30},
                                             {0xE5, 0x00, 0x40},
                                             {0xF0, 0xF7},
                                             {0xF0, 1, 2, 3, 4, 5, 6, 0xF7},
                                             {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7},
                                             {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xF7},
                                             {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}})
        cases.push_back(midi1(m));

    // MIDI 2.0 channel voice, from MIDI 1.0 bytes on our side.
    for (uint8_t v : {1, 64, 65, 100, 127}) {
        // For v = 65 the builder gets 33288 (0x8208) as velocity. Both sides use scaleUp's value,
        // so a match proves the packing and not the widening. Velocity 0 is left out of this loop
        // because it becomes a note off.
        cases.push_back({"[\"umpNoteOn\"" + args({0, 3, 60, scaleUp(v, 7, 16)}) + "]", convert(2, {{0x93, 60, v}})});
        cases.push_back({"[\"umpNoteOff\"" + args({0, 4, 61, scaleUp(v, 7, 16)}) + "]", convert(2, {{0x84, 61, v}})});
        cases.push_back({"[\"umpControl\"" + args({0, 5, 7, scaleUp(v, 7, 32)}) + "]", convert(2, {{0xB5, 7, v}})});
        cases.push_back(
            {"[\"umpAftertouch\"" + args({0, 6, 62, scaleUp(v, 7, 32)}) + "]", convert(2, {{0xA6, 62, v}})});
        // Channel pressure has no note, hence one argument fewer than the aftertouch case.
        cases.push_back({"[\"umpPressure\"" + args({0, 7, scaleUp(v, 7, 32)}) + "]", convert(2, {{0xD7, v}})});
    }
    cases.push_back({"[\"umpNoteOff\"" + args({0, 0, 60, 0}) + "]", convert(2, {{0x90, 60, 0}})});
    cases.push_back({"[\"umpProgram\"" + args({0, 1, 5}) + "]", convert(2, {{0xC1, 5}})});
    // The two bank controllers produce no words of their own; they are remembered and put into the
    // program change, so one message is expected for three inputs.
    cases.push_back(
        {"[\"umpProgram\"" + args({0, 2, 5, 1, 2}) + "]", convert(2, {{0xB2, 0, 1}, {0xB2, 32, 2}, {0xC2, 5}})});
    // Besides the ends and the centre, 257 splits into MSB 2 and LSB 1, so swapped halves would
    // show.
    for (uint32_t value : {0u, 257u, 8192u, 8193u, 16383u}) {
        const auto msb = static_cast<uint8_t>(value >> 7), lsb = static_cast<uint8_t>(value & 0x7F);
        // Controllers 101 and 100 choose the parameter, 6 brings the upper seven bits and 38 the
        // lower ones. The value goes out when 38 arrives, so the four messages make one.
        cases.push_back({"[\"umpRPN\"" + args({0, 8, 0, 2, scaleUp(value, 14, 32)}) + "]",
                         convert(2, {{0xB8, 101, 0}, {0xB8, 100, 2}, {0xB8, 6, msb}, {0xB8, 38, lsb}})});
        cases.push_back({"[\"umpNRPN\"" + args({0, 9, 3, 4, scaleUp(value, 14, 32)}) + "]",
                         convert(2, {{0xB9, 99, 3}, {0xB9, 98, 4}, {0xB9, 6, msb}, {0xB9, 38, lsb}})});
        // Pitch bend carries its LSB first, the reverse of the data entry order above.
        cases.push_back(
            {"[\"umpPitchBend\"" + args({0, 10, scaleUp(value, 14, 32)}) + "]", convert(2, {{0xEA, lsb, msb}})});
    }

    const auto file = dir / "cases.txt";
    {
        // The block closes the stream, and so writes out its buffer, before node opens the file.
        std::ofstream out(file);
        for (const auto& c : cases) out << c.jzz << "\n";
    }
    // Standard error is merged in so that a failure of node itself appears in the message of the
    // last check.
    const std::string output =
        orvane::test::commandOutput("cd '" + dir.string() + "' && node ump.js '" + file.string() + "' 2>&1");
    std::istringstream lines(output);
    std::string line;
    size_t i = 0;
    // The loop ends at the shorter of the two lists and leaves in i the number of lines compared.
    for (; i < cases.size() && std::getline(lines, line); ++i) {
        Words theirs;
        std::istringstream hex(line);
        std::string word;
        while (hex >> word) theirs.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        EXPECT_EQ(cases[i].ours, theirs) << cases[i].jzz;
    }
    // Without this check, a script that stopped early or printed nothing would pass, because the
    // loop only compares lines it received.
    EXPECT_EQ(i, cases.size()) << output.substr(0, 500);
}
