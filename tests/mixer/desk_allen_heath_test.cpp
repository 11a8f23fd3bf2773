// The Allen & Heath consoles against a console on 127.0.0.1 that speaks
// plain MIDI over TCP: the exact bytes of every message, and the reading of
// what the console sends, running status and SysEx included.
#include "desk_sim.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using namespace orvane::test;

// Each case: a driver call and the bytes it writes ("" for none).
struct Writes {
    // The calls run in table order over a single connection, so what one case leaves behind in the
    // driver, such as a DCA assignment, is still there for the next.
    std::function<void(desk::Driver&)> call;
    // Hex pairs parted by spaces. Each message spells out its status byte, because the comparison
    // is byte for byte and the driver writes no running status.
    const char* wire;
};

// After each case the driver recalls scene 0 as a marker of its end.
void expectWrites(const char* kind, int channel, const char* marker, const std::vector<Writes>& cases) {
    TcpConsole console;
    Desk r(kind);
    ASSERT_TRUE(r.connect(console, channel));
    const auto end = bytes(marker);
    for (size_t k = 0; k < cases.size(); ++k) {
        cases[k].call(*r.driver);
        EXPECT_TRUE(r.driver->scene(0));
        const auto want = bytes(cases[k].wire);
        // Reading exactly the wanted bytes plus the marker keeps the cases in step. A refused call
        // has nothing wanted, so a stray message from it would stand where the marker should be
        // and fail that very case instead of passing as silence.
        const auto got = console.read(want.size() + end.size());
        EXPECT_EQ(hex(got), hex(want) + (want.empty() ? "" : " ") + hex(end)) << kind << " case " << k;
    }
    // The loop reads no further than the last marker, so surplus bytes behind it would go
    // unnoticed without this check.
    EXPECT_TRUE(console.pending().empty());
}

using D = desk::Driver;

// Controllers 63 and 62 hex carry the address, 06 and 26 the value. Strip 1 is 20 hex, so strip 32
// is 3F; 0 dB is step 98, or 62 hex. The last byte is 07 except for a send, where it is the send
// number less one: send 3 gives 02. A mute is a note: value 0 (off) gives velocity 7F and 1 (on)
// gives 3F, each followed by velocity 0. Numbers beyond the console's strips, buses, DCAs or sends
// write nothing, nor do parameters the kind lacks.
TEST(DeskAllenHeath, TheQuWritesNrpnSequencesAndNoteMutes) {
    // The marker is bank select, coarse and fine, both 0, and then program change 0. Scene 99
    // differs in the program byte alone, 63 hex. In the low half of the status byte, user channel
    // 1 is 0 and 16 is F.
    expectWrites("ah-qu", 1, "B0 00 00 B0 20 00 C0 00",
                 {
                     {[](D& d) { d.send(0, 1, 0, 0, 0); }, "B0 63 20 B0 62 17 B0 06 62 B0 26 07"},
                     {[](D& d) { d.send(6, 1, 1, 0, 0); }, "90 67 7F 90 67 00"},
                     {[](D& d) { d.send(6, 1, 1, 0, 1); }, "90 67 3F 90 67 00"},
                     {[](D& d) { d.send(0, 1, 2, 0, 1); }, "B0 63 20 B0 62 16 B0 06 4A B0 26 07"},
                     {[](D& d) { d.send(0, 1, 2, 0, -1); }, "B0 63 20 B0 62 16 B0 06 00 B0 26 07"},
                     {[](D& d) { d.send(0, 2, 4, 3, -80); }, "B0 63 21 B0 62 20 B0 06 00 B0 26 02"},
                     {[](D& d) { d.send(0, 32, 4, 7, 10); }, "B0 63 3F B0 62 20 B0 06 7F B0 26 06"},
                     {[](D& d) { d.send(3, 7, 0, 0, -10); }, "B0 63 66 B0 62 17 B0 06 3F B0 26 07"},
                     {[](D& d) { d.send(5, 4, 1, 0, 0); }, "90 13 7F 90 13 00"},
                     {[](D& d) { d.send(0, 33, 0, 0, 0); }, ""},
                     {[](D& d) { d.send(3, 8, 0, 0, 0); }, ""},
                     {[](D& d) { d.send(5, 5, 1, 0, 0); }, ""},
                     {[](D& d) { d.send(1, 1, 0, 0, 0); }, ""},
                     {[](D& d) { d.send(3, 1, 2, 0, 0); }, ""},
                     {[](D& d) { d.send(0, 1, 4, 8, 0); }, ""},
                     {[](D& d) { d.send(0, 1, 9, 0, 1); }, ""},
                     {[](D& d) { EXPECT_TRUE(d.scene(99)); }, "B0 00 00 B0 20 00 C0 63"},
                     {[](D& d) { EXPECT_FALSE(d.scene(100)); }, ""},
                     {[](D& d) { EXPECT_FALSE(d.scene(-1)); }, ""},
                 });
    // The user's MIDI channel is the channel of every message.
    expectWrites("ah-qu", 16, "BF 00 00 BF 20 00 CF 00", {{[](D& d) { d.send(0, 1, 1, 0, 0); }, "9F 20 7F 9F 20 00"}});
}

