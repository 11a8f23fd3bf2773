// Traffic, exports of traffic, log and alerts into files, and the commands
// with which test tools disturb the engine (test mode only).
#include "engine/Engine.h"
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"
#include "service/records/PeerRecords.h"
#include "spaces/SpaceReader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::commands {

namespace {

// An export longer than this is written to its file only, not into the reply.
constexpr int kLongestExportReply = 1'999'999;

// Inside double quotes, with every double quote doubled, as spreadsheets
// read it.
std::string quoted(const std::string& text) {
    // A text of a"b comes out as "a""b". Commas and line ends pass through untouched, because the
    // surrounding quotes keep them inside the field.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Two upper-case hex digits per byte with one blank between bytes: 0x90 0x3C 0x7F gives "90 3C
// 7F". An entry without bytes gives an empty text.
std::string hexBytes(const LogEntry& e) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The entry's size can be larger than the bytes it has room for, so the smaller of the two
    // bounds the loop. Without this the loop would read past the end of the array.
    const size_t count = std::min<size_t>(e.size, e.bytes.size());
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += kHex[e.bytes[i] >> 4];
        out += kHex[e.bytes[i] & 0x0F];
    }
    return out;
}

// The log or the alerts as the export's text; false for any other kind.
bool historyText(Service& service, const std::string& what, bool json, std::string& text) {
    // Both lists are copies. The lock is held just for the copying and is released at the end of
    // its branch, before the engine is asked for names and the text is built.
    std::vector<std::pair<uint64_t, LogEntry>> log;
    std::vector<std::pair<uint64_t, Alert>> alerts;
    if (what == "log") {
        std::lock_guard lock(service.historyMutex);
        log.assign(service.logHistory.entries().begin(), service.logHistory.entries().end());
    } else if (what == "alerts") {
        std::lock_guard lock(service.historyMutex);
        alerts.assign(service.alertHistory.entries().begin(), service.alertHistory.entries().end());
    } else {
        return false;
    }
    // Device names come from the engine, outside the history lock.
    const auto deviceName = [&](const LogEntry& e) {
        // A negative device number stands for no device. With a number but no engine, the name is
        // empty: the JSON then holds an empty "device" and the CSV an empty pair of quotes.
        return e.device >= 0 && service.engine ? service.engine->deviceName(e.device) : std::string();
    };
    if (what == "log" && json) {
        juce::Array<juce::var> list;
        for (const auto& [n, e] : log) {
            juce::var item = obj();
            put(item, "n", static_cast<juce::int64>(n));
            put(item, "t", static_cast<juce::int64>(e.t));
            put(item, "peer", e.peer);
            put(item, "out", e.out != 0);
            put(item, "kind", static_cast<int>(e.kind));
            // "bytes" holds what the entry kept, while "size" gives the entry's full size, so a
            // reader can tell a shortened entry by comparing the two.
            put(item, "bytes", bytesJson(e.bytes.data(), std::min<size_t>(e.size, e.bytes.size())));
            put(item, "size", static_cast<juce::int64>(e.size));
            // Entries without a device leave the key out altogether; the CSV leaves the field
            // empty instead.
            if (e.device >= 0) put(item, "device", u8(deviceName(e)));
            list.add(item);
        }
        text = jsonLine(list);
    } else if (what == "log") {
        text = "n,time_ms,peer,device,way,kind,size,bytes\n";
        // The fields must follow the order of the header line above. Entry 5 at time 1200 from
        // peer 2, no device, incoming, kind 1, three bytes, becomes "5,1200,2,,in,1,3,90 3C 7F".
        // The device name is quoted since it is free text that may hold a comma.
        for (const auto& [n, e] : log) {
            text += std::to_string(n) + "," + std::to_string(e.t) + "," + std::to_string(e.peer) + "," +
                    (e.device >= 0 ? quoted(cleanUtf8(deviceName(e))) : std::string()) + "," +
                    (e.out != 0 ? "out" : "in") + "," + std::to_string(e.kind) + "," + std::to_string(e.size) + "," +
                    hexBytes(e) + "\n";
        }
    } else if (json) {
        // Unlike the log, alerts are exported without their running number, in JSON as well as in
        // CSV.
        juce::Array<juce::var> list;
        for (const auto& [n, a] : alerts) {
            juce::var item = obj();
            put(item, "t", static_cast<juce::int64>(a.t));
            put(item, "level", u8(a.level));
            put(item, "text", u8(a.text));
            list.add(item);
        }
        text = jsonLine(list);
    } else {
        text = "time_ms,level,text\n";
        for (const auto& [n, a] : alerts)
            text += std::to_string(a.t) + "," + cleanUtf8(a.level) + "," + quoted(cleanUtf8(a.text)) + "\n";
    }
    return true;
}

