// orvane-sound-loop: one network-sound stream from a sender to a receiver
// over UDP on 127.0.0.1, through a seeded impairment of its own, with the
// receiver pulled 240 frames every 5 ms as the audio thread pulls it. Prints
// the receiver's figures as one JSON line a second and a summary at the end.
//
//   orvane-sound-loop [--seconds 60] [--channels 2] [--codec pcm|opus] [--kbps 192]
//       [--target-ms 20] [--copies 1] [--stride 2] [--delay-ms 0] [--rtt-ms R]
//       [--loss P] [--burst P:N] [--pause MS@S]... [--jitter-ms J] [--reorder P]
//       [--ppm N] [--seed 1] [--settle 5] [--stepped]
//
// Impairment of the datagrams from sender to receiver (resends and copies
// included): --loss drops each with probability P; --burst starts a run of N
// losses with probability P; --pause holds whatever would arrive during MS
// milliseconds from second S and releases it at the end; --jitter-ms adds a
// uniform 0..J ms (order kept); --reorder lets a datagram arrive 1 to 3 ms late,
// after later ones; --delay-ms is the one-way delay of both directions; --ppm
// makes the sender's clock run that much fast (negative: slow).
//
// --stepped runs on a stepped clock as fast as the machine allows, with the
// same datagrams through the same sockets; without it the run takes real time
// (the two audio threads then ask for real-time priority). Exit code 0 after a
// run, 1 when the sockets cannot be opened, 2 for wrong arguments.
#include "midi/Bytes.h"
#include "midi/Json.h"
#include "midi/Udp.h"
#include "sound/AudioReceiver.h"
#include "sound/AudioSender.h"
#include "sound/SoundPacket.h"

#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using orvane::AudioReceiver;
using orvane::AudioSender;
namespace sound = orvane::sound;

// The whole loop counts in these blocks: 200 of them make a second, and the figures are printed
// after each 200th pull.
constexpr int kBlock = 240;         // frames per pull and per sender block
constexpr double kBlockUs = 5000.0; // 240 frames at 48 kHz
constexpr uint32_t kLoopback = 0x7F000001;
// Must stay a multiple of kBlock, because pull() notes the expected delay at block boundaries:
// 4800 / 240 is one note in 20 turns.
constexpr size_t kWindow = 4800; // correlation window: 100 ms

// Times count from the start of the run in microseconds. The end is exclusive, so a datagram due
// exactly at startUs + lengthUs is not held.
struct Pause {
    uint64_t startUs = 0, lengthUs = 0;
};

// SoundLoop and Impairment keep a reference to this rather than a copy, so it has to outlive them
// and stay unchanged during the run.
struct Options {
    double seconds = 60;
    int channels = 2;
    uint8_t codec = sound::kPcm;
    int kbps = 192;
    double targetMs = 20;
    int copies = 1;
    int stride = 2;
    double delayMs = 0;
    double rttMs = -1; // -1: twice the delay
    double loss = 0;
    double burstChance = 0;
    int burstLength = 0;
    std::vector<Pause> pauses;
    double jitterMs = 0;
    double reorder = 0;
    double ppm = 0;
    uint64_t seed = 1;
    // Seconds left out of the buffer figure and the correlation, so that the receiver's start does
    // not weigh on them. The once-a-second lines and the receiver's own counters still include
    // that time.
    double settle = 5;
    bool stepped = false;
};

int usage(const std::string& why) {
    std::fprintf(stderr, "orvane-sound-loop: %s\n", why.c_str());
    std::fputs(
        "usage: orvane-sound-loop [--seconds S] [--channels N] [--codec pcm|opus] [--kbps N] [--target-ms MS]\n"
        "         [--copies N] [--stride N] [--delay-ms MS] [--rtt-ms MS] [--loss P] [--burst P:N]\n"
        "         [--pause MS@S]... [--jitter-ms MS] [--reorder P] [--ppm N] [--seed N] [--settle S] [--stepped]\n",
        stderr);
    return 2;
}