// A value is split into two 7-bit halves: 0 dB is 12544, which is 98 * 128 + 0 and goes out as 62
// 00, and -40 dB is 1984, or 15 * 128 + 64, sent as 0F 40. A mute travels the same way, as 1 when
// the strip is off and 0 when it is on, so the value given to the driver is turned round.
TEST(DeskAllenHeath, TheSqAndCqWriteFourteenBitAddressesAndValues) {
    // Scenes past 127 need the bank byte: 299 is 2 * 128 + 43, hence bank 02 and program 2B. The
    // SQ takes scenes up to 299, a CQ up to 127, so its bank stays 0.
    expectWrites("ah-sq", 1, "B0 00 00 C0 00",
                 {
                     {[](D& d) { d.send(0, 1, 0, 0, 0); }, "B0 63 40 B0 62 00 B0 06 62 B0 26 00"},
                     {[](D& d) { d.send(5, 2, 1, 0, 0); }, "B0 63 02 B0 62 01 B0 06 00 B0 26 01"},
                     {[](D& d) { d.send(5, 2, 1, 0, 1); }, "B0 63 02 B0 62 01 B0 06 00 B0 26 00"},
                     {[](D& d) { d.send(6, 1, 1, 0, 0); }, "B0 63 00 B0 62 44 B0 06 00 B0 26 01"},
                     {[](D& d) { d.send(6, 1, 0, 0, 10); }, "B0 63 4F B0 62 00 B0 06 7F B0 26 40"},
                     {[](D& d) { d.send(3, 12, 0, 0, -80); }, "B0 63 4F B0 62 0C B0 06 00 B0 26 00"},
                     {[](D& d) { d.send(5, 8, 0, 0, -40); }, "B0 63 4F B0 62 27 B0 06 0F B0 26 40"},
                     {[](D& d) { d.send(0, 48, 2, 0, -1); }, "B0 63 50 B0 62 2F B0 06 00 B0 26 00"},
                     {[](D& d) { d.send(0, 1, 2, 0, 1); }, "B0 63 50 B0 62 00 B0 06 7F B0 26 7F"},
                     {[](D& d) { d.send(3, 1, 1, 0, 0); }, ""},
                     {[](D& d) { d.send(0, 49, 0, 0, 0); }, ""},
                     {[](D& d) { d.send(0, 1, 4, 1, 0); }, ""},
                     {[](D& d) { EXPECT_TRUE(d.scene(299)); }, "B0 00 02 C0 2B"},
                     {[](D& d) { EXPECT_FALSE(d.scene(300)); }, ""},
                 });
    // A CQ talks on channel 1 whatever the user sets, and has fewer strips.
    expectWrites("ah-cq", 5, "B0 00 00 C0 00",
                 {
                     {[](D& d) { d.send(0, 16, 0, 0, 0); }, "B0 63 40 B0 62 0F B0 06 62 B0 26 00"},
                     {[](D& d) { d.send(0, 17, 0, 0, 0); }, ""},
                     {[](D& d) { d.send(3, 7, 0, 0, 0); }, ""},
                     {[](D& d) { EXPECT_TRUE(d.scene(127)); }, "B0 00 00 C0 7F"},
                     {[](D& d) { EXPECT_FALSE(d.scene(128)); }, ""},
                 });
}

