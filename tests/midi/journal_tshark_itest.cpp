// Journals our sender builds, written behind a command section, decoded by an
// independent implementation: tshark's RTP-MIDI dissector. Every chapter must
// show, with no warning and nothing malformed.
#include "midi/Journal.h"
#include "midi/JournalSender.h"
#include "midi/Rtp.h"

#include "support/Hex.h"
#include "support/Pcap.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Plays a fixed MIDI history into a JournalSender, builds two journals from it, wraps each in an
// RTP packet and saves the pair as a capture on disk. tshark then reads that capture twice: once
// as verbose text, searched for complaints and chapter headings, and once as tab-separated columns
// that decode turns into one map per frame. Sequence numbers tie the steps together: what is
// recorded at seq and seq + 1 goes into the first journal, and the acknowledgement that follows
// keeps it out of the second. Without tshark the test is skipped.
constexpr uint32_t kLoopback = 0x7F000001;
// Both packets go to this port and both tshark commands bind it to RTP, because nothing in a UDP
// datagram says that it carries RTP.
constexpr uint16_t kRtpPort = 15030;

using orvane::test::capturePath;
using orvane::test::commandOutput;
using orvane::test::haveTshark;

void record(orvane::JournalSender& s, const char* message, uint32_t seq, uint64_t nowMs = 1000) {
    const auto data = orvane::test::bytes(message);
    s.record(data.data(), data.size(), seq, nowMs);
}

// A sender history that fills every chapter this system writes, on two channels.
void playEverything(orvane::JournalSender& s, uint32_t seq) {
    record(s, "FF", seq);    // D: reset count
    record(s, "F6", seq);    // D: tune request count
    record(s, "F3 04", seq); // D: song select
    record(s, "FE", seq);    // V
    // Start, one clock, then a song position: F2 20 01 is 0x20 + 1 * 128 = 160 beats of six clocks
    // each, hence the 960 expected from chapter Q.
    record(s, "FA", seq);    // Q
    record(s, "F8", seq);
    record(s, "F2 20 01", seq + 1);
    // The quarter frames that follow must take this time's place: chapter F is expected to show
    // their time only.
    record(s, "F0 7F 7F 01 01 61 02 03 04 F7", seq); // F
    // Eight pieces, low digit first: 7 and 0 give frame 7, 8 and 3 give 0x38 = 56 seconds, 2 and 2
    // give 0x22 = 34 minutes, C and 2 give hour 12 with rate code 1, which is 25 fps.
    for (const char* m : {"F1 07", "F1 10", "F1 28", "F1 33", "F1 42", "F1 52", "F1 6C", "F1 72"})
        record(s, m, seq + 1);
    for (const char* ch : {"0", "9"}) {
        const std::string c(ch);
        // The order counts: the bank controllers precede the program change they apply to, and All
        // Notes Off (7B) precedes the note-ons, so note 3C is still held at the end.
        for (const std::string m : {"B0 00 02", "B0 20 01", "C0 05",    // P with bank
                                    "B0 07 64", "B0 0A 20", "B0 7B 00", // C, a counted controller too
                                    "B0 65 00", "B0 64 00", "B0 06 0C", // M: RPN 0/0 data
                                    "B0 63 01", "B0 62 08", "B0 60 00", // M: NRPN 1/8 buttons
                                    "E0 00 50",                         // W
                                    "90 3C 64", "90 40 64", "80 40 40", // N: one on, one off
                                    "D0 30",                            // T
                                    "A0 3C 20"}) {                      // A
            std::string message = m;
            // Changes only the low digit of the status byte: for channel 9, "B0 07 64" becomes "B9
            // 07 64".
            message[1] = c[0];
            record(s, message.c_str(), seq + 1);
        }
    }
}

// The writes follow the RTP-MIDI layout, header, command section, journal, so their order is
// fixed. No payload type is set here, while the tshark commands expect 97: the header's own value
// has to match.
std::vector<uint8_t> packetWith(const orvane::Journal& journal, uint16_t seq) {
    orvane::RtpHeader header;
    header.seq = seq;
    header.timestamp = 123456;
    header.ssrc = 0x51A0B0C0;
    std::vector<uint8_t> packet;
    orvane::rtp::writeHeader(header, packet);
    orvane::rtp::writeCommandSection({{0, {0x90, 0x3E, 0x50}}}, packet, true, false, false, true);
    orvane::writeJournal(journal, packet);
    return packet;
}

