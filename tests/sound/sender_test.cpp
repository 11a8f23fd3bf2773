// The sender: packets, copies, resends and the end packet.
#include "midi/Bytes.h"
#include "sound/AudioSender.h"
#include "sound/SoundPacket.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <memory>

using orvane::AudioSender;
namespace sound = orvane::sound;

namespace {

// The offsets of these three readers follow the 22-byte header that sound::header writes: channels
// at byte 10, codec at 11, sequence at 12 to 15, position at 16 to 19, frames at 20 and 21,
// payload from byte 22. A change to that layout must be made here and in the literal offsets below
// as well.
uint32_t seqOf(const std::vector<uint8_t>& p) { return orvane::get32(p.data() + 12); }
uint32_t positionOf(const std::vector<uint8_t>& p) { return orvane::get32(p.data() + 16); }
int framesOf(const std::vector<uint8_t>& p) { return orvane::get16(p.data() + 20); }

// Keeps the order of sending, so a test can tell a new packet from the copies that follow it.
std::vector<uint32_t> seqs(const sound::Packets& out) {
    std::vector<uint32_t> s;
    for (const auto& p : out) s.push_back(seqOf(p));
    return s;
}

// With copies at 0 each sequence number goes out once, so tests that aren't about copies can count
// packets directly.
AudioSender pcmSender(int copies = 0, int stride = 2) {
    AudioSender tx;
    tx.codec = sound::kPcm;
    tx.copies = copies;
    tx.copyStride = stride;
    return tx;
}

// Feeds one mono PCM packet's worth of silence.
sound::Packets one(AudioSender& tx) {
    // 120 mono frames fill a PCM packet exactly, so nothing is left waiting and each call moves
    // the sequence by one. With copies on, the new packet comes first in the result and its copies
    // after it.
    std::vector<float> block(120, 0.0f);
    sound::Packets out;
    tx.feed(block.data(), 120, 1, out);
    return out;
}

// Builds feedback for stream 0, the stream a sender here has unless a test sets another.
std::vector<uint8_t> feedback(uint32_t ack, std::vector<uint32_t> requests) {
    std::vector<uint8_t> out;
    sound::writeFeedback(out, 0, ack, requests.data(), static_cast<int>(requests.size()));
    return out;
}

} // namespace

