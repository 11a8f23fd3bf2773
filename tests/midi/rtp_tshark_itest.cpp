// Packets our codecs and sessions write, decoded by an independent
// implementation: tshark's AppleMIDI and RTP-MIDI dissectors. Each frame must
// decode without "Malformed" and show the fields we meant to write.
#include "midi/AppleMidi.h"
#include "midi/Rtp.h"
#include "midi/Session.h"

#include "support/Pcap.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

using orvane::MidiCommand;
using orvane::Session;
using orvane::test::Pcap;
namespace apple = orvane::apple;
namespace rtp = orvane::rtp;

namespace {

constexpr uint32_t kTsharkLoopback = 0x7F000001;
// AppleMIDI is found by tshark's heuristic on any port; RTP needs its port named.
constexpr uint16_t kHerePort = 15004, kTherePort = 25004;
// Bound to RTP on tshark's command line; payload type 97 then leads on to the RTP-MIDI dissector.
constexpr uint16_t kTsharkRtpPort = 15010;
// Bound to RTP in the same way, but on its own port, so the broken packet stays out of the UDP
// flow of the good ones.
constexpr uint16_t kBrokenPort = 15020; // the one frame that must be malformed

using Fields = std::map<std::string, std::string>;

using orvane::test::capturePath;
using orvane::test::commandOutput;
using orvane::test::haveTshark;

// The order matters: rtpDecode requests the columns from this list and splits each output line by
// it again. A name added here is also compared by expectFrame, where it must be empty unless an
// expectation sets it.
const std::vector<std::string> kFieldNames = {"frame.protocols",
                                              "_ws.malformed",
                                              "applemidi.command",
                                              "applemidi.protocol_version",
                                              "applemidi.initiator_token",
                                              "applemidi.sender_ssrc",
                                              "applemidi.name",
                                              "applemidi.count",
                                              "applemidi.timestamp1",
                                              "applemidi.timestamp2",
                                              "applemidi.timestamp3",
                                              "applemidi.rtp_sequence_number",
                                              "rtp.seq",
                                              "rtp.timestamp",
                                              "rtp.ssrc",
                                              "rtp.p_type",
                                              "rtpmidi.b_flag",
                                              "rtpmidi.j_flag",
                                              "rtpmidi.z_flag",
                                              "rtpmidi.cmd_length_short",
                                              "rtpmidi.cmd_length_long",
                                              "rtpmidi.channel_status",
                                              "rtpmidi.channel",
                                              "rtpmidi.note",
                                              "rtpmidi.velocity",
                                              "rtpmidi.controller",
                                              "rtpmidi.controller_value",
                                              "rtpmidi.program",
                                              "rtpmidi.pitch_bend",
                                              "rtpmidi.common_status",
                                              "rtpmidi.deltatime_1",
                                              "rtpmidi.deltatime_2",
                                              "rtpmidi.deltatime_3",
                                              "rtpmidi.check_Seq_num"};

// One map of field -> value text (repeated fields joined by ",") per frame.
std::vector<Fields> rtpDecode(const std::string& path) {
    // Payload type 97 is dynamic and says nothing by itself, so it is bound to RTP-MIDI here.
    // `occurrence=a` with a comma as aggregator prints every value of a repeated field, joined
    // just as appendTo does it. The path stands in single quotes and must not contain one.
    std::string command = "tshark -r '" + path + "' -d udp.port==" + std::to_string(kTsharkRtpPort) +
                          ",rtp -d udp.port==" + std::to_string(kBrokenPort) +
                          ",rtp -d rtp.pt==97,rtpmidi -T fields -E separator=/t -E occurrence=a -E aggregator=,";
    for (const auto& f : kFieldNames) command += " -e " + f;
    // Error text is dropped, so a failing tshark shows only as missing lines, which the caller's
    // frame count catches.
    command += " 2>/dev/null";
    std::vector<Fields> frames;
    std::istringstream lines(commandOutput(command));
    for (std::string line; std::getline(lines, line);) {
        Fields fields;
        size_t at = 0;
        for (const auto& name : kFieldNames) {
            // An empty field is still a column between two tabs, so each value stays with its
            // name.
            size_t tab = line.find('\t', at);
            fields[name] = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            // Past the last column `at` rests at the end of the line, and the names left over get
            // empty strings. So every name has an entry, which the `at()` calls in expectFrame
            // need.
            at = tab == std::string::npos ? line.size() : tab + 1;
        }
        frames.push_back(std::move(fields));
    }
    return frames;
}

// `digits` is a minimum width filled with zeros: hexText(10, 2) gives "0x0a". Values are compared
// as text, so width and lower case must match what tshark prints.
std::string hexText(uint64_t value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return buf;
}

void appendTo(std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; }

// The fields tshark should show for an AppleMIDI packet.
Fields expectedSession(const apple::Packet& p) {
    Fields f;
    f["applemidi.command"] = hexText(static_cast<uint16_t>(p.cmd), 4);
    f["applemidi.sender_ssrc"] = hexText(p.ssrc, 8);
    // Only the fields that a command carries are set, because expectFrame wants all others to be
    // empty.
    switch (p.cmd) {
    case apple::Cmd::IN:
    case apple::Cmd::OK:
    case apple::Cmd::NO:
    case apple::Cmd::BY:
        f["applemidi.protocol_version"] = std::to_string(p.version);
        f["applemidi.initiator_token"] = hexText(p.token, 8);
        f["applemidi.name"] = p.name;
        break;
    case apple::Cmd::CK:
        f["applemidi.count"] = std::to_string(p.count);
        f["applemidi.timestamp1"] = hexText(p.t1, 16);
        f["applemidi.timestamp2"] = hexText(p.t2, 16);
        f["applemidi.timestamp3"] = hexText(p.t3, 16);
        break;
    case apple::Cmd::RS:
        f["applemidi.rtp_sequence_number"] = std::to_string(p.seq);
        break;
    default:
        break;
    }
    return f;
}

// The test fills this by position, so the member order matters: one trailing `true` sets
// firstDelta, while a journal takes `false, true`.
struct RtpSent {
    orvane::RtpHeader header;
    std::vector<MidiCommand> commands;
    bool firstDelta = false;
    bool journal = false;
};

// The fields tshark should show for an RTP-MIDI packet we wrote.
Fields expectedRtp(const RtpSent& s, size_t listLength) {
    Fields f;
    f["rtp.seq"] = std::to_string(s.header.seq);
    f["rtp.timestamp"] = std::to_string(s.header.timestamp);
    f["rtp.ssrc"] = hexText(s.header.ssrc, 8);
    f["rtp.p_type"] = std::to_string(s.header.payloadType);
    // The short header has four bits for the length, so 15 is the most it can hold.
    f["rtpmidi.b_flag"] = listLength >= 16 ? "1" : "0";
    f["rtpmidi.j_flag"] = s.journal ? "1" : "0";
    f["rtpmidi.z_flag"] = s.firstDelta ? "1" : "0";
    f[listLength >= 16 ? "rtpmidi.cmd_length_long" : "rtpmidi.cmd_length_short"] = std::to_string(listLength);
    for (size_t i = 0; i < s.commands.size(); ++i) {
        const auto& b = s.commands[i].bytes;
        // Without Z the first command has no delta on the wire, so no value is expected for it.
        if (i > 0 || s.firstDelta) {
            // The encoded size picks the field and the decoded value gives the text: 300 takes two
            // bytes and shows as 0x012c, 20000 takes three and shows as 0x004e20. There is no case
            // for four bytes, so deltas sent here must stay below 0x200000.
            uint32_t d = s.commands[i].delta;
            if (d < 0x80)
                appendTo(f["rtpmidi.deltatime_1"], hexText(d, 2));
            else if (d < 0x4000)
                appendTo(f["rtpmidi.deltatime_2"], hexText(d, 4));
            else
                appendTo(f["rtpmidi.deltatime_3"], hexText(d, 6));
        }
        // Commands are listed with their full status even where the writer leaves it out, as
        // tshark should report a running status too. An empty command would have no byte to read
        // here.
        const uint8_t status = b[0];
        if (status >= 0xF0) {
            appendTo(f["rtpmidi.common_status"], hexText(status, 2));
            // A SysEx segment shows both its framing bytes: a middle one adds "0xf7,0xf0".
            if (status == 0xF0 || status == 0xF7) appendTo(f["rtpmidi.common_status"], hexText(b.back(), 2));
            continue;
        }
        // C1 gives 0x0c and 0x01, with channels counted from 0.
        appendTo(f["rtpmidi.channel_status"], hexText(status >> 4, 2));
        appendTo(f["rtpmidi.channel"], hexText(status & 0x0F, 2));
        switch (status & 0xF0) {
        case 0x80:
        case 0x90:
            appendTo(f["rtpmidi.note"], std::to_string(b[1]));
            appendTo(f["rtpmidi.velocity"], std::to_string(b[2]));
            break;
        case 0xB0:
            appendTo(f["rtpmidi.controller"], std::to_string(b[1]));
            appendTo(f["rtpmidi.controller_value"], std::to_string(b[2]));
            break;
        case 0xC0:
            appendTo(f["rtpmidi.program"], std::to_string(b[1]));
            break;
        case 0xE0: // shown as the two data bytes read as one 16-bit number
            // The data bytes 00 40 thus give 0 * 256 + 64 = 64, not the 8192 of MIDI's own
            // reading, seven bits each and low byte first.
            appendTo(f["rtpmidi.pitch_bend"], std::to_string(b[1] << 8 | b[2]));
            break;
        default:
            break;
        }
    }
    return f;
}

// Every field we expect must match; fields we set no value for must be empty.
void expectFrame(const Fields& got, const Fields& want, const std::string& what, const char* protocol) {
    EXPECT_TRUE(got.at("_ws.malformed").empty()) << what << " is malformed to tshark";
    const std::string& protocols = got.at("frame.protocols");
    // Protocols are listed from the outside in with colons between them, so the text after the
    // last colon is the innermost. This catches a frame that tshark left undecoded without calling
    // it malformed.
    EXPECT_EQ(protocols.substr(protocols.rfind(':') + 1), protocol) << what;
    for (const auto& name : kFieldNames) {
        // The first two were checked above. The journal's number is not part of RtpSent, so the
        // test itself checks it on the one packet that has a journal.
        if (name == "frame.protocols" || name == "_ws.malformed" || name == "rtpmidi.check_Seq_num") continue;
        auto it = want.find(name);
        EXPECT_EQ(got.at(name), it == want.end() ? "" : it->second) << what << ": " << name;
    }
}

} // namespace

