#pragma once
// A small non-blocking IPv4 UDP socket for the devices and the front (lighting
// nodes, consoles, pads), with name resolution and a monotonic clock.
// Every address and port here is a number in host byte order:
// 192.168.1.20 is 0xC0A80114.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

class Udp {
public:
    int64_t sock = -1; // -1 while closed
    uint16_t port = 0; // the bound local port (the system's choice when 0 was asked); 0 while closed
    std::string error; // why the last open failed; emptied by a successful open

    Udp() = default;
    ~Udp();
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    Udp(Udp&& other) noexcept;
    Udp& operator=(Udp&& other) noexcept;

    // (Re)opens the socket at `port` (0 = any free port) on `bindIp`, every
    // local address when 0. On failure the object is closed and `error` says why.
    bool open(uint16_t port, bool reuse, bool broadcast, uint32_t bindIp = 0);
    void close();
    // One datagram; false without a socket, for address 0, or when the system
    // did not take all of it (a full send buffer included: nothing is queued).
    bool sendTo(uint32_t ip, uint16_t port, const uint8_t* data, size_t length);
    // One waiting datagram, cut to `capacity`; -1 when nothing waits or there is
    // no socket (then ip and port stay untouched). Never blocks.
    int32_t receive(uint8_t* buffer, size_t capacity, uint32_t& ip, uint16_t& port);
};

// 0 for the empty text or a failed look-up; "broadcast" is 255.255.255.255;
// dotted text is read directly, anything else is a name for the name
// look-up (the system resolver, which may block). The one place where the
// engine turns names into addresses.
uint32_t resolveIPv4(const std::string& host);

// True for a text that the system's resolver reads as a number in one of the
// C library's other forms ("10.1" as 10.0.0.1, "5" as 0.0.0.5, "0x7f.1",
// "010.0.0.1" in octal) though it is not four decimal numbers from 0 to 255
// with dots between them. Such a text is neither an address nor a name:
// resolveIPv4 gives 0 for it rather than dial what the shorthand happens to
// stand for.
bool shortIPv4(const std::string& host);

// True for a text that only the name look-up can turn into an address: not
// empty, neither dotted numbers nor shorthand, not "broadcast", no NUL.
bool isHostName(const std::string& host);

// Turns a host name into an IPv4 address (host byte order), 0 when it finds
// none.
using NameLookUp = std::function<uint32_t(const std::string& name)>;
// Puts `lookUp` in the system resolver's place for the whole process (tests
// make look-ups fail or hang with it); an empty one puts the system's back.
// A look-up already under way finishes with the one it began with.
void setNameLookUp(NameLookUp lookUp);
// "192.168.1.20" for 0xC0A80114.
std::string ipString(uint32_t ip);
// Monotonic milliseconds on a clock that keeps counting while the computer sleeps.
uint64_t steadyMs();
// The same clock in microseconds: steadyUs() / 1000 == steadyMs().
uint64_t steadyUs();

} // namespace orvane
