// The Soundcraft Ui against a console on 127.0.0.1 whose WebSocket side is
// written here from RFC 6455: the opening handshake, frames both ways, the
// console's "SETD^" lines, the keep-alive and hostile frames; and the client
// framing on its own.
#include "desk_sim.h"
#include "mixer/desk/SoundcraftUi.h"
#include "mixer/desk/WebSocket.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using namespace orvane::test;

// The blank line at the end closes the header, so a test can append frame bytes straight after it
// and they already belong to the frame stream.
const char* const kAccept = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// A frame as the console sends it: the first byte (FIN and opcode), the
// shortest length form, no mask unless a key is given.
std::vector<uint8_t> serverFrame(uint8_t first, const std::string& payload, const uint8_t* key = nullptr) {
    std::vector<uint8_t> out{first};
    const size_t n = payload.size();
    const uint8_t maskBit = key ? 0x80 : 0;
    // A length up to 125 fits beside the mask bit, while 126 and 127 mark a 2-byte or 8-byte
    // length that follows. A payload of 300 bytes gives 7E 01 2C.
    if (n < 126) {
        out.push_back(static_cast<uint8_t>(maskBit | n));
    } else if (n < 65536) {
        out.push_back(maskBit | 126);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(maskBit | 127);
        // The eight length bytes go highest first, so 70000 is sent as 00 00 00 00 00 01 11 70.
        // Widening n to 64 bits keeps the shift by 56 defined where size_t has 32.
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(uint64_t(n) >> shift));
    }
    if (key) out.insert(out.end(), key, key + 4);
    // Without a key each byte is XORed with 0 and stays as it is. XOR undoes itself, so readFrame
    // takes a mask off with the same step.
    for (size_t k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(payload[k] ^ (key ? key[k % 4] : 0)));
    return out;
}
// 0x81 is FIN plus the text opcode, so the whole message travels in this one frame.
std::vector<uint8_t> soundcraftText(const std::string& payload) { return serverFrame(0x81, payload); }

// The head keeps the two fixed bytes, any extended length and the mask key in wire order, so tests
// can compare header bytes exactly while the payload is already readable.
struct ClientFrame {
    std::vector<uint8_t> head; // the bytes before the payload
    std::string payload;       // unmasked
};

// One frame from the driver, or an empty head when none came.
ClientFrame readFrame(TcpConsole& console, int timeoutMs = 2000) {
    ClientFrame f;
    f.head = console.read(2, timeoutMs);
    // A time-out here gives an empty payload as well as an empty head, which ends loops that read
    // on for as long as an expected text comes.
    if (f.head.size() < 2) return {};
    uint64_t n = f.head[1] & 0x7F;
    const size_t extra = n == 126 ? 2 : n == 127 ? 8 : 0;
    if (extra) {
        // These further reads use the console's default time-out, not timeoutMs: once a frame has
        // begun, its rest is given the full wait.
        const auto more = console.read(extra);
        f.head.insert(f.head.end(), more.begin(), more.end());
        n = 0;
        // The extended length comes highest byte first: 00 C8 gives 0 << 8 | 0xC8, which is 200.
        for (uint8_t b : more) n = n << 8 | b;
    }
    std::vector<uint8_t> key;
    if (f.head[1] & 0x80) {
        key = console.read(4);
        f.head.insert(f.head.end(), key.begin(), key.end());
    }
    const auto body = console.read(n);
    // The loop runs over the bytes that came, not over n, so a frame cut short by the time-out
    // gives a shorter payload instead of a read past the end of body.
    for (size_t k = 0; k < body.size(); ++k) f.payload += static_cast<char>(body[k] ^ (key.empty() ? 0 : key[k % 4]));
    return f;
}

std::string readRequest(TcpConsole& console) {
    std::string request;
    // Reading one byte at a time stops exactly behind the blank line and leaves later bytes in the
    // socket for readFrame. If the driver stops sending, the partial text is returned.
    while (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) {
        const auto b = console.read(1);
        if (b.empty()) break;
        request += static_cast<char>(b[0]);
    }
    return request;
}

