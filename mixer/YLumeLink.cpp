// The mixer surface's link to its console: the OSC conversation it holds
// with an X32, an X Air or the Y-Lume app (probe, subscribe, paced queries
// until every value was heard, silence noticed), a console driver's timers,
// and values both ways for every kind of target.
#include "devices/AddressBook.h"
#include "midi/Utf8.h"
#include "mixer/YLume.h"
#include "mixer/YLumeInternal.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

constexpr uint64_t kSilentMs = 6000;      // no datagram this long: the console stopped answering
constexpr uint64_t kNoAnswerMs = 3000;    // a new link still unanswered this long says so
constexpr uint64_t kProbeMs = 1000;       // probes while nothing answers
constexpr uint64_t kQuietProbeMs = 2500;  // probes while answering but quiet
constexpr uint64_t kRenewMs = 8000;       // the console drops a subscription after about 10 s
constexpr uint64_t kQueryGapMs = 5;       // one batch of queries at most this often
constexpr size_t kQueryBatch = 6;         // keys per batch
constexpr uint64_t kRetryMs = 3000;       // missing keys asked again this often
constexpr uint64_t kAnswerMs = 2000;      // an answer comes this soon after its question, or never
constexpr size_t kRetryKeys = 40;         // keys per retry
constexpr uint64_t kSceneQuietMs = 3000;  // bank follow waits after the console connects
constexpr uint64_t kDriverQuietMs = 4000; // and after a driver connects
constexpr int kMostDatagrams = 400;       // read per poll
constexpr float kMeterFloor = 0.0000316f; // -90 dB

// A reading taken after now counts as zero elapsed. Plain unsigned subtraction would wrap to a
// huge number and trip every timer below at once.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// Builds the number byte by byte, so it depends neither on the host's byte order nor on the
// pointer's alignment. The meter blob needs this because its contents are little-endian, while
// OSC's own numbers are big-endian.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// Turns a fader position from 0 to 1 into dB along four straight pieces that meet at -10, -30 and
// -60 dB. Position 0.75 takes the first piece, 40 * 0.75 - 30 = 0 dB, and position 1 gives +10 dB.
// Position 0 or below gives -1000, which stands for fully closed.
float YLume::faderDb(float p) {
    if (p <= 0) return -1000;
    if (p >= 0.5f) return 40 * p - 30;
    if (p >= 0.25f) return 80 * p - 50;
    if (p >= 0.0625f) return 160 * p - 70;
    return 480 * p - 90;
}

// The inverse of faderDb, with the same break points: -20 dB takes the middle piece, (-20 + 50) /
// 80 = 0.375. Anything above +10 dB is held at 1, and -90 dB or less, which includes faderDb's
// -1000, gives 0. A change to one function's pieces must be made in the other too.
float YLume::faderPosition(float db) {
    if (db <= -90) return 0;
    if (db >= -10) return std::min((db + 30) / 40, 1.0f);
    if (db >= -30) return (db + 50) / 80;
    if (db >= -60) return (db + 70) / 160;
    return (db + 90) / 480;
}

// Tells the keys that must be heard before the link counts as connected from the details that may
// follow later. The range test relies on the numeric order of the parameter constants, so a
// parameter added before pMgs becomes a main one.
bool YLume::mainKey(const Key& key) {
    return key.kind == kGlobal || (key.kind >= 0 && key.kind < kLayers && key.param >= 0 && key.param <= pMgs);
}

// ---- the link