// Takes the arguments from left to right: an option given again overwrites its earlier value,
// while pauses add up. On false, error holds the reason and o may be partly filled in.
bool parse(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stepped") {
            o.stepped = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "The option " + arg + " needs a value.";
            return false;
        }
        const std::string value = argv[++i];
        char* end = nullptr;
        // The number is read before the option is known. The codec, burst and pause branches stand
        // ahead of the numeric test because their values, such as 0.01:5, are not plain numbers.
        const double number = std::strtod(value.c_str(), &end);
        const bool numeric = end && *end == '\0' && !value.empty();
        if (arg == "--codec") {
            if (value != "pcm" && value != "opus") {
                error = "The codec is pcm or opus.";
                return false;
            }
            o.codec = value == "opus" ? sound::kOpus : sound::kPcm;
        } else if (arg == "--burst") {
            if (std::sscanf(value.c_str(), "%lf:%d", &o.burstChance, &o.burstLength) != 2 || o.burstLength < 1) {
                error = "A burst is given as chance:length, as in 0.01:5.";
                return false;
            }
        } else if (arg == "--pause") {
            double ms = 0, at = 0;
            if (std::sscanf(value.c_str(), "%lf@%lf", &ms, &at) != 2 || ms <= 0 || at < 0) {
                error = "A pause is given as milliseconds@second, as in 100@10.";
                return false;
            }
            // 100@10 becomes a start of 10,000,000 us and a length of 100,000 us.
            o.pauses.push_back({static_cast<uint64_t>(at * 1e6), static_cast<uint64_t>(ms * 1e3)});
        } else if (!numeric) {
            error = "The option " + arg + " takes a number.";
            return false;
        } else if (arg == "--seconds") {
            o.seconds = number;
        } else if (arg == "--channels") {
            o.channels = static_cast<int>(number);
        } else if (arg == "--kbps") {
            o.kbps = static_cast<int>(number);
        } else if (arg == "--target-ms") {
            o.targetMs = number;
        } else if (arg == "--copies") {
            o.copies = static_cast<int>(number);
        } else if (arg == "--stride") {
            o.stride = static_cast<int>(number);
        } else if (arg == "--delay-ms") {
            o.delayMs = number;
        } else if (arg == "--rtt-ms") {
            o.rttMs = number;
        } else if (arg == "--loss") {
            o.loss = number;
        } else if (arg == "--jitter-ms") {
            o.jitterMs = number;
        } else if (arg == "--reorder") {
            o.reorder = number;
        } else if (arg == "--ppm") {
            o.ppm = number;
        } else if (arg == "--seed") {
            o.seed = static_cast<uint64_t>(number);
        } else if (arg == "--settle") {
            o.settle = number;
        } else {
            error = "Unknown option " + arg + ".";
            return false;
        }
    }
    if (o.seconds <= 0 || o.channels < 1 || o.channels > 8 || o.delayMs < 0 || o.jitterMs < 0) {
        error = "The run needs a length above 0 s, 1 to 8 channels and no negative delays.";
        return false;
    }
    return true;
}

// The test signal: a few sines at frequencies that share no period, so that
// the output matches the input at one delay only.
float signal(uint64_t frame, int channel) {
    // The time comes from the absolute frame number, so one block continues the last without a
    // jump and any frame can be worked out on its own.
    const double t = static_cast<double>(frame) / sound::kRate;
    // The amplitudes add up to 0.6 at most, which leaves headroom below full scale. The phase
    // offsets make the channels differ from one another.
    return static_cast<float>(0.3 * std::sin(2 * M_PI * 220.3 * t + channel) +
                              0.2 * std::sin(2 * M_PI * 331.7 * t + 2 * channel) +
                              0.1 * std::sin(2 * M_PI * 497.9 * t + 3 * channel));
}

struct Datagram {
    bool toReceiver = true;
    std::vector<uint8_t> bytes;
};

// Datagrams in flight, by arrival time (then by the order they were sent).
using Flight = std::map<std::pair<uint64_t, uint64_t>, Datagram>;

// Decides the fate of a datagram when it is sent: it is either counted as dropped or put into the
// flight map under its arrival time. It has no lock, so in real time its callers hold
// flightMutex_, which guards the map as well. The random draws come from one seeded generator, so
// the same options and the same sequence of calls give the same losses and delays.
class Impairment {
public:
    uint64_t sent = 0, dropped = 0;

    explicit Impairment(const Options& o) : o_(o), random_(o.seed) {}

