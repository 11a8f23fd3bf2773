#pragma once
// Traffic statistics: once a second the engine tick hands in the running
// counters of every endpoint it knows; each becomes one sample of rates and
// per-second counts, kept for a few minutes, watched for loss, floods and
// routes over their rate, and exported as JSON or CSV. The engine lock
// guards the object.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Running totals of one endpoint since it appeared; a field that does not
// apply stays 0.
struct TrafficCounters {
    std::string kind; // "rtpPeer", "route", "midiPort", ...
    std::string name; // display name
    uint64_t msgsIn = 0;
    uint64_t msgsOut = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint64_t packets = 0; // network packets received: the base of the loss rate
    uint64_t lost = 0;
    uint64_t recovered = 0;
    uint64_t resent = 0;
    uint64_t dropped = 0;
    uint64_t held = 0;
    uint64_t thinned = 0;
};

// One sample of one endpoint: rates over the interval, counts within it.
struct TrafficSample {
    uint64_t t = 0;   // wall ms
    float msgsIn = 0; // messages a second
    float msgsOut = 0;
    float kbIn = 0; // kilobytes (1000 bytes) a second
    float kbOut = 0;
    uint32_t lost = 0;
    uint32_t recovered = 0;
    uint32_t resent = 0;
    uint32_t dropped = 0;
    uint32_t held = 0;
    uint32_t thinned = 0;
};
static_assert(sizeof(TrafficSample) == 48);

class Traffic {
public:
    struct Series {
        bool started = false; // a first set of counters was seen
        std::string kind;
        std::string name;
        TrafficCounters last;                       // base of the next deltas
        std::deque<TrafficSample> samples;          // oldest first
        std::deque<uint64_t> packetDeltas;          // of the newest samples, at most 10
        std::map<std::string, uint64_t> lastRaised; // alert kind -> wall ms
    };

    struct Row {
        std::string key;
        std::string kind;
        std::string name;
        TrafficSample now;      // the newest sample; all 0 when there is none
        TrafficCounters totals; // the series' last counters
    };

    struct Alert {
        std::string key;
        std::string level; // "info", "warning" or "problem"
        std::string text;
    };

    double lossPct = 2.0;                 // per cent lost above which a loss alert is raised
    float floodRate = 3000.0f;            // messages a second, in plus out
    std::map<std::string, Series> series; // never shrinks: a gone endpoint keeps its samples
    std::vector<Alert> alerts;            // raised since the tick last took them
    uint64_t lastSampleAt = 0;            // wall ms; 0 none
    int32_t keepMinutes = 10;             // 1 to 120

    // One sample pass at `now` (wall ms) over every endpoint's counters.
    void sample(uint64_t now, const std::map<std::string, TrafficCounters>& counters);
    void check(const std::string& key, Series& s, uint64_t now);
    void raise(const std::string& key, Series& s, uint64_t now, const std::string& kind, const std::string& level,
               const std::string& text);
    // Clamps to 1..120 minutes and drops what no longer fits at once.
    void setKeep(int minutes);

    std::vector<Row> current() const;
    // The samples of one series newer than `since` (wall ms), oldest first.
    std::vector<TrafficSample> history(const std::string& key, uint64_t since) const;
    std::string json() const;
    std::string csv() const;
    static std::string esc(std::string_view text);

private:
    void trim(Series& s) const;
    size_t exportGuess() const;
};

} // namespace orvane
