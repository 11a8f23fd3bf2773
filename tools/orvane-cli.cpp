// orvane-cli: sends one request to a running engine and prints its reply.
//
//   orvane-cli [--pipe NAME] [--timeout MS] '{"cmd":"ping"}'
//
// The socket follows the engine's own rule: NAME (else ORVANE_PIPE, else
// "engine") becomes "<support folder>/NAME.sock", or is the path itself when
// it holds a "/". Exit code 0 when the reply has "ok" true, 1 when it has an
// error, 2 when no reply came or the arguments are wrong.
#include "midi/TextWidth.h"
#include "service/ApiSocket.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fputs("usage: orvane-cli [--pipe NAME] [--timeout MS] REQUEST-JSON\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string pipe = "engine";
    if (const char* fromEnvironment = std::getenv("ORVANE_PIPE")) pipe = fromEnvironment;
    uint32_t timeoutMs = 5000;
    std::string request;
    bool haveRequest = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pipe" && i + 1 < argc) {
            pipe = argv[++i];
        } else if (arg == "--timeout" && i + 1 < argc) {
            timeoutMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!haveRequest) {
            request = arg;
            haveRequest = true;
        } else {
            return usage();
        }
    }
    if (!haveRequest) return usage();

    const std::string path = orvane::api::socketPath(orvane::widen(pipe));
    std::string reply;
    std::string error;
    if (!orvane::api::call(path, request, reply, timeoutMs, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::printf("%s\n", reply.c_str());
    // The reply's first member is always "ok".
    return reply.rfind("{\"ok\": true", 0) == 0 ? 0 : 1;
}