// The call to ask() queues a question and tick() writes it. What has no address on the console
// must be dropped on the way, so three calls lead to two questions.
TEST(DeskAllenHeath, TheSqAsksThroughThePacedQueue) {
    TcpConsole console;
    Desk r("ah-sq");
    ASSERT_TRUE(r.connect(console));
    r.driver->ask(0, 3, 2, 0);
    r.driver->ask(3, 1, 1, 0); // a bus has no mute: nothing to ask
    r.driver->ask(6, 1, 0, 0);
    // Looking for a single byte is enough: a question written straight from ask() would show here,
    // before the clock has moved.
    EXPECT_TRUE(console.read(1, 50).empty()) << "asking must only queue";
    r.tick(5);
    // Eighteen bytes are two questions of nine: the address by controllers 63 and 62, then
    // controller 60 with 7F in place of the 06 and 26 that would set a value.
    EXPECT_EQ(hex(console.read(18)), "B0 63 50 B0 62 02 B0 60 7F B0 63 4F B0 62 00 B0 60 7F");
}

// Base channel 12 is B in the status byte. Strips use the base channel itself, buses the one two
// above (D), DCAs and the main four above (F). A fader takes three controllers, with no 26: 0 dB
// is 6B. The send SysEx names its source as 0B 00 (channel, strip 1) and its target as 0D 00
// (channel, bus 1) before the level. Scene 499 is 3 * 128 + 115, so bank 03 and program 73.
TEST(DeskAllenHeath, TheDliveUsesFiveChannelsFromItsBaseAndSysexForSends) {
    // Parameter 9 takes a bit mask of DCAs and writes the difference from the strip's last mask.
    // Mask 3 assigns DCAs 1 and 2 (values 40 and 41), mask 2 then takes DCA 1 out (00), and mask 2
    // again writes nothing, so these three cases must keep their order. Bit 23 is DCA 24: 40 + 17
    // = 57 hex.
    expectWrites("ah-dlive", 12, "BB 00 00 CB 00",
                 {
                     {[](D& d) { d.send(5, 1, 0, 0, 0); }, "BF 63 36 BF 62 17 BF 06 6B"},
                     {[](D& d) { d.send(6, 1, 1, 0, 0); }, "9F 30 7F 9F 30 00"},
                     {[](D& d) { d.send(0, 1, 4, 1, 0); }, "F0 00 00 1A 50 10 01 00 0B 0D 00 0D 00 6B F7"},
                     {[](D& d) { d.send(0, 1, 0, 0, 10); }, "BB 63 00 BB 62 17 BB 06 7F"},
                     {[](D& d) { d.send(3, 62, 1, 0, 1); }, "9D 3D 3F 9D 3D 00"},
                     {[](D& d) { d.send(0, 5, 9, 0, 3); }, "BB 63 04 BB 62 40 BB 06 40 BB 63 04 BB 62 40 BB 06 41"},
                     {[](D& d) { d.send(0, 5, 9, 0, 2); }, "BB 63 04 BB 62 40 BB 06 00"},
                     {[](D& d) { d.send(0, 5, 9, 0, 2); }, ""},
                     {[](D& d) { d.send(0, 6, 9, 0, 1 << 23); }, "BB 63 05 BB 62 40 BB 06 57"},
                     {[](D& d) { d.send(0, 1, 2, 0, 0); }, ""},
                     {[](D& d) { d.send(0, 1, 4, 63, 0); }, ""},
                     {[](D& d) { d.send(5, 25, 0, 0, 0); }, ""},
                     {[](D& d) { EXPECT_TRUE(d.scene(499)); }, "BB 00 03 CB 73"},
                     {[](D& d) { EXPECT_FALSE(d.scene(500)); }, ""},
                 });
    // The same driver with smaller limits: 96 strips, 16 DCAs and 54 sends. Here bus 54 is 35 hex
    // on channel nibble 2, two above the base. Mask 1 << 16 names DCA 17 and writes nothing.
    expectWrites("ah-avantis", 1, "B0 00 00 C0 00",
                 {
                     {[](D& d) { d.send(0, 96, 0, 0, -54); }, "B0 63 5F B0 62 17 B0 06 00"},
                     {[](D& d) { d.send(0, 97, 0, 0, 0); }, ""},
                     {[](D& d) { d.send(5, 16, 1, 0, 0); }, "94 45 7F 94 45 00"},
                     {[](D& d) { d.send(5, 17, 1, 0, 0); }, ""},
                     {[](D& d) { d.send(0, 1, 4, 54, 0); }, "F0 00 00 1A 50 10 01 00 00 0D 00 02 35 6B F7"},
                     {[](D& d) { d.send(0, 1, 4, 55, 0); }, ""},
                     {[](D& d) { d.send(0, 2, 9, 0, 1 << 16); }, ""},
                 });
}