void YLume::restartTarget() {
    // Tears down the old link completely before choosing a new one, so no late datagram or driver
    // callback meets half-reset state. It then either ends with a resting status, waits for a name
    // look-up, or goes straight to linkTo. Settings that affect the link call it after storing
    // their value.
    udp.close();
    if (driver) {
        driver->stop();
        driver.reset();
    }
    // All progress belongs to one conversation: what is still to be asked, what was heard, and
    // which questions are open. Keeping any of it would make linkTick skip values the new console
    // has not sent yet.
    queries.clear();
    synced.clear();
    asked.clear();
    routing.clear();
    mainSynced = 0;
    secondPass = false;
    heardLately = false;
    lookingUp = false;
    // Zero means nothing was heard yet, and linkTick reads it as not answering, whatever the clock
    // says.
    lastInMs = 0;
    lastRenewMs = 0;
    lastProbeMs = 0;
    model.clear();
    hostAddress = 0;
    makeGlobals();
    // The map and the total set belong to a running OSC link; it makes them
    // (from the kept ones for the same console).
    if (!keyOf.empty()) {
        // Set aside only when there is a map to keep. Two restarts in a row, such as a new profile
        // and then a new host while the first is still being looked up, would otherwise overwrite
        // the kept map with an empty one.
        keptKeyOf.swap(keyOf);
        keptWanted.swap(wanted);
        keptMainWanted = mainWanted;
    }
    keyOf.clear();
    wanted.clear();
    mainWanted = 0;
    // Every restart: a profile without detail parameters must not keep the last one's.
    makeLeaves();
    if (profile == "none") {
        status = "off";
        detail = "A virtual mixer: controllers and peers only.";
        return;
    }
    if (profile == "cc") {
        status = "midi";
        detail = "Sends MIDI CC on the target endpoint; route it to a port or a connection.";
        return;
    }
    if (host.empty()) {
        status = "off";
        detail = "Type the address of the desk.";
        return;
    }
    // A trial ends here, after the model is set up but before an address is looked up or a socket
    // opened.
    if (trial) {
        status = "off";
        detail.clear();
        return;
    }
    // A name is looked up by the host's book in the background: this runs
    // under the device lock, and a look-up can take the resolver's time-out.
    bool answered = true;
    // Without an address book a plain address is resolved on the spot. A name then leaves ip at 0,
    // which linkTo reports as an error.
    uint32_t ip = 0;
    if (addresses != nullptr)
        ip = addresses->address(host, &answered);
    else if (!AddressBook::isName(host))
        ip = resolveIPv4(host);
    if (!answered) {
        // linkTick picks this up: it asks the book again on each tick and calls linkTo once there
        // is an answer.
        lookingUp = true;
        status = "connecting";
        detail = "Asking " + host + " …";
        return;
    }
    linkTo(ip);
}

void YLume::linkTo(uint32_t ip) {
    if (ip == 0 || ip == 0xFFFFFFFFu) {
        status = "error";
        detail = "\"" + host + "\" is not an address on this network.";
        return;
    }
    if (desk::isDriver(profile)) {
        driver = desk::make(profile);
        if (!driver) return;
        // Set before start, so that values the driver reports while starting already reach
        // fromDriver.
        driver->feedback = [this](int kind, int index, int param, int sub, float value) {
            fromDriver(kind, index, param, sub, value);
        };
        hostAddress = ip;
        driver->start(ip, port, midiChannel);
        status = driver->state;
        detail = driver->detail;
        // Left empty so that the first tick that finds the driver connected sees a change, even if
        // start already got that far. That change is what makes linkTick ask for all the values.
        driverStatus.clear();
        driverReceived = driver->received;
        return;
    }
    if (!oscP()) return;
    if (!udp.open(0, false, false)) {
        status = "error";
        detail = udp.error;
        return;
    }
    hostAddress = ip;
    // Fills keyOf and wanted, which linkTick turns into queries and fromConsole uses to find the
    // key for an address. It has to be done before the first answer is read.
    buildAddressMap();
    status = "connecting";
    detail = "Asking " + host + " …";
    // The wait for a first answer is counted from here, so time spent looking up the name does not
    // bring the "no answer" message forward.
    startMs = clock();
    probe(startMs);
}