TEST(AudioSender, PcmPacketsCarryTheFirstEightChannelsOfEachFrame) {
    // The packet holds at most 8 channels, and its frame count falls so that the payload stays
    // within 1200 bytes: 8 channels * 3 bytes * 50 frames = 1200.
    struct Case {
        int channels, packetChannels, frames;
    } cases[] = {{1, 1, 120}, {3, 3, 120}, {8, 8, 50}, {16, 8, 50}};
    for (const auto& c : cases) {
        AudioSender tx = pcmSender();
        const int total = 2 * c.frames;
        std::vector<float> block(static_cast<size_t>(total * c.channels));
        // A step of 16 per frame gives each frame and channel its own value, even with 16
        // channels, so a swapped or shifted sample shows. The largest, frame 239 of 3 channels, is
        // 3826 / 10000, well below full scale.
        for (int f = 0; f < total; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                block[static_cast<size_t>(f * c.channels + ch)] = (f * 16 + ch) / 10000.0f;
        sound::Packets out;
        tx.feed(block.data(), total, c.channels, out);
        ASSERT_EQ(out.size(), 2u) << c.channels;
        for (size_t k = 0; k < 2; ++k) {
            const auto& p = out[k];
            ASSERT_EQ(p.size(), 22u + 3u * c.packetChannels * c.frames) << c.channels; // 1222 bytes at 8 channels
            EXPECT_EQ(p[10], c.packetChannels);
            EXPECT_EQ(p[11], sound::kPcm);
            EXPECT_EQ(framesOf(p), c.frames);
            EXPECT_EQ(seqOf(p), k);
            // The position counts frames, not samples or bytes: the second packet stands at 120
            // for mono and at 50 for 8 channels.
            EXPECT_EQ(positionOf(p), k * c.frames);
            for (int f = 0; f < c.frames; ++f)
                for (int ch = 0; ch < c.packetChannels; ++ch) {
                    // The ramp runs on over both packets, so frame 0 of the second packet is
                    // compared with input frame 120 or 50.
                    const int frame = static_cast<int>(k) * c.frames + f;
                    EXPECT_NEAR(sound::getSample(p.data() + 22 + 3 * (f * c.packetChannels + ch)),
                                (frame * 16 + ch) / 10000.0f, 1e-6)
                        << c.channels << " " << frame << " " << ch;
                }
        }
    }
}

TEST(AudioSender, ABlockShorterThanAPacketWaitsForTheNext) {
    AudioSender tx = pcmSender();
    // 240 samples are 120 stereo frames, one full packet, which is fed in two parts of 50 and 70
    // frames.
    std::vector<float> ramp(240);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
    sound::Packets out;
    tx.feed(ramp.data(), 50, 2, out); // 50 stereo frames
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(tx.seq(), 0u);
    // 50 stereo frames are 100 samples, so the second part starts at sample 100.
    tx.feed(ramp.data() + 100, 70, 2, out);
    ASSERT_EQ(out.size(), 1u);
    // Samples 0 to 99 come from the first block and the rest from the second; a gap or repeat at
    // the seam would break the ramp there.
    for (size_t i = 0; i < 240; ++i) EXPECT_NEAR(sound::getSample(out[0].data() + 22 + 3 * i), ramp[i], 1e-6) << i;
    EXPECT_EQ(tx.position(), 120u);
}

TEST(AudioSender, ALayoutChangeDropsWhatWaitsButKeepsTheNumbering) {
    AudioSender tx = pcmSender();
    sound::Packets out;
    // Takes sequence 0 and positions 0 to 119, so the numbering has something to keep.
    one(tx);
    std::vector<float> stereo(200, 0.5f);
    tx.feed(stereo.data(), 100, 2, out); // waits for 20 more frames
    std::vector<float> mono(120, -0.5f);
    tx.feed(mono.data(), 120, 1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][10], 1);
    EXPECT_EQ(seqOf(out[0]), 1u);
    // The 100 stereo frames that were dropped never went into a packet, so they take no place in
    // the stream: the position goes on at 120, not 220.
    EXPECT_EQ(positionOf(out[0]), 120u);
    // The waiting samples were +0.5; a negative first sample proves that none of them leaked into
    // the mono packet.
    EXPECT_NEAR(sound::getSample(out[0].data() + 22), -0.5f, 1e-6);
}

TEST(AudioSender, CopiesFollowAtTheStrideAndNeverReachBeforeTheOldestKept) {
    // Two copies at stride 2 mean that packet n is followed by n - 2 and n - 4, as far as those
    // exist: packet 3 brings only 1, packet 4 brings 2 and 0.
    AudioSender tx = pcmSender(2, 2);
    const std::vector<std::vector<uint32_t>> expected = {
        {0}, {1}, {2, 0}, {3, 1}, {4, 2, 0}, {5, 3, 1}, {6, 4, 2}, {7, 5, 3}, {8, 6, 4}, {9, 7, 5}, {10, 8, 6}};
    uint64_t bytes = 0;
    std::vector<std::vector<uint8_t>> originals;
    for (const auto& want : expected) {
        auto out = one(tx);
        EXPECT_EQ(seqs(out), want);
        originals.push_back(out[0]);
        // A copy is the same bytes as the original, sequence number included. The index works
        // because originals holds one packet per sequence number, starting at 0.
        for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i], originals[seqOf(out[i])]);
        for (const auto& p : out) bytes += p.size();
    }
    EXPECT_EQ(tx.packets, 11u);
    // Packets 2 and 3 bring one copy each and packets 4 to 10 two each: 2 + 14 = 16. Copies count
    // towards the bytes but not towards the packets.
    EXPECT_EQ(tx.copiesSent, 16u);
    EXPECT_EQ(tx.bytes, bytes);

    AudioSender none = pcmSender(0, 2);
    none.extraCopies = 1; // never added when copies is 0
    for (int i = 0; i < 5; ++i) EXPECT_EQ(one(none).size(), 1u);
    EXPECT_EQ(none.copiesSent, 0u);
}

