// Remote management: the user's own other Orvanes, joined by an internet
// link, look after this one (status and log, updates, restart, a test burst
// of MIDI, sound to the asker).
#include "midi/FrontJson.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "service/front/Service.h"
#include "service/update/Version.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <pthread.h>

namespace orvane {

namespace {

constexpr const char* kOverLink = "Remote management works over an internet link between your own Orvanes.";
constexpr const char* kOwnOnly = "Only your own Orvanes (same QZ ID) can manage this one.";
constexpr const char* kNotSignedIn = "That Orvane isn't signed in.";
// A device on the list is accepted for this long after the last query. Past that, the list is
// fetched again before the device may give a command.
constexpr uint64_t kDevicesFreshMs = 60000;
// The least time between two queries, so that an asker who isn't on the list can't set off a new
// one with each request.
constexpr uint64_t kDevicesRetryMs = 5001;
constexpr size_t kLogLines = 60;
constexpr auto kRestartDelay = std::chrono::milliseconds(500);
// At the top values a burst is 1800 * 500 = 900000 messages, which fits both the 28-bit counter of
// burstMessage() and the int casts in the reply.
constexpr int kMostSeconds = 1800, kMostRate = 500, kReliableEvery = 10;
constexpr size_t kTailChunk = 65536;

// A link as remote management shows it: some of the internet-link record's members.
juce::var remoteLinkJson(const WanLinkInfo& link) {
    // Each key must be spelled as linkJson() writes it; one that isn't there comes out as a null
    // value. The device id, the fingerprint and the reason are left out, so the asker doesn't get
    // them.
    static const char* const kKeys[] = {"name",        "state",        "path",       "direct",    "rttDirect",
                                        "rttRelay",    "switches",     "punchesOut", "punchesIn", "directPings",
                                        "directPongs", "directDataIn", "candidates"};
    const juce::var full = Service::linkJson(link);
    juce::var entry = obj();
    for (const char* key : kKeys) put(entry, key, full[key]);
    return entry;
}

// An integer argument as the burst reads it: below 2 gives 1, at most `most`.
uint32_t burstArgument(const juce::var& value, int most) {
    const int32_t given = intOf(value);
    // Zero and negative values become 1, which lets testBurst() divide by the rate. With a most of
    // 500, 900 gives 500, 50 stays 50 and -3 gives 1.
    return static_cast<uint32_t>(given < 2 ? 1 : std::min(given, most));
}

} // namespace

// The counter goes out as four 7-bit groups, the high one first, because data bytes inside a SysEx
// message must stay below 0x80. For n = 300 the groups are 0, 0, 2 and 44, as 2 * 128 + 44 = 300.
std::array<uint8_t, 8> Service::burstMessage(uint32_t n) {
    return {0xF0,
            0x7D,
            'J',
            static_cast<uint8_t>((n >> 21) & 0x7F),
            static_cast<uint8_t>((n >> 14) & 0x7F),
            static_cast<uint8_t>((n >> 7) & 0x7F),
            static_cast<uint8_t>(n & 0x7F),
            0xF7};
}

// A file that can't be opened, is empty or fails to read gives an empty string. For a file of a,
// LF, b, LF and lines = 2, the final LF is the first break from the end and the LF after a is the
// second, so b and its LF come back.
std::string Service::logTail(const std::string& file, size_t lines) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in || std::fseek(in.get(), 0, SEEK_END) != 0) return {};
    const long size = std::ftell(in.get());
    if (size <= 0) return {};
    // Read back from the end until the wanted lines' first break is in: the
    // last `lines` pieces are what follows the lines-th break from the end
    // (a CR LF counts once; the empty piece after a final break counts too).
    std::string text;
    // This is the file offset at which text begins, while start is an index into text and stays
    // npos until the wanted beginning is found.
    long from = size;
    size_t start = std::string::npos;
    while (start == std::string::npos) {
        // The last step back takes just what is left: a file of 100000 bytes is read as 65536
        // bytes and then 34464.
        const long chunk = std::min<long>(from, static_cast<long>(kTailChunk));
        from -= chunk;
        std::string part(static_cast<size_t>(chunk), '\0');
        if (std::fseek(in.get(), from, SEEK_SET) != 0 ||
            std::fread(part.data(), 1, part.size(), in.get()) != part.size())
            return {};
        text.insert(0, part);
        // The count starts over with each chunk because the whole text is scanned again. A CR LF
        // that fell across two chunks is then seen as one pair.
        size_t breaks = 0;
        for (size_t i = text.size(); i-- > 0;) {
            if (text[i] != '\n' && text[i] != '\r') continue;
            // Taken before the step over a CR below; afterwards i + 1 would point at the LF of the
            // pair instead of behind it.
            const size_t end = i + 1;
            if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') --i;
            if (++breaks == lines) {
                start = end;
                break;
            }
        }
        // The file has fewer breaks than asked for, so all of it is the answer. This also ends the
        // loop.
        if (start == std::string::npos && from == 0) start = 0;
    }
    std::string joined;
    joined.reserve(text.size() - start);
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\r') {
            joined += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            joined += text[i];
        }
    }
    return joined;
}