// Sends a harmless question whose reply shows that the console is there. The reply's content
// matters little: any datagram from the console that decodes sets lastInMs, and that is what
// linkTick judges by.
void YLume::probe(uint64_t nowMs) {
    lastProbeMs = nowMs;
    if (beh())
        sendOsc("/info", {});
    else if (profile == "ylume")
        sendOsc("/ylume/ping", {});
}

// Subscribes to the console's changes, or extends the subscription. The time is noted first, and
// linkTick calls again after kRenewMs, so about two seconds remain before the console would drop
// it. For the X32 the meters are requested in the same step; they come back as the blob that
// meters reads.
void YLume::renew(uint64_t nowMs) {
    lastRenewMs = nowMs;
    if (beh()) {
        sendOsc("/xremote", {});
        if (profile == "x32") sendOsc("/meters", {osc::textArg("/meters/0"), osc::intArg(0)});
    } else if (profile == "ylume") {
        sendOsc("/ylume/subscribe", {});
    }
}

// Runs the link's timers: a pending name look-up, then the OSC state machine or the driver. The
// OSC status goes from "connecting" to "syncing" to "connected", and falls to "no answer" when the
// console is silent; the next datagram starts the sync again. Incoming datagrams are read in poll,
// so this only looks at the times and sets that poll left behind.
void YLume::linkTick(uint64_t now) {
    if (stopped) return;
    if (lookingUp) {
        bool answered = false;
        // Without a book the look-up counts as finished with address 0, and linkTo then reports
        // the error instead of waiting forever.
        const uint32_t ip = addresses != nullptr ? addresses->address(host, &answered) : 0;
        if (!answered && addresses != nullptr) return;
        lookingUp = false;
        linkTo(ip);
    }
    if (oscP() && udp.sock >= 0 && hostAddress != 0) {
        const bool answering = lastInMs != 0 && since(now, lastInMs) < kSilentMs;
        // The console has just begun to answer, for the first time or after a silence. Its values
        // may have changed meanwhile and its subscription may have lapsed, so it subscribes first
        // and then asks for everything again. A change made while the queries run is then pushed
        // as well.
        if (answering && !heardLately) {
            detail.clear();
            renew(now);
            queries.clear();
            synced.clear();
            asked.clear();
            mainSynced = 0;
            secondPass = false;
            // Main keys are queued twice in a row, ahead of the details. The second round covers
            // lost datagrams and costs little, since a key answered in the meantime is skipped
            // when its turn comes.
            for (int pass = 0; pass < 2; ++pass)
                for (const Key& key : wanted)
                    if (eligible(key) && mainKey(key)) queries.push_back(key);
            for (const Key& key : wanted)
                if (eligible(key) && !mainKey(key)) queries.push_back(key);
            status = "syncing";
        } else if (!answering && heardLately) {
            status = "no answer";
            detail = host + " stopped answering; still trying.";
        } else if (!answering && since(now, startMs) > kNoAnswerMs && status == "connecting") {
            // Tested against "connecting", so it applies to a link that has not been answered yet
            // and is not repeated on every tick.
            status = "no answer";
            detail = "Nothing answers at " + host + ":" + std::to_string(port) + ".";
        }
        heardLately = answering;
        if (!answering) {
            if (since(now, lastProbeMs) > kProbeMs) probe(now);
        } else {
            if (since(now, lastRenewMs) > kRenewMs) renew(now);
            // A console where nothing moves sends little, so it is nudged before silence counts as
            // loss. With its last datagram at 0 ms, probes go out just after 2500 and 5000 ms, and
            // the link is given up at 6000 ms.
            if (since(now, lastInMs) > kQuietProbeMs && since(now, lastProbeMs) > kQuietProbeMs) probe(now);
            if (!queries.empty() && since(now, lastQueryMs) >= kQueryGapMs) {
                lastQueryMs = now;
                // At most six questions go out every 5 ms, so a long list does not flood the
                // console. A key that is already synced still uses up its place in the batch.
                for (size_t n = 0; n < kQueryBatch && !queries.empty(); ++n) {
                    const Key key = queries.front();
                    queries.pop_front();
                    if (synced.count(key) != 0) continue;
                    sendOsc(address(key), {});
                    Asked& question = asked[key];
                    // Counts how many answers are still due, so that fromConsole can tell them
                    // from changes made at the desk. Asked at 1000 and again at 1500 ms, a key
                    // waits for two answers. Asked at 1000 and again at 4000 ms, it waits for one,
                    // because the first question is older than kAnswerMs and is written off.
                    question.waiting = since(now, question.atMs) > kAnswerMs ? 1 : question.waiting + 1;
                    question.atMs = now;
                }
            }
            // When the first queue has run dry, everything unanswered, details included, is asked
            // once more straight away. The slower retry below waits until this has been done.
            if (queries.empty() && !secondPass) {
                secondPass = true;
                for (const Key& key : wanted)
                    if (eligible(key) && synced.count(key) == 0) queries.push_back(key);
            }
            // The main values are enough to count as connected; the details may still be arriving.
            // followHoldUntil is moved ahead here because the burst of first values is not someone
            // working at the desk.
            if (status == "syncing" && mainSynced >= mainWanted) {
                status = "connected";
                followHoldUntil = now + kSceneQuietMs;
            }
            // What is still missing is asked again in small portions, at most 40 keys every 3 s,
            // and only once the queue is empty, so that retries do not pile up behind each other.
            if (status == "connected" && queries.empty() && secondPass && since(now, lastRetryMs) > kRetryMs &&
                synced.size() < wanted.size()) {
                lastRetryMs = now;
                size_t n = 0;
                for (auto at = wanted.begin(); at != wanted.end() && n < kRetryKeys; ++at) {
                    if (!eligible(*at) || synced.count(*at) != 0) continue;
                    queries.push_back(*at);
                    ++n;
                }
            }
        }
    }
    // A driver runs its own protocol, so its state, detail and counter are copied here after each
    // tick.
    if (driver) {
        driver->tick(now);
        status = driver->state;
        detail = driver->detail;
        sentCount = driver->sent;
        // On the step to connected, each value the driver can carry is asked for, strip by strip
        // and send by send. Strips and sends are numbered from 1 here, while the strips vector
        // starts at 0. A driver that drops and reconnects passes through here again.
        if (status == "connected" && driverStatus != "connected") {
            followHoldUntil = now + kDriverQuietMs;
            for (int kind = 0; kind < kLayers; ++kind) {
                for (int n = 1; n <= sizes[kind]; ++n) {
                    for (const int param : {pFader, pOn, pPan})
                        if (driver->has(kind, param)) driver->ask(kind, n, param, 0);
                    if (!driver->has(kind, pSend)) continue;
                    const int sends = static_cast<int>(strips[kind][static_cast<size_t>(n - 1)].sends.size());
                    for (int s = 1; s <= sends; ++s) driver->ask(kind, n, pSend, s);
                }
            }
        }
        driverStatus = status;
    }
}

