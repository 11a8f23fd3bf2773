#pragma once
// One side of Noise_XX_25519_AESGCM_SHA256 in Python's dissononce, an
// independent implementation, as a child process spoken to in lines of hex.
#include "support/Process.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// One side of Noise_XX_25519_AESGCM_SHA256 over lines of hex on standard
// input and output. Arguments: role ("i" or "r"), prologue, static private
// key, handshake payload. After the handshake it prints its static public
// key, the remote's payload and static key, its send and receive keys, then
// seals ("seal <counter> <header> <plain>") and opens ("open <counter>
// <header> <sealed>") datagrams until its input ends.
inline constexpr const char* kPeer = R"PY(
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

inline std::string hexText(const uint8_t* data, size_t size) { return hexOf(data, size); }
inline std::string hexText(const std::vector<uint8_t>& data) { return hexOf(data.data(), data.size()); }

// The Python side as a child process, spoken to in lines.
class NoisePeer {
public:
    NoisePeer(const std::string& script, const std::vector<std::string>& args) {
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
    ~NoisePeer() {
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

// The peer's script in a temporary file for as long as the object lives;
// `why` tells what is missing when dissononce cannot run.
class NoisePeerScript {
public:
    NoisePeerScript() {
        if (access(kPython, X_OK) != 0 ||
            commandOutput(std::string(kPython) + " -c 'import dissononce; print(1)' 2>/dev/null") != "1\n") {
            why = "dissononce is missing: install the Debian package python3-dissononce";
            return;
        }
        char name[] = "/tmp/noise-peer-XXXXXX.py";
        const int fd = mkstemps(name, 3);
        if (fd < 0) {
            why = "no temporary file for the Noise peer";
            return;
        }
        const std::string text = kPeer;
        const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        path = name;
        if (!whole) why = "the Noise peer's script could not be written";
    }
    ~NoisePeerScript() {
        if (!path.empty()) unlink(path.c_str());
    }
    NoisePeerScript(const NoisePeerScript&) = delete;
    NoisePeerScript& operator=(const NoisePeerScript&) = delete;

    std::string path;
    std::string why;
};

} // namespace orvane::test