// decode pairs columns with these names by position. The first frame's whole map is compared, so a
// field added here also needs a row in the expected values.
const std::vector<std::string> kFields = {
    "_ws.malformed",
    "_ws.expert",
    "rtpmidi.check_Seq_num",
    "rtpmidi.total_channels",
    "rtpmidi.chanjour_channel",
    "rtpmidi.cj_chapter_d_reset_count",
    "rtpmidi.cj_chapter_d_tune_count",
    "rtpmidi.cj_chapter_d_song_sel_value",
    "rtpmidi.sj_chapter_v_count",
    "rtpmidi.sj_chapter_q_clock",
    "rtpmidi.sj_chapter_f_complete",
    "rtpmidi.cj_chapter_p_program",
    "rtpmidi.cj_chapter_p_bank_msb",
    "rtpmidi.cj_chapter_c_number",
    "rtpmidi.cj_chapter_c_alt",
    "rtpmidi.cj_chapter_m_pending",
    "rtpmidi.cj_chapter_m_log_pnum_lsb",
    "rtpmidi.cj_chapter_m_log_msb",
    "rtpmidi.cj_chapter_m_log_a_button",
    "rtpmidi.cj_chapter_w_second",
    "rtpmidi.cj_chapter_n_low",
    "rtpmidi.cj_chapter_n_high",
    "rtpmidi.cj_chapter_n_log_note",
    "rtpmidi.cj_chapter_n_log_yflag",
    "rtpmidi.cj_chapter_n_log_octet",
    "rtpmidi.cj_chapter_t_pressure",
    "rtpmidi.cj_chapter_a_log_note",
    "rtpmidi.cj_chapter_a_log_pressure",
};