// The cast to a reference throws std::bad_cast if the driver is of another kind, so a wrong Desk
// ends the test there.
desk::SoundcraftUi& ui(Desk& r) { return dynamic_cast<desk::SoundcraftUi&>(*r.driver); }

// Connects, answers the handshake and waits for the socket to open.
bool open(Desk& r, TcpConsole& console) {
    if (!r.connect(console)) return false;
    // The request has to be taken off the connection even though its text is not used here, or the
    // next readFrame would read "GET" as a frame header.
    readRequest(console);
    console.write(kAccept);
    // The wait polls with an unmoved clock, so opening the socket uses up none of the driver's
    // timed intervals.
    return waitFor([&] {
        r.driver->poll(r.now);
        return ui(r).open;
    });
}

TEST(DeskSoundcraft, TheHandshakeNamesTheAddressWithAFreshKeyEachTime) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(r.connect(console));
    EXPECT_EQ(r.driver->state, "connecting");
    EXPECT_EQ(r.driver->detail, "Opening the desk's socket …");
    std::vector<std::string> keys;
    // Each round reads the request of the connection accepted before it, then hangs up and lets
    // the driver connect again. The connection made at the end of the second round is not read.
    for (int connect = 0; connect < 2; ++connect) {
        const std::string request = readRequest(console);
        const std::string keyLine = "\r\nSec-WebSocket-Key: ";
        const size_t at = request.find(keyLine);
        ASSERT_NE(at, std::string::npos) << request;
        // `at` points to the line break before the header name, so the search for the end starts
        // two characters later. With `at` 100 and the 21 characters of keyLine, a line end at 145
        // gives a key of 145 - 100 - 21 = 24.
        const std::string key = request.substr(at + keyLine.size(), request.find('\r', at + 2) - at - keyLine.size());
        EXPECT_EQ(request, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: " +
                               key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        // Sixteen bytes in base64 make 24 characters: 22 carry the 128 bits and "==" fills the
        // last group.
        EXPECT_EQ(key.size(), 24u);
        EXPECT_EQ(key.substr(22), "==");
        keys.push_back(key);
        console.hangUp();
        // The driver must notice the hang-up before the clock moves, because the two-second step
        // below is meant to cover its wait before connecting again.
        ASSERT_TRUE(waitFor([&] {
            r.driver->poll(r.now);
            return !ui(r).tcp.up;
        }));
        r.tick(2000);
        ASSERT_TRUE(console.accept());
        // The console can accept before the driver has seen its own connect finish, so ticking
        // goes on until the driver's side is up too.
        ASSERT_TRUE(waitFor([&] {
            r.tick();
            return ui(r).tcp.up;
        }));
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST(DeskSoundcraft, TheAcceptingReplyAndAFrameInOneReadOpenTheSocketAndReport) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(r.connect(console));
    readRequest(console);
    // The length comes from strlen, so the text's closing zero stays out of the reply; as an extra
    // byte it would be read as the start of the frame.
    auto reply = std::vector<uint8_t>(kAccept, kAccept + std::strlen(kAccept));
    const auto frame = soundcraftText("3:::SETD^i.2.mute^1");
    reply.insert(reply.end(), frame.begin(), frame.end());
    console.write(reply);
    ASSERT_TRUE(r.hear());
    EXPECT_EQ(r.driver->state, "connected");
    EXPECT_EQ(r.driver->detail, "Values show as the desk sends them (it does on connect).");
    // The console counts inputs from 0 and the driver from 1, so i.2 becomes index 3. Mute is
    // turned round as well: mute^1 is reported as 0.
    EXPECT_EQ(r.take(), std::vector<std::string>{said(0, 3, 1, 0, 0)});
}

TEST(DeskSoundcraft, ARefusalQuotesItsStatusLineAndTheHandshakeIsTriedAgain) {
    struct Case {
        const char* reply;
        const char* detail;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "The desk refused the socket: HTTP/1.1 404 Not Found"},
        // " 101" elsewhere in the reply is no acceptance.
        {"HTTP/1.1 400 Bad Request\r\nContent-Length: 101\r\n\r\n",
         "The desk refused the socket: HTTP/1.1 400 Bad Request"},
        {"HTTP/1.1 1010 Odd\r\n\r\n", "The desk refused the socket: HTTP/1.1 1010 Odd"},
        {"101 Switching Protocols\r\n\r\n", "The desk refused the socket: 101 Switching Protocols"},
        {"HTTP/1.1 200 \xff\x01OK\r\n\r\n", "The desk refused the socket: HTTP/1.1 200 \xEF\xBF\xBD\x01OK"},
    };
    // The replies also check that the status is matched as a whole: 1010 begins with 101 but is
    // refused, and so is a 101 without the HTTP version before it.
    for (const auto& k : cases) {
        TcpConsole console;
        Desk r("soundcraft-ui");
        ASSERT_TRUE(r.connect(console));
        readRequest(console);
        console.write(k.reply);
        ASSERT_TRUE(r.hear());
        EXPECT_EQ(r.driver->state, "error") << k.reply;
        // The status line is shown as valid UTF-8: the stray byte FF becomes the replacement
        // character EF BF BD, while the control byte 01 is kept.
        EXPECT_EQ(r.driver->detail, k.detail);
        EXPECT_FALSE(ui(r).open);
        EXPECT_TRUE(console.read(1, 500).empty()) << "the connection stays closed";
        // One millisecond is too short for a new attempt, so the refusal must still be showing.
        // The step of 2000 then brings the next connection.
        r.tick(1);
        EXPECT_EQ(r.driver->state, "error");
        r.tick(2000);
        ASSERT_TRUE(console.accept());
        ASSERT_TRUE(waitFor([&] {
            r.tick();
            return ui(r).tcp.up;
        }));
        EXPECT_EQ(readRequest(console).substr(0, 16), "GET / HTTP/1.1\r\n");
    }
}

