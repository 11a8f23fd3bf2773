// The link handshake and sealed datagrams against an independent Noise
// implementation (Python's dissononce), in both roles.
#include "support/Hex.h"
#include "support/Process.h"
#include "wan/NoiseXX.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {
namespace {

using test::bytes;
using namespace wancrypto;

constexpr const char* kPython = "/usr/bin/python3";

// One side of Noise_XX_25519_AESGCM_SHA256 over lines of hex on standard
// input and output. Arguments: role ("i" or "r"), prologue, static private
// key, handshake payload. After the handshake it prints its static public
// key, the remote's payload and static key, its send and receive keys, then
// seals ("seal <counter> <header> <plain>") and opens ("open <counter>
// <header> <sealed>") datagrams until its input ends.
constexpr const char* kPeer = R"PY(
import sys
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.cipher.aesgcm import AESGCMCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.dh.x25519.private import PrivateKey
from dissononce.hash.sha256 import SHA256Hash

def out(text):
    print(text, flush=True)

def take():
    return bytes.fromhex(sys.stdin.readline().strip())

role, prologue, private, payload = sys.argv[1], *(bytes.fromhex(a) for a in sys.argv[2:5])
dh = X25519DH()
static = dh.generate_keypair(PrivateKey(private))
hs = HandshakeState(SymmetricState(CipherState(AESGCMCipher()), SHA256Hash()), dh)
hs.initialize(XXHandshakePattern(), role == "i", prologue, s=static)
try:
    if role == "i":
        hs.write_message(b"", m := bytearray()); out(m.hex())
        hs.read_message(take(), got := bytearray())
        send, receive = hs.write_message(payload, m := bytearray()); out(m.hex())
    else:
        hs.read_message(take(), bytearray())
        hs.write_message(payload, m := bytearray()); out(m.hex())
        receive, send = hs.read_message(take(), got := bytearray())
except Exception as e:
    out("FAIL " + type(e).__name__)
    sys.exit(0)
out(static.public.data.hex()); out(got.hex()); out(hs.rs.data.hex())
out(send._key.hex()); out(receive._key.hex())
for line in sys.stdin:
    what, counter, header, data = line.split()
    cipher = send if what == "seal" else receive
    cipher.set_nonce(int(counter))
    try:
        done = cipher.encrypt_with_ad(bytes.fromhex(header), bytes.fromhex(data)) if what == "seal" else \
               cipher.decrypt_with_ad(bytes.fromhex(header), bytes.fromhex(data))
        out(done.hex())
    except Exception as e:
        out("FAIL " + type(e).__name__)
)PY";

std::string hexText(const uint8_t* data, size_t size) { return hexOf(data, size); }
std::string hexText(const std::vector<uint8_t>& data) { return hexOf(data.data(), data.size()); }

// The Python side as a child process, spoken to in lines.
class Peer {
public:
    Peer(const std::string& script, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> argv{kPython, script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        if (posix_spawn(&pid, kPython, &actions, nullptr, a.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toPeer = in[1];
        fromPeer = out[0];
    }
    ~Peer() {
        if (toPeer >= 0) close(toPeer);
        if (fromPeer >= 0) close(fromPeer);
        if (pid > 0) test::endProcess(pid);
    }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(toPeer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line, without its end; empty when none came within 10 s.
    std::string line() {
        for (;;) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string text = pending.substr(0, end);
                pending.erase(0, end + 1);
                return text;
            }
            pollfd wait{fromPeer, POLLIN, 0};
            char chunk[4096];
            if (poll(&wait, 1, 10000) <= 0) return {};
            const ssize_t got = read(fromPeer, chunk, sizeof chunk);
            if (got <= 0) return {};
            pending.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    pid_t pid = -1;
    int toPeer = -1, fromPeer = -1;
    std::string pending;
};

class NoiseInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kPython, X_OK) != 0 ||
            test::commandOutput(std::string(kPython) + " -c 'import dissononce; print(1)' 2>/dev/null") != "1\n")
            GTEST_SKIP() << "dissononce is missing: install the Debian package python3-dissononce";
        char name[] = "/tmp/noise-peer-XXXXXX.py";
        const int fd = mkstemps(name, 3);
        ASSERT_GE(fd, 0);
        const std::string text = kPeer;
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        script = name;
    }
    void TearDown() override {
        if (!script.empty()) unlink(script.c_str());
    }

    static std::vector<uint8_t> prologue(const std::string& linkId) {
        std::vector<uint8_t> p(kPrologueLabel.begin(), kPrologueLabel.end());
        const std::vector<uint8_t> id = bytes(linkId);
        p.insert(p.end(), id.begin(), id.end());
        return p;
    }

    std::string script;
};