TEST(TsharkDecodes, SessionsAndRtpMidiPacketsAsWeMeantThem) {
    if (!haveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark): packets were not checked by an independent "
                        "decoder.";
    Pcap pcap;
    // Stays in step with the capture: a good frame gets its entry as it is added, so index i is
    // the same frame in both. The broken frame comes last and has none.
    std::vector<std::pair<std::string, Fields>> expected; // per frame

    // Two sessions talk to each other; every datagram goes into the capture.
    Session here(0x11111111, "B\xC3\xBChne A", true, 0xCAFEF00D);
    Session there(0x22222222, "FOH", false, 0);
    uint64_t now = 1'000'000;
    // Delivers all that `from` has queued. The two must be different sessions, since onPacket may
    // queue replies in `to.out` while `from.out` is being walked.
    auto pump = [&](Session& from, Session& to, bool fromHere) {
        for (const auto& o : from.out) {
            // The data channel uses the port one above the control port on both sides, so data
            // from `here` goes from 15005 to 25005.
            const uint16_t offset = o.channel == Session::Channel::data ? 1 : 0;
            const uint16_t src = (fromHere ? kHerePort : kTherePort) + offset;
            const uint16_t dst = (fromHere ? kTherePort : kHerePort) + offset;
            pcap.add(kTsharkLoopback, src, kTsharkLoopback, dst, o.bytes);
            apple::Packet p;
            ASSERT_TRUE(apple::parse(o.bytes.data(), o.bytes.size(), p));
            expected.push_back({"session packet " + std::to_string(expected.size() + 1), expectedSession(p)});
            to.onPacket(o.channel, p, now);
        }
        // Without this the next call would capture and deliver the same datagrams again.
        from.out.clear();
    };
    here.start(now);
    // Seven frames sent strictly in turn take four rounds; further rounds find empty queues. The
    // clock moves 18 ms in all, and just one sync is expected in that time.
    for (int round = 0; round < 6; ++round) {
        pump(here, there, true);
        now += 1500;
        pump(there, here, false);
        now += 1500;
    }
    ASSERT_EQ(here.state, Session::connected);
    ASSERT_EQ(there.state, Session::connected);
    ASSERT_EQ(here.syncs, 1);
    // The goodbye is only queued here; the pump after it puts it into the capture and ends the
    // other side.
    here.close();
    pump(here, there, true);
    ASSERT_EQ(there.state, Session::ended);
    // Refusal and receiver feedback come from the engine, not the session.
    for (apple::Cmd cmd : {apple::Cmd::NO, apple::Cmd::RS}) {
        apple::Packet p;
        p.cmd = cmd;
        p.token = 0xCAFEF00D;
        p.ssrc = 0x22222222;
        // Set for both packets, but expectedSession reads it for RS only, as it reads the token
        // for NO only.
        p.seq = 4321;
        pcap.add(kTsharkLoopback, kTherePort, kTsharkLoopback, kHerePort, apple::build(p));
        expected.push_back({"built " + std::string(cmd == apple::Cmd::NO ? "NO" : "RS"), expectedSession(p)});
    }
    const size_t sessionFrames = expected.size();
    // Ten frames. A missing or extra one must stop the test here, because `sessionFrames` decides
    // below which protocol a frame has to show.
    ASSERT_EQ(sessionFrames, 2 + 2 + 3 + 1 + 2u); // IN OK, IN OK, CK x3, BY, NO, RS

    // RTP-MIDI: several commands with deltas of one to three bytes, running
    // status across a clock byte, system common, a journal behind the list,
    // a first delta, and a SysEx cut into segments.
    std::vector<RtpSent> sent;
    orvane::RtpHeader h;
    h.ssrc = 0x11111111;
    h.timestamp = 123456;
    h.seq = 40000;
    // With running status on the second note the list takes 3 + 2 + 3 + 5 + 5 + 4 + 4 + 4 = 30
    // bytes, well over the 15 of the short header.
    sent.push_back({h,
                    {{0, {0x90, 0x3C, 0x64}},
                     {0, {0xF8}},
                     {10, {0x90, 0x3E, 0x64}},
                     {300, {0xB0, 0x07, 0x7F}},
                     {20000, {0xC1, 0x05}},
                     {0, {0xE2, 0x00, 0x40}},
                     {0, {0xF2, 0x01, 0x02}},
                     {0, {0x80, 0x3C, 0x00}}}});
    sent.push_back({h, {{0, {0x9F, 0x30, 0x01}}}, false, true});
    sent.push_back({h, {{7, {0xB3, 0x40, 0x7F}}, {1, {0xB3, 0x40, 0x00}}}, true});
    const std::vector<uint8_t> sysex = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x10, 0x11, 0x12, 0xF7};
    // Seven data bytes at no more than three each make segments of 3, 3 and 1, each sent as a
    // packet of its own.
    for (const auto& segment : rtp::segmentSysex(sysex, 3)) sent.push_back({h, {{0, segment}}});
    ASSERT_EQ(sent.size(), 3 + 3u);
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i].header.seq = static_cast<uint16_t>(h.seq + i);
        std::vector<uint8_t> d;
        rtp::writeHeader(sent[i].header, d);
        const size_t before = d.size();
        rtp::writeCommandSection(sent[i].commands, d, sent[i].journal, sent[i].firstDelta, false, true);
        // The list's length is what was written less its own header, two bytes if B is set and one
        // if not. It must be taken before the journal is appended, which the length does not
        // cover.
        const size_t list = d.size() - before - (d[before] & 0x80 ? 2 : 1);
        if (sent[i].journal) d.insert(d.end(), {0x00, 0x9C, 0x40}); // empty journal, checkpoint 40000
        pcap.add(kTsharkLoopback, kTherePort + 1, kTsharkLoopback, kTsharkRtpPort, d);
        expected.push_back({"RTP-MIDI packet " + std::to_string(i + 1), expectedRtp(sent[i], list)});
    }
    // Tests the fixture, not tshark: if the list were shortened below 16 bytes, the long header
    // would go unchecked unnoticed.
    ASSERT_EQ(expected[sessionFrames].second["rtpmidi.b_flag"], "1") << "the first list should need the long header";

    // A command list that claims more than there is: proves the check bites.
    std::vector<uint8_t> broken;
    rtp::writeHeader(h, broken);
    // The header claims five bytes and three follow.
    broken.insert(broken.end(), {0x05, 0x90, 0x3C, 0x64});
    pcap.add(kTsharkLoopback, kTherePort + 1, kTsharkLoopback, kBrokenPort, broken);

    const std::string path = capturePath("sessions-and-rtp-midi.pcap");
    ASSERT_TRUE(pcap.save(path));
    const auto frames = rtpDecode(path);
    // The extra one is the broken frame. Both lists are indexed together below, so a wrong count
    // has to stop the test.
    ASSERT_EQ(frames.size(), expected.size() + 1) << "tshark could not read " << path;
    for (size_t i = 0; i < expected.size(); ++i)
        expectFrame(frames[i], expected[i].second, expected[i].first, i < sessionFrames ? "applemidi" : "rtpmidi");
    // The second RTP packet is the one with a journal. 40000 is its checkpoint, 9C 40 on the wire,
    // and not its own number, 40001.
    EXPECT_EQ(frames[sessionFrames + 1].at("rtpmidi.check_Seq_num"), "40000") << "journal behind the list";
    // If the field stayed empty even for this frame, the malformed checks on all the others would
    // prove nothing.
    EXPECT_FALSE(frames.back().at("_ws.malformed").empty()) << "tshark's malformed flag did not show";
}