    void forward(uint64_t nowUs, const std::vector<uint8_t>& bytes, Flight& flight) {
        ++sent;
        // A running burst takes the datagram before any random draw is made, so --loss does not
        // thin out or lengthen a burst.
        if (burstLeft_ > 0) {
            --burstLeft_;
            ++dropped;
            return;
        }
        if (o_.burstChance > 0 && chance() < o_.burstChance) {
            // The datagram that starts the burst is its first loss: with 0.01:5, four more follow.
            burstLeft_ = o_.burstLength - 1;
            ++dropped;
            return;
        }
        if (o_.loss > 0 && chance() < o_.loss) {
            ++dropped;
            return;
        }
        // With a delay of 10 ms, a jitter of 4 ms and a draw of 0.5, the datagram arrives 12,000
        // us after nowUs.
        uint64_t at = nowUs + static_cast<uint64_t>(o_.delayMs * 1000 + chance() * o_.jitterMs * 1000);
        const bool reordered = o_.reorder > 0 && chance() < o_.reorder;
        if (reordered)
            at += 1000 + static_cast<uint64_t>(chance() * 2000);
        else
            at = std::max(at, lastForward_); // a queue keeps its order
        // With 100@10, an arrival at 10,030,000 us moves to 10,100,000 us. The pauses are tried in
        // the order given, so a release that falls into a pause further down the list is held
        // again.
        for (const Pause& p : o_.pauses)
            if (at >= p.startUs && at < p.startUs + p.lengthUs) at = p.startUs + p.lengthUs;
        // A reordered datagram leaves the mark alone. Otherwise the later ones would queue up
        // behind it and nothing would overtake it.
        if (!reordered) lastForward_ = at;
        // The running number keeps datagrams with the same arrival time in sending order and makes
        // the key unique; without it emplace would discard the second of two equal times.
        flight.emplace(std::make_pair(at, order_++), Datagram{true, bytes});
    }

    // Feedback gets the fixed delay alone: it is not dropped, jittered or paused, and does not
    // count in sent.
    void backward(uint64_t nowUs, const std::vector<uint8_t>& bytes, Flight& flight) {
        flight.emplace(std::make_pair(nowUs + static_cast<uint64_t>(o_.delayMs * 1000), order_++),
                       Datagram{false, bytes});
    }

private:
    double chance() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    const Options& o_;
    std::mt19937_64 random_;
    int burstLeft_ = 0;
    uint64_t lastForward_ = 0;
    uint64_t order_ = 0;
};

// One figure over the settled part of the run.
struct Spread {
    // The extremes start outside any real figure, so the first add() replaces both. count tells
    // write() whether they mean anything, and an empty spread is written as zeros.
    double sum = 0, min = 1e300, max = -1e300;
    uint64_t count = 0;
    void add(double v) {
        sum += v;
        min = std::min(min, v);
        max = std::max(max, v);
        ++count;
    }
    void write(orvane::Json& j, const char* name) const {
        j.key(name).open('{');
        j.key("mean").num(count ? sum / static_cast<double>(count) : 0);
        j.key("min").num(count ? min : 0);
        j.key("max").num(count ? max : 0);
        // The brace is appended to the text by hand, so first is cleared by hand too, as after any
        // finished member. The other places that close an object this way and go on do the same.
        j.text += '}';
        j.first = false;
    }
};

orvane::Json object() {
    orvane::Json j;
    j.text = "{";
    j.first = true;
    return j;
}

void flag(orvane::Json& j, const char* name, bool value) {
    j.key(name).text += value ? "true" : "false";
    j.first = false;
}

// Adds its members to an object the caller has already opened and leaves it open, so the
// once-a-second line and the summary can share it.
void writeStats(orvane::Json& j, const AudioReceiver::Stats& s) {
    j.key("channels").integer(s.channels);
    j.key("format").str(s.codec == sound::kOpus ? "opus" : "pcm24");
    flag(j, "active", s.active);
    flag(j, "ended", s.ended);
    j.key("stalls").integer(static_cast<int64_t>(s.stalls));
    j.key("bufferMs").num(s.bufferMs);
    j.key("targetMs").num(s.targetMs);
    j.key("driftPpm").num(s.driftPpm);
    j.key("levelDb").num(s.levelDb);
    j.key("packets").integer(static_cast<int64_t>(s.packets));
    j.key("lost").integer(static_cast<int64_t>(s.lost));
    j.key("late").integer(static_cast<int64_t>(s.late));
    j.key("recovered").integer(static_cast<int64_t>(s.recovered));
    j.key("unrecovered").integer(static_cast<int64_t>(s.unrecovered));
    j.key("duplicates").integer(static_cast<int64_t>(s.duplicates));
    j.key("nacks").integer(static_cast<int64_t>(s.nacks));
    j.key("underruns").integer(static_cast<int64_t>(s.underruns));
    j.key("overruns").integer(static_cast<int64_t>(s.overruns));
    j.key("restarts").integer(static_cast<int64_t>(s.restarts));
    // concealed counts frames, and 48 frames make a millisecond: 480 becomes 10 ms.
    j.key("concealedMs").num(static_cast<double>(s.concealed) / 48.0);
    j.key("boostMs").num(s.boostMs);
    j.key("pending").integer(static_cast<int64_t>(s.pending));
    j.key("decodeSeq").integer(s.decodeSeq);
    j.key("pendingFirst").integer(s.pendingFirst);
    j.key("decodedAheadMs").num(s.decodedAheadMs);
}