TEST(DeskSoundcraft, ParameterLinesReportTheirElementAndValue) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(open(r, console));
    // Expected values follow the driver's scales. Pan runs from 0 to 1 on the console and from -1
    // to 1 here, so 0.25 becomes 0.25 * 2 - 1 = -0.5, and 7 ends at the limit 1. Aux 3 is reported
    // as param 4, sub 4.
    struct Case {
        std::string payload;
        std::vector<std::string> reported;
    } cases[] = {
        {"SETD^i.0.aux.3.value^0.5", {said(0, 1, 4, 4, 0.5f)}},
        {"3:::SETD^i.0.pan^0.25", {said(0, 1, 2, 0, -0.5f)}},
        {"SETD^i.0.pan^7", {said(0, 1, 2, 0, 1)}},
        {"SETD^m.mix^0.8", {said(6, 1, 0, 0, 0.8f)}},
        {"SETD^v.1.mix^1", {said(5, 2, 0, 0, 1)}},
        {"SETD^f.3.mute^0", {said(2, 4, 1, 0, 1)}},
        {"SETD^a.9.mute^1", {said(3, 10, 1, 0, 0)}},
        {"SETD^i.23.mix^ 0.125xyz", {said(0, 24, 0, 0, 0.125f)}},
        {"3:::SETD^i.0.mix^0.5\n\n3:::SETD^i.1.mix^0.25\n", {said(0, 1, 0, 0, 0.5f), said(0, 2, 0, 0, 0.25f)}},
        {"SETD^x.1.mix^1", {}},
        {"SETD^i.0.gain^1", {}},
        {"SETD^f.0.pan^1", {}},
        {"SETD^m.mute^1", {}},
        {"SETD^i.0.aux.3.post^1", {}},
        {"SETD^i.0.mix", {}},
        // A line without a number must not throw a fader to the bottom.
        {"SETD^i.0.mix^", {}},
        {"SETD^i.0.mix^abc", {}},
        {"SETD^i.0.mix^nan", {}},
        {"SETS^i.0.name^Kick", {}},
        {"3:::RTA^xyz", {}},
    };
    for (const auto& k : cases) {
        console.write(soundcraftText(k.payload));
        // hear() waits for received data, not for a report, so the cases that expect nothing still
        // show that the driver read the line before the empty list is compared.
        ASSERT_TRUE(r.hear());
        EXPECT_EQ(r.take(), k.reported) << k.payload;
    }
}

