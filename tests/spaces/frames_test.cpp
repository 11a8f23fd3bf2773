// Space frames: the layout byte by byte, and both ends against a packer and
// an unpacker written here from the frame table alone.
#include "peer_frames.h"
#include "spaces/SpaceFrames.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace orvane {
namespace {

using test::Bytes;
using test::bytes;
using test::hex;
using test::pack;
using test::unpack;

std::string randomText(size_t length, uint32_t seed) {
    std::mt19937 draw(seed);
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i < 256 ? i : draw()); // every byte value
    return text;
}

void feed(FrameReceiver& receiver, int32_t peer, const std::string& name, const Bytes& frame) {
    receiver.receive(peer, name, frame.data(), frame.size());
}

TEST(SpaceFrames, AreLaidOutByteForByte) {
    EXPECT_EQ(hex(spaceFrames("{}").at(0)), hex(bytes("F0 7D 51 5A 53 01 | 00 | 00 00 | 00 7B 7D | F7")));
    EXPECT_EQ(hex(spaceFrames("\xC2\xB7").at(0)), hex(bytes("F0 7D 51 5A 53 01 | 00 | 00 00 | 03 42 37 | F7")));
    EXPECT_EQ(hex(spaceFrames("").at(0)), hex(bytes("F0 7D 51 5A 53 01 00 00 00 F7")));
    // A full chunk: 143 groups, 1143 payload bytes, 1153 in all.
    const auto exact = spaceFrames(std::string(1000, 'a'));
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].size(), 1153u);
    EXPECT_EQ(exact[0][6], 0);
    const auto over = spaceFrames(std::string(1000, 'a') + "\xFF");
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[0][6], 1);
    EXPECT_EQ(hex(over[1]), hex(bytes("F0 7D 51 5A 53 01 | 00 | 00 01 | 01 7F | F7")));
    // The index runs over 14 bits: frame 200 is 01 48.
    const auto many = spaceFrames(std::string(201 * 1000, 'x'));
    ASSERT_EQ(many.size(), 201u);
    EXPECT_EQ(many[200][7], 0x01);
    EXPECT_EQ(many[200][8], 0x48);
    // Past 16384 frames a text cannot be numbered: it gets none.
    EXPECT_EQ(spaceFrames(std::string(16384 * 1000, 'x')).size(), 16384u);
    EXPECT_TRUE(spaceFrames(std::string(16384 * 1000 + 1, 'x')).empty());
}

TEST(SpaceFrames, BothEndsAgreeForTextsOfEveryByteValueUpTo3Megabytes) {
    for (const size_t length : {size_t{0}, size_t{1}, size_t{6}, size_t{7}, size_t{8}, size_t{999}, size_t{1000},
                                size_t{1001}, size_t{7007}, size_t{3'000'000}}) {
        SCOPED_TRACE(length);
        const std::string a = randomText(length, static_cast<uint32_t>(length)), b = randomText(length / 2 + 3, 9);
        const auto ours = spaceFrames(a), packed = pack(a);
        EXPECT_TRUE(ours == packed);
        EXPECT_EQ(unpack(ours), a);

        // Two peers' frames interleaved, one written here and one by the writer under test.
        FrameReceiver receiver;
        const auto theirs = spaceFrames(b);
        for (size_t i = 0; i < std::max(ours.size(), theirs.size()); ++i) {
            if (i < theirs.size()) feed(receiver, 9, "FOH", theirs[i]);
            if (i < packed.size()) feed(receiver, 4, "Stage", packed[i]);
        }
        const auto inbox = receiver.take();
        ASSERT_EQ(inbox.size(), 2u);
        std::map<std::string, std::string> got(inbox.begin(), inbox.end());
        EXPECT_TRUE(got["Stage"] == a);
        EXPECT_TRUE(got["FOH"] == b);
        EXPECT_TRUE(receiver.take().empty());
    }
}

TEST(SpaceFrames, BadFramesChangeNothingElse) {
    FrameReceiver receiver;
    const std::string text = randomText(2500, 3);
    const auto frames = pack(text);
    feed(receiver, 1, "A", frames[0]);
    // Refused before anything is looked at: the unfinished text stays.
    Bytes v2 = frames[1];
    v2[5] = 0x02;
    feed(receiver, 1, "A", v2);
    feed(receiver, 1, "A", Bytes(frames[1].begin(), frames[1].end() - 1)); // no F7
    feed(receiver, 1, "A", bytes("F0 7D 51 5A 53 01 00 00 F7"));           // nine bytes
    feed(receiver, 1, "A", frames[1]);
    feed(receiver, 1, "A", frames[2]);
    auto inbox = receiver.take();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_TRUE(inbox[0].second == text);

    // A continuation without its beginning is dropped; the empty text is queued.
    feed(receiver, 2, "B", frames[1]);
    feed(receiver, 2, "B", frames[2]);
    feed(receiver, 2, "B", bytes("F0 7D 51 5A 53 01 00 00 00 F7"));
    inbox = receiver.take();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0], (std::pair<std::string, std::string>{"B", ""}));

    // A new beginning drops the unfinished text; the name is the latest frame's.
    feed(receiver, 3, "C", frames[0]);
    feed(receiver, 3, "C again", pack("{}")[0]);
    inbox = receiver.take();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0], (std::pair<std::string, std::string>{"C again", "{}"}));

    // A payload byte with bit 7 set loses its text and the frames after it,
    // up to the next beginning; a header byte alone at the end adds nothing.
    for (const size_t spoil : {size_t{9}, size_t{10}}) {
        Bytes bad = frames[0];
        bad[spoil] |= 0x80;
        feed(receiver, 4, "D", bad);
        feed(receiver, 4, "D", frames[1]);
        feed(receiver, 4, "D", frames[2]);
        EXPECT_TRUE(receiver.take().empty());
    }
    feed(receiver, 4, "D", bytes("F0 7D 51 5A 53 01 00 00 00 | 00 'aaaaaaa' | 00 | F7"));
    inbox = receiver.take();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].second, "aaaaaaa");
    for (const auto& frame : frames) feed(receiver, 4, "D", frame);
    EXPECT_TRUE(receiver.take().at(0).second == text);
}

TEST(SpaceFrames, ATextPast16MebibytesIsDroppedWithTheFramesAfterIt) {
    FrameReceiver receiver;
    const std::string big(16 * 1024 * 1024 + 1, 'q');
    const auto frames = pack(big);
    for (const auto& frame : frames) feed(receiver, 5, "E", frame);
    EXPECT_TRUE(receiver.take().empty());
    const std::string fits(16 * 1024 * 1024, 'q');
    for (const auto& frame : pack(fits)) feed(receiver, 5, "E", frame);
    const auto inbox = receiver.take();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].second.size(), fits.size());
}

} // namespace
} // namespace orvane