// Reads the sender's plain counters, so the caller must hold txMutex_, as pull() and summary() do.
void writeSender(orvane::Json& j, const AudioSender& tx) {
    j.key("packets").integer(static_cast<int64_t>(tx.packets));
    j.key("copies").integer(static_cast<int64_t>(tx.copiesSent));
    j.key("resent").integer(static_cast<int64_t>(tx.resent));
    j.key("acked").integer(tx.acked);
    j.key("nacked").integer(static_cast<int64_t>(tx.nacked));
    j.key("tooOld").integer(static_cast<int64_t>(tx.tooOld));
    j.key("extraCopies").integer(tx.extraCopies);
}

// Runs the sender, the impairment and the receiver as one loop. feed() turns signal blocks into
// packets for the flight map; when due, they cross a real socket and receive() hands them to the
// receiver, which pull() empties. Feedback goes back the same way and may cause resends.
// runStepped() does all this on one thread in order of time, runRealTime() on three. Call open()
// first, then one of the runs once, then summary(), which reads the recorded signals without a
// lock and so needs the threads to have ended.
class SoundLoop {
public:
    explicit SoundLoop(const Options& o)
        : o_(o),
          rx_(o.targetMs, 0, o.stepped ? AudioReceiver::Clock([this] { return steppedUs_; }) : AudioReceiver::Clock()),
          impairment_(o) {
        tx_.copies = o.copies;
        tx_.copyStride = o.stride;
        tx_.codec = o.codec;
        tx_.bitrate = o.kbps * 1000;
        tx_.stream = 0;
        // Without --rtt-ms the round trip follows from the delay: 15 ms each way gives 30 ms.
        rx_.setRtt(o.rttMs >= 0 ? o.rttMs : 2 * o.delayMs);
        // A pull covers 5 ms, so 60 s are 12,000 pulls.
        pulls_ = static_cast<uint64_t>(std::llround(o.seconds * 200));
        // A fast sender clock shortens the time between blocks: at 100 ppm it is about 4999.5 us,
        // so after 10,000 blocks the sender is some 5 ms ahead.
        feedUs_ = kBlockUs / (1 + o.ppm * 1e-6);
        // An Opus encoder takes one or two channels, so wider streams are measured with two. For
        // PCM the lookahead stays 0.
        if (o.codec == sound::kOpus) lookahead_ = opusLookahead(std::min(o.channels, 2));
    }

    ~SoundLoop() {
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    bool open(std::string& error) {
        if (!toSender_.open(0, false, false) || !toReceiver_.open(0, false, false)) {
            error = "The loopback sockets could not be opened: " + toSender_.error + toReceiver_.error + ".";
            return false;
        }
        // Lets feed() and the shutdown interrupt the network thread's wait. Being non-blocking, it
        // cannot hold up the audio input thread that writes to it.
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) {
            error = "No event descriptor for the network thread.";
            return false;
        }
        return true;
    }

