// The relay's datagrams on a service that is not started: its socket and the
// relay's are plain loopback sockets of the test, and time is stepped.
#include "engine/Engine.h"
#include "host/LocalAddresses.h"
#include "midi/Bytes.h"
#include "midi/TextWidth.h"
#include "support/Hex.h"
#include "wan/LinkKeys.h"
#include "wan/RelayDatagram.h"
#include "wan/Wan.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::bytes;
using test::hex;

// Times handed to the service are in microseconds, so one second is 1000000.
constexpr uint64_t kSecond = 1000000;
// Already in network byte order, as sockaddr_in and the service's address fields hold it.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// The ticket key of these tests: bytes 0x11 to 0x30.
std::vector<uint8_t> ticketKey() {
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x11 + i);
    return key;
}

// What the relay sends: the fixture's bytes with the tag of the test key
// appended (a separate computation from the service's own framing).
std::vector<uint8_t> tagged(const std::vector<uint8_t>& body, const std::vector<uint8_t>& key = ticketKey()) {
    // The tag is the first 16 bytes of the HMAC over everything before it, header included. The
    // same helper makes what the relay sends and what the service is expected to send. Another key
    // can be passed to get a well-formed datagram with a wrong tag.
    const wancrypto::Hash tag = wancrypto::hmac(key.data(), key.size(), body.data(), body.size());
    std::vector<uint8_t> out = body;
    out.insert(out.end(), tag.begin(), tag.begin() + 16);
    return out;
}

// Port 0 lets the kernel choose, and the choice comes back through port in host byte order. The
// socket does not block, which lets sent() read until nothing is left instead of hanging. The
// caller has to close it.
int loopbackSocket(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    socklen_t size = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
}

const std::string kStage = "t0a0a0a0a0a0a0a0a0a0a0a0a"; // a remote device

// The service is never started, so nothing runs beside the test and its members are set and read
// without the mutex. SetUp() fills in what a sign-in would otherwise leave behind: device id,
// ticket, ticket key and the relay's address.
class RelayDatagrams : public ::testing::Test {
protected:
    void SetUp() override {
        EngineConfig quiet;
        quiet.advertise = quiet.browse = quiet.virtualPorts = quiet.localMidi = quiet.systemNotices = false;
        engine = std::make_unique<Engine>(quiet);
        WanConfig c;
        c.name = "Desk";
        c.bind = "127.0.0.1";
        c.seal = false;
        wan = std::make_unique<Wan>(engine.get(), c);
        wan->sock = loopbackSocket(wan->localPort);
        relayFd = loopbackSocket(relayPort);
        wan->deviceId = "t111111111111111111111111";
        wan->ticket = "tk-test";
        wan->ticketKey = ticketKey();
        wan->relayIp = kLoopback;
        wan->relayPort = relayPort;
    }
    void TearDown() override {
        close(wan->sock);
        close(relayFd);
    }

