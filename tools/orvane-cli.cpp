// orvane-cli: sends one request to a running engine and prints its reply.
//
//   orvane-cli [--pipe NAME] [--timeout MS] '{"cmd":"ping"}'
//
// The socket follows the engine's own rule: NAME (else ORVANE_PIPE, else
// "engine") becomes "<support folder>/NAME.sock", or is the path itself when
// it holds a "/". Exit code 0 when the reply has "ok" true, 1 when it has an
// error, 2 when no reply came or the arguments are wrong.
#include "host/SupportFolder.h"
#include "midi/TextWidth.h"
#include "midi/Values.h"
#include "service/api/ApiSocket.h"
#include "service/update/Version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReplyOk = 0;
constexpr int kReplyError = 1;
constexpr int kNoReply = 2;

// The longest wait for a reply: an hour is more than any request takes.
constexpr uint32_t kMostTimeoutMs = 3'600'000;

std::string usageText() {
    return "orvane-cli " + std::string(orvane::kVersion) + R"(: sends one request to a running Orvane engine
and prints its reply (one line of JSON) on standard output.

Usage: orvane-cli [--pipe NAME] [--timeout MS] REQUEST-JSON
  e.g. orvane-cli '{"cmd":"ping"}'    orvane-cli --pipe stage '{"cmd":"state"}'

Options:
  --pipe NAME     the engine's socket: NAME.sock in the support folder, or
                  the path itself when NAME holds a "/" (default "engine")
  --timeout MS    how long to wait for the reply, in milliseconds from 1 to
                  3600000 (default 5000)
  -h, --help      print this text and end
  --version       print the version and end

Environment:
  ORVANE_PIPE          socket name when --pipe is not given
  XDG_DATA_HOME, HOME  the support folder: $XDG_DATA_HOME/Orvane, else
                       $HOME/.local/share/Orvane (here: )" +
           orvane::supportFolder() + R"()

Files: it reads and writes none; it only connects to the engine's socket.

Exit codes:
  0  the reply has "ok" true
  1  the reply has an error (printed in the reply)
  2  no reply came (no engine answers, the socket is another user's) or
     the arguments are wrong (then nothing is sent)
)";
}

int usage() {
    std::fputs("usage: orvane-cli [--pipe NAME] [--timeout MS] REQUEST-JSON (orvane-cli --help says more)\n", stderr);
    return kNoReply;
}

// Wrong arguments: the reason, then the usage line; nothing is sent.
int refuse(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return usage();
}

int say(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return kNoReply;
}

std::string nobodyAnswers(const std::string& path, bool named) {
    return "No engine answers on " + path + ".\nStart one with tools/run-engine.sh (or orvane-engine" +
           (named ? " with the same --pipe" : "") + "), or name the socket of a running engine with --pipe.";
}

// The reasons a request cannot reach an engine that can be told before
// connecting; empty when there is none.
std::string unreachable(const std::string& path, bool named) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == EACCES || errno == EPERM)
            return "The socket " + path + " lies in a folder of another user (permission denied): an engine " +
                   "answers only its own user.";
        return nobodyAnswers(path, named);
    }
    if (!S_ISSOCK(st.st_mode)) return path + " is not an engine's socket (it is not a socket at all).";
    // The engine closes a connection of another user without a word.
    if (st.st_uid != geteuid())
        return "The socket " + path + " belongs to another user (uid " + std::to_string(st.st_uid) +
               "): an engine answers only its own user. Ask as that user, or start an engine of your own.";
    return {};
}

} // namespace

int main(int argc, char** argv) {
    std::string pipe = "engine";
    bool named = false;
    if (const char* fromEnvironment = std::getenv("ORVANE_PIPE")) {
        pipe = fromEnvironment;
        named = true;
    }
    uint32_t timeoutMs = 5000;
    std::string request;
    bool haveRequest = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText().c_str(), stdout);
            return kReplyOk;
        } else if (arg == "--version") {
            std::printf("orvane-cli %s\n", orvane::kVersion);
            return kReplyOk;
        } else if (arg == "--pipe" || arg == "--timeout") {
            if (i + 1 == argc) return refuse(arg + " needs a value after it.");
            const std::string value = argv[++i];
            if (arg == "--pipe") {
                pipe = value;
                named = true;
            } else if (uint64_t ms = 0; orvane::decimalNumber(value, 1, kMostTimeoutMs, ms)) {
                timeoutMs = static_cast<uint32_t>(ms);
            } else {
                return refuse("--timeout takes a whole number of milliseconds from 1 to " +
                              std::to_string(kMostTimeoutMs) + ", not \"" + value + "\".");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // No request begins with "-": a JSON request is an object.
            return refuse("Unknown option \"" + arg + "\".");
        } else if (!haveRequest) {
            request = arg;
            haveRequest = true;
        } else {
            return usage();
        }
    }
    if (!haveRequest) return usage();

    const std::string path = orvane::api::socketPath(orvane::widen(pipe));
    if (const std::string why = unreachable(path, named); !why.empty()) return say(why);
    std::string reply;
    std::string error;
    if (!orvane::api::call(path, request, reply, timeoutMs, error)) {
        // A socket file that nobody listens on is what an engine that did
        // not stop cleanly leaves behind.
        if (error.rfind("Can't connect to ", 0) == 0) {
            for (const int refused : {EACCES, EPERM})
                if (error.find(std::strerror(refused)) != std::string::npos)
                    return say("The socket " + path + " may not be used by this user (" + std::strerror(refused) +
                               "): an engine answers only its own user.");
            return say(nobodyAnswers(path, named));
        }
        return say(error);
    }
    std::printf("%s\n", reply.c_str());
    // The reply's first member is always "ok".
    return reply.rfind("{\"ok\": true", 0) == 0 ? kReplyOk : kReplyError;
}