TEST(DeskSoundcraft, AMessageCutIntoFragmentsIsReadWhole) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(open(r, console));
    // A line cut across three frames, with a ping between them and every
    // frame split over reads.
    std::vector<uint8_t> wire = serverFrame(0x01, "3:::SETD^i.0.mi");
    for (const auto& part :
         {serverFrame(0x89, "p"), serverFrame(0x00, "x^0.5"), serverFrame(0x80, "00\n3:::SETD^v.0.mute^1")})
        wire.insert(wire.end(), part.begin(), part.end());
    // The 51 bytes go out in 17 pieces of three, which cut across frame borders: the piece at
    // offset 15 holds the last two payload bytes of the first frame and the first byte of the
    // ping.
    for (size_t at = 0; at < wire.size(); at += 3) {
        console.write(std::vector<uint8_t>(wire.begin() + at, wire.begin() + std::min(wire.size(), at + 3)));
        // Waiting after each piece keeps the pieces from running together into one read, which
        // would leave the split untested.
        ASSERT_TRUE(r.hear());
    }
    // The joined text holds "mix^0.500" and, after the line feed, a second line, so one message
    // gives two reports in the order of its lines.
    EXPECT_EQ(r.take(), (std::vector<std::string>{said(0, 1, 0, 0, 0.5f), said(5, 1, 1, 0, 0)}));
    EXPECT_EQ(readFrame(console).payload, "p") << "the ping between fragments is answered";

    // A continuation without a message, a binary message and unknown opcodes say nothing.
    for (const auto& frame : {serverFrame(0x80, "SETD^i.0.mix^1"), serverFrame(0x82, "SETD^i.0.mix^1"),
                              serverFrame(0x83, "SETD^i.0.mix^1"), serverFrame(0x8B, "x"), serverFrame(0x8A, "")}) {
        console.write(frame);
        ASSERT_TRUE(r.hear());
    }
    EXPECT_TRUE(r.take().empty());
    // Ignoring these frames must not cost the connection, and the masked frame below needs it
    // still open.
    EXPECT_TRUE(ui(r).open);

    // A masked frame from the console is unmasked and read.
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    console.write(serverFrame(0x81, "SETD^i.4.mix^0.75", key));
    ASSERT_TRUE(r.hear());
    EXPECT_EQ(r.take(), std::vector<std::string>{said(0, 5, 0, 0, 0.75f)});
}