// Reads what has arrived, without waiting for more. A driver reads its own sockets, and a change
// in its received counter is what updates lastInMs. On the OSC side the cap of kMostDatagrams
// keeps a busy console from holding the caller; the rest stays in the socket for the next poll.
void YLume::poll(uint64_t nowMs) {
    if (stopped) return;
    if (driver) {
        driver->poll(nowMs);
        if (driver->received != driverReceived) {
            driverReceived = driver->received;
            lastInMs = nowMs;
        }
        return;
    }
    if (udp.sock < 0) return;
    uint8_t buffer[4096];
    for (int n = 0; n < kMostDatagrams; ++n) {
        uint32_t ip = 0;
        uint16_t from = 0;
        const int32_t got = udp.receive(buffer, sizeof buffer, ip, from);
        if (got < 0) break;
        // Any port of the console's address: an X32 answers from its own.
        if (ip != hostAddress) continue;
        fromConsole(buffer, static_cast<size_t>(got), nowMs);
    }
}

// ---- values to the console

void YLume::sendOsc(const std::string& address, const std::vector<osc::Arg>& args) {
    // Without a link the message is dropped silently, so callers may send without asking about the
    // state first. sentCount grows only when the socket took the datagram.
    if (udp.sock < 0 || hostAddress == 0) return;
    const std::vector<uint8_t> datagram = osc::encode(address, args);
    if (udp.sendTo(hostAddress, port, datagram.data(), datagram.size())) ++sentCount;
}