    // Every datagram the relay has received since the last call.
    std::vector<std::vector<uint8_t>> sent() {
        // Reading goes on until the socket has nothing more, so each call also clears the queue
        // for the next. Tests call it for that alone where earlier datagrams should not be
        // counted.
        std::vector<std::vector<uint8_t>> all;
        uint8_t buffer[2048];
        ssize_t got;
        while ((got = recv(relayFd, buffer, sizeof buffer, 0)) >= 0) all.emplace_back(buffer, buffer + got);
        return all;
    }
    size_t registrations() {
        size_t count = 0;
        // Byte 3 is the type, behind the two magic bytes and the version. Datagrams of other types
        // are read and dropped by this count.
        for (const auto& d : sent()) count += d.size() > 3 && d[3] == relay::kRegister;
        return count;
    }
    void fromRelay(const std::vector<uint8_t>& datagram, uint64_t now = 10 * kSecond) {
        wan->onRelay(datagram.data(), datagram.size(), now);
    }
    void ack(uint32_t boot, uint16_t everySeconds, uint64_t now) {
        std::vector<uint8_t> body = bytes("'QR' 01 81 | 00 00 00 00 00 00 00 07 | 7F 00 00 02 9C 40");
        put32(body, boot);
        put16(body, everySeconds);
        fromRelay(tagged(body), now);
    }
    std::vector<std::string> alerts() {
        std::vector<std::string> texts;
        for (const Alert& a : engine->takeAlerts()) texts.push_back(a.text);
        return texts;
    }
    // Gives a link that already has an id, as if an offer had come before. The reference points
    // into the service's own table, so it must not be used after links.clear().
    Wan::Link& stage(const std::string& state, const std::string& linkIdHex = "0a 1b 2c 3d 4e 5f 60 71") {
        Wan::Link& link = wan->getLink(kStage);
        link.name = "Stage";
        link.state = state;
        link.wanted = true;
        const std::vector<uint8_t> id = bytes(linkIdHex);
        std::copy(id.begin(), id.end(), link.linkId.begin());
        link.hasLinkId = true;
        return link;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<Wan> wan;
    int relayFd = -1;
    uint16_t relayPort = 0;
};

// An offer from the relay: link id 0a1b..71, the flags, the stage's id and
// name, its public entry, the local entries and its key (bytes 0x42).
std::vector<uint8_t> offer(uint8_t flags, const std::string& locals, const std::string& device = kStage) {
    // The locals text starts with its count byte, so "00" means none, and a test can state a count
    // that does not match the entries. Bit 0 of the flags makes this side the initiator, and bit 1
    // lifts an earlier refusal.
    std::vector<uint8_t> body = bytes("'QR' 01 83 | 0a 1b 2c 3d 4e 5f 60 71");
    body.push_back(flags);
    relay::putStr8(body, device);
    relay::putStr8(body, "Stage");
    const std::vector<uint8_t> rest = bytes("7F 00 00 09 13 88 |" + locals); // public 127.0.0.9:5000
    body.insert(body.end(), rest.begin(), rest.end());
    body.insert(body.end(), 32, 0x42);
    return tagged(body);
}

TEST(RelayCodec, AStr8IsCutAtAWholeCharacterAndTheReaderStopsAtTheFirstFieldThatDoesNotFit) {
    std::string long_;
    for (int i = 0; i < 200; ++i) long_ += "\xC3\xA9"; // 400 bytes of "é"
    std::vector<uint8_t> out;
    relay::putStr8(out, long_);
    // One length byte can say at most 255, and byte 255 would be the first half of the 128th
    // character. So 127 characters of two bytes are kept, 254 bytes, and the length byte makes it
    // 255.
    ASSERT_EQ(out[0], 254);
    EXPECT_EQ(out.size(), 255u);

    const std::vector<uint8_t> fields = bytes("03 'abc' | 05 'ab'");
    // The first field takes 1 + 3 = 4 bytes. The second fails, and the position stays at 4, in
    // front of its length byte, so a failed field consumes nothing.
    relay::Rd rd(fields.data(), fields.size());
    EXPECT_EQ(rd.str8(), "abc");
    EXPECT_EQ(rd.str8(), ""); // says 5, holds 2
    EXPECT_TRUE(rd.failed);
    EXPECT_EQ(rd.at, 4u);
    EXPECT_EQ(rd.u8(), 0); // nothing more is read once failed
    EXPECT_EQ(rd.at, 4u);

    const std::vector<uint8_t> big = bytes("01 02 03 04 05 06 07 08");
    EXPECT_EQ(relay::rd64(big.data()), 0x0102030405060708u);
}

TEST_F(RelayDatagrams, ARegistrationCarriesTheTicketTheNextSequenceAndTheAddresses) {
    wan->sendReg(5 * kSecond);
    wan->sendReg(6 * kSecond);
    const auto got = sent();
    ASSERT_EQ(got.size(), 2u);
    std::vector<uint8_t> port;
    put16(port, wan->localPort);
    for (uint8_t sequence : {1, 2}) {
        // The ticket has a length of two bytes. The seven zeros and the byte added next form one
        // sequence number of eight bytes, highest first, which starts at 1 and grows with each
        // call.
        std::vector<uint8_t> body = bytes("'QR' 01 01 | 00 07 'tk-test' | 00 00 00 00 00 00 00");
        body.push_back(sequence);
        const std::vector<uint8_t> entry = bytes("01 | 7F 00 00 01"); // one entry: the bound address
        body.insert(body.end(), entry.begin(), entry.end());
        body.insert(body.end(), port.begin(), port.end());
        EXPECT_EQ(hex(got[sequence - 1u]), hex(tagged(body)));
    }
    EXPECT_EQ(wan->lastRegSentUs, 6 * kSecond);

    // Unbound: this computer's addresses in their order, at most six.
    wan->config.bind.clear();
    wan->sendReg(7 * kSecond);
    const auto unbound = sent();
    ASSERT_EQ(unbound.size(), 1u);
    const auto& d = unbound[0];
    // The count of addresses lies behind the header (4), the ticket's length (2), the ticket (7)
    // and the sequence (8), so at byte 21. With two addresses the whole datagram has 21 + 1 + 12 +
    // 16 = 50 bytes.
    const size_t at = 4 + 2 + 7 + 8;
    const std::vector<LocalAddress> locals = localAddresses();
    ASSERT_EQ(d[at], std::min<size_t>(locals.size(), 6));
    ASSERT_EQ(d.size(), at + 1 + 6u * d[at] + 16);
    for (size_t i = 0; i < d[at]; ++i) {
        uint32_t ip = 0;
        // Copied because the entry may lie at any offset. The four bytes stay in network order, as
        // in LocalAddress, and the port follows them directly.
        std::memcpy(&ip, &d[at + 1 + 6 * i], 4);
        EXPECT_EQ(ipText(ip), ipText(locals[i].ip));
        EXPECT_EQ(get16(&d[at + 5 + 6 * i]), wan->localPort);
    }
}

TEST_F(RelayDatagrams, RegistrationGoesEverySecondUntilAcknowledgedThenAtTheRelaysInterval) {
    const uint64_t t = 20 * kSecond;
    // No registration has been sent yet, so the first is due at once. After that more than a
    // second must have passed: exactly one second sends nothing, one microsecond more does.
    wan->registerLocked(t);
    EXPECT_EQ(registrations(), 1u);
    wan->registerLocked(t + kSecond);
    EXPECT_EQ(registrations(), 0u);
    wan->registerLocked(t + kSecond + 1);
    EXPECT_EQ(registrations(), 1u);

    ack(7, 0, t + kSecond + 2); // 0 keeps 15 s
    EXPECT_EQ(wan->regEveryMs, 15000);
    wan->registerLocked(t + 3 * kSecond);
    EXPECT_EQ(registrations(), 0u);
    // The last registration went out at t + 1 s + 1 µs. With 15 s between them the next is due
    // after t + 16 s + 1 µs, and this call comes a microsecond later.
    wan->registerLocked(t + 16 * kSecond + 2);
    EXPECT_EQ(registrations(), 1u);

    ack(7, 90, t + 17 * kSecond); // capped at a minute
    EXPECT_EQ(wan->regEveryMs, 60000);
    // An interval of 0 means no change, not a return to the default: the 60 s from the previous
    // acknowledgement stay. Any other value is taken over, as the 20 s below show.
    ack(7, 0, t + 18 * kSecond);
    EXPECT_EQ(wan->regEveryMs, 60000);
    ack(7, 20, t + 18 * kSecond);
    EXPECT_EQ(wan->regEveryMs, 20000);
    // The boot number was 7 in every acknowledgement, so none of them may look like a restart.
    EXPECT_TRUE(alerts().empty());

    // Nothing while signed out.
    wan->ticket.clear();
    // The last interval is long over by now, so it is the missing ticket alone that holds the
    // registration back.
    wan->registerLocked(t + 100 * kSecond);
    EXPECT_EQ(registrations(), 0u);
}

TEST_F(RelayDatagrams, AnAcknowledgementMarksTheRelayUpAndANewBootNumberIsReportedOnce) {
    Wan::Link& waiting = stage("waiting");
    // The reference to the first link is used again after this one is added, so the test counts on
    // links staying where they are when the table grows.
    Wan::Link& up = wan->getLink("t2");
    up.state = "up";
    up.wanted = true;
    // 99 is merely a value other than 0. A link whose time has been set to 0 asks for its
    // connection at the next chance, so the two can be told apart below.
    waiting.nextConnectUs = up.nextConnectUs = 99;
    wan->error = "The relay refused.";

    ack(0x01020304, 0, 10 * kSecond);
    EXPECT_TRUE(wan->relayUp);
    EXPECT_EQ(wan->publicAddress, "127.0.0.2:40000");
    EXPECT_EQ(wan->relayBoot, 0x01020304u);
    EXPECT_EQ(wan->lastRelayHeardUs, 10 * kSecond);
    EXPECT_EQ(wan->error, "");
    EXPECT_EQ(waiting.nextConnectUs, 0u); // the relay came up: every link asks again
    EXPECT_EQ(up.nextConnectUs, 0u);

    waiting.nextConnectUs = up.nextConnectUs = 99;
    ack(0x01020304, 0, 11 * kSecond);
    EXPECT_TRUE(alerts().empty()); // the first boot number and its repeat
    // The relay was up all along, so this is a restart and not a return. Only the waiting link
    // asks again; the one that is up keeps its 99, because it carries on without the relay's help.
    // The second acknowledgement with the same boot number must add nothing.
    ack(0x0A0B0C0D, 0, 12 * kSecond);
    ack(0x0A0B0C0D, 0, 13 * kSecond);
    EXPECT_EQ(alerts(), std::vector<std::string>{"The QZ relay restarted; every internet link carries on."});
    EXPECT_EQ(wan->relayRestarts, 1u);
    EXPECT_EQ(waiting.nextConnectUs, 0u);
    EXPECT_EQ(up.nextConnectUs, 99u);
}

TEST_F(RelayDatagrams, ASilentRelayIsReportedOnceAndRegistrationGoesBackToEverySecond) {
    const uint64_t t = 50 * kSecond;
    wan->lastRegSentUs = t;
    ack(1, 0, t);
    // The relay was last heard at t, and the limit is still included. A registration is due here
    // too, since more than 15 s have passed, and sent() below throws it away.
    wan->registerLocked(t + 33 * kSecond); // 2 x 15 s + 3 s: not yet
    EXPECT_TRUE(wan->relayUp);
    sent();
    wan->registerLocked(t + 33 * kSecond + 1);
    EXPECT_FALSE(wan->relayUp);
    EXPECT_EQ(alerts(), std::vector<std::string>{"The QZ relay is not answering; direct links carry on."});
    // One second and a microsecond lie between this time and the next call. That is enough at the
    // pace for a relay that is down, but far too little at 15 s, so the datagram shows that the
    // pace has changed.
    wan->lastRegSentUs = t + 34 * kSecond;
    wan->registerLocked(t + 35 * kSecond + 1);
    EXPECT_EQ(registrations(), 1u);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(RelayDatagrams, AnExpiredTicketStopsRegistrationAndAsksToSignInAgain) {
    ack(1, 0, kSecond);
    // The expiry is compared with the wall clock in seconds, not with the stepped time in
    // microseconds that the calls are given.
    wan->ticketExpires = static_cast<uint64_t>(std::time(nullptr)) - 5;
    // The relay was last heard at 1 s, so at 100 s the limit for silence has passed as well. The
    // expiry has to win: it sets the error text, and no alert about a relay that does not answer
    // is raised.
    wan->registerLocked(100 * kSecond);
    wan->registerLocked(200 * kSecond);
    EXPECT_FALSE(wan->relayUp);
    EXPECT_EQ(wan->error, "Sign in again: the relay ticket has expired.");
    EXPECT_EQ(registrations(), 0u);
    EXPECT_TRUE(alerts().empty());

    // A later expiry is enough for registration to go on; nothing else has to be reset.
    wan->ticketExpires = static_cast<uint64_t>(std::time(nullptr)) + 3600;
    wan->registerLocked(300 * kSecond);
    EXPECT_EQ(registrations(), 1u);
}

TEST_F(RelayDatagrams, TheRelaysRegisterAgainNeedsNoTagAndIsHeardAtMostEvery200Ms) {
    const std::vector<uint8_t> again = bytes("'QR' 01 8F");
    wan->lastRegSentUs = 10 * kSecond;
    // Exactly 200000 µs after the last registration is still too soon, and one microsecond later
    // is not. That registration starts the count anew from 10.200001 s.
    fromRelay(again, 10 * kSecond + 200000);
    EXPECT_EQ(registrations(), 0u);
    fromRelay(again, 10 * kSecond + 200001);
    EXPECT_EQ(registrations(), 1u);
    // Whatever follows the type is ignored. This one comes 99999 µs after the last registration
    // and is dropped; the next comes 200001 µs after it and is answered.
    fromRelay(bytes("'QR' 01 8F | 'anything'"), 10 * kSecond + 300000);
    EXPECT_EQ(registrations(), 0u);
    fromRelay(bytes("'QR' 01 8F | 'anything'"), 10 * kSecond + 400002);
    EXPECT_EQ(registrations(), 1u);
}

TEST_F(RelayDatagrams, AnOfferGivesTheLinkItsIdRoleCandidatesAndKey) {
    // Local entries: a zero port, the public entry again, and one to keep.
    fromRelay(offer(0x01, "03 | 7F 00 00 0A 00 00 | 7F 00 00 09 13 88 | 7F 00 00 0B 13 89"));
    const Wan::Link* link = wan->find(kStage);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->name, "Stage");
    EXPECT_TRUE(link->hasLinkId);
    EXPECT_EQ(hex(link->linkId.data(), 8), "0A 1B 2C 3D 4E 5F 60 71");
    EXPECT_TRUE(link->initiator);
    // Four addresses came in: the public one and three local ones. The entry with port 0 cannot be
    // reached and the repeated public one adds nothing, so two remain, with the public one first.
    ASSERT_EQ(link->cands.size(), 2u);
    EXPECT_EQ(ipText(link->cands[0].ip) + ":" + std::to_string(link->cands[0].port), "127.0.0.9:5000");
    EXPECT_EQ(ipText(link->cands[1].ip) + ":" + std::to_string(link->cands[1].port), "127.0.0.11:5001");
    EXPECT_TRUE(link->hasRelayKey);
    wancrypto::Key key;
    key.fill(0x42);
    EXPECT_EQ(link->relayKey, key);
    EXPECT_EQ(link->state, "handshake");

    // Nine entries: every one is read, eight are kept and the key lies behind the ninth.
    std::string nine = "09";
    for (int i = 1; i <= 9; ++i) nine += " | 7F 00 01 0" + std::to_string(i) + " 10 00";
    fromRelay(offer(0x00, nine));
    // The list from the earlier offer is replaced, not added to. The limit of eight applies to
    // local entries, so the last one kept is 127.0.1.8.
    ASSERT_EQ(link->cands.size(), 9u); // the public entry and eight
    EXPECT_EQ(ipText(link->cands[8].ip), "127.0.1.8");
    // If reading stopped after eight entries, the six bytes of the ninth would be taken for the
    // start of the key and byte 0 would be 0x7F.
    EXPECT_EQ(link->relayKey[0], 0x42);
    EXPECT_EQ(link->relayKey[31], 0x42);
    EXPECT_FALSE(link->initiator);
}

TEST_F(RelayDatagrams, AnOfferForARefusedLinkNeedsFlagBitOneAndAnUpLinkKeepsItsKeys) {
    Wan::Link& link = stage("refused", "01 01 01 01 01 01 01 01");
    fromRelay(offer(0x01, "00"));
    EXPECT_EQ(link.state, "refused");
    EXPECT_EQ(hex(link.linkId.data(), 8), "0A 1B 2C 3D 4E 5F 60 71"); // the new fields are kept
    EXPECT_EQ(link.cands.size(), 1u);
    EXPECT_TRUE(link.hasRelayKey);
    // 0x03 holds both bits. Bit 1 ends the refusal, so the same link now goes on to the handshake
    // that the offer before could not start.
    fromRelay(offer(0x03, "00"));
    EXPECT_EQ(link.state, "handshake");

    link.state = "up";
    link.keysReady = true;
    // An offer may arrive while the link is working. Starting a new handshake then would interrupt
    // it, so state and keys have to stay as they are.
    fromRelay(offer(0x00, "00"));
    EXPECT_EQ(link.state, "up");
    EXPECT_TRUE(link.keysReady);
}

TEST_F(RelayDatagrams, OffersThatNameNoOtherDeviceOrDoNotFitAreDropped) {
    const std::vector<uint8_t> whole = offer(0x01, "00");
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 17); // untagged and one key byte short
    // The cut offer is tagged anew, so only its length is wrong. The count of 5 asks for 30 bytes
    // of entries, but just one entry and the key follow, 6 + 32 = 38 bytes. The entries would eat
    // into the key and leave 8 bytes of it. The byte 0xFF never occurs in UTF-8, so the last id is
    // not text.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"this device", offer(0x01, "00", "t111111111111111111111111")},
        {"no device", offer(0x01, "00", "")},
        {"a key byte short", tagged(cut)},
        {"a count past the end", offer(0x01, "05 | 7F 00 00 01 10 00")},
        {"an id that is not text", offer(0x01, "00", std::string("t\xFF", 2))},
    };
    for (const auto& [what, datagram] : cases) {
        fromRelay(datagram);
        // The table must stay empty: an offer has to be read and checked as a whole before a link
        // is made for it.
        EXPECT_TRUE(wan->links.empty()) << what;
    }
}