TEST_F(NoiseInterop, BothRolesAgreeOnKeysAndSealedDatagramsWithDissononce) {
    const std::string ourDevice = "t0123456789abcdef01234567", theirDevice = "tfedcba9876543210fedcba98";
    const std::string linkId = "0011223344556677";
    for (const bool weInitiate : {true, false}) {
        SCOPED_TRACE(weInitiate ? "we initiate" : "they initiate");
        KeyPair ours, theirs;
        ASSERT_TRUE(x25519Generate(ours));
        ASSERT_TRUE(x25519Generate(theirs));
        NoiseXX noise(weInitiate, ours, prologue(linkId));
        Peer peer(script, {weInitiate ? "r" : "i", hexText(prologue(linkId)), hexText(theirs.privateKey.data(), 32),
                           hexText(std::vector<uint8_t>(theirDevice.begin(), theirDevice.end()))});
        const std::vector<uint8_t> payload(ourDevice.begin(), ourDevice.end());
        std::vector<uint8_t> message, got;
        if (weInitiate) {
            ASSERT_TRUE(noise.writeMessage({}, message));
            peer.send(hexText(message));
            const std::vector<uint8_t> two = bytes(peer.line());
            ASSERT_TRUE(noise.readMessage(two.data(), two.size(), got));
            ASSERT_TRUE(noise.writeMessage(payload, message));
            peer.send(hexText(message));
        } else {
            const std::vector<uint8_t> one = bytes(peer.line());
            ASSERT_TRUE(noise.readMessage(one.data(), one.size(), got));
            ASSERT_TRUE(noise.writeMessage(payload, message));
            peer.send(hexText(message));
            const std::vector<uint8_t> three = bytes(peer.line());
            ASSERT_TRUE(noise.readMessage(three.data(), three.size(), got));
        }
        EXPECT_EQ(std::string(got.begin(), got.end()), theirDevice);
        EXPECT_EQ(peer.line(), hexText(theirs.publicKey.data(), 32));
        EXPECT_EQ(peer.line(), hexText(payload));
        EXPECT_EQ(peer.line(), hexText(ours.publicKey.data(), 32));
        EXPECT_EQ(noise.rs, theirs.publicKey);
        Key send, receive;
        noise.split(send, receive);
        EXPECT_EQ(peer.line(), hexText(receive.data(), 32)); // their send key
        EXPECT_EQ(peer.line(), hexText(send.data(), 32));    // their receive key

        // Sealed datagrams both ways, the counter as the nonce and the
        // datagram header as associated data.
        const std::vector<uint8_t> header = bytes("'QL' 01 20 0011223344556677 00000001 0000010000000003");
        const std::vector<uint8_t> plain = bytes("01 00 F0 7E 7F 09 01 F7");
        for (const uint64_t counter : {uint64_t{0}, uint64_t{0x10000000003}}) {
            peer.send("seal " + std::to_string(counter) + " " + hexText(header) + " " + hexText(plain));
            const std::vector<uint8_t> sealed = bytes(peer.line());
            std::vector<uint8_t> opened;
            EXPECT_TRUE(
                gcmOpen(receive.data(), counter, header.data(), header.size(), sealed.data(), sealed.size(), opened));
            EXPECT_EQ(opened, plain);

            std::vector<uint8_t> mine;
            ASSERT_TRUE(gcmSeal(send.data(), counter, header.data(), header.size(), plain.data(), plain.size(), mine));
            peer.send("open " + std::to_string(counter) + " " + hexText(header) + " " + hexText(mine));
            EXPECT_EQ(peer.line(), hexText(plain));
            mine.back() ^= 1;
            peer.send("open " + std::to_string(counter) + " " + hexText(header) + " " + hexText(mine));
            EXPECT_EQ(peer.line().rfind("FAIL", 0), 0u);
        }
    }
}

TEST_F(NoiseInterop, ALinkIdThatDiffersFailsAtMessageTwoInEitherRole) {
    KeyPair ours, theirs;
    ASSERT_TRUE(x25519Generate(ours));
    ASSERT_TRUE(x25519Generate(theirs));
    const std::string device = hexText(bytes("'t0'"));
    std::vector<uint8_t> message, got;
    {
        // We start; our reading of their message 2 fails.
        NoiseXX noise(true, ours, prologue("0011223344556677"));
        Peer peer(script, {"r", hexText(prologue("0011223344556678")), hexText(theirs.privateKey.data(), 32), device});
        ASSERT_TRUE(noise.writeMessage({}, message));
        peer.send(hexText(message));
        const std::vector<uint8_t> two = bytes(peer.line());
        ASSERT_EQ(two.size(), 96u + 2);
        EXPECT_FALSE(noise.readMessage(two.data(), two.size(), got));
    }
    {
        // They start; their reading of our message 2 fails.
        NoiseXX noise(false, ours, prologue("0011223344556677"));
        Peer peer(script, {"i", hexText(prologue("ff11223344556677")), hexText(theirs.privateKey.data(), 32), device});
        const std::vector<uint8_t> one = bytes(peer.line());
        ASSERT_TRUE(noise.readMessage(one.data(), one.size(), got));
        ASSERT_TRUE(noise.writeMessage({}, message));
        peer.send(hexText(message));
        EXPECT_EQ(peer.line(), "FAIL DecryptFailedException");
    }
}

} // namespace
} // namespace orvane