// Sends one value of a strip to whatever the profile names: a MIDI CC, a driver call or an OSC
// message. The strip must already hold the new value, since the key only says which field to read.
// A key the target has no place for is dropped without an error.
void YLume::toTarget(const Key& key, const Strip& strip) {
    if (stopped) return;
    if (profile == "cc") {
        // MIDI channels (from 1) of fader, on and pan per kind; 0: none.
        static constexpr int kChannels[7][3] = {{1, 2, 3},   {9, 10, 0}, {11, 12, 0}, {4, 5, 0},
                                                {13, 14, 0}, {6, 7, 0},  {8, 8, 0}};
        // The parameter is used as a column of the table and the index becomes a controller
        // number, so both are checked first. Index 128 is the last that fits, as controller 127.
        if (key.kind < 0 || key.kind > kMain || key.param < pFader || key.param > pPan || key.index < 1 ||
            key.index > 128)
            return;
        const int channel = kChannels[key.kind][key.param];
        if (channel == 0) return;
        // The fader of strip 3 of kind 0 goes out on channel 1 as controller 2. The main strip has
        // a single channel for both values and uses the controller to tell them apart: 0 for the
        // fader, 1 for on.
        const int controller = key.kind == kMain ? key.param : key.index - 1;
        const float value = key.param == pFader ? strip.fader
                            : key.param == pPan ? strip.pan
                                                : (strip.on ? 1.0f : 0.0f);
        // Scaled to MIDI's seven bits and rounded: 0.75 * 127 = 95.25 is sent as 95.
        const auto data = static_cast<uint8_t>(std::lround(ylume::clamp01(value) * 127));
        outbox.push_back(
            {kTargetPort, {static_cast<uint8_t>(0xB0 | (channel - 1)), static_cast<uint8_t>(controller), data}});
        return;
    }
    if (driver) {
        if (key.kind < 0 || key.kind >= kLayers || !driver->has(key.kind, key.param)) return;
        // Some drivers take fader levels in dB and others as a position. Strips hold positions, so
        // faders and sends are converted here, and fromDriver converts them back.
        const bool db = driver->dbFaders();
        switch (key.param) {
        case pFader:
            driver->send(key.kind, key.index, pFader, 0, db ? faderDb(strip.fader) : strip.fader);
            break;
        case pOn:
            driver->send(key.kind, key.index, pOn, 0, strip.on ? 1.0f : 0.0f);
            break;
        case pPan:
            // Strips hold pan from 0 to 1 and drivers take -1 to 1, so 0.25 goes out as -0.5.
            driver->send(key.kind, key.index, pPan, 0, 2 * strip.pan - 1);
            break;
        case pSend:
            if (key.sub < 1 || static_cast<size_t>(key.sub) > strip.sends.size()) return;
            driver->send(key.kind, key.index, pSend, key.sub,
                         db ? faderDb(strip.sends[static_cast<size_t>(key.sub - 1)])
                            : strip.sends[static_cast<size_t>(key.sub - 1)]);
            break;
        case pDcas:
            driver->send(key.kind, key.index, pDcas, 0, static_cast<float>(strip.dcas));
            break;
        default:
            break;
        }
        return;
    }
    if (!oscP()) return;
    const std::string at = address(key);
    if (at.empty()) return;
    const bool band = key.sub >= 1 && key.sub <= 6;
    const auto whole = [](bool on) { return osc::intArg(on ? 1 : 0); };
    osc::Arg arg;
    // Most parameters are plain fields, and the tables map a parameter number to the strip member
    // that holds it. The switch further down is left with those that need a text, an index into
    // the sends or bands, or a conversion.
    if (const auto level = ylume::fieldAt(ylume::kLevels, key.param)) {
        arg = osc::floatArg(strip.*level);
    } else if (const auto on = ylume::fieldAt(ylume::kSwitches, key.param)) {
        arg = whole(strip.*on);
    } else if (const auto number = ylume::fieldAt(ylume::kWholes, key.param)) {
        arg = osc::intArg(strip.*number);
    } else if (const auto bandLevel = ylume::fieldAt(ylume::kBandLevels, key.param)) {
        if (!band) return;
        arg = osc::floatArg(strip.bands[static_cast<size_t>(key.sub - 1)].*bandLevel);
    } else {
        switch (key.param) {
        case pOn:
            // Y-Lume's switch works the other way round, as a mute: a strip that is on is sent as
            // 0. fromConsole turns it back in the same way, so the two must stay in step.
            arg = whole(profile == "ylume" ? !strip.on : strip.on);
            break;
        case pName:
            arg = osc::textArg(strip.name);
            break;
        case pSend:
            if (key.sub < 1 || static_cast<size_t>(key.sub) > strip.sends.size()) return;
            arg = osc::floatArg(strip.sends[static_cast<size_t>(key.sub - 1)]);
            break;
        case pBandType:
            if (!band) return;
            arg = osc::intArg(static_cast<int32_t>(strip.bands[static_cast<size_t>(key.sub - 1)].type));
            break;
        default:
            return;
        }
    }
    sendOsc(at, {std::move(arg)});
}