TEST(AudioSender, ResendsInALossWindowAddAnExtraCopyUntilAWindowIsCleanAgain) {
    AudioSender tx = pcmSender(1, 2);
    // Each window is 400 packets; `resends` of them are asked for again within it.
    auto window = [&](int resends) {
        for (int i = 0; i < 400; ++i) {
            one(tx);
            // The requests start a little into the window and fall on consecutive packets, one
            // request for each.
            if (i >= 10 && i < 10 + resends) {
                sound::Packets out;
                // seq() is the number the next packet will get, so one less is the packet just
                // sent, which is certainly still kept.
                auto fb = feedback(0, {tx.seq() - 1});
                tx.onFeedback(fb.data(), fb.size(), out);
                // A failed ASSERT leaves only this lambda; the test itself runs on with the next
                // window.
                ASSERT_EQ(out.size(), 2u);
            }
        }
    };
    // The extra copy is added as soon as the 400th packet closes the window, so it can be checked
    // right after the call.
    window(13); // 3.25 %
    EXPECT_EQ(tx.extraCopies, 1);
    // This packet already belongs to the next window, which is why the loop below sends 399 and
    // not 400. Its two copies are the configured one and the extra one.
    EXPECT_EQ(one(tx).size(), 3u);         // the packet and two copies
    for (int i = 0; i < 399; ++i) one(tx); // finish that window without resends: 0 %
    EXPECT_EQ(tx.extraCopies, 0);
    window(13);
    // 8 of 400 is too few to add a copy and too many to take one away. The first window(13) put
    // the extra copy back, so it's still there afterwards.
    window(8); // 2 %: between the two thresholds, nothing changes
    EXPECT_EQ(tx.extraCopies, 1);
    window(3); // 0.75 %
    EXPECT_EQ(tx.extraCopies, 0);
}

TEST(AudioSender, ARequestedPacketStillKeptGoesOutTwiceAndOthersCountAsTooOld) {
    AudioSender tx = pcmSender();
    sound::Packets out;
    auto fb = feedback(0, {3});
    tx.onFeedback(fb.data(), fb.size(), out); // nothing kept yet
    EXPECT_EQ(tx.nacked, 1u);
    EXPECT_EQ(tx.tooOld, 1u);

    std::vector<std::vector<uint8_t>> sent;
    // One packet more than the history holds: 0 is pushed out, while 1 to 800 stay.
    for (int i = 0; i < 801; ++i) sent.push_back(one(tx)[0]);
    EXPECT_EQ(tx.kept(), AudioSender::kHistory);

    // The four requests sit on both sides of each edge: 0 is just too old, 1 the oldest kept, 800
    // the newest, 801 the next to be sent.
    fb = feedback(0, {0, 1, 800, 801});
    tx.onFeedback(fb.data(), fb.size(), out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], sent[1]);
    EXPECT_EQ(out[1], sent[1]);
    EXPECT_EQ(out[2], sent[800]);
    EXPECT_EQ(out[3], sent[800]);
    // One request from before and four now. The resent count goes by request, so it's 2 although
    // four datagrams went out.
    EXPECT_EQ(tx.nacked, 5u);
    EXPECT_EQ(tx.resent, 2u);
    EXPECT_EQ(tx.tooOld, 3u); // 3 before any packet, 0 no longer kept, 801 not sent yet
}