// A file name made only of printable characters: control characters of
// both C0 and C1 are dropped.
std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass this test, so the parts of multi-byte UTF-8 characters are kept.
        if (c < 0x20 || c == 0x7F) continue;
        // In UTF-8 the C1 controls are the byte pairs C2 80 to C2 9F, while C2 A0 and above are
        // printable. So C2 85 is dropped and C2 A9 stays. Both bytes must go together, as a lone
        // second byte would leave broken UTF-8. This relies on the input being valid UTF-8, which
        // the caller sees to with cleanUtf8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            ++i; // U+0080 to U+009F
            continue;
        }
        out += text[i];
    }
    return out;
}

// The records of a CSV text after blanks and line ends at both ends are
// trimmed: a line end inside double quotes belongs to its field.
int64_t csvRecords(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return 0;
    const size_t last = text.find_last_not_of(" \t\r\n");
    // Counting starts at one because the trimmed text no longer ends in a line end, so its last
    // record has none to be counted by.
    int64_t records = 1;
    bool quoted = false;
    for (size_t i = first; i <= last; ++i) {
        // A doubled quote inside a field flips the state twice and so leaves it as it was. For the
        // lines "n,text" and 1,"a<LF>b", the line end between a and b is skipped and the result is
        // 2. CR is ignored, so LF and CR LF files count alike.
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == '\n' && !quoted) ++records;
    }
    return records;
}

} // namespace

juce::var traffic(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string wanted = args.text("key");
    const auto since = static_cast<uint64_t>(args.integer64("since"));
    // The arguments are read first and checked together here, so a bad request is answered with
    // its own error before the engine is looked for.
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    juce::Array<juce::var> series;
    for (const auto& row : engine->trafficNow()) {
        // An empty key asks for all series. A key that matches no row gives an empty "series"
        // list, not an error.
        if (!wanted.empty() && row.key != wanted) continue;
        juce::Array<juce::var> samples;
        for (const auto& sample : engine->trafficHistory(row.key, since)) samples.add(sampleJson(sample));
        juce::var item = obj();
        put(item, "key", u8(row.key));
        put(item, "kind", u8(row.kind));
        put(item, "name", u8(row.name));
        put(item, "samples", samples);
        series.add(item);
    }
    juce::var reply = obj();
    put(reply, "series", series);
    put(reply, "columns",
        juce::Array<juce::var>{"t", "msgsIn", "msgsOut", "kbIn", "kbOut", "lost", "recovered", "resent", "dropped",
                               "held", "thinned"});
    put(reply, "keepMinutes", engine->trafficKeep());
    return reply;
}

juce::var trafficSettings(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t keepMinutes = args.integer("keepMinutes");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    // Without this test, a request that leaves the key out would set the engine to the default
    // that args.integer returned.
    if (args.has("keepMinutes")) engine->setTrafficKeep(keepMinutes);
    service.dirty = true;
    juce::var reply = obj();
    // Read back from the engine, so the caller learns the value in force, also when the request
    // named none.
    put(reply, "keepMinutes", engine->trafficKeep());
    return reply;
}

juce::var exportFile(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    std::string what = args.text("what");
    // Any format other than "json", including a missing one, gives CSV.
    const bool json = args.text("format") == "json";
    if (args.refused(error)) return {};
    if (what.empty()) what = "traffic";
    std::string text;
    if (what == "traffic") {
        // Traffic comes from the engine and needs it running. The log and the alerts come from the
        // service's own histories and can be exported without an engine.
        Engine* engine = runningEngine(service, error);
        if (engine == nullptr) return {};
        text = engine->trafficExport(json);
    } else if (!historyText(service, what, json, text)) {
        error = "Export traffic, log or alerts.";
        return {};
    }
    const std::string folder = service.dataDir + "/exports";
    // The result is not looked at, because the folder usually exists already. If it can't be made,
    // writeFile fails below and the error names the path. Just this one level is made, so the data
    // folder itself must exist.
    mkdir(folder.c_str(), 0700);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // By now the kind is one of "traffic", "log" and "alerts", since historyText turned down the
    // rest. No free text from the request gets into the path.
    const std::string path = folder + "/orvane-" + what + "-" + stamp + (json ? ".json" : ".csv");
    const std::string content = withCrLf(text);
    if (!writeFile(path, content)) {
        error = "Could not write " + u8(path);
        return {};
    }
    juce::var reply = obj();
    put(reply, "path", u8(path));
    // Counts the bytes as written, after the line ends were changed, so it matches the size of the
    // file.
    put(reply, "bytes", static_cast<juce::int64>(content.size()));
    const juce::String shown = u8(content);
    // The limit is in characters, not bytes: 1,999,999 still go into the reply and one more does
    // not. The caller then finds no "text" and has to read the file at "path".
    if (shown.length() <= kLongestExportReply) put(reply, "text", shown);
    return reply;
}

