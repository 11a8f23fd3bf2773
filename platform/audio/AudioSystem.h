#pragma once
// The sound device layer: one small interface shaped like the parts of a
// desktop audio service the sound engine needs (the device list with each
// direction's default, a device's identifier, name and channels, whether it
// is still there, its latency, and a device opened in one direction that
// calls one function per block from the system's real-time thread), and the
// choice of the backend that stands behind it on this computer (JACK, or an
// in-process one for tests).
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::audiosys {

// Result codes: 0 is success. Backends may return codes of their own (JACK:
// its negative status bits); these the sound engine tells apart.
constexpr int kOk = 0;
constexpr int kUnsupportedFormat = -1001; // the device does not take the format
constexpr int kPermission = -1002;        // the system refused us the device
constexpr int kBadDevice = -1003;         // the device went away
constexpr int kNoServer = -1004;          // no sound server answers

// The most frames one call of a stream's process function carries; a longer
// period comes in several calls.
constexpr unsigned kMaxFrames = 4096;

// One device of the computer, both directions.
struct Device {
    std::string uid;     // unique identifier, the same in every run
    std::string name;    // for the user
    int inputs = 0;      // channels it captures (what we can read)
    int outputs = 0;     // channels it plays (what we can write)
    double rate = 48000; // its sample rate, frames per second
    bool defaultInput = false;
    bool defaultOutput = false;
};

// Interleaved float samples: `frames` frames of the stream's channels at the
// stream's rate. An input stream's function reads them; an output stream's
// function writes all of them.
using Process = std::function<void(float* samples, unsigned frames)>;

// A device opened in one direction. Destroying it closes it: when the
// destructor returns, the process function is not running and is never
// called again.
class Stream {
public:
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // False once the device went away, was disconnected from us or its
    // system stopped.
    virtual bool alive() = 0;

    double rate = 48000;       // the device's sample rate, frames per second
    unsigned periodFrames = 0; // frames the device moves per cycle
    double latencyFrames = 0;  // the device's own latency in this direction

protected:
    Stream() = default;
};

class AudioSystem {
public:
    virtual ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // "JACK" or "in-process".
    virtual const char* name() const = 0;

    // Every device in the system's order: kOk, or kNoServer (and nothing)
    // when no sound server answers.
    virtual int devices(std::vector<Device>& out) = 0;

    // Opens the device with this identifier in one direction with the first
    // `channels` of its channels (at least 1, at most its count), calling
    // process once per block; `label` names our side of it where the system
    // shows such names. kOk with the stream, or the reason it did not open.
    virtual int open(const std::string& uid, bool output, int channels, const std::string& label, Process process,
                     std::unique_ptr<Stream>& out) = 0;

protected:
    AudioSystem() = default;
};

// The process's sound system, chosen once on first use: the one installed by
// install when there is one, else JACK (which connects only when asked and
// lists no devices while no server answers). Never null.
AudioSystem& current();

// Installs the system that current gives (an in-process one in tests).
// False when current has already chosen.
bool install(std::shared_ptr<AudioSystem> system);

// The JACK backend. It never starts a server; the server is the one
// JACK_DEFAULT_SERVER names, else JACK's default.
std::unique_ptr<AudioSystem> makeJack();

} // namespace orvane::audiosys