TEST(AudioSender, TheAcknowledgementMovesForwardOnlyAndNeverBeyondWhatWasSent) {
    AudioSender tx = pcmSender();
    for (int i = 0; i < 10; ++i) one(tx);
    // The sender keeps its state from step to step. Ten packets use the numbers 0 to 9, so 10, the
    // next number, is the highest acknowledgement taken; 11 is beyond it and 3 lies behind the 5
    // already reached. The last value must not pass as progress, whether it's seen as huge or as
    // 16 before zero.
    struct Step {
        uint32_t ack, acked;
    } steps[] = {{5, 5}, {3, 5}, {11, 5}, {10, 10}, {0xFFFFFFF0, 10}};
    for (const auto& s : steps) {
        sound::Packets out;
        auto fb = feedback(s.ack, {});
        tx.onFeedback(fb.data(), fb.size(), out);
        EXPECT_EQ(tx.acked, s.acked) << s.ack;
        EXPECT_TRUE(out.empty());
    }
}

TEST(AudioSender, MalformedFeedbackIsIgnored) {
    AudioSender tx = pcmSender();
    for (int i = 0; i < 10; ++i) one(tx);
    // Intact, this feedback would have an effect: ten packets are sent, so 8 can be acknowledged
    // and 4 can be resent. The zeros at the end therefore come from the damage alone.
    auto good = feedback(8, {4});
    auto lying = good;
    // Byte 21 is the low byte of the request count. Two requests need 22 + 8 = 30 bytes, but only
    // 26 are there.
    lying[21] = 2; // two requests, one present
    auto wrongMarker = good;
    wrongMarker[2] = 'K';
    auto notFeedback = good;
    notFeedback[11] = sound::kPcm;
    // The last one is cut to 21 bytes, one less than the header.
    for (const auto& bad : {lying, wrongMarker, notFeedback, std::vector<uint8_t>(good.begin(), good.begin() + 21)}) {
        sound::Packets out;
        tx.onFeedback(bad.data(), bad.size(), out);
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(tx.acked, 0u);
    EXPECT_EQ(tx.nacked, 0u);
}

TEST(AudioSender, TheEndPacketMarksTheStreamsPlaceInAFormTheReceiverTakes) {
    AudioSender tx = pcmSender();
    auto end = tx.endPacket();
    // Before any feed the end packet says 1 channel, because a sound packet with 0 channels is
    // refused by isSoundPacket.
    EXPECT_EQ(end, sound::header(1, 0, 0, 0, 1, sound::kPcm, 0));

    std::vector<float> stereo(480, 0.1f);
    sound::Packets out;
    // 240 stereo frames make two packets, 0 and 1, so the end packet carries sequence 2 and
    // position 240, where the next packet would begin.
    tx.feed(stereo.data(), 240, 2, out);
    end = tx.endPacket();
    EXPECT_EQ(end, sound::header(2, 2, 240, 0, 1, sound::kPcm, 0));
    EXPECT_EQ(tx.seq(), 2u); // not advanced, not counted
    EXPECT_EQ(tx.packets, 2u);

    AudioSender opus;
    opus.codec = sound::kOpus;
    opus.bitrate = 128000;
    opus.stream = 1;
    std::vector<float> four(4 * 480, 0.1f);
    opus.feed(four.data(), 480, 4, out);
    end = opus.endPacket();
    // Four channels were fed, but the end packet gives the 2 that the Opus packets carry; 4 would
    // not be accepted with this codec.
    EXPECT_EQ(end, sound::header(2, 1, 480, 0, 1, sound::kOpus, 1));
    EXPECT_TRUE(sound::isSoundPacket(end.data(), end.size()));
}

TEST(AudioSender, OpusPacketsCarry480FramesThatLibopusReadsAsTheHeaderSays) {
    struct Case {
        int channels, packetChannels, bitrate;
    } cases[] = {{1, 1, 64000}, {2, 2, 192000}, {2, 2, 510000}, {4, 2, 510000}};
    for (const auto& c : cases) {
        AudioSender tx;
        tx.codec = sound::kOpus;
        tx.bitrate = c.bitrate;
        int error = 0;
        std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> decoder(
            opus_decoder_create(48000, c.packetChannels, &error), opus_decoder_destroy);
        ASSERT_EQ(error, OPUS_OK);
        // A fixed seed makes the noise the same in every run.
        uint32_t noise = 1;
        sound::Packets out;
        size_t packets = 0;
        // 200 blocks of 240 frames are 48000 frames. Two blocks fill one Opus packet of 480
        // frames, hence the 100 packets expected at the end.
        for (int block = 0; block < 200; ++block) { // 1 s of loud noise: the hardest case for the size
            std::vector<float> samples(static_cast<size_t>(240 * c.channels));
            for (auto& s : samples)
                s = static_cast<float>((noise = noise * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f;
            out.clear();
            tx.feed(samples.data(), 240, c.channels, out);
            for (const auto& p : out) {
                // 1400 payload bytes are the most that isSoundPacket takes for Opus. At 510000
                // bits per second a 10 ms packet averages about 638.
                ASSERT_LE(p.size(), 22u + 1400u);
                EXPECT_EQ(p[10], c.packetChannels);
                EXPECT_EQ(p[11], sound::kOpus);
                EXPECT_EQ(framesOf(p), 480);
                EXPECT_EQ(seqOf(p), packets);
                EXPECT_EQ(positionOf(p), 480 * packets);
                const uint8_t* payload = p.data() + 22;
                const auto length = static_cast<opus_int32>(p.size() - 22);
                EXPECT_EQ(opus_packet_get_nb_samples(payload, length, 48000), 480);
                EXPECT_EQ(opus_packet_get_nb_channels(payload), c.packetChannels);
                std::vector<float> decoded(static_cast<size_t>(480 * c.packetChannels));
                // One decoder takes all packets of a case in order, since Opus carries state from
                // one packet to the next.
                EXPECT_EQ(opus_decode_float(decoder.get(), payload, length, decoded.data(), 480, 0), 480);
                ++packets;
            }
        }
        EXPECT_EQ(packets, 100u) << c.channels << " " << c.bitrate;
    }
}

TEST(AudioSender, AFourChannelOpusBlockSendsItsFirstTwoChannels) {
    AudioSender tx;
    tx.codec = sound::kOpus;
    tx.bitrate = 192000;
    int error = 0;
    std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> decoder(opus_decoder_create(48000, 2, &error),
                                                                 opus_decoder_destroy);
    // Sums of squares for each decoded channel.
    double energy[2] = {0, 0};
    for (int block = 0; block < 100; ++block) {
        std::vector<float> samples(240 * 4);
        for (int f = 0; f < 240; ++f) {
            // Time runs on across the blocks, so the tones have no jump in phase where one block
            // meets the next.
            const double t = (block * 240 + f) / 48000.0;
            samples[static_cast<size_t>(f * 4)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
            samples[static_cast<size_t>(f * 4 + 1)] = 0.0f;
            // Channels 3 and 4 are louder than the first, so mixing them in would show up clearly
            // in the silent second channel.
            samples[static_cast<size_t>(f * 4 + 2)] = static_cast<float>(0.9 * std::sin(2 * M_PI * 1000 * t));
            samples[static_cast<size_t>(f * 4 + 3)] = static_cast<float>(0.9 * std::sin(2 * M_PI * 1500 * t));
        }
        sound::Packets out;
        tx.feed(samples.data(), 240, 4, out);
        for (const auto& p : out) {
            std::vector<float> decoded(960);
            ASSERT_EQ(opus_decode_float(decoder.get(), p.data() + 22, static_cast<opus_int32>(p.size() - 22),
                                        decoded.data(), 480, 0),
                      480);
            // Skipped only after decoding, because the decoder needs the early packets too. The
            // first 20 blocks are 100 ms.
            if (block < 20) continue; // past the codec's start
            for (int f = 0; f < 480; ++f)
                for (int ch = 0; ch < 2; ++ch)
                    energy[ch] += decoded[static_cast<size_t>(f * 2 + ch)] * decoded[static_cast<size_t>(f * 2 + ch)];
        }
    }
    // The second channel needn't be exactly zero after a lossy codec; a factor of 1000 in energy
    // is 30 dB. The strict comparison also fails if nothing was decoded and both sums are 0.
    EXPECT_GT(energy[0], 1000 * energy[1]);
}