// ---- values from the console

void YLume::fromDriver(int kind, int index, int param, int sub, float value) {
    // Takes a value reported by a driver and passes it to change as coming from the desk. It
    // reverses what toTarget does for drivers, so dB becomes a position and pan returns to 0 to 1.
    // A value dropped below is still counted as received, except when its kind is not a layer.
    if (kind < 0 || kind >= kLayers) return;
    ++receivedCount;
    // A console's NaN or infinity would pass every limit below.
    if (!std::isfinite(value)) return;
    const bool db = driver && driver->dbFaders();
    const auto position = [&](float v) { return db ? faderPosition(v) : ylume::clamp01(v); };
    switch (param) {
    case pFader:
        change(Key{kind, index, pFader, 0}, position(value), std::string(), Source::Desk);
        break;
    case pOn:
        change(Key{kind, index, pOn, 0}, value, std::string(), Source::Desk);
        break;
    case pPan:
        // Pan arrives as -1 to 1: -0.5 becomes 0.25.
        change(Key{kind, index, pPan, 0}, (value + 1) * 0.5f, std::string(), Source::Desk);
        break;
    case pSend:
        if (sub >= 1 && sub <= numSends())
            change(Key{kind, index, pSend, sub}, position(value), std::string(), Source::Desk);
        break;
    default:
        break;
    }
}

// Decodes one datagram, which may hold several messages, and handles them in order. One that does
// not decode leaves lastInMs alone, so it does not keep the link alive. The time has to be set
// before the messages are handled, because they compare it with the time of their question.
void YLume::fromConsole(const uint8_t* data, size_t length, uint64_t nowMs) {
    inbox.clear();
    if (!osc::decode(data, length, inbox, 0)) return;
    lastInMs = nowMs;
    ++receivedCount;
    for (const osc::Message& message : inbox) fromConsole(message);
}

