// The Soundcraft Ui driver on arbitrary console bytes: the handshake reply,
// then frames (optionally after an accepting reply). Its answers go into one
// end of a socket pair standing for the connection. Reports name elements
// the console has, with sane values; cutting the stream changes nothing;
// buffers stay bounded.
#include "mixer/desk/SoundcraftUi.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvane::desk;

const char kAccept[] = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

std::vector<std::string> socketRun(bool accepted, const uint8_t* data, size_t size, size_t split) {
    std::vector<std::string> heard;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    SoundcraftUi d;
    d.tcp.fd = pair[0]; // the driver's end, closed by the driver
    d.tcp.up = true;
    d.onConnect(1000);
    d.feedback = [&](int kind, int index, int param, int sub, float value) {
        if (!d.has(kind, param) || !std::isfinite(value)) std::abort();
        if ((param == kSend) != (sub != 0)) std::abort();
        if (param == kPan && (value < -1.0f || value > 1.0f)) std::abort();
        if (param == kOn && value != 0.0f && value != 1.0f) std::abort();
        heard.push_back(std::to_string(kind) + " " + std::to_string(index) + " " + std::to_string(param) + " " +
                        std::to_string(sub) + " " + std::to_string(value));
    };
    if (accepted) d.fromDesk(reinterpret_cast<const uint8_t*>(kAccept), sizeof kAccept - 1);
    // As the transport does: nothing more is read once the connection closed.
    if (d.tcp.up) d.fromDesk(data, split);
    if (d.tcp.up) d.fromDesk(data + split, size - split);
    if (d.header.size() > SoundcraftUi::kMaxHeader || d.frames.buffered() > 2 * ws::kMaxMessage + 14) std::abort();
    heard.push_back(d.state + (d.open ? " open" : "") + (d.tcp.up ? " up" : "") + " " + d.detail);
    ::close(pair[1]);
    return heard;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool accepted = data[0] & 1;
    const size_t cut = data[1] | (data[0] & 0xF0) << 4;
    data += 2;
    size -= 2;
    if (socketRun(accepted, data, size, 0) != socketRun(accepted, data, size, cut % (size + 1))) std::abort();
    return 0;
}
