#pragma once
// A driver for one mixing console. The mixer surface sets and asks for values
// through it and hears what the console reports through `feedback`; the
// driver hides the console's protocol (OSC over UDP, MIDI or text over TCP, a
// WebSocket). Drivers run on the device host's thread only: no thread and no
// lock of their own, and no call ever waits on the network.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::desk {

// Element kinds, the same numbers as the mixer surface's strip kinds.
// Indices count from 1 on this interface.
constexpr int kChannel = 0;
constexpr int kAuxIn = 1;
constexpr int kFxReturn = 2;
constexpr int kBus = 3;
constexpr int kMatrix = 4; // no driver handles it
constexpr int kDca = 5;
constexpr int kMain = 6; // always index 1
constexpr int kMono = 7; // no driver handles it

// Parameter codes.
constexpr int kFader = 0;     // dB when dbFaders() (off reads -1000), else a position 0 to 1
constexpr int kOn = 1;        // above 0.5 means on (not muted)
constexpr int kPan = 2;       // -1 left to +1 right
constexpr int kSend = 4;      // like kFader; `sub` is the send (bus) number from 1
constexpr int kDcaAssign = 9; // channels: bit n-1 of the value's integer part assigns DCA n; never reported

// Level that stands for "off" (minus infinity) wherever levels travel in dB.
constexpr float kOffDb = -1000.0f;

struct Sizes {
    int channels = 0;
    int auxIns = 0;
    int fxReturns = 0;
    int buses = 0;
    int matrices = 0;
    int dcas = 0;
    int sends = 0; // per channel
};

class Driver {
public:
    // (kind, index, param, sub, value): one value the console reported.
    using Feedback = std::function<void(int kind, int index, int param, int sub, float value)>;

    Feedback feedback;                // installed before start; called inside poll
    std::string state = "connecting"; // "connecting", "connected", "no answer" or "error"
    std::string detail;               // one sentence for the user, or empty
    uint64_t sent = 0;                // messages written (or queued whole) to the console
    uint64_t received = 0;            // decoded datagrams, or reads that brought bytes

    Driver() = default;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    virtual ~Driver() = default;

    virtual uint16_t defaultPort() const = 0;
    virtual Sizes sizes() const = 0;
    virtual bool dbFaders() const { return true; }
    virtual bool has(int kind, int param) const = 0;

    // ip in host byte order; channel 1 to 16 (used by the MIDI consoles only).
    virtual void start(uint32_t ip, uint16_t port, int channel) = 0;
    virtual void stop() = 0;
    // now: orvane::steadyMs().
    virtual void tick(uint64_t now) = 0;
    virtual void poll(uint64_t now) = 0;
    // Appends the descriptor the host thread should wait on for reading.
    virtual void sockets(std::vector<unsigned long>& out) = 0;

    // Does nothing when the console has no message for the value.
    virtual void send(int kind, int index, int param, int sub, float value) = 0;
    // Queues a query; the answer arrives through feedback.
    virtual void ask(int, int, int, int) {}
    // False when the number is outside the console's range or it has no recall.
    virtual bool scene(int number) = 0;

protected:
    // Hands one console value on when a feedback function is installed.
    void report(int kind, int index, int param, int sub, float value) {
        if (feedback) feedback(kind, index, param, sub, value);
    }
};

// True for exactly the eleven kind words (case matters): "wing", "ah-qu",
// "ah-sq", "ah-cq", "ah-dlive", "ah-avantis", "yamaha-cl", "yamaha-tf",
// "yamaha-dm3", "yamaha-dm7", "soundcraft-ui".
bool isDriver(const std::string& kind);

// A new driver for the kind word, or none for any other word.
std::unique_ptr<Driver> make(const std::string& kind);

} // namespace orvane::desk
