// The space commands on time: the schedule, shared timers, the setlist and
// the rehearsal that walks it.
#include "spaces/SpaceCommand.h"
#include "spaces/SpaceDocuments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane {

namespace {

// What a scheduled event may do when it fires.
constexpr const char* ok[] = {"connect", "disconnect", "show.start", "show.stop", "announce", "scene", "timer"};

// Both the songs of the setlist and the rehearsal get their tempo through bpmOf, so these limits
// hold for either: 500 becomes 400 and 0 becomes 20.
constexpr double kSlowestBpm = 20, kFastestBpm = 400;

// One decimal integer as scanf's "%d" reads it (blanks first, a sign, at
// least one digit), saturating where the digits run past the range.
bool scanInt(const char*& at, long& out) {
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    // strtol leaves end where it began when it found no digits, which is how "" or "abc" differs
    // from a real 0.
    if (end == at) return false;
    out = value;
    // Moving the caller's pointer past the digits lets minuteOf look for the colon right behind
    // them.
    at = end;
    return true;
}

// Minutes after midnight of an "h:m" text: each part limited to the day; 0
// for a text that is not two integers joined by a colon.
int32_t minuteOf(const std::string& time) {
    const char* at = time.c_str();
    long hour = 0, minute = 0;
    if (!scanInt(at, hour) || *at != ':') return 0;
    ++at;
    if (!scanInt(at, minute)) return 0;
    // Limiting before the multiplication keeps the sum between 0 and 1439, so the narrowing cast
    // loses nothing. "7:30" gives 450, "25:70" gives 23 * 60 + 59 = 1439, and "7:30pm" still gives
    // 450 because text after the minute is not looked at.
    return static_cast<int32_t>(std::clamp(hour, 0L, 23L) * 60 + std::clamp(minute, 0L, 59L));
}

// Seconds as whole milliseconds, cut toward zero; beyond the range they
// stop at its ends.
int64_t millisecondsOf(double seconds) {
    const double ms = std::trunc(seconds * 1000);
    // A double holds 2^63 exactly but not the int64 maximum one below it. So the upper test
    // includes the edge, while the lower one lets -2^63 through, which int64 can hold. NaN would
    // pass both tests and make the cast undefined: callers must pass a number that is not NaN, as
    // timerAdd does through finiteNumber.
    constexpr double kEdge = 9223372036854775808.0; // 2^63
    if (ms >= kEdge) return std::numeric_limits<int64_t>::max();
    if (ms < -kEdge) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ms);
}

double bpmOf(const sj::V& value) { return std::clamp(finiteNumber(value, 120), kSlowestBpm, kFastestBpm); }

} // namespace

double finiteNumber(const sj::V& value, double fallback) {
    // NaN compares false with everything, so std::clamp would hand it on unchanged; replacing it
    // here is what makes the limits in bpmOf hold.
    const double x = value.num(fallback);
    return std::isfinite(x) ? x : fallback;
}

int64_t finiteI64(const sj::V& value, int64_t fallback) {
    // The check is on numbers alone; a value of another type goes to i64 with the same fallback.
    if (value.type == sj::V::numeric && !std::isfinite(value.number)) return fallback;
    return value.i64(fallback);
}

bool SpaceCommand::eventAdd(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    SpaceEvent event;
    int32_t largest = 0;
    for (const auto& kept : space.schedule) largest = std::max(largest, kept.id);
    // One above the largest id present, so ids 2 and 7 give 8, and an empty schedule gives 1. Once
    // 7 is removed, the next event is 3. The comparison keeps the addition from overflowing.
    event.id = largest == std::numeric_limits<int32_t>::max() ? largest : largest + 1;
    // Seven weekday bits are kept and higher ones dropped: 255 becomes 127. With bit 0 as Sunday,
    // 62 stands for Monday to Friday.
    event.days = request["days"].integer(0) & 0x7F;
    event.at = finiteI64(request["at"], 0);
    event.minute = minuteOf(request["time"].str());
    event.action = request["action"].str();
    event.arg = cutTo(request["arg"].str(), kMessageBytes);
    // Both refusals come before push_back, so a refused event leaves the schedule as it was.
    if (std::find(std::begin(ok), std::end(ok), event.action) == std::end(ok)) return refuse("Unknown action.");
    if (event.days == 0 && event.at == 0) return refuse("Pick days and a time, or a date.");
    reply = "{\"id\":" + std::to_string(event.id) + "}";
    space.schedule.push_back(std::move(event));
    spaces.bump(space);
    return true;
}