// Reads the X32's meter blob: a count, then one float level for each strip, kind after kind. m
// runs on across the kinds, so the values land right only if sizes matches the console's layout.
void YLume::meters(const std::string& blob) {
    if (blob.size() < 4) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(blob.data());
    const auto count = static_cast<int64_t>(static_cast<int32_t>(le32(bytes)));
    const int64_t held = static_cast<int64_t>(blob.size() / 4) - 1;
    int64_t m = 0;
    for (int kind = 0; kind <= 4; ++kind) {
        for (int n = 0; n < sizes[kind]; ++n, ++m) {
            // Stops at the smaller of the count the blob claims and the floats it really holds: 20
            // bytes hold four levels whatever the count says. A negative count ends the loop at
            // once.
            if (m >= count || m >= held) return;
            // Levels are linear, so 0.1 becomes 20 * log10(0.1) = -20 dB. Zero, NaN and anything
            // at or under the floor become -90, which also keeps the logarithm away from zero.
            const float level = std::bit_cast<float>(le32(bytes + 4 + 4 * m));
            strips[kind][static_cast<size_t>(n)].meter =
                std::isfinite(level) && level > kMeterFloor ? 20 * std::log10(level) : -90.0f;
        }
    }
}

void YLume::fromConsole(const osc::Message& message) {
    const std::string& at = message.address;
    const auto& args = message.args;
    if (beh()) {
        if (at == "/info" || at == "/xinfo") {
            std::string text;
            // The first two arguments are skipped and the remaining texts are joined with spaces
            // to form the model. A reply with no text there keeps the model already known.
            for (size_t i = 2; i < args.size(); ++i) {
                if (args[i].type != 's') continue;
                if (!text.empty()) text += ' ';
                text += args[i].s;
            }
            if (!text.empty()) model = cleanUtf8(text);
            return;
        }
        if (at == "/meters/0" && !args.empty() && args.front().type == 'b') {
            meters(args.front().s);
            return;
        }
    } else if (profile == "ylume") {
        if (at == "/ylume/pong") {
            model = "Y-Lume";
            return;
        }
        static constexpr std::string_view kLevel = "/level";
        if (at.size() >= 7 && std::string_view(at).substr(at.size() - kLevel.size()) == kLevel) {
            if (args.empty()) return;
            const float v = args.front().type == 'i' ? static_cast<float>(args.front().i) : args.front().f;
            if (!std::isfinite(v)) return;
            // Level reports have no keys of their own. The strip is found through its fader's
            // address, so ".../level" is looked up as ".../fader", and the value is stored as dB
            // without conversion.
            const auto [from, to] = keyOf.equal_range(at.substr(0, at.size() - kLevel.size()) + "/fader");
            for (auto it = from; it != to; ++it)
                if (Strip* s = stripOf(it->second)) s->meter = std::max(v, -90.0f);
            return;
        }
    }
    if (args.empty()) return;
    // The keys first: a headamp report adds keys, which may move the map's entries.
    std::array<Key, 4> keys;
    size_t count = 0;
    // One address can stand for several keys. They are copied out, four at most, because handling
    // one may change keyOf and leave its iterators invalid.
    for (auto [it, to] = keyOf.equal_range(at); it != to && count < keys.size(); ++it) keys[count++] = it->second;
    const osc::Arg& arg = args.front();
    const float v = arg.type == 'i' ? static_cast<float>(arg.i) : arg.f;
    for (size_t n = 0; n < count; ++n) {
        const Key& key = keys[n];
        // Only the first report of a key counts, so repeated reports cannot push mainSynced up to
        // mainWanted early. A change the console sends unasked counts as heard too, and its query
        // is then skipped.
        if (synced.insert(key).second && mainKey(key)) ++mainSynced;
        const auto question = asked.find(key);
        // Decides whether this report answers a question of ours or tells of a change at the desk.
        // It is an answer while one is still due and the last question is at most kAnswerMs old;
        // each one uses up a waiting count, and the entry goes when none is left.
        ownAnswer = question != asked.end() && question->second.waiting > 0 &&
                    since(lastInMs, question->second.atMs) <= kAnswerMs;
        if (ownAnswer && --question->second.waiting == 0) asked.erase(question);
        if (key.kind == kRouting || key.kind == kGlobal || key.kind == kScene) {
            fromDesk(key, message);
        } else if (key.kind == kLeaf) {
            leafFromConsole(key.index, arg);
        } else if (stripOf(key) != nullptr) {
            if (key.param == pName) {
                if (arg.type == 's') change(key, 0, arg.s, Source::Desk);
            } else if (std::isfinite(v)) {
                // Y-Lume reports a mute, so anything above 0.5 means the strip is off.
                change(key, profile == "ylume" && key.param == pOn ? (v > 0.5f ? 0.0f : 1.0f) : v, std::string(),
                       Source::Desk);
            }
        }
        ownAnswer = false;
    }
}