    // Jumps from event to event instead of sleeping: the earliest of the next feed, pull, arrival
    // and feedback sets the clock, and one event is handled per turn. No lock is contended,
    // because everything runs on this thread.
    void runStepped() {
        steppedUs_ = 1'000'000; // any start well above zero, as the steady clock is
        const uint64_t base = steppedUs_;
        uint64_t fed = 0, pulled = 0, feedbackAt = 0;
        std::vector<uint8_t> reply;
        while (pulled < pulls_) {
            // Worked out from the block number rather than by adding up steps, so rounding to
            // whole microseconds does not build up over a long run.
            const auto feedAt = static_cast<uint64_t>(std::llround(static_cast<double>(fed) * feedUs_));
            const auto pullAt =
                static_cast<uint64_t>(std::llround(kBlockUs / 2 + static_cast<double>(pulled) * kBlockUs));
            const uint64_t arriveAt = flight_.empty() ? UINT64_MAX : flight_.begin()->first.first;
            const uint64_t now = std::min({feedAt, pullAt, arriveAt, feedbackAt});
            steppedUs_ = base + now;
            // The order of these branches settles ties. At time 0 block 0 is fed first; with no
            // delay its packets then arrive, still at time 0, and the feedback is asked for after
            // them.
            if (arriveAt == now) {
                Datagram d = std::move(flight_.begin()->second);
                flight_.erase(flight_.begin());
                Udp& from = d.toReceiver ? toSender_ : toReceiver_;
                Udp& to = d.toReceiver ? toReceiver_ : toSender_;
                from.sendTo(kLoopback, to.port, d.bytes.data(), d.bytes.size());
                pollfd wait{static_cast<int>(to.sock), POLLIN, 0};
                // The kernel delivers in real time while the stepped clock stands still, so this
                // waits for the datagram before time moves on. If none shows up within a second
                // the run continues without it.
                if (::poll(&wait, 1, 1000) > 0) receive(to, now);
            } else if (feedAt == now) {
                feed(fed++, now);
            } else if (feedbackAt == now) {
                if (rx_.feedback(reply)) impairment_.backward(now, reply, flight_);
                feedbackAt += 1000;
            } else {
                pull(pulled++);
            }
        }
        flushLines();
    }

    void runRealTime() {
        // The start lies 20 ms ahead so that the threads are up before block 0 is due.
        const uint64_t start = monotonicUs() + 20000;
        std::atomic<bool> stop{false};
        std::thread network([&] {
            realTimePriority(60); // it stands in for the network: it must not be what stalls
            networkThread(start, stop);
        });
        std::thread input([&] {
            realTimePriority(70);
            // Feeds until the output thread is done rather than for a fixed count, so the receiver
            // is still being supplied at the last pull.
            for (uint64_t n = 0; !stop; ++n) {
                const uint64_t at = start + static_cast<uint64_t>(std::llround(static_cast<double>(n) * feedUs_));
                sleepUntil(at);
                noteLateness(at, inputLateUs_);
                // The impairment counts from the moment the block was really delivered, so a late
                // wake-up of this thread shows up as late sound.
                feed(n, monotonicUs() - start);
            }
        });
        std::thread output([&] {
            realTimePriority(70);
            for (uint64_t m = 0; m < pulls_; ++m) {
                const uint64_t at = start + static_cast<uint64_t>(kBlockUs / 2 + static_cast<double>(m) * kBlockUs);
                sleepUntil(at);
                noteLateness(at, outputLateUs_);
                pull(m);
            }
            stop = true;
        });
        // Printing is left to this thread, so that a slow terminal or pipe cannot hold up the
        // audio output thread.
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            flushLines();
        }
        output.join();
        input.join();
        // The network thread may be waiting in ppoll; the wake makes it look at stop again. All
        // three threads must be joined before the recorded signals are read and before start and
        // stop, which they hold by reference, go away.
        wake();
        network.join();
        flushLines();
    }

    void summary(const char* mode) {
        const auto s = rx_.stats();
        orvane::Json j = object();
        j.key("summary").open('{');
        j.key("mode").str(mode);
        j.key("seconds").num(o_.seconds);
        j.key("datagrams").integer(static_cast<int64_t>(impairment_.sent));
        j.key("dropped").integer(static_cast<int64_t>(impairment_.dropped));
        writeStats(j, s);
        // The part of the packets that never came back: 5 of 10,000 is 0.0005. Before any packet
        // it is 0 instead of a division by zero.
        j.key("unrecoveredShare")
            .num(s.packets ? static_cast<double>(s.unrecovered) / static_cast<double>(s.packets) : 0);
        j.key("sender").open('{');
        {
            std::lock_guard lock(txMutex_);
            writeSender(j, tx_);
        }
        j.text += '}';
        j.first = false;
        buffer_.write(j, "settledBufferMs");
        const Correlation c = correlation();
        if (!o_.stepped) {
            // How late the two audio threads woke at worst: the machine's own share of any trouble.
            j.key("inputLateMaxUs").integer(static_cast<int64_t>(inputLateUs_.load()));
            j.key("outputLateMaxUs").integer(static_cast<int64_t>(outputLateUs_.load()));
        }
        j.key("correlation").open('{');
        j.key("mean").num(c.windows ? c.sum / static_cast<double>(c.windows) : 0);
        j.key("min").num(c.windows ? c.min : 0);
        j.key("windows").integer(static_cast<int64_t>(c.windows));
        j.key("below99").integer(static_cast<int64_t>(c.below));
        // Closes the correlation, the summary and the outer object.
        j.text += "}}}";
        std::printf("%s\n", j.text.c_str());
        std::fflush(stdout);
    }