// One lookup serves two commands: with firing set the event runs and is not erased here, otherwise
// it is taken out of the schedule.
bool SpaceCommand::eventChange(Space& space, bool firing) {
    // Firing operates the show: service mode does not stop it.
    if (!changeAllowed(space, firing ? needOperate : needSetUp)) return false;
    const int32_t id = request["event"].integer(0);
    const auto found = std::find_if(space.schedule.begin(), space.schedule.end(),
                                    [id](const SpaceEvent& event) { return event.id == id; });
    if (found == space.schedule.end()) return refuse("No such event.");
    if (firing) {
        // The event's action runs commands of its own; the space is not
        // looked at again here.
        spaces.fireEvent(space, *found);
        return true;
    }
    space.schedule.erase(found);
    spaces.bump(space);
    return true;
}

void SpaceCommand::sendTimer(const Space& space, const SpaceTimer& timer) {
    Json body;
    body.first = true;
    timerJson(body, timer, now);
    spaces.op(space, R"("op":"timer","timer":)" + body.text, 0, "timer");
}

bool SpaceCommand::timerAdd(Space& space) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    SpaceTimer timer;
    // The remainder plus one lies between 1 and 1000000 for a draw that is not negative, so 0
    // stays free as the fallback id in timerChange.
    timer.id = static_cast<int32_t>(spaces.timerIds()() % 1000000 + 1);
    timer.name = cutTo(request["name"].str(), kPersonBytes);
    if (timer.name.empty()) timer.name = "Timer";
    timer.lengthMs = millisecondsOf(finiteNumber(request["seconds"], 0));
    space.timers.push_back(std::move(timer));
    // The local timer has been moved from, so its name can no longer be relied on; the stored copy
    // is read from here on.
    sendTimer(space, space.timers.back());
    ++spaces.changes;
    reply = "{\"id\":" + std::to_string(space.timers.back().id) + "}";
    return true;
}

bool SpaceCommand::timerChange(Space& space, const std::string& name) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    const int32_t id = request["timer"].integer(0);
    const auto found = std::find_if(space.timers.begin(), space.timers.end(),
                                    [id](const SpaceTimer& timer) { return timer.id == id; });
    if (found == space.timers.end()) return refuse("No such timer.");
    // The name must begin with "space.timer.": "space.timer.start" leaves "start", and a name
    // shorter than the prefix would make substr throw.
    const std::string suffix = name.substr(std::string_view("space.timer.").size());
    if (suffix == "remove") {
        spaces.op(space, R"("op":"timer.remove","timer":)" + std::to_string(id), 0, "timer");
        space.timers.erase(found);
        ++spaces.changes;
        // The erase made found invalid, so this branch must leave before the reference below is
        // taken.
        return true;
    }
    SpaceTimer& timer = *found;
    // A second start leaves startedMs alone, so the time of the current run is not lost.
    if (suffix == "start" && !timer.running) {
        timer.running = true;
        timer.startedMs = now;
    } else if (suffix == "stop" && timer.running) {
        // A start that lies ahead of this clock has run for no time yet.
        if (now > timer.startedMs) {
            const uint64_t ran = now - timer.startedMs;
            // What still fits above the elapsed time, so the sum stops at the maximum instead of
            // overflowing. With 4000 ms elapsed, a start at 10000 and a stop at 12500, 2500 are
            // added and 6500 are kept.
            const int64_t room = std::numeric_limits<int64_t>::max() - std::max<int64_t>(timer.elapsedMs, 0);
            timer.elapsedMs = ran > static_cast<uint64_t>(room) ? std::numeric_limits<int64_t>::max()
                                                                : timer.elapsedMs + static_cast<int64_t>(ran);
        }
        timer.running = false;
    } else if (suffix == "reset") {
        timer.elapsedMs = 0;
        // A running timer keeps running through a reset; without the new start, its next stop
        // would add the time from before it.
        timer.startedMs = now;
    }
    sendTimer(space, timer);
    spaces.addLog(space, spaces.person, "clock", "ok", "Timer", timer.name + kDot + suffix);
    return true;
}