TEST(DeskSoundcraft, ValuesGoAsMaskedTextFramesOfTheConsolesKeys) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(r.connect(console));
    readRequest(console);
    r.driver->send(0, 1, 0, 0, 0.75f);
    EXPECT_TRUE(console.read(1, 100).empty()) << "commands before the socket opens are dropped";
    console.write(kAccept);
    ASSERT_TRUE(r.hear());

    // Levels are held to 0 to 1 and written with four decimals. Pan goes back to the console's
    // scale, so 0 becomes (0 + 1) / 2 = 0.5000, and a driver value of 0 for mute is sent as
    // mute^1.
    struct Case {
        int kind, index, param, sub;
        float value;
        const char* payload; // "" for none
    } cases[] = {
        {0, 1, 0, 0, 0.75f, "3:::SETD^i.0.mix^0.7500"},
        {0, 1, 0, 0, 1.3f, "3:::SETD^i.0.mix^1.0000"},
        {0, 2, 0, 0, -0.5f, "3:::SETD^i.1.mix^0.0000"},
        {0, 1, 2, 0, 0, "3:::SETD^i.0.pan^0.5000"},
        {0, 1, 2, 0, -1, "3:::SETD^i.0.pan^0.0000"},
        {0, 1, 1, 0, 0, "3:::SETD^i.0.mute^1"},
        {0, 1, 1, 0, 1, "3:::SETD^i.0.mute^0"},
        {0, 3, 4, 2, 0.123456f, "3:::SETD^i.2.aux.1.value^0.1235"},
        {2, 4, 1, 0, 0, "3:::SETD^f.3.mute^1"},
        {3, 10, 0, 0, 0.5f, "3:::SETD^a.9.mix^0.5000"},
        {5, 6, 0, 0, 0.5f, "3:::SETD^v.5.mix^0.5000"},
        {6, 1, 0, 0, 0.5f, "3:::SETD^m.mix^0.5000"},
        {6, 1, 1, 0, 0, ""},
        {2, 1, 2, 0, 0, ""},
        {1, 1, 0, 0, 0, ""},
        {0, 1, 9, 0, 1, ""},
    };
    for (const auto& k : cases) {
        r.driver->send(k.kind, k.index, k.param, k.sub, k.value);
        // The marker is a frame that no case expects. If it is the first to arrive, the case sent
        // nothing, and this is known at once without waiting for a time-out.
        r.driver->send(5, 1, 1, 0, 1); // marks the end of the case
        ClientFrame f = readFrame(console);
        if (f.payload != "3:::SETD^v.0.mute^0") {
            EXPECT_EQ(f.head[0], 0x81) << "FIN and text";
            EXPECT_NE(f.head[1] & 0x80, 0) << "a client masks every frame";
            EXPECT_EQ(f.payload, k.payload);
            // The marker must be read here as well, or it would be taken for the answer to the
            // next case.
            EXPECT_EQ(readFrame(console).payload, "3:::SETD^v.0.mute^0");
        } else {
            EXPECT_STREQ(k.payload, "") << "nothing was sent";
        }
    }
    // Levels read as printf's "%.4f" writes them, halfway cases included.
    for (int k = 0; k <= 400; ++k) {
        // Steps of 1/400 cover the range from 0 to 1, and every third value is moved by half of
        // the last printed digit. For k = 3 that is about 0.00755, where the float's exact value
        // decides between 0.0075 and 0.0076.
        const float v = static_cast<float>(k) / 400.0f + (k % 3 == 0 ? 0.00005f : 0.0f);
        r.driver->send(0, 1, 0, 0, v);
        char want[32];
        std::snprintf(want, sizeof want, "3:::SETD^i.0.mix^%.4f", static_cast<double>(std::min(v, 1.0f)));
        ASSERT_EQ(readFrame(console).payload, want) << v;
    }
    EXPECT_FALSE(r.driver->scene(1));
    EXPECT_TRUE(console.read(1, 50).empty());
}

TEST(DeskSoundcraft, PingsAreAnsweredAtOnceWithTheirPayload) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(open(r, console));
    console.write(serverFrame(0x89, "hi"));
    ASSERT_TRUE(r.hear());
    ClientFrame pong = readFrame(console);
    // 8A is FIN plus the pong opcode, and 82 is the mask bit plus length 2. The mask key that
    // follows in the head is left out of the comparison.
    EXPECT_EQ(hex(std::vector<uint8_t>(pong.head.begin(), pong.head.begin() + 2)), "8A 82");
    EXPECT_EQ(pong.payload, "hi");

    // 200 bytes take the 16-bit length form.
    console.write(serverFrame(0x89, std::string(200, 'z')));
    ASSERT_TRUE(r.hear());
    pong = readFrame(console);
    // FE is the mask bit with the marker 126, and 00 C8 is the length 200.
    EXPECT_EQ(hex(std::vector<uint8_t>(pong.head.begin(), pong.head.begin() + 4)), "8A FE 00 C8");
    EXPECT_EQ(pong.payload, std::string(200, 'z'));
}