// The text is there as soon as start() returns, with no console set up. Five channels in a row
// must fit below 17, so the Avantis that is given 16 shows 12 as its first.
TEST(DeskAllenHeath, StartingShowsWhatEachConsoleDoes) {
    struct Case {
        const char* kind;
        int channel;
        const char* detail;
    } cases[] = {
        {"ah-qu", 3, "Connecting … (Qu has no 'get': values show as they move on the desk)"},
        {"ah-sq", 3, "Connecting …"},
        {"ah-dlive", 3, "Connecting … (MixRack port; the desk's MIDI channels start at 3)"},
        {"ah-avantis", 16, "Connecting … (MixRack port; the desk's MIDI channels start at 12)"},
    };
    for (const auto& k : cases) {
        Desk r(k.kind);
        r.driver->start(kLoopback, 51325, k.channel);
        EXPECT_EQ(r.driver->state, "connecting");
        EXPECT_EQ(r.driver->detail, k.detail);
    }
}

// Each case: bytes from the console, cut into reads at '/', and what the
// driver reports.
struct Reads {
    const char* wire;
    // An empty list means that the bytes must be taken in without a report.
    std::vector<std::string> reported;
};

// One connection serves the whole table, so the parser's state carries over. A case may hold just
// the end of a message whose address came earlier; moving or removing a case can change what later
// ones mean.
void expectReads(const char* kind, int channel, const std::vector<Reads>& cases) {
    TcpConsole console;
    Desk r(kind);
    ASSERT_TRUE(r.connect(console, channel));
    for (const auto& k : cases) {
        std::string wire = k.wire;
        // Without a '/' the first pass takes the whole text and leaves start at size + 1, which
        // ends the loop. "BF 63 36 62 17 / 06 7F" becomes two writes, cut between address and
        // value.
        for (size_t start = 0; start <= wire.size();) {
            size_t cut = wire.find('/', start);
            if (cut == std::string::npos) cut = wire.size();
            console.write(bytes(wire.substr(start, cut - start)));
            // Waiting here before the next part is written keeps TCP from joining the parts into
            // one read. It succeeds for bytes that cause no report too.
            ASSERT_TRUE(r.hear()) << k.wire;
            start = cut + 1;
        }
        EXPECT_EQ(r.take(), k.reported) << kind << ": " << k.wire;
    }
}

// A report comes when the fine byte 26 completes the sequence, and address and coarse value are
// kept, so a lone 26 reports again. Velocity 40 hex and up reads as muted and 3F as on, while
// velocity 0 and note-off are passed over, or a single press would report twice. Clock bytes such
// as F8 and FE may fall inside a message, but F1 and SysEx end running status. Coarse value 1 is
// already silence, reported as -1000. A fader whose fine byte is 06 instead of 07 is ignored.
TEST(DeskAllenHeath, TheQuReadsNrpnSequencesInRunningStatusAndNoteMutes) {
    expectReads("ah-qu", 1,
                {
                    {"B0 63 20 62 17 06 62 26 07", {said(0, 1, 0, 0, 0)}},
                    {"B1 63 20 62 17 06 62 26 07", {}},
                    {"B0 26 07", {said(0, 1, 0, 0, 0)}}, // a lone fine byte completes again
                    {"90 10 7F", {said(5, 1, 1, 0, 0)}},
                    {"90 10 3F 90 10 00 80 10 7F", {said(5, 1, 1, 0, 1)}},
                    {"90 67 40", {said(6, 1, 1, 0, 0)}},
                    {"B0 63 20 F8 62 16 FE 06 4A / 26 07", {said(0, 1, 2, 0, 1)}},
                    {"B0 63 21 62 20 06 62 26 02", {said(0, 2, 4, 3, 0)}},
                    {"B0 63 21 62 20 06 62 26 07", {}}, // no eighth send
                    {"B0 63 66 62 17 / 06 01 26 07", {said(3, 7, 0, 0, -1000)}},
                    {"B0 63 68 62 17 06 62 26 07", {}},
                    {"F0 00 00 1A 90 11 7F", {said(5, 2, 1, 0, 0)}}, // a status byte ends a SysEx
                    {"F0 63 20 62 17 06 62 26 07 F7", {}},
                    {"63 20 62 17", {}}, // running status ended with the SysEx
                    {"B0 63 20 F1 62 17 06 62 26 07", {}},
                    {"B0 63 20 62 17 06 62 26 06", {}},
                });
}