// Stores a reported detail value. The first report of a leaf that names a strip's headamp also
// creates that headamp's gain and phantom leaves, since their addresses are not known until then.
void YLume::leafFromConsole(int index, const osc::Arg& arg) {
    if (index < 0 || static_cast<size_t>(index) >= leaves.size()) return;
    Leaf& leaf = leaves[static_cast<size_t>(index)];
    // The type of the argument decides whether the number or the text is replaced. A NaN or
    // infinity returns before the leaf is marked as known, so it does not count as a first report.
    if (arg.type == 'i')
        leaf.value = static_cast<float>(arg.i);
    else if (arg.type == 's')
        leaf.text = cleanUtf8(arg.s);
    else if (std::isfinite(arg.f))
        leaf.value = arg.f;
    else
        return;
    const bool heard = leaf.known;
    leaf.known = true;
    const auto headamp = headamps.find(index);
    // The value of such a leaf is the headamp's number, and a value outside 0 to 127 makes no
    // leaves.
    if (!heard && headamp != headamps.end() && leaf.value >= 0 && leaf.value <= 127) {
        Key strip;
        const std::string name = headamp->second;
        if (!parseStrip(name, strip)) return;
        char gain[32], phantom[32];
        // Number 7 gives "/headamp/007/gain". It is read before addLeaf is called, because growing
        // leaves may leave the reference leaf dangling.
        const int number = static_cast<int>(leaf.value);
        std::snprintf(gain, sizeof gain, "/headamp/%03d/gain", number);
        std::snprintf(phantom, sizeof phantom, "/headamp/%03d/phantom", number);
        const auto leafAt = [&](const char* path) {
            for (auto [it, to] = keyOf.equal_range(path); it != to; ++it)
                if (it->second.kind == kLeaf) return it->second.index;
            return -1;
        };
        const int known = leafAt(gain);
        if (known >= 0) {
            // Another strip on the same headamp made them: this one shares them.
            leafIndex[name + ".headamp/gain"] = known;
            const int knownPhantom = leafAt(phantom);
            if (knownPhantom >= 0) leafIndex[name + ".headamp/phantom"] = knownPhantom;
            return;
        }
        const int g = addLeaf(strip.kind, strip.index, "headamp/gain", gain, 'f', 'L', -12, 60, "dB", "", "preamp");
        const int p = addLeaf(strip.kind, strip.index, "headamp/phantom", phantom, 'i', 'B', 0, 1, "", "", "preamp");
        // The new leaves have no values yet, so they join the queue and linkTick asks for them
        // with its next batches.
        queries.push_back(Key{kLeaf, g, pNone, 0});
        queries.push_back(Key{kLeaf, p, pNone, 0});
        return;
    }
    // Counts as touched at the desk only when the value was known before, this is not an answer to
    // our own question and the link has finished its first sync. Without these tests every sync
    // would look like someone turning knobs.
    if (heard && !ownAnswer && leaf.kind >= 0 && leaf.kind < kLayers && status == "connected")
        touchOf(std::string(leaf.group), stripName(leaf.kind, leaf.index), Source::Desk);
}

} // namespace orvane