// A request reaches the commands only after passing these checks in turn: managing is allowed, the
// links run, the asker is on a link that is up, this Orvane is signed in, the link didn't come
// from an invite, and the device is on the own-device list. A new command belongs below them.
std::string Service::remoteCommand(int peer, const juce::var& request) {
    Engine* eng = engine.get();
    const std::string& sessionName = config.name;
    if (!allowManage.load())
        return refusalLine("\"" + sessionName + "\" doesn't let other Orvanes manage it (Settings).");
    Wan* links = wan.get();
    if (links == nullptr) return refusalLine(kOverLink);

    // One copy serves the checks and the status reply. The link pointer found below points into
    // it, so the copy must live as long as that pointer is used.
    const WanStatus status = links->status();
    std::string askerName, askerAddress;
    uint16_t askerPort = 0;
    std::vector<PeerInfo> peers;
    if (eng != nullptr) peers = eng->peers();
    for (const auto& row : peers)
        if (row.id == peer) {
            askerName = row.name;
            askerAddress = row.address;
            askerPort = row.port;
            break;
        }
    const WanLinkInfo* link = nullptr;
    for (const auto& candidate : status.links) {
        if (candidate.state != "up") continue;
        // The asker may also show up as a loopback peer on the link's bridge port or the one above
        // it: with a bridgePort of 6000, ports 6000 and 6001 match. A bridgePort of 0 matches
        // nothing.
        const bool byBridge = askerAddress == "127.0.0.1" && candidate.bridgePort != 0 &&
                              (askerPort == candidate.bridgePort || askerPort == candidate.bridgePort + 1);
        if (static_cast<int64_t>(candidate.peerId) == peer || byBridge) {
            link = &candidate;
            break;
        }
    }
    if (link == nullptr) return refusalLine(kOverLink);
    if (!status.signedIn) return refusalLine(kNotSignedIn);
    if (link->viaInvite) return refusalLine(kOwnOnly);
    {
        // The lock is held during the query too, so a second asker waits for it instead of
        // starting another alongside.
        std::lock_guard lock(ownDevicesMutex);
        const uint64_t now = Engine::wallMs();
        // A clock that was set back gives 0 here, where a plain unsigned subtraction would wrap
        // round to a huge age.
        const uint64_t since = now > ownDevicesAt ? now - ownDevicesAt : 0;
        const bool listed = ownDevices.count(link->device) != 0;
        // A listed device passes at an age of 30000 ms without a query. An unlisted one is judged
        // by the old list at 3000 ms and by a new one at 6000 ms.
        if (!(listed && since <= kDevicesFreshMs)) {
            if (ownDevicesAt == 0 || since >= kDevicesRetryMs) {
                // The time is noted before the query and the old list is emptied, so a failed
                // query also holds back the next one and leaves no device listed.
                ownDevicesAt = now;
                std::vector<WanDevice> mine, shared;
                std::string error;
                ownDevices.clear();
                if (links->devices(mine, shared, error))
                    for (const auto& device : mine) ownDevices.insert(device.id);
            }
            if (link->device.empty() || ownDevices.count(link->device) == 0) return refusalLine(kOwnOnly);
        }
    }

    const std::string cmd = textOf(request["cmd"]);
    logLine("remote " + cmd + " from " + askerName);

    if (cmd == "remote.status") {
        juce::var result = obj();
        put(result, "version", kVersion);
        put(result, "build", kBuild);
        put(result, "platform", "linux");
        put(result, "os", juce::SystemStats::getOperatingSystemName());
        put(result, "computer", u8(sessionName));
        put(result, "uptimeS", static_cast<juce::int64>(monotonicMs() / 1000));
        put(result, "update", updateJson());
        juce::Array<juce::var> rows;
        for (const auto& row : peers) {
            juce::var entry = obj();
            put(entry, "name", u8(row.name));
            put(entry, "state", u8(row.state));
            put(entry, "rtt", row.rtt);
            put(entry, "orvane", row.orvane);
            rows.add(entry);
        }
        put(result, "peers", rows);
        const AudioStatus sound = audio.status();
        juce::var audioRecord = obj();
        put(audioRecord, "enabled", sound.enabled);
        put(audioRecord, "running", sound.running);
        put(audioRecord, "input", u8(audioInputNow()));
        put(audioRecord, "output", u8(sound.output));
        put(audioRecord, "error", u8(sound.error));
        put(result, "audio", audioRecord);
        juce::var wanRecord = obj();
        put(wanRecord, "relayUp", status.relayUp);
        put(wanRecord, "publicAddress", u8(status.publicAddress));
        put(wanRecord, "sendWouldBlock", big(status.sendWouldBlock));
        put(wanRecord, "sendErrors", big(status.sendErrors));
        juce::Array<juce::var> linkRows;
        for (const auto& each : status.links) linkRows.add(remoteLinkJson(each));
        put(wanRecord, "links", linkRows);
        put(result, "wan", wanRecord);
        put(result, "log", u8(logTail(dataDir + "/engine-log.txt", kLogLines)));
        return successLine(result);
    }
    if (cmd == "remote.update.check" || cmd == "remote.update.install") {
        std::string error;
        // Either call explains a failure in error, which becomes the refusal. Success answers with
        // the update record as it stands after the call.
        const bool done =
            cmd == "remote.update.check" ? checkForUpdate(error) : startUpdate(flagOf(request["dryRun"]), error);
        return done ? successLine(updateJson()) : refusalLine(error);
    }
    if (cmd == "remote.restart") {
        // Only the first request starts the thread, since assigning over a std::thread that is
        // still joinable would end the program. Later requests get the same reply.
        if (!restarting.exchange(true)) {
            std::lock_guard lock(workersMutex);
            restartThread = std::thread([this] {
                pthread_setname_np(pthread_self(), "remote-restart");
                // The delay gives the reply below time to go out before quit is set.
                std::this_thread::sleep_for(kRestartDelay);
                quit = true;
            });
        }
        juce::var result = obj();
        put(result, "restarting", true);
        return successLine(result);
    }
    if (cmd == "remote.testSend") {
        const uint32_t seconds = burstArgument(request["seconds"], kMostSeconds);
        const uint32_t rate = burstArgument(request["rate"], kMostRate);
        if (burstRunning.exchange(true)) return refusalLine("A test burst is already running here.");
        {
            std::lock_guard lock(workersMutex);
            // The last burst cleared the flag as its last step.
            if (burstThread.joinable()) burstThread.join();
            // The values are captured by copy because the request and the locals are gone while
            // the burst runs.
            burstThread = std::thread([this, peer, seconds, rate] {
                pthread_setname_np(pthread_self(), "test-burst");
                testBurst(peer, seconds, rate);
            });
        }
        juce::var result = obj();
        put(result, "seconds", static_cast<int>(seconds));
        put(result, "rate", static_cast<int>(rate));
        put(result, "expected", static_cast<int>(seconds * rate));
        put(result, "reliableEvery", kReliableEvery);
        return successLine(result);
    }
    if (cmd == "remote.sound") {
        const bool on = flagOf(request["on"]);
        if (on && audioInputNow().empty()) return refusalLine("No sound input is chosen on that Orvane.");
        juce::var send = obj();
        put(send, "peer", peer);
        put(send, "on", on);
        juce::var change = obj();
        put(change, "cmd", "audio.set");
        put(change, "send", send);
        // Sending needs the sound engine, so it is switched on along with it. Switching the
        // sending off leaves the engine as it is.
        if (on && !audio.status().enabled) put(change, "enabled", true);
        juce::String error;
        handle(change, error);
        if (error.isNotEmpty()) return refusalLine(error.toStdString());
        juce::var result = obj();
        put(result, "sending", on);
        return successLine(result);
    }
    return refusalLine("Unknown remote command.");
}