std::string withCrLf(const std::string& text) {
    std::string out;
    // Room for about one added CR per 32 bytes. This merely saves reallocations; shorter lines
    // make the text grow as usual.
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair stays as it is, so converting a text twice changes nothing:
        // "a<LF>b<CR><LF>" becomes "a<CR><LF>b<CR><LF>". The test for i == 0 comes first to keep
        // text[i - 1] inside the text.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

bool writeFile(const std::string& path, const std::string& text) {
    // The mode applies when the file is created; an existing file keeps its own. Opening empties
    // an existing file, so a write that fails later leaves a partial file behind, not the old
    // content.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take fewer bytes than asked for, so each round goes on from what is done. An empty
    // text skips the loop and succeeds with an empty file.
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    // close stands first so that the descriptor is closed even after a short write. Its result
    // counts too, because some file systems report a write error only then.
    return close(fd) == 0 && done == text.size();
}

juce::var sessionLog(Service& service, const std::string& reply, juce::String& error) {
    const sj::V parsed = sj::parse(reply);
    const std::string csv = cleanUtf8(parsed["csv"].str());
    // The space's name may come from another Orvane's definition: only a
    // plain name inside the data folder is made of it.
    std::string name = printable(cleanUtf8(parsed["name"].str()));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &local);
    std::string file;
    // The parts around the name take 32 bytes. A name of 80 three-byte characters makes 272, which
    // is 17 too many, so the name is cut to at most 223 bytes and the next round fits. A round
    // that doesn't end the loop asks for at least one byte less, and an empty name ends it.
    for (;;) {
        // createLegalFileName drops path separators, so the name can't lead out of the data
        // folder. It can also change the length, which is why the size is measured on its result.
        file = juce::File::createLegalFileName(u8("session log " + name + " " + stamp + ".csv")).toStdString();
        // The file system takes at most 255 bytes; the name gives way.
        if (file.size() <= 255 || name.empty()) break;
        cutUtf8(name, name.size() - std::min(name.size(), file.size() - 255));
    }
    const std::string path = service.dataDir + "/" + file;
    if (!writeFile(path, withCrLf(csv))) {
        error = "Could not write " + u8(path);
        return {};
    }
    juce::var result = obj();
    put(result, "file", u8(path));
    // The first record is the header and is not a row. An empty log counts 0 records, and the
    // lower bound keeps that from becoming -1.
    put(result, "rows", static_cast<juce::int64>(std::max<int64_t>(csvRecords(csv) - 1, 0)));
    return result;
}

juce::var testLoss(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const double share = args.number("share");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    engine->setTestLoss(share);
    return obj();
}

juce::var testDelay(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    // Both are taken as unsigned 32-bit numbers, as test tools have always sent them.
    const int64_t ms = args.integer64("ms");
    const int64_t jitterMs = args.integer64("jitterMs");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    // The mask keeps the low 32 bits: -1 becomes 4294967295, and 4294967301 becomes 5.
    engine->setTestDelay(static_cast<uint64_t>(ms & 0xFFFFFFFF), static_cast<uint64_t>(jitterMs & 0xFFFFFFFF));
    return obj();
}

juce::var testSuspend(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    // A request that doesn't mention "notify" counts as true.
    const bool notify = args.flag("notify", true);
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    engine->suspend(notify);
    return obj();
}

juce::var testResume(Service& service, const juce::var&, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    engine->resume();
    return obj();
}

juce::var testLinkDown(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string ip = args.text("ip");
    const bool down = args.flag("down");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    juce::var reply = obj();
    // An address the engine doesn't find is no error here: the command succeeds and "found" tells
    // the caller.
    put(reply, "found", engine->setLinkDown(ip, down));
    return reply;
}

juce::var testRebind(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string ip = args.text("ip");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    std::string why;
    if (!engine->rebindForTest(ip, why)) {
        error = u8(why);
        return {};
    }
    return obj();
}

juce::var tap(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const bool on = args.flag("on");
    if (args.refused(error)) return {};
    // The flag and the list change under one lock. Switching on or off, even to the state it
    // already has, discards messages not yet fetched with tapTake.
    std::lock_guard lock(service.tapMutex);
    service.tapOn = on;
    service.tapped.clear();
    return obj();
}

juce::var tapTake(Service& service, const juce::var&, juce::String&) {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> taken;
    {
        std::lock_guard lock(service.tapMutex);
        // The swap empties the shared list in one step, so a message is handed out once, and the
        // JSON is built after the lock is released.
        taken.swap(service.tapped);
    }
    juce::Array<juce::var> messages;
    for (const auto& [peer, bytes] : taken) {
        juce::var item = obj();
        put(item, "peer", peer);
        put(item, "bytes", bytesJson(bytes));
        messages.add(item);
    }
    juce::var reply = obj();
    put(reply, "messages", messages);
    return reply;
}

} // namespace orvane::commands