bool SpaceCommand::songAdd(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    Song song;
    song.name = cutTo(request["name"].str(), kNameBytes);
    song.bpm = bpmOf(request["bpm"]);
    song.beats = std::clamp(request["beats"].integer(4), 1, 16);
    song.countIn = std::clamp(request["countIn"].integer(1), 0, 4);
    if (song.name.empty()) return refuse("A song needs a name.");
    space.setlist.push_back(std::move(song));
    spaces.bump(space);
    return true;
}

bool SpaceCommand::songRemove(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    // The fallback -1 fails the range check, so a request without an index does not remove the
    // first song.
    const int32_t index = request["index"].integer(-1);
    if (index < 0 || static_cast<size_t>(index) >= space.setlist.size()) return refuse("No such song.");
    space.setlist.erase(space.setlist.begin() + index);
    spaces.bump(space);
    return true;
}

void SpaceCommand::announceSongEnd(Space& space) {
    for (auto& ann : space.sentAnn)
        if (!ann.sent && ann.when == "songEnd") spaces.sendAnnouncement(space, ann);
}

bool SpaceCommand::goToSong(Space& space, int64_t index) {
    if (index < 0 || static_cast<uint64_t>(index) >= space.setlist.size()) return false;
    // This has to compare before reh.song is overwritten; going to the current song again ends
    // none, and an index out of range has already returned.
    if (index != space.reh.song) announceSongEnd(space);
    const Song& song = space.setlist[static_cast<size_t>(index)];
    space.reh.song = static_cast<int32_t>(index);
    space.reh.bpm = song.bpm;
    space.reh.beats = song.beats;
    space.reh.playing = false;
    return true;
}

void SpaceCommand::sendRehearsal(const Space& space) {
    // The live document ends with the rehearsal: its text from "reh" on,
    // without the document's closing brace, is the operation's body.
    const std::string live = liveDocument(space, now);
    // Given {"rev":4,"reh":{"song":1}}, the part sent is "reh":{"song":1}. This relies on "reh"
    // being the last member and on its first match being that key.
    const size_t from = live.find("\"reh\":");
    if (from == std::string::npos || live.size() < from + 1) return;
    spaces.op(space, R"("op":"reh",)" + live.substr(from, live.size() - 1 - from), 0, "rehearsal");
}

bool SpaceCommand::rehearsal(Space& space, const std::string& name) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    const std::string sub = name.substr(std::string_view("space.reh.").size());
    Space::Rehearsal& reh = space.reh;
    std::string detail = sub;
    if (sub == "play") {
        reh.playing = true;
        reh.startedMs = now;
        // A leader already chosen stays; the caller steps in when there is none.
        if (reh.leader.empty()) reh.leader = me;
    } else if (sub == "stop") {
        // goToSong clears playing, so a stop right after a change of song does not announce the
        // end again.
        if (reh.playing) announceSongEnd(space);
        reh.playing = false;
    } else if (sub == "next") {
        // Widened before adding, so the largest song number cannot overflow; it fails the range
        // check instead.
        if (!goToSong(space, int64_t{reh.song} + 1)) return refuse("That was the last song.");
    } else if (sub == "prev") {
        if (!goToSong(space, int64_t{reh.song} - 1)) return refuse("That is the first song.");
    } else if (sub == "song") {
        if (!goToSong(space, request["index"].integer(-1))) return refuse("No such song.");
    } else if (sub == "bpm") {
        // The song in the setlist keeps its own tempo, which goToSong loads again.
        reh.bpm = bpmOf(request["bpm"]);
        detail += " " + std::to_string(static_cast<int32_t>(reh.bpm));
    } else if (sub == "leader") {
        const std::string orvane = request["orvane"].str();
        if (Spaces::roleOf(space, orvane) == roleNone) return refuse("The leader must be a Orvane in the space.");
        reh.leader = orvane;
    } else {
        return refuse("Unknown rehearsal command.");
    }
    // Refused commands have returned by now, so they send no operation and write no log line.
    sendRehearsal(space);
    spaces.addLog(space, spaces.person, "clock", "ok", "Rehearsal", detail);
    return true;
}

} // namespace orvane