TEST_F(RelayDatagrams, NoticesActOnTheLinkTheyName) {
    struct Case {
        const char* state;
        uint8_t code;
        bool byLinkId;
        const char* after;
        bool wanted;
        bool hasLinkId;
        const char* reason;
    };
    // Code 2 refuses a link and drops the wish for it, except when the link is already up. Code 7
    // makes the service forget the link's id and ask again, with state and reason untouched. Codes
    // 3 and 4 put the link back to waiting and keep the relay's text as the reason.
    const Case cases[] = {
        {"waiting", 2, false, "refused", false, true, "Not shared."},
        {"up", 2, false, "up", true, true, ""},
        {"up", 7, false, "up", true, false, ""},
        {"handshake", 7, true, "handshake", true, false, ""},
        {"handshake", 3, true, "waiting", true, true, "Not shared."},
        {"down", 4, false, "waiting", true, true, "Not shared."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " code " + std::to_string(c.code));
        // Each case starts with a fresh link, so that nothing from the previous one shows.
        wan->links.clear();
        Wan::Link& link = stage(c.state);
        link.nextConnectUs = 99;
        wan->dirty = false;
        std::vector<uint8_t> body = bytes("'QR' 01 8E");
        body.push_back(c.code);
        // A notice may name the link by the remote device's id or by the link id written as 16 hex
        // digits.
        relay::putStr8(body, c.byLinkId ? "0a1b2c3d4e5f6071" : kStage);
        // A notice's text has a length of two bytes, here 11, unlike the one-byte length in front
        // of the name.
        const std::vector<uint8_t> text = bytes("00 0B 'Not shared.'");
        body.insert(body.end(), text.begin(), text.end());
        fromRelay(tagged(body));
        EXPECT_EQ(link.state, c.after);
        EXPECT_EQ(link.wanted, c.wanted);
        EXPECT_EQ(link.hasLinkId, c.hasLinkId);
        EXPECT_EQ(link.reason, c.reason);
        EXPECT_EQ(link.nextConnectUs, c.code == 7 ? 0u : 99u);
        // Only the refusal changes what the user asked for, the wanted flag, so only that row has
        // something to save.
        EXPECT_EQ(wan->dirty, std::string(c.after) == "refused");
    }

    // Code 5 is about this device; a text that does not fit reads as empty.
    wan->find(kStage)->state = "handshake";
    // Brings the relay up first, so that the notice can be seen to take it down. The text in the
    // next datagram claims 32 bytes and holds three; the notice still counts, just without words.
    ack(1, 0, kSecond);
    fromRelay(tagged(bytes("'QR' 01 8E | 05 | 00 | 00 20 'cut'")));
    EXPECT_FALSE(wan->relayUp);
    EXPECT_EQ(wan->error, "");
    fromRelay(tagged(bytes("'QR' 01 8E | 05 | 00 | 00 0C 'Not allowed.'")));
    EXPECT_EQ(wan->error, "Not allowed.");
    // The notice named no link, so the one that exists goes on with its handshake.
    EXPECT_EQ(wan->find(kStage)->state, "handshake");
}