TEST(DeskSoundcraft, TheKeepAliveRunsOncePerSecondOnlyWhileTheSocketIsOpen) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(r.connect(console));
    readRequest(console);
    // Three seconds pass on the driver's clock while the handshake is unanswered, enough for
    // several keep-alives if they did not depend on the open socket.
    for (int k = 0; k < 30; ++k) r.tick(100);
    EXPECT_TRUE(console.read(1, 50).empty()) << "no keep-alive before the socket opens";
    console.write(kAccept);
    ASSERT_TRUE(r.hear());
    const auto& u = ui(r);
    // The clock is set to the moment the driver counts from, so that 999 ms later nothing is due
    // and one more millisecond brings the first keep-alive.
    r.now = u.aliveAt;
    r.tick(999);
    EXPECT_TRUE(console.read(1, 50).empty());
    r.tick(1);
    EXPECT_EQ(readFrame(console).payload, "3:::ALIVE");
    int alive = 0;
    // Fifty steps of 100 ms make five seconds, hence five keep-alives. The frames wait in the
    // socket until the loop below counts them, and it stops at the first read that times out.
    for (int k = 0; k < 50; ++k) r.tick(100);
    while (readFrame(console, 100).payload == "3:::ALIVE") ++alive;
    EXPECT_EQ(alive, 5);

    // A lost connection ends the socket, and with it the keep-alive.
    console.hangUp();
    // Polling finds the closed connection; the tick after it is given before the state is checked.
    ASSERT_TRUE(waitFor([&] {
        r.driver->poll(r.now);
        return !u.tcp.up;
    }));
    r.tick(1);
    EXPECT_FALSE(u.open);
    EXPECT_NE(r.driver->state, "connected");
}

TEST(DeskSoundcraft, HostileOrClosingStreamsEndTheConnection) {
    // The 2^40 case sends a single payload byte, so the driver must refuse from the header alone.
    // In the joined case each part of 600000 bytes is under 1 MiB (1048576), and only their sum of
    // 1200000 is over it.
    struct Case {
        const char* what;
        std::vector<uint8_t> wire; // after the accepting reply
        const char* detail;        // after the next tick
    } cases[] = {
        {"a close frame", serverFrame(0x88, "\x03\xe8"),
         "The connection to the desk ended (the desk closed the connection); trying again."},
        {"a 64-bit length of 2^40", bytes("81 7F 00 00 01 00 00 00 00 00 'x'"),
         "The connection to the desk ended (the desk sent a message over 1 MiB); trying again."},
        {"a frame over 1 MiB", serverFrame(0x81, std::string((1 << 20) + 1, 'x')),
         "The connection to the desk ended (the desk sent a message over 1 MiB); trying again."},
        {"a message joined over 1 MiB",
         [] {
             auto w = serverFrame(0x01, std::string(600000, 'x'));
             const auto more = serverFrame(0x00, std::string(600000, 'x'));
             w.insert(w.end(), more.begin(), more.end());
             return w;
         }(),
         "The connection to the desk ended (the desk sent a message over 1 MiB); trying again."},
    };
    for (const auto& k : cases) {
        TcpConsole console;
        Desk r("soundcraft-ui");
        ASSERT_TRUE(open(r, console));
        console.write(k.wire);
        // The console does not hang up here, so the connection goes down because the driver closes
        // it.
        ASSERT_TRUE(waitFor([&] {
            r.driver->poll(r.now);
            return !ui(r).tcp.up;
        })) << k.what;
        EXPECT_FALSE(ui(r).open);
        r.tick(1);
        EXPECT_EQ(r.driver->state, "no answer") << k.what;
        EXPECT_EQ(r.driver->detail, k.detail) << k.what;
        r.tick(2000);
        EXPECT_TRUE(console.accept()) << k.what << ": opened again after the spacing";
    }
}

TEST(DeskSoundcraft, AHandshakeReplyWithoutItsEndIsClosedWithoutAWord) {
    TcpConsole console;
    Desk r("soundcraft-ui");
    ASSERT_TRUE(r.connect(console));
    readRequest(console);
    // The status line would be accepted, but the blank line never comes. The driver must give up
    // on the long header instead of collecting it without end.
    console.write("HTTP/1.1 101 Switching Protocols\r\n" + std::string(5000, 'h'));
    ASSERT_TRUE(waitFor([&] {
        r.driver->poll(r.now);
        return !ui(r).tcp.up;
    }));
    EXPECT_TRUE(console.read(1, 200).empty()) << "the connection is closed";
    r.tick(1);
    // Unlike a refusal, this leaves no error: state and detail still read as they did while the
    // handshake was under way.
    EXPECT_EQ(r.driver->state, "connecting");
    EXPECT_EQ(r.driver->detail, "Opening the desk's socket …");
}