// Sends numbered messages at an even rate until the total is reached, quit is set or a send fails.
// With 10 seconds at a rate of 50 that is 500 messages, of which numbers 0, 10, 20 and so on up to
// 490 also go out reliably.
void Service::testBurst(int peer, uint32_t seconds, uint32_t rate) {
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    const uint32_t total = seconds * rate;
    uint32_t n = 0, reliable = 0;
    while (!quit.load() && n < total && engine) {
        const auto message = burstMessage(n);
        if (!engine->send(peer, message.data(), message.size())) break;
        if (n % kReliableEvery == 0 && engine->sendReliable(peer, message.data(), message.size(), 0) > 0) ++reliable;
        ++n;
        // Each due time is counted from t0, so late wake-ups don't add up. At a rate of 300 the
        // first three are 3, 6 and 10 ms. A loop that has fallen behind doesn't sleep and so
        // catches up.
        const double due = t0 + static_cast<double>(static_cast<uint64_t>(n) * 1000 / rate);
        const double wait = due - juce::Time::getMillisecondCounterHiRes();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
    }
    logLine("test burst to peer " + std::to_string(peer) + ": " + std::to_string(n) + " sent, " +
            std::to_string(reliable) + " also reliable");
    // This stays the last step: the next remote.testSend may join this thread as soon as the flag
    // is down.
    burstRunning = false;
}

} // namespace orvane