// Field -> value text (repeated fields joined by ",") for each frame.
std::vector<std::map<std::string, std::string>> decode(const std::string& path) {
    // tshark has to be told both mappings, port to RTP and payload type 97 to RTP-MIDI. Tabs
    // separate the columns because commas already join the repeats of one field.
    std::string command = "tshark -r '" + path + "' -d udp.port==" + std::to_string(kRtpPort) +
                          ",rtp -d rtp.pt==97,rtpmidi -T fields -E separator=/t -E occurrence=a -E aggregator=,";
    for (const auto& f : kFields) command += " -e " + f;
    std::vector<std::map<std::string, std::string>> frames;
    std::istringstream lines(commandOutput(command + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        size_t at = 0;
        for (const auto& name : kFields) {
            const size_t tab = line.find('\t', at);
            fields[name] = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            // After the last column this is line.size(), where substr still returns an empty
            // string instead of throwing, so a short line leaves the remaining fields empty.
            at = tab == std::string::npos ? line.size() : tab + 1;
        }
        frames.push_back(std::move(fields));
    }
    return frames;
}

TEST(JournalTshark, JournalsWithEveryChapterDecodeWithoutWarnings) {
    if (!haveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark): the journal was not checked by an "
                        "independent decoder.";
    const auto sender = std::make_unique<orvane::JournalSender>();
    // Wider than 16 bits on purpose of the check below: the wire carries only the low half,
    // 0x2340.
    const uint32_t seq = 0x12340;
    sender->reset(seq);
    playEverything(*sender, seq);
    orvane::Journal everything;
    // seq + 2 is the packet that will carry this journal, so it covers what was recorded at seq
    // and seq + 1.
    ASSERT_TRUE(sender->build(seq + 2, 1050, everything));
    ASSERT_TRUE(everything.hasD && everything.hasV && everything.hasQ && everything.hasF);
    ASSERT_EQ(everything.channels.size(), 2u);

    // Later: a full-frame time code and a note-on without off bits. (tshark 4.0 reads a
    // chapter M that carries a PENDING field on past the chapter's LENGTH, so that form
    // is checked by our own reader's tests only.)
    sender->acknowledge(seq + 1);
    record(*sender, "F0 7F 7F 01 01 21 02 03 04 F7", seq + 2);
    record(*sender, "93 40 50", seq + 2, 2000);
    orvane::Journal later;
    ASSERT_TRUE(sender->build(seq + 3, 2200, later));

    orvane::test::Pcap pcap;
    pcap.add(kLoopback, 40000, kLoopback, kRtpPort, packetWith(everything, static_cast<uint16_t>(seq + 2)));
    pcap.add(kLoopback, 40000, kLoopback, kRtpPort, packetWith(later, static_cast<uint16_t>(seq + 3)));
    const std::string path = capturePath("journal.pcap");
    ASSERT_TRUE(pcap.save(path));

    const std::string verbose = commandOutput("tshark -r '" + path + "' -d udp.port==" + std::to_string(kRtpPort) +
                                              ",rtp -d rtp.pt==97,rtpmidi -V 2>/dev/null");
    for (const char* bad : {"Malformed", "Expert Info", "Warning"})
        EXPECT_EQ(verbose.find(bad), std::string::npos) << bad << " in:\n" << verbose;
    // Empty output would pass the search above, so the headings must be present too. Both frames
    // are searched together; the field checks below tell them apart.
    for (const char* chapter : {"Simple System Commands", "Active Sensing", "Sequencer State Commands",
                                "MIDI Time Code Tape Position", "Program Change", "Control Change", "Parameter System",
                                "Pitch Wheel", "Note on/off", "Channel Aftertouch", "Poly Aftertouch"})
        EXPECT_NE(verbose.find(chapter), std::string::npos) << chapter << " missing in:\n" << verbose;

    const auto frames = decode(path);
    // tshark's error output is discarded, so a failed run shows up here, before the frames are
    // indexed.
    ASSERT_EQ(frames.size(), 2u);
    // Two channels give two values per field, and the channel total is stored as the count less
    // one. Note 64 is the first bit of octet 64 / 8 = 8, so low and high are 8 and the octet is
    // 0x80. The time code holds the eight quarter-frame digits in order: 9 0, 8 3, 2 2, c 2. The
    // parameter controllers, such as 101 and 6, appear in chapter M and not in chapter C.
    const std::map<std::string, std::string> first = {
        {"_ws.malformed", ""},
        {"_ws.expert", ""},
        {"rtpmidi.check_Seq_num", std::to_string(seq & 0xFFFF)},
        {"rtpmidi.total_channels", "1"},
        {"rtpmidi.chanjour_channel", "0x000000,0x000009"},
        {"rtpmidi.cj_chapter_d_reset_count", "1"},
        {"rtpmidi.cj_chapter_d_tune_count", "1"},
        {"rtpmidi.cj_chapter_d_song_sel_value", "4"},
        {"rtpmidi.sj_chapter_v_count", "1"},
        {"rtpmidi.sj_chapter_q_clock", "960"},
        {"rtpmidi.sj_chapter_f_complete", "0x908322c2"}, // 12:34:56 frame 7 at 25 fps, two frames on
        {"rtpmidi.cj_chapter_p_program", "5,5"},
        {"rtpmidi.cj_chapter_p_bank_msb", "0x02,0x02"},
        {"rtpmidi.cj_chapter_c_number", "0,32,7,10,123,0,32,7,10,123"},
        {"rtpmidi.cj_chapter_c_alt", "0x01,0x01"},
        {"rtpmidi.cj_chapter_m_pending", ""},
        {"rtpmidi.cj_chapter_m_log_pnum_lsb", "0x00,0x08,0x00,0x08"},
        {"rtpmidi.cj_chapter_m_log_msb", "0x0c,0x0c"},
        {"rtpmidi.cj_chapter_m_log_a_button", "0x0001,0x0001"},
        {"rtpmidi.cj_chapter_w_second", "0x50,0x50"},
        {"rtpmidi.cj_chapter_n_low", "8,8"},
        {"rtpmidi.cj_chapter_n_high", "8,8"},
        {"rtpmidi.cj_chapter_n_log_note", "60,60"},
        {"rtpmidi.cj_chapter_n_log_yflag", "1,1"},
        {"rtpmidi.cj_chapter_n_log_octet", "0x80,0x80"},
        {"rtpmidi.cj_chapter_t_pressure", "48,48"},
        {"rtpmidi.cj_chapter_a_log_note", "60,60"},
        {"rtpmidi.cj_chapter_a_log_pressure", "32,32"},
    };
    EXPECT_EQ(frames[0], first);

    const auto& second = frames[1];
    EXPECT_EQ(second.at("_ws.malformed"), "");
    EXPECT_EQ(second.at("_ws.expert"), "");
    // Acknowledging seq + 1 moves the checkpoint to the packet after it, 0x12342, sent as 0x2342.
    EXPECT_EQ(second.at("rtpmidi.check_Seq_num"), std::to_string((seq + 2) & 0xFFFF));
    EXPECT_EQ(second.at("rtpmidi.chanjour_channel"), "0x000003");
    EXPECT_EQ(second.at("rtpmidi.sj_chapter_f_complete"), "0x21020304");
    // A low octet above the high one means that no off bits follow, which is why the octet field
    // below is empty.
    EXPECT_EQ(second.at("rtpmidi.cj_chapter_n_low"), "15");
    EXPECT_EQ(second.at("rtpmidi.cj_chapter_n_high"), "1");
    EXPECT_EQ(second.at("rtpmidi.cj_chapter_n_log_note"), "64");
    EXPECT_EQ(second.at("rtpmidi.cj_chapter_n_log_octet"), "");
}

} // namespace