TEST_F(RelayDatagrams, AnEndedLinkIsClosedWithTheOtherSidesReasonAndAnUnknownIdChangesNothing) {
    Wan::Link& link = stage("up");
    link.keysReady = true;
    link.path = "direct";
    link.directIp = kLoopback;
    // The tag is right and only the link id is unknown, so the id alone decides that nothing
    // happens.
    fromRelay(tagged(bytes("'QR' 01 85 | 99 99 99 99 99 99 99 99 | 09 'Gig over.'")));
    EXPECT_EQ(link.state, "up");
    EXPECT_TRUE(alerts().empty());

    wan->dirty = false;
    // Everything that belonged to the connection goes together: keys, link id, path and direct
    // address. The wish is dropped too, so the link does not ask for a new connection by itself,
    // and the alert joins the link's name to the reason that came with the datagram.
    fromRelay(tagged(bytes("'QR' 01 85 | 0a 1b 2c 3d 4e 5f 60 71 | 09 'Gig over.'")));
    EXPECT_EQ(link.state, "ended");
    EXPECT_EQ(link.reason, "Gig over.");
    EXPECT_FALSE(link.wanted);
    EXPECT_FALSE(link.keysReady);
    EXPECT_FALSE(link.hasLinkId);
    EXPECT_EQ(link.path, "none");
    EXPECT_EQ(link.directIp, 0u);
    EXPECT_TRUE(wan->dirty);
    EXPECT_EQ(alerts(), std::vector<std::string>{"\"Stage\": Gig over."});
}