// User channel 2 is 1 in the status byte, and the same message on B0 is ignored. "B1 26 00" leans
// on the case before it: the address of strip 3's mute is still held, so the fine byte alone turns
// the strip on. On a fader, 00 01 is level 1, too low to be anything but silence.
TEST(DeskAllenHeath, TheSqAndCqReadFourteenBitValuesAndMuteBits) {
    expectReads("ah-sq", 2,
                {
                    {"B1 63 40 62 00 06 62 26 00", {said(0, 1, 0, 0, 0)}},
                    {"B0 63 40 62 00 06 62 26 00", {}},
                    {"B1 63 40 62 2F 06 0F 26 40", {said(0, 48, 0, 0, -40)}},
                    {"B1 63 40 62 30 06 0F 26 40", {}},
                    {"B1 63 00 62 02 06 00 26 01", {said(0, 3, 1, 0, 0)}},
                    {"B1 26 00", {said(0, 3, 1, 0, 1)}},
                    {"B1 63 00 62 44 06 00 26 01", {said(6, 1, 1, 0, 0)}},
                    {"B1 63 50 62 00 06 7F 26 7F", {said(0, 1, 2, 0, 1)}},
                    {"B1 63 50 62 00 06 00 26 00", {said(0, 1, 2, 0, -1)}},
                    {"B1 63 4F 62 00 06 7F 26 40", {said(6, 1, 0, 0, 10)}},
                    {"B1 63 4F 62 0C 06 00 26 01", {said(3, 12, 0, 0, -1000)}},
                    {"B1 63 4F 62 0D 06 00 26 01", {}},
                    {"B1 63 4F 62 27 06 0F 26 40", {said(5, 8, 0, 0, -40)}},
                    {"B1 63 02 62 07 06 00 26 00", {said(5, 8, 1, 0, 1)}},
                    {"B1 63 02 62 08 06 00 26 00", {}},
                    {"91 00 7F", {}},
                });
    // Channel 9 is given, yet messages on B0 count and those on B8 do not: the fixed channel 1
    // holds for reading as well.
    expectReads("ah-cq", 9,
                {
                    {"B0 63 40 62 0F 06 62 26 00", {said(0, 16, 0, 0, 0)}},
                    {"B0 63 40 62 10 06 62 26 00", {}},
                    {"B8 63 40 62 00 06 62 26 00", {}},
                });
}

// With no fine byte to wait for, controller 06 completes the message, and the address is kept for
// the next one. DCAs run from 36 to 4D hex, 24 of them, so 4E is nothing, and so are channels C
// and E between the ones in use. Strips are read up to 128, the whole range of the address byte.
TEST(DeskAllenHeath, TheDliveReadsItsFiveChannelsWithoutAFineByte) {
    expectReads("ah-dlive", 12,
                {
                    {"BB 63 00 62 17 06 7F", {said(0, 1, 0, 0, 10)}},
                    {"BB 06 00", {said(0, 1, 0, 0, -1000)}},
                    {"BB 63 7F 62 17 06 7F", {said(0, 128, 0, 0, 10)}},
                    {"BC 63 00 62 17 06 6B", {}},
                    {"BE 63 00 62 17 06 6B", {}},
                    {"BD 63 3D 62 17 06 00", {said(3, 62, 0, 0, -1000)}},
                    {"BD 63 3E 62 17 06 00", {}},
                    {"BF 63 30 62 17 06 7F", {said(6, 1, 0, 0, 10)}},
                    {"BF 63 36 62 17 / 06 7F", {said(5, 1, 0, 0, 10)}},
                    {"BF 63 4D 62 17 06 7F", {said(5, 24, 0, 0, 10)}},
                    {"BF 63 4E 62 17 06 7F", {}},
                    {"BB 63 00 62 18 06 7F", {}},
                    {"9B 00 3F", {said(0, 1, 1, 0, 1)}},
                    {"9B 00 40", {said(0, 1, 1, 0, 0)}},
                    {"9F 30 7F 9F 30 00", {said(6, 1, 1, 0, 0)}},
                    {"9C 00 7F", {}},
                    {"B0 63 00 62 17 06 6B", {}}, // channel 1 is base + 5
                });
    // The first address past each limit must stay silent: 60 hex would be strip 97 and note 46
    // would be DCA 17.
    expectReads("ah-avantis", 1,
                {
                    {"B0 63 5F 62 17 06 7F", {said(0, 96, 0, 0, 10)}},
                    {"B0 63 60 62 17 06 7F", {}},
                    {"94 45 7F", {said(5, 16, 1, 0, 0)}},
                    {"94 46 7F", {}},
                });
}

} // namespace