TEST(WebSocketFraming, ClientFramesTakeTheShortestLengthFormAndTheirMask) {
    const uint8_t key[4] = {1, 2, 3, 4};
    // The lengths sit on both sides of each change of form: 125 and 126, then 65535 and 65536. For
    // 125 the second byte is 80 | 7D = FD.
    struct Case {
        size_t length;
        const char* head;
    } cases[] = {{0, "81 80 01 02 03 04"},           {125, "81 FD 01 02 03 04"},
                 {126, "81 FE 00 7E 01 02 03 04"},   {200, "81 FE 00 C8 01 02 03 04"},
                 {65535, "81 FE FF FF 01 02 03 04"}, {65536, "81 FF 00 00 00 00 00 01 00 00 01 02 03 04"}};
    for (const auto& k : cases) {
        std::vector<uint8_t> payload(k.length);
        // The pattern takes 256 different values before it repeats, so a dropped or shifted byte
        // shows up as a mismatch.
        for (size_t i = 0; i < k.length; ++i) payload[i] = static_cast<uint8_t>(i * 7);
        std::vector<uint8_t> out;
        desk::ws::clientFrame(out, desk::ws::kText, payload.data(), payload.size(), key);
        const auto head = bytes(k.head);
        // The size is asserted first because the lines below index into out up to this length.
        ASSERT_EQ(out.size(), head.size() + k.length);
        EXPECT_EQ(hex(out.data(), head.size()), k.head);
        // The mask counts from the start of the payload, not of the frame: behind a six-byte head,
        // out[6] goes with key[0], although 6 % 4 is 2.
        for (size_t i = 0; i < k.length; ++i) ASSERT_EQ(out[head.size() + i] ^ key[i % 4], payload[i]) << i;
    }
}

TEST(WebSocketFraming, TheReaderGivesTheSameMessagesWhereverTheStreamIsCut) {
    const uint8_t key[4] = {9, 8, 7, 6};
    std::vector<uint8_t> wire;
    for (const auto& f :
         {serverFrame(0x81, "one"), serverFrame(0x01, "tw"), serverFrame(0x89, "ping"), serverFrame(0x80, "o", key),
          serverFrame(0x82, std::string(300, 'b')), serverFrame(0x81, std::string(70000, 't'))})
        wire.insert(wire.end(), f.begin(), f.end());
    // Each call starts with a new Reader, so no half-read frame is carried from one cut size to
    // the next.
    const auto readAll = [&](size_t cut) {
        desk::ws::Reader reader;
        std::vector<std::string> got;
        for (size_t at = 0; at < wire.size(); at += cut) {
            const auto r = reader.feed(
                wire.data() + at, std::min(cut, wire.size() - at), [&](uint8_t op, const uint8_t* p, size_t n) {
                    // A message is noted as opcode, its first five bytes and its length, which
                    // keeps a failure readable even for the text of 70000 bytes.
                    got.push_back(std::to_string(op) + ":" +
                                  std::string(reinterpret_cast<const char*>(p), std::min<size_t>(n, 5)) + ":" +
                                  std::to_string(n));
                    return true;
                });
            EXPECT_EQ(r, desk::ws::Reader::Result::Ok);
        }
        // The stream ends on a frame border, so bytes still held here would mean that the reader
        // lost its place.
        EXPECT_EQ(reader.buffered(), 0u);
        return got;
    };
    // The ping comes before "two" because it is handed over as soon as it is whole, while the text
    // around it waits for its last fragment. The joined message carries opcode 1 from its first
    // frame, not 0 from the continuation.
    const std::vector<std::string> whole = {"1:one:3", "9:ping:4", "1:two:3", "2:bbbbb:300", "1:ttttt:70000"};
    // The first cut feeds the stream in one piece. A cut of 1 splits each header, length and mask
    // key byte by byte, and 4096 spreads the longest message over many calls.
    for (size_t cut : {wire.size(), size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096)})
        EXPECT_EQ(readAll(cut), whole) << "cut every " << cut;
}

} // namespace