TEST_F(RelayDatagrams, MalformedOrForeignDatagramsChangeNothing) {
    stage("waiting");
    std::vector<uint8_t> flipped = tagged(bytes("'QR' 01 81 | 00 00 00 00 00 00 00 07 | 7F 00 00 02 9C 40 | "
                                                "00 00 00 01 00 00"));
    // Up to here this is a valid acknowledgement, so one changed bit in the tag has to be enough
    // for it to be dropped.
    flipped.back() ^= 0x01;
    std::vector<uint8_t> otherKey = ticketKey();
    otherKey[0] ^= 0x80;
    // Header and tag need 4 + 16 = 20 bytes, and the short case has 19. Cases that test the
    // contents are tagged correctly, so that they get past the tag and fail at the field they are
    // about: 19 bytes where an acknowledgement needs 20, or a reason that claims 32 bytes and has
    // one.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"three bytes", bytes("'QR' 01")},
        {"another magic", tagged(bytes("'QL' 01 8E | 05 00 00 00"))},
        {"another version", tagged(bytes("'QR' 02 8E | 05 00 00 00"))},
        {"shorter than a tag", bytes("'QR' 01 8E | 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00")},
        {"a tag bit changed", flipped},
        {"another key's tag", tagged(bytes("'QR' 01 8E | 05 00 00 00"), otherKey)},
        {"an acknowledgement of 19 bytes",
         tagged(bytes("'QR' 01 81 | 00 00 00 00 00 00 00 07 | 7F 00 00 02 9C 40 | 00 00 00 01 00"))},
        {"an unknown type", tagged(bytes("'QR' 01 99 | 05 00 00 00"))},
        {"an end whose reason runs past the end", tagged(bytes("'QR' 01 85 | 0a 1b 2c 3d 4e 5f 60 71 | 20 'x'"))},
        {"an end without its id", tagged(bytes("'QR' 01 85 | 0a 1b 2c"))},
    };
    for (const auto& [what, datagram] : cases) {
        fromRelay(datagram);
        EXPECT_FALSE(wan->relayUp) << what;
        EXPECT_EQ(wan->publicAddress, "") << what;
        EXPECT_EQ(wan->error, "") << what;
        EXPECT_EQ(wan->links.size(), 1u) << what;
        EXPECT_EQ(wan->find(kStage)->state, "waiting") << what;
        EXPECT_TRUE(sent().empty()) << what;
    }
    // Without a whole ticket key nothing is believed.
    wan->ticketKey.pop_back();
    // The acknowledgement is tagged with the full test key and would otherwise be accepted. It is
    // the service's own key, now 31 bytes long, that stops it.
    ack(1, 0, kSecond);
    EXPECT_FALSE(wan->relayUp);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(RelayDatagrams, SigningOutEndsEveryLinkWithAnIdAtTheRelayBeforeTheKeyIsForgotten) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("wan-out-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Signing out writes the state file, so it is given a place of its own. The file is read back
    // at the end of the test.
    wan->config.stateFile = widen((folder / "wan.json").string());
    Wan::Link& up = stage("up");
    up.keysReady = true;
    // This link never received an id, so there is nothing the relay could end. Just one datagram
    // goes out, though both links become idle.
    Wan::Link& waiting = wan->getLink("t2");
    waiting.state = "waiting";
    waiting.wanted = true;

    wan->signOut();
    const auto got = sent();
    ASSERT_EQ(got.size(), 1u);
    // The right tag shows the order of the steps: the farewell has to be built while the ticket
    // key is still there, and only then may the key be cleared. The reason has a length byte of
    // 0x0B, for 11 characters.
    EXPECT_EQ(hex(got[0]), hex(tagged(bytes("'QR' 01 05 | 0a 1b 2c 3d 4e 5f 60 71 | 0B 'Signed out.'"))));
    EXPECT_TRUE(wan->ticket.empty());
    EXPECT_TRUE(wan->ticketKey.empty());
    EXPECT_EQ(up.state, "idle");
    EXPECT_FALSE(up.keysReady);
    EXPECT_TRUE(up.wanted); // the user's wishes stay
    EXPECT_EQ(waiting.state, "idle");

    std::ifstream in(folder / "wan.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"ticket\":\"\",\"ticketKey\":\"\","), std::string::npos) << text;
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace orvane
