#include "engine/Traffic.h"

#include "midi/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane {
namespace {

constexpr size_t kLossWindow = 10;         // samples, one a second
constexpr uint64_t kRaiseEveryMs = 60'000; // one alert of a kind per endpoint a minute
constexpr int32_t kMinKeep = 1;
constexpr int32_t kMaxKeep = 120;

// A counter below its base means the endpoint started over: count from 0.
uint64_t delta(uint64_t counter, uint64_t base) { return counter >= base ? counter - base : counter; }

// Fixed decimals without the process locale: a decimal comma would break both exports.
void fixed(std::string& out, double value, int decimals) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buffer, result.ptr);
}

void whole(std::string& out, uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A sample's rate with 1 or 3 decimals, as "%.1f" and "%.3f" write it. Most
// of an export's time went into general float formatting; a float times 10 or
// 1000 is exact in a double, so rounding that product to the nearest integer
// (ties to even, as printf does) gives the same digits.
void rate(std::string& out, float value, int decimals) {
    double scale = decimals == 1 ? 10.0 : 1000.0;
    double scaled = static_cast<double>(value) * scale;
    if (!(scaled >= 0 && scaled < 9.0e15)) {
        fixed(out, static_cast<double>(value), decimals);
        return;
    }
    auto units = static_cast<uint64_t>(std::nearbyint(scaled));
    auto divisor = static_cast<uint64_t>(scale);
    whole(out, units / divisor);
    out += '.';
    uint64_t fraction = units % divisor;
    for (uint64_t digit = divisor / 10; digit > 0; digit /= 10) {
        out += static_cast<char>('0' + fraction / digit);
        fraction %= digit;
    }
}

// The values of one sample after its time, comma first: the part both exports share.
void values(std::string& out, const TrafficSample& s) {
    for (float messages : {s.msgsIn, s.msgsOut}) {
        out += ',';
        rate(out, messages, 1);
    }
    for (float kb : {s.kbIn, s.kbOut}) {
        out += ',';
        rate(out, kb, 3);
    }
    for (uint32_t n : {s.lost, s.recovered, s.resent, s.dropped, s.held, s.thinned}) {
        out += ',';
        whole(out, n);
    }
}

// A CSV text field: between double quotes, each quote inside doubled.
void csvText(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

void Traffic::sample(uint64_t now, const std::map<std::string, TrafficCounters>& counters) {
    double dt = lastSampleAt != 0 && now > lastSampleAt ? static_cast<double>(now - lastSampleAt) / 1000.0 : 1.0;
    for (const auto& [key, c] : counters) {
        Series& s = series[key];
        if (s.started) { // the first counters of an endpoint are only the base of the next deltas
            const TrafficCounters& base = s.last;
            TrafficSample n;
            n.t = now;
            n.msgsIn = static_cast<float>(static_cast<double>(delta(c.msgsIn, base.msgsIn)) / dt);
            n.msgsOut = static_cast<float>(static_cast<double>(delta(c.msgsOut, base.msgsOut)) / dt);
            n.kbIn = static_cast<float>(static_cast<double>(delta(c.bytesIn, base.bytesIn)) / dt / 1000.0);
            n.kbOut = static_cast<float>(static_cast<double>(delta(c.bytesOut, base.bytesOut)) / dt / 1000.0);
            n.lost = static_cast<uint32_t>(delta(c.lost, base.lost));
            n.recovered = static_cast<uint32_t>(delta(c.recovered, base.recovered));
            n.resent = static_cast<uint32_t>(delta(c.resent, base.resent));
            n.dropped = static_cast<uint32_t>(delta(c.dropped, base.dropped));
            n.held = static_cast<uint32_t>(delta(c.held, base.held));
            n.thinned = static_cast<uint32_t>(delta(c.thinned, base.thinned));
            s.samples.push_back(n);
            s.packetDeltas.push_back(delta(c.packets, base.packets));
            if (s.packetDeltas.size() > kLossWindow) s.packetDeltas.pop_front();
        }
        s.started = true;
        s.kind = c.kind;
        s.name = c.name;
        s.last = c;
        check(key, s, now);
    }
    lastSampleAt = now;
    for (auto& [key, s] : series) trim(s);
}

void Traffic::check(const std::string& key, Series& s, uint64_t now) {
    if (s.samples.empty()) return;
    const std::string& name = s.name.empty() ? key : s.name;
    const TrafficSample& n = s.samples.back();

    uint64_t lost = 0;
    size_t window = std::min(s.samples.size(), kLossWindow);
    for (auto it = s.samples.end() - static_cast<std::ptrdiff_t>(window); it != s.samples.end(); ++it) lost += it->lost;
    uint64_t total = lost;
    for (uint64_t packets : s.packetDeltas) total += packets;
    if (lost > 4 && total != 0) {
        double pct = static_cast<double>(lost) * 100.0 / static_cast<double>(total);
        if (pct > lossPct) {
            std::string text = "\"" + name + "\" lost " + std::to_string(lost) + " of " + std::to_string(total) +
                               " packets in 10 s (" + std::to_string(std::llround(pct)) + " %).";
            raise(key, s, now, "loss", "warning", text);
        }
    }

    if (key.rfind("route:", 0) == 0) {
        if (n.dropped != 0 && s.last.held != 0) {
            raise(key, s, now, "overflow", "problem",
                  "Route " + name + " is far over its rate: messages were dropped.");
        } else if (n.held != 0 || n.thinned != 0) {
            raise(key, s, now, "thin", "info",
                  "Route " + name + " is over its rate: lower-priority messages are thinned to the newest value.");
        }
        return;
    }

    float rate = n.msgsIn + n.msgsOut;
    if (rate > floodRate) {
        std::string text = "\"" + name + "\" carries ";
        fixed(text, std::trunc(static_cast<double>(rate)), 0);
        text += " messages a second.";
        raise(key, s, now, "flood", "warning", text);
    }
}

void Traffic::raise(const std::string& key, Series& s, uint64_t now, const std::string& kind, const std::string& level,
                    const std::string& text) {
    auto found = s.lastRaised.find(kind);
    if (found != s.lastRaised.end() && found->second != 0 && now - found->second < kRaiseEveryMs) return;
    s.lastRaised[kind] = now;
    alerts.push_back({key, level, text});
}

void Traffic::setKeep(int minutes) {
    keepMinutes = std::clamp<int32_t>(minutes, kMinKeep, kMaxKeep);
    for (auto& [key, s] : series) trim(s);
}

void Traffic::trim(Series& s) const {
    size_t keep = static_cast<size_t>(std::clamp<int32_t>(keepMinutes, kMinKeep, kMaxKeep)) * 60;
    while (s.samples.size() > keep) s.samples.pop_front();
}

// Room for the whole export in one allocation: a sample line is about 60 bytes
// plus its texts.
size_t Traffic::exportGuess() const {
    size_t bytes = 256;
    for (const auto& [key, s] : series) bytes += s.samples.size() * (64 + key.size() + s.kind.size() + s.name.size());
    return bytes;
}

std::vector<Traffic::Row> Traffic::current() const {
    std::vector<Row> rows;
    rows.reserve(series.size());
    for (const auto& [key, s] : series) {
        Row row{key, s.kind, s.name, {}, s.last};
        if (!s.samples.empty()) row.now = s.samples.back();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TrafficSample> Traffic::history(const std::string& key, uint64_t since) const {
    std::vector<TrafficSample> found;
    auto it = series.find(key);
    if (it == series.end()) return found;
    for (const TrafficSample& sample : it->second.samples) {
        if (sample.t > since) found.push_back(sample);
    }
    return found;
}

std::string Traffic::esc(std::string_view text) {
    Json quoted;
    quoted.quote(text);
    return quoted.text.substr(1, quoted.text.size() - 2);
}

std::string Traffic::json() const {
    Json j{"{", true};
    j.text.reserve(exportGuess());
    j.key("keepMinutes").integer(keepMinutes);
    j.key("series").open('[');
    for (const auto& [key, s] : series) {
        j.open('{');
        j.key("key").str(key);
        j.key("kind").str(s.kind);
        j.key("name").str(s.name);
        j.key("samples").open('[');
        for (const TrafficSample& sample : s.samples) {
            j.open('[');
            whole(j.text, sample.t);
            values(j.text, sample);
            j.text += ']';
            j.first = false;
        }
        j.text += "]}";
        j.first = false;
    }
    j.text += ']';
    j.first = false;
    j.key("columns").open('[');
    for (const char* column : {"time_ms", "msgs_in_per_s", "msgs_out_per_s", "kb_in_per_s", "kb_out_per_s", "lost",
                               "recovered", "resent", "dropped", "held", "thinned"})
        j.str(column);
    j.text += "]}";
    return j.text;
}

// Every text field is quoted, the endpoint identifier and the kind as well as
// the name: a device name with a comma in an identifier would shift the columns.
std::string Traffic::csv() const {
    std::string out = "time_ms,key,kind,name,msgs_in_per_s,msgs_out_per_s,kb_in_per_s,kb_out_per_s,lost,recovered,"
                      "resent,dropped,held,thinned\n";
    out.reserve(exportGuess());
    for (const auto& [key, s] : series) {
        for (const TrafficSample& sample : s.samples) {
            whole(out, sample.t);
            out += ',';
            csvText(out, key);
            out += ',';
            csvText(out, s.kind);
            out += ',';
            csvText(out, s.name);
            values(out, sample);
            out += '\n';
        }
    }
    return out;
}

} // namespace orvane