private:
    using Udp = orvane::Udp;

    struct Correlation {
        double sum = 0, min = 1;
        uint64_t windows = 0, below = 0;
    };

    static int opusLookahead(int channels) {
        int error = 0;
        OpusEncoder* encoder =
            opus_encoder_create(sound::kRate, channels, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
        // Without an encoder the lookahead counts as 0, and correlation() then searches around the
        // buffer's delay alone.
        if (!encoder) return 0;
        opus_int32 lookahead = 0;
        opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
        opus_encoder_destroy(encoder);
        return lookahead;
    }

    static uint64_t monotonicUs() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    }

    static void sleepUntil(uint64_t us) {
        timespec at{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000};
        // The deadline is absolute, so starting again after a signal does not lengthen the sleep.
        // This call returns the error number instead of setting errno.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }

    // As the sound engine's threads run; without the right the run goes on at normal priority.
    static void realTimePriority(int priority) {
        sched_param param{};
        param.sched_priority = priority;
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }

    static void noteLateness(uint64_t dueUs, std::atomic<uint64_t>& worst) {
        const uint64_t now = monotonicUs();
        // Comparing and then storing is enough without an atomic exchange, because each of the two
        // counters has a single thread that writes it.
        if (now > dueUs && now - dueUs > worst) worst = now - dueUs;
    }

    void wake() {
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }

    // The sender's device delivers block n.
    void feed(uint64_t n, uint64_t nowUs) {
        std::vector<float> block(static_cast<size_t>(kBlock * o_.channels));
        for (int f = 0; f < kBlock; ++f) {
            // Frame numbers run on from block to block: block 3 starts at frame 720.
            const uint64_t frame = n * kBlock + static_cast<uint64_t>(f);
            for (int c = 0; c < o_.channels; ++c) block[static_cast<size_t>(f * o_.channels + c)] = signal(frame, c);
            input_.push_back(block[static_cast<size_t>(f * o_.channels)]);
        }
        {
            // The lock order is txMutex_, then flightMutex_, here and in receive(); taking them
            // the other way round elsewhere could deadlock.
            std::lock_guard lock(txMutex_);
            packets_.clear();
            tx_.feed(block.data(), kBlock, o_.channels, packets_);
            std::lock_guard flightLock(flightMutex_);
            for (const auto& p : packets_) impairment_.forward(nowUs, p, flight_);
        }
        // New datagrams may be due sooner than the network thread planned to wake, so it has to
        // work out its wait again. The locks are already released by now.
        wake();
    }

    // One datagram waiting on `socket`: sound into the receiver, feedback into the sender.
    void receive(Udp& socket, uint64_t nowUs) {
        uint8_t buffer[2048];
        uint32_t ip = 0;
        uint16_t port = 0;
        const int32_t length = socket.receive(buffer, sizeof buffer, ip, port);
        // Nothing was waiting, or the receive failed. The network thread relies on this, as it
        // calls in a fixed loop without counting datagrams.
        if (length <= 0) return;
        if (&socket == &toReceiver_) {
            sound::Header h;
            // Tracks the furthest end of sound seen: position 9600 with 240 frames gives 9840.
            // Taking the maximum keeps resent, copied or reordered packets from moving it back.
            if (sound::readHeader(buffer, static_cast<size_t>(length), h) && h.frames > 0)
                head_ = std::max<uint64_t>(head_, static_cast<uint64_t>(h.position) + h.frames);
            rx_.push(buffer, static_cast<size_t>(length));
            return;
        }
        // Feedback may ask for packets again. The resends pass through the impairment like first
        // sendings, so they can be lost too.
        std::lock_guard lock(txMutex_);
        resends_.clear();
        tx_.onFeedback(buffer, static_cast<size_t>(length), resends_);
        std::lock_guard flightLock(flightMutex_);
        for (const auto& p : resends_) impairment_.forward(nowUs, p, flight_);
    }

    // Stands in for the network in real time: it sends what has come due, asks the receiver for
    // feedback, then sleeps until the next arrival, the next feedback or a wake. It is the one
    // thread that reads the sockets.
    void networkThread(uint64_t start, std::atomic<bool>& stop) {
        uint64_t feedbackAt = 0;
        std::vector<uint8_t> reply;
        while (!stop) {
            uint64_t now = monotonicUs() - std::min(start, monotonicUs());
            uint64_t next = feedbackAt;
            {
                std::lock_guard lock(flightMutex_);
                // The map is sorted by arrival time, so the loop can stop at the first datagram
                // that is not due yet.
                while (!flight_.empty() && flight_.begin()->first.first <= now) {
                    Datagram d = std::move(flight_.begin()->second);
                    flight_.erase(flight_.begin());
                    Udp& from = d.toReceiver ? toSender_ : toReceiver_;
                    const Udp& to = d.toReceiver ? toReceiver_ : toSender_;
                    from.sendTo(kLoopback, to.port, d.bytes.data(), d.bytes.size());
                }
                // Read under the same lock as the map; a datagram added after this point is
                // covered by the wake that follows it.
                if (!flight_.empty()) next = std::min(next, flight_.begin()->first.first);
            }
            if (feedbackAt <= now) {
                if (rx_.feedback(reply)) {
                    std::lock_guard lock(flightMutex_);
                    impairment_.backward(now, reply, flight_);
                }
                // Counted from now rather than from the last due time, so a late turn is not
                // followed by a run of feedbacks to catch up. The loop then starts over, since a
                // reply just queued may be due before next.
                feedbackAt = now + 1000;
                continue;
            }
            pollfd fds[3] = {{static_cast<int>(toReceiver_.sock), POLLIN, 0},
                             {static_cast<int>(toSender_.sock), POLLIN, 0},
                             {wakeFd_, POLLIN, 0}};
            const uint64_t waitUs = next > now ? next - now : 0;
            // ppoll takes nanoseconds, where poll would round to whole milliseconds: a wait of
            // 1500 us becomes 0 s and 1,500,000 ns.
            timespec timeout{static_cast<time_t>(waitUs / 1000000u), static_cast<long>(waitUs % 1000000u) * 1000};
            if (::ppoll(fds, 3, &timeout, nullptr) <= 0) continue;
            now = monotonicUs() - std::min(start, monotonicUs());
            if (fds[0].revents & POLLIN)
                for (int i = 0; i < 64; ++i) receive(toReceiver_, now);
            if (fds[1].revents & POLLIN)
                for (int i = 0; i < 64; ++i) receive(toSender_, now);
            if (fds[2].revents & POLLIN) {
                // Reading resets the event counter, so several wakes are answered together. Left
                // unread, it would make ppoll return at once from then on.
                uint64_t count = 0;
                (void)!::read(wakeFd_, &count, sizeof count);
            }
        }
    }

    // The audio thread's turn m: figures first, then 240 frames.
    void pull(uint64_t m) {
        // Taken before rx_.pull(), so the buffer level still includes the 240 frames this turn is
        // about to play.
        const auto s = rx_.stats();
        const double second = static_cast<double>(m) / 200.0;
        // With the default settling time of 5 s, turn 1000 is the first to count.
        if (second >= o_.settle) buffer_.add(s.bufferMs);
        // Where the playout stands, from the newest sound delivered and the buffer: where the
        // output should match the input.
        const double playing = static_cast<double>(head_.load()) - s.bufferMs * 48.0;
        // At turn 200 the output stands at frame 48,000. With the newest sound ending there too
        // and 20 ms in the buffer, frame 47,040 is playing, so the expected delay is 960 frames.
        // Entry w belongs to the window that starts at output frame w * 4800, an index
        // correlation() relies on.
        if (m % (kWindow / kBlock) == 0) expectedDelay_.push_back(static_cast<double>(m * kBlock) - playing);
        std::vector<float> block(static_cast<size_t>(kBlock * o_.channels), 0.0f);
        rx_.pull(block.data(), kBlock, o_.channels, 1.0f);
        for (int f = 0; f < kBlock; ++f) output_.push_back(block[static_cast<size_t>(f * o_.channels)]);
        // True first at turn 199, which gives the line for t = 1.
        if ((m + 1) % 200 == 0) { // the figures as the audio thread found them, once a second
            orvane::Json j = object();
            j.key("t").integer(static_cast<int64_t>((m + 1) / 200));
            j.key("stats").open('{');
            writeStats(j, s);
            j.text += '}';
            j.first = false;
            j.key("sender").open('{');
            {
                std::lock_guard lock(txMutex_);
                writeSender(j, tx_);
            }
            j.text += "}}";
            // The line is already built, so the lock is held just for the push and flushLines()
            // can barely delay the audio thread.
            std::lock_guard lock(linesMutex_);
            lines_.push_back(std::move(j.text));
        }
    }

    void flushLines() {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(linesMutex_);
            // Swapping empties the shared list in one step, so the slow printing happens after the
            // lock is released.
            lines.swap(lines_);
        }
        for (const auto& line : lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    // The output against the input signal, window by window after the settling
    // time, at the best delay near the one the buffer says.
    Correlation correlation() const {
        Correlation c;
        // A settling time of 5 s at 48 kHz skips the first 50 windows.
        const auto first = static_cast<size_t>(o_.settle * sound::kRate / kWindow);
        for (size_t w = first; w < expectedDelay_.size(); ++w) {
            const size_t from = w * kWindow;
            // The run may end inside a window; a partial one is left out.
            if (from + kWindow > output_.size()) break;
            // The encoder's lookahead delays the decoded sound beyond what the buffer level shows,
            // so it is added to the middle of the search.
            const auto center = static_cast<long>(std::lround(expectedDelay_[w])) + lookahead_;
            double best = -1;
            // The buffer figure is an estimate, so 16 frames on either side, a third of a
            // millisecond at 48 kHz, are tried and the best match counts.
            for (long d = center - 16; d <= center + 16; ++d) {
                // Skips delays that are negative or would read before the first or past the last
                // frame fed.
                if (d < 0 || static_cast<size_t>(d) > from || from + kWindow - static_cast<size_t>(d) > input_.size())
                    continue;
                double xy = 0, xx = 0, yy = 0;
                for (size_t i = from; i < from + kWindow; ++i) {
                    const double x = output_[i], y = input_[i - static_cast<size_t>(d)];
                    xy += x * y;
                    xx += x * x;
                    yy += y * y;
                }
                // Dividing by the energy of both signals makes 1 a perfect match whatever the
                // gain. The small constant avoids dividing by zero, so a silent window scores 0
                // rather than NaN.
                best = std::max(best, xy / std::sqrt(xx * yy + 1e-12));
            }
            c.sum += best;
            c.min = std::min(c.min, best);
            ++c.windows;
            if (best < 0.99) ++c.below;
        }
        return c;
    }

    const Options& o_;
    uint64_t steppedUs_ = 0;
    AudioSender tx_;
    std::mutex txMutex_; // the sender has no lock of its own
    AudioReceiver rx_;
    Impairment impairment_;
    // Guards flight_ and impairment_ together, as the input and network threads both add
    // datagrams.
    std::mutex flightMutex_;
    Flight flight_;
    // Scratch lists reused from call to call, both touched under txMutex_.
    sound::Packets packets_, resends_;
    // Named by who listens there: sound arrives on toReceiver_ and feedback on toSender_. Each
    // socket also sends to the other's port.
    Udp toSender_, toReceiver_;
    int wakeFd_ = -1;
    uint64_t pulls_ = 0;
    double feedUs_ = kBlockUs;
    long lookahead_ = 0;
    // Atomic because the network thread writes it while the output thread reads it in pull().
    std::atomic<uint64_t> head_{0}; // raw end of the newest sound delivered
    std::atomic<uint64_t> inputLateUs_{0}, outputLateUs_{0};
    // In real time the input thread alone appends to input_ and the output thread alone to
    // output_, so neither has a lock.
    std::vector<float> input_, output_; // channel 0 as fed and as played
    std::vector<double> expectedDelay_; // one per correlation window
    Spread buffer_;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse(argc, argv, o, error)) return usage(error);
    // The loop refers to o, which is declared first and therefore destroyed after it.
    SoundLoop loop(o);
    if (!loop.open(error)) {
        std::fprintf(stderr, "orvane-sound-loop: %s\n", error.c_str());
        return 1;
    }
    if (o.stepped)
        loop.runStepped();
    else
        loop.runRealTime();
    loop.summary(o.stepped ? "stepped" : "realtime");
    return 0;
}
