// The sound packet and the feedback packet on the wire.
#include "sound/SoundPacket.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using orvane::test::bytes;
using orvane::test::hex;
namespace sound = orvane::sound;

TEST(SoundPacket, TheHeaderLaysOutEachFieldInNetworkOrder) {
    // The sequence and position bytes all differ, so a swapped byte order can't go unnoticed. 120
    // frames are 0x0078.
    EXPECT_EQ(hex(sound::header(2, 0x01020304, 0x0A0B0C0D, 120, 1, sound::kPcm, 1)),
              hex(bytes("FF FF 'J' 'O'  # marker, family, kind\n"
                        "00 00 00 00    # token, filled in by the engine\n"
                        "01 01 02 01    # stream talkback, end flag, 2 channels, PCM\n"
                        "01 02 03 04    # sequence\n"
                        "0A 0B 0C 0D    # position\n"
                        "00 78          # 120 frames")));
}

// Full scale is 8388607 on both sides: 1.0 becomes 7FFFFF and -1.0 becomes 800001, each written
// lowest byte first. Values beyond that are clamped to the same two, and NaN becomes silence.
TEST(SoundPacket, SamplesAreThreeBytesLeastSignificantFirstRoundedHalfAwayFromZero) {
    struct Case {
        float sample;
        const char* wire;
    } cases[] = {
        {1.0f, "FF FF 7F"},  {-1.0f, "01 00 80"}, {1.5f, "FF FF 7F"},
        {-1.5f, "01 00 80"}, {0.0f, "00 00 00"},  {0.5f, "00 00 40"}, // 4194303.5 rounds up
        {-0.5f, "00 00 C0"},                                          // -4194303.5 rounds down to -4194304
        {NAN, "00 00 00"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        sound::putSample(out, c.sample);
        EXPECT_EQ(hex(out), c.wire) << c.sample;
        // Leaves out the clamped samples, which can't read back as what went in, and NaN, for
        // which the comparison is false.
        if (std::abs(c.sample) <= 1) {
            // Rounding moves a sample by at most half a step, so one full step is enough
            // tolerance.
            EXPECT_NEAR(sound::getSample(out.data()), c.sample, 1.0 / 8388607) << c.sample;
        }
    }
    // This is one step below the value written for -1.0, so it reads as slightly less than -1.
    const auto lowest = bytes("00 00 80"); // -8388608, which no sender writes, still reads
    EXPECT_LT(sound::getSample(lowest.data()), -1.0f);
}

TEST(SoundPacket, PcmPacketsCarryAsManyFramesAsFitIn1200Bytes) {
    // The count is 1200 / (3 * channels) rounded down, but never above 120. Three channels would
    // have room for 133 and still get 120; six get 1200 / 18 = 66, which fills 1188 bytes.
    const int expected[] = {120, 120, 120, 100, 80, 66, 57, 50};
    for (int channels = 1; channels <= 8; ++channels) {
        EXPECT_EQ(sound::pcmFrames(channels), expected[channels - 1]) << channels;
        // The limit is on the samples alone; the 22 header bytes come on top.
        EXPECT_LE(3 * channels * sound::pcmFrames(channels), 1200);
    }
}

TEST(SoundPacket, OnlyValidSoundPacketsAreTaken) {
    // The payload size is given apart from the channels and frames, so a case can make the header
    // disagree with the length. The payload's content is only filler.
    auto packet = [](int channels, uint8_t codec, int frames, size_t payload) {
        auto p = sound::header(channels, 7, 0, frames, 0, codec, 0);
        p.resize(p.size() + payload, 0x55);
        return p;
    };
    // PCM must have exactly 3 * channels * frames payload bytes, so 2 channels and 120 frames need
    // 720, and 719 or 721 are refused. Opus takes 1 or 2 channels and either 480 frames with 1 to
    // 1400 payload bytes or 0 frames with a bare header.
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        bool valid;
    } cases[] = {
        {"PCM stereo", packet(2, sound::kPcm, 120, 720), true},
        {"PCM 8 channels", packet(8, sound::kPcm, 50, 1200), true},
        {"an end packet", packet(2, sound::kPcm, 0, 0), true},
        {"Opus stereo", packet(2, sound::kOpus, 480, 300), true},
        {"Opus header alone with 0 frames", packet(1, sound::kOpus, 0, 0), true},
        {"Opus at 1400 payload bytes", packet(2, sound::kOpus, 480, 1400), true},
        {"under 22 bytes",
         [&] {
             auto p = packet(1, sound::kPcm, 0, 0);
             // An otherwise valid end packet, cut to 21 bytes.
             p.pop_back();
             return p;
         }(),
         false},
        {"a wrong marker",
         [&] {
             auto p = packet(2, sound::kPcm, 120, 720);
             // Byte 3 is the last of the four that open the packet; the rest stays valid, so this
             // byte alone decides.
             p[3] = 'P';
             return p;
         }(),
         false},
        {"codec 3", packet(2, 3, 120, 720), false},
        {"a feedback packet", packet(0, sound::kFeedback, 0, 0), false},
        {"codec 16 with channels", packet(2, sound::kFeedback, 120, 720), false},
        {"0 channels", packet(0, sound::kPcm, 120, 0), false},
        {"9 channels", packet(9, sound::kPcm, 10, 270), false},
        {"PCM one byte short", packet(2, sound::kPcm, 120, 719), false},
        {"PCM one byte long", packet(2, sound::kPcm, 120, 721), false},
        {"Opus with 3 channels", packet(3, sound::kOpus, 480, 300), false},
        {"Opus with 479 frames", packet(2, sound::kOpus, 479, 300), false},
        {"a 22-byte Opus packet with 480 frames", packet(2, sound::kOpus, 480, 0), false},
        {"Opus over 1400 payload bytes", packet(2, sound::kOpus, 480, 1401), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sound::isSoundPacket(c.datagram.data(), c.datagram.size()), c.valid) << c.what;
}

TEST(SoundPacket, FeedbackIsWrittenAndReadWithItsRequests) {
    // Numbers on both sides of the 32-bit wrap, to show that each is carried as it stands, without
    // sorting or range checks.
    const uint32_t requests[] = {0xFFFFFFFE, 3};
    std::vector<uint8_t> out = {1, 2, 3}; // replaced, not appended to
    sound::writeFeedback(out, 1, 0xFFFFFFFE, requests, 2);
    // Feedback uses the same 22-byte header as sound: the acknowledgement stands in the sequence
    // field and the number of requests in the frames field. The requests follow with 4 bytes each,
    // 30 bytes in all here.
    EXPECT_EQ(hex(out), hex(bytes("FF FF 'J' 'O' | 00 00 00 00  # token\n"
                                  "01 00 00 10                  # talkback, flags, channels, feedback\n"
                                  "FF FF FF FE                  # acknowledgement\n"
                                  "00 00 00 00 | 00 02          # position, two requests\n"
                                  "FF FF FF FE | 00 00 00 03")));
    sound::Feedback fb;
    ASSERT_TRUE(sound::readFeedback(out.data(), out.size(), fb));
    EXPECT_EQ(fb.stream, 1);
    EXPECT_EQ(fb.ack, 0xFFFFFFFEu);
    ASSERT_EQ(fb.count, 2);
    EXPECT_EQ(fb.request(0), 0xFFFFFFFEu);
    EXPECT_EQ(fb.request(1), 3u);

    auto shorter = out;
    shorter.pop_back(); // the count says 8 more bytes than there are
    EXPECT_FALSE(sound::readFeedback(shorter.data(), shorter.size(), fb));
    auto notFeedback = out;
    // Byte 11 is the codec, the one field that tells feedback from sound.
    notFeedback[11] = sound::kPcm;
    EXPECT_FALSE(sound::readFeedback(notFeedback.data(), notFeedback.size(), fb));
    // One byte less than the header, so the request count itself is incomplete.
    EXPECT_FALSE(sound::readFeedback(out.data(), 21, fb));
}
