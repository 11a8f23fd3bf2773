#pragma once
// One space as this Orvane keeps it: the definition that its members agree
// on, the live state of the show, and what belongs to this Orvane alone.
// Every record is a plain value. Orvanes are named by their session names;
// times are wall-clock milliseconds since 1970, 0 for "not set".
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// Joins the parts of a log line's detail (a middle dot between blanks).
inline constexpr const char kDot[] = " \xC2\xB7 ";

// Higher roles have every right of the lower ones; 0 is what an unknown
// role text gives.
enum Role : int32_t { roleNone = 0, roleViewer = 1, roleOperator = 2, roleOwner = 3 };

// What an operation asks of this Orvane's role.
enum Need : int32_t { needSee = 1, needOperate = 2, needSetUp = 3 };

// "owner", "operator", "viewer"; "" for anything else.
const char* roleName(int32_t role);
// Exact and case-sensitive; any other text gives 0.
Role roleFrom(const std::string& text);

struct SpaceMember {
    std::string orvane; // never empty in a stored member
    std::string person;
    std::string site;
    Role role = roleNone;
};

struct SpaceEvent {
    int32_t id = 0;
    int32_t days = 0;   // bit 0 Sunday to bit 6 Saturday; 0 for a one-off event
    int32_t minute = 0; // local hour * 60 + minute of a repeating event
    int64_t at = 0;     // a one-off event's time
    std::string action;
    std::string arg;
    int64_t fired = 0; // local: when it last fired here
};

struct SceneItem {
    std::string key;
    std::string value;
};

struct Scene {
    int32_t id = 0;
    std::string name;
    std::map<std::string, std::vector<SceneItem>> parts; // per Orvane, in byte order of the names
    std::vector<std::string> safe;                       // setting-key prefixes a recall leaves alone
    int64_t savedMs = 0;
    std::string savedBy;
};

struct Cue {
    std::string name;
    int32_t scene = 0;
    std::vector<uint8_t> midi;
    std::string announce;
};

struct Song {
    std::string name;
    double bpm = 120;
    int32_t beats = 4;
    int32_t countIn = 1;
};

struct SpaceTimer {
    int32_t id = 0;
    std::string name;
    int64_t lengthMs = 0; // 0: it only counts up
    bool running = false;
    uint64_t startedMs = 0; // while running: the current run counts from here
    int64_t elapsedMs = 0;  // counted before the current run
};

struct Announcement {
    std::string id; // unique per sending Orvane
    std::string space;
    std::string from; // the sender's person name
    std::string fromOrvane;
    std::string text;
    std::string when;            // "now", "at" or "songEnd"
    std::vector<std::string> to; // empty: every member
    bool askSeen = false;
    int64_t at = 0;
    int64_t sentMs = 0;
    bool sent = false;
    std::set<std::string> seen;
    std::vector<std::string> reached;
};

struct SpaceLog {
    uint64_t t = 0;
    std::string who;
    std::string kind;  // "changes", "cues", "people", "links"...
    std::string level; // "ok" or "warn"
    std::string event;
    std::string detail;
};

struct Space {
    struct Rehearsal {
        std::string leader;
        double bpm = 120;
        int32_t beats = 4;
        bool playing = false;
        uint64_t startedMs = 0; // while playing
        int32_t song = 0;
    };

    // Definition: what the members agree on.
    std::string id;
    std::string name;
    std::string kind;
    std::string org;
    uint64_t rev = 0;
    std::string by;
    std::vector<std::string> sites;
    std::vector<SpaceMember> members;
    std::vector<std::string> devices; // "<Orvane>/<device id>" or "<Orvane>/*"
    std::vector<SpaceEvent> schedule;
    std::string scheduler;
    std::vector<Scene> scenes;
    std::vector<Cue> order;
    std::vector<Song> setlist;
    int32_t budgetMs = 80;
    std::string pinHash;
    bool blockChanges = true;
    // Live: the running show.
    bool showOn = false;
    uint64_t showSince = 0;
    std::string showBy;
    // Starts and stops of the show this copy has seen. A live state that
    // saw fewer (a member back from a crash) does not turn the show.
    uint64_t showSeq = 0;
    // Cues this copy has run, its own and those it was sent. A live state
    // that ran fewer (a member back from a crash, still catching up) does
    // not take the current cue back.
    uint64_t cueSeq = 0;
    int32_t current = -1;
    uint64_t cueAt = 0;
    std::string cueBy;
    std::map<std::string, int32_t> acks; // last cue each member confirmed; never saved
    std::vector<SpaceTimer> timers;
    Rehearsal reh;
    // Local to this Orvane.
    bool pending = false; // an invitation not accepted yet
    bool locked = false;  // service mode engaged here
    std::string cueOut;
    std::vector<std::string> shared; // own device ids shared with the space; "*" for all
    std::deque<SpaceLog> log;        // oldest first
    std::vector<Announcement> sentAnn;
    int32_t nextAnn = 1;

    // Service mode: the show runs, this Orvane is locked and the space locks at all.
    bool serviceMode() const { return showOn && locked && blockChanges; }
};

} // namespace orvane
