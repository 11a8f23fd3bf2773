/*
 * Turns a space into JSON and back, both for saving and for what Orvanes send each other.
 * writeDefinition writes what the members agree on and, for a save, adds the local fields with the
 * live state inside them; fillDef reads the definition back and liveFrom the live state. Starts of
 * the show, cues, timers and rehearsal travel as ages and become times again by the reader's own
 * clock, which is why both directions take now. Writers and readers meet only in the key names, so
 * a key changed on one side must change on the other.
 */
#include "spaces/SpaceDocuments.h"

#include <limits>
#include <map>

namespace orvane {

namespace {

// Timer figures can come from anywhere: sums stop at the ends of the range.
int64_t saturated(int64_t a, int64_t b, bool subtract) {
    int64_t out = 0;
    // The builtins return true on overflow, and out then holds a wrapped value that must not be
    // used.
    if (!(subtract ? __builtin_sub_overflow(a, b, &out) : __builtin_add_overflow(a, b, &out))) return out;
    // The sign of b tells which end was passed: adding a positive or subtracting a negative number
    // can only overflow upwards. The largest value plus 1 stays the largest, and the smallest
    // minus 1 stays the smallest.
    return (subtract ? b < 0 : b > 0) ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A start read from a file can lie anywhere, also far from now.
int64_t since(uint64_t now, uint64_t then) {
    // Signed on purpose: a start at 1500 seen at 1000 gives -500, where an unsigned difference
    // would wrap to a huge age.
    return saturated(static_cast<int64_t>(now), static_cast<int64_t>(then), true);
}

// Adds the current run to what was counted before it: 30000 kept, started at 95000 and read at
// 100000 gives 35000. A stopped timer ignores startedMs.
int64_t elapsedOf(const SpaceTimer& timer, uint64_t now) {
    return saturated(timer.elapsedMs, timer.running ? since(now, timer.startedMs) : 0, false);
}

// A time back from an age; an age below 0 (a clock that went back) counts as 0.
uint64_t ago(uint64_t now, int64_t age) { return now - static_cast<uint64_t>(age < 0 ? 0 : age); }

// A member as the definition holds it; the view adds its link after these.
constexpr JsonField<SpaceMember> kMemberHead[] = {
    {"orvane", asIs<&SpaceMember::orvane>},
    {"person", asIs<&SpaceMember::person>},
    {"site", asIs<&SpaceMember::site>},
    {"role", [](Json& out, const SpaceMember& member) { out.str(roleName(member.role)); }},
};

// A cue as it travels and is saved: its MIDI bytes in full.
constexpr JsonField<Cue> kTravellingCue[] = {
    {"name", asIs<&Cue::name>},
    {"scene", asIs<&Cue::scene>},
    {"announce", asIs<&Cue::announce>},
    {"midi", asIs<&Cue::midi>},
};

// An announcement sent from here, as "spaces.json" keeps it.
constexpr JsonField<Announcement> kSavedAnnouncement[] = {
    {"id", asIs<&Announcement::id>},           {"text", asIs<&Announcement::text>},
    {"from", asIs<&Announcement::from>},       {"when", asIs<&Announcement::when>},
    {"to", asIs<&Announcement::to>},           {"askSeen", asIs<&Announcement::askSeen>},
    {"at", asIs<&Announcement::at>},           {"sentMs", asIs<&Announcement::sentMs>},
    {"sent", asIs<&Announcement::sent>},       {"seen", asIs<&Announcement::seen>},
    {"reached", asIs<&Announcement::reached>},
};

// The scene in full, with the parts of all its Orvanes, so that each of them can find its own when
// the scene is recalled.
void writeScene(Json& out, const Scene& scene) {
    out.open('{');
    sceneHeadJson(out, scene);
    out.key("parts").open('{');
    for (const auto& [orvane, part] : scene.parts) {
        out.key(orvane);
        items(out, part);
    }
    close(out, '}');
    close(out, '}');
}

// Writes its keys into the object that writeDefinition holds open, so it has no braces of its own.
// The cue confirmations in acks are left out, as they are never saved.
void writeLocal(Json& out, const Space& space, uint64_t now) {
    out.key("pending").boolean(space.pending);
    out.key("locked").boolean(space.locked);
    out.key("cueOut").str(space.cueOut);
    out.key("shared");
    strings(out, space.shared);
    out.key("live");
    writeLive(out, space, now);
    out.key("log").open('[');
    for (const auto& entry : space.log) logJson(out, entry);
    close(out, ']');
    out.key("sentAnn").open('[');
    for (const auto& ann : space.sentAnn) writeObject(out, ann, kSavedAnnouncement);
    close(out, ']');
    out.key("nextAnn").integer(space.nextAnn);
}

} // namespace

std::string jsonText(std::string_view text) {
    Json out;
    out.quote(text);
    // The text is a member of a local object, so without the move the return would copy it.
    return std::move(out.text);
}

void strings(Json& out, const std::vector<std::string>& list) {
    out.open('[');
    for (const auto& text : list) out.str(text);
    close(out, ']');
}

// Each item becomes a pair, as in [["key","value"]], which keeps the order and any repeated key.
// itemsFrom relies on this shape.
void items(Json& out, const std::vector<SceneItem>& list) {
    out.open('[');
    for (const auto& item : list) {
        out.open('[');
        out.str(item.key).str(item.value);
        close(out, ']');
    }
    close(out, ']');
}

// The fired time is this Orvane's own, so it is written for a save and left out of a definition
// that travels. fillDef makes up for its absence.
void eventJson(Json& out, const SpaceEvent& event, bool withFired) {
    out.open('{');
    out.key("id").integer(event.id);
    out.key("days").integer(event.days);
    out.key("minute").integer(event.minute);
    out.key("at").integer(event.at);
    out.key("action").str(event.action);
    out.key("arg").str(event.arg);
    if (withFired) out.key("fired").integer(event.fired);
    close(out, '}');
}

// Writes fields only: the caller opens and closes the object and may add more keys, as writeScene
// does with the parts.
void sceneHeadJson(Json& out, const Scene& scene) {
    out.key("id").integer(scene.id);
    out.key("name").str(scene.name);
    out.key("safe");
    strings(out, scene.safe);
    out.key("savedMs").integer(scene.savedMs);
    out.key("savedBy").str(scene.savedBy);
}

// Like sceneHeadJson, this needs an object already opened by the caller.
void memberHeadJson(Json& out, const SpaceMember& member) { writeFields(out, member, kMemberHead); }

void songJson(Json& out, const Song& song) {
    out.open('{');
    out.key("name").str(song.name);
    out.key("bpm").num(song.bpm);
    out.key("beats").integer(song.beats);
    out.key("countIn").integer(song.countIn);
    close(out, '}');
}

void logJson(Json& out, const SpaceLog& entry) {
    out.open('{');
    out.key("t").integer(static_cast<int64_t>(entry.t));
    out.key("who").str(entry.who);
    out.key("kind").str(entry.kind);
    out.key("level").str(entry.level);
    out.key("event").str(entry.event);
    out.key("detail").str(entry.detail);
    close(out, '}');
}

// The start time isn't written. A running timer gives its elapsed time up to now, from which
// timerFrom works out a start by its own clock.
void timerJson(Json& out, const SpaceTimer& timer, uint64_t now) {
    const int64_t elapsed = elapsedOf(timer, now);
    const int64_t rest = saturated(timer.lengthMs, elapsed, true);
    // Never below 0: a length of 60000 with 45000 elapsed leaves 15000, with 70000 elapsed it
    // leaves 0. A timer without a length only counts up and has nothing left either.
    const int64_t left = timer.lengthMs != 0 && rest > 0 ? rest : 0;
    out.open('{');
    out.key("id").integer(timer.id);
    out.key("name").str(timer.name);
    out.key("lengthMs").integer(timer.lengthMs);
    out.key("running").boolean(timer.running);
    out.key("elapsedMs").integer(elapsed);
    out.key("leftMs").integer(left);
    close(out, '}');
}

void rehearsalJson(Json& out, const Space::Rehearsal& reh, uint64_t now) {
    out.open('{');
    out.key("leader").str(reh.leader);
    out.key("bpm").num(reh.bpm);
    out.key("beats").integer(reh.beats);
    out.key("playing").boolean(reh.playing);
    out.key("elapsedMs").integer(reh.playing ? since(now, reh.startedMs) : 0);
    out.key("song").integer(reh.song);
    close(out, '}');
}

// Writes ages instead of times, so that two Orvanes whose clocks disagree still show about the
// same length. The saved form uses the same layout, nested under "live".
void writeLive(Json& out, const Space& space, uint64_t now) {
    out.open('{');
    out.key("showOn").boolean(space.showOn);
    out.key("showAgoMs").integer(space.showOn ? since(now, space.showSince) : 0);
    out.key("showBy").str(space.showBy);
    out.key("current").integer(space.current);
    // -1 says that no cue time is set, since 0 is a real age: a cue sent this very moment.
    // liveFrom turns the -1 back into 0, "not set".
    out.key("cueAgoMs").integer(space.cueAt != 0 ? since(now, space.cueAt) : -1);
    out.key("cueBy").str(space.cueBy);
    out.key("timers").open('[');
    for (const auto& timer : space.timers) timerJson(out, timer, now);
    close(out, ']');
    out.key("reh");
    rehearsalJson(out, space.reh, now);
    // Last, and read by name: Orvanes that don't know it skip it.
    out.key("showSeq").integer(static_cast<int64_t>(space.showSeq));
    out.key("cueSeq").integer(static_cast<int64_t>(space.cueSeq));
    close(out, '}');
}

std::string liveDocument(const Space& space, uint64_t now) {
    Json out;
    out.first = true;
    writeLive(out, space, now);
    return std::move(out.text);
}

// One writer serves both forms, so that the agreed part can't drift between them. With forSave the
// events also get their fired times and the local keys follow at the end; now matters only then.
void writeDefinition(Json& out, const Space& space, bool forSave, uint64_t now) {
    out.open('{');
    out.key("id").str(space.id);
    out.key("name").str(space.name);
    out.key("kind").str(space.kind);
    out.key("org").str(space.org);
    out.key("rev").integer(static_cast<int64_t>(space.rev));
    out.key("by").str(space.by);
    out.key("sites");
    strings(out, space.sites);
    out.key("members").open('[');
    for (const auto& member : space.members) writeObject(out, member, kMemberHead);
    close(out, ']');
    out.key("devices");
    strings(out, space.devices);
    out.key("schedule").open('[');
    for (const auto& event : space.schedule) eventJson(out, event, forSave);
    close(out, ']');
    out.key("scheduler").str(space.scheduler);
    out.key("scenes").open('[');
    for (const auto& scene : space.scenes) writeScene(out, scene);
    close(out, ']');
    out.key("order").open('[');
    for (const auto& cue : space.order) writeObject(out, cue, kTravellingCue);
    close(out, ']');
    out.key("setlist").open('[');
    for (const auto& song : space.setlist) songJson(out, song);
    close(out, ']');
    out.key("budgetMs").integer(space.budgetMs);
    out.key("pinHash").str(space.pinHash);
    out.key("blockChanges").boolean(space.blockChanges);
    if (forSave) writeLocal(out, space, now);
    close(out, '}');
}

std::string definitionJson(const Space& space, bool forSave, uint64_t now) {
    Json out;
    out.first = true;
    writeDefinition(out, space, forSave, now);
    return std::move(out.text);
}

std::vector<std::string> stringsFrom(const sj::V& value) {
    std::vector<std::string> list;
    list.reserve(value.items.size());
    for (const auto& item : value.items) list.push_back(item.str());
    return list;
}

// Keeps the low 8 bits of each number, so 300 becomes 44 and -1 becomes 255. Whether the bytes
// form whole MIDI messages isn't checked here.
std::vector<uint8_t> midiFrom(const sj::V& value) {
    std::vector<uint8_t> bytes;
    bytes.reserve(value.items.size());
    for (const auto& item : value.items) bytes.push_back(static_cast<uint8_t>(item.integer(0) & 0xFF));
    return bytes;
}

std::vector<SceneItem> itemsFrom(const sj::V& value) {
    std::vector<SceneItem> list;
    // Anything but a pair is dropped, and the items around it are still taken.
    for (const auto& item : value.items)
        if (item.size() == 2) list.push_back({item[size_t{0}].str(), item[size_t{1}].str()});
    return list;
}

// The reverse of timerJson, except that "leftMs" isn't read: it follows from the length and the
// elapsed time.
SpaceTimer timerFrom(const sj::V& value, uint64_t now) {
    SpaceTimer timer;
    timer.id = value["id"].integer(0);
    timer.name = value["name"].str();
    timer.lengthMs = value["lengthMs"].i64(0);
    timer.running = value["running"].yes(false);
    const int64_t elapsed = value["elapsedMs"].i64(0);
    // For a running timer the whole elapsed time moves into the start and elapsedMs stays 0, or
    // elapsedOf would count it twice. With 30000 elapsed at 100000 the start is 70000, and at
    // 105000 the timer reads 35000.
    if (timer.running) {
        timer.startedMs = ago(now, elapsed);
    } else {
        timer.elapsedMs = elapsed;
    }
    return timer;
}

// Fills every field, so a key that is missing gives its default and not the value held before. The
// start is set only while playing.
void rehFrom(const sj::V& value, Space::Rehearsal& reh, uint64_t now) {
    reh.leader = value["leader"].str();
    reh.bpm = value["bpm"].num(120);
    reh.beats = value["beats"].integer(4);
    reh.playing = value["playing"].yes(false);
    reh.song = value["song"].integer(0);
    reh.startedMs = reh.playing ? ago(now, value["elapsedMs"].i64(0)) : 0;
}

// Replaces the definition in place and leaves the live and local fields alone. It expects a whole
// definition, not a set of changes: a missing list empties the one held here, and a missing budget
// goes back to 80.
void fillDef(const sj::V& value, Space& space) {
    space.id = value["id"].str();
    space.name = value["name"].str();
    space.kind = value["kind"].str();
    space.org = value["org"].str();
    space.rev = static_cast<uint64_t>(value["rev"].i64(0));
    space.by = value["by"].str();
    space.sites = stringsFrom(value["sites"]);

    space.members.clear();
    for (const auto& item : value["members"].items) {
        SpaceMember member;
        member.orvane = item["orvane"].str();
        // Keeps the rule that a stored member has a name; an entry without one is skipped.
        if (member.orvane.empty()) continue;
        member.person = item["person"].str();
        member.site = item["site"].str();
        member.role = roleFrom(item["role"].str());
        space.members.push_back(std::move(member));
    }

    space.devices = stringsFrom(value["devices"]);

    // Collected before the schedule is cleared, as the fired times of this Orvane live only in
    // those events.
    std::map<int32_t, int64_t> fired;
    for (const auto& event : space.schedule) fired[event.id] = event.fired;
    space.schedule.clear();
    for (const auto& item : value["schedule"].items) {
        SpaceEvent event;
        event.id = item["id"].integer(0);
        event.days = item["days"].integer(0);
        event.minute = item["minute"].integer(0);
        event.at = item["at"].i64(0);
        event.action = item["action"].str();
        event.arg = item["arg"].str();
        // A saved file brings its own fired time, which wins. A definition from a peer has none,
        // so an event known here by its id keeps its time: event 3 that fired at 5000 still says
        // 5000. A new id starts at 0.
        if (item.has("fired")) {
            event.fired = item["fired"].i64(0);
        } else if (const auto known = fired.find(event.id); known != fired.end()) {
            event.fired = known->second;
        }
        space.schedule.push_back(std::move(event));
    }

    space.scheduler = value["scheduler"].str();

    space.scenes.clear();
    for (const auto& item : value["scenes"].items) {
        Scene scene;
        scene.id = item["id"].integer(0);
        scene.name = item["name"].str();
        scene.safe = stringsFrom(item["safe"]);
        scene.savedMs = item["savedMs"].i64(0);
        scene.savedBy = item["savedBy"].str();
        // The parts are keyed by Orvane name, so each name has one part in the scene.
        for (const auto& [orvane, part] : item["parts"].members) scene.parts[orvane] = itemsFrom(part);
        space.scenes.push_back(std::move(scene));
    }

    space.order.clear();
    for (const auto& item : value["order"].items) {
        Cue cue;
        cue.name = item["name"].str();
        cue.scene = item["scene"].integer(0);
        cue.announce = item["announce"].str();
        cue.midi = midiFrom(item["midi"]);
        space.order.push_back(std::move(cue));
    }

    space.setlist.clear();
    for (const auto& item : value["setlist"].items) {
        Song song;
        song.name = item["name"].str();
        song.bpm = item["bpm"].num(120);
        song.beats = item["beats"].integer(4);
        song.countIn = item["countIn"].integer(1);
        space.setlist.push_back(std::move(song));
    }

    space.budgetMs = value["budgetMs"].integer(80);
    space.pinHash = value["pinHash"].str();
    space.blockChanges = value["blockChanges"].yes(true);
}

// Takes a live state in three pieces: the show by showSeq, the cue by cueSeq, and the timers and
// rehearsal without any count. One state may thus be refused for the show or the cue and still
// bring its timers.
void liveFrom(const sj::V& value, Space& space, uint64_t now) {
    // Anything but an object changes nothing. Read on, it would look like a state without counts,
    // and its defaults would end the show and clear the timers.
    if (value.type != sj::V::object) return;
    // A state that missed a start or stop seen here leaves the show as it
    // is; one without the count (an Orvane before it) is taken as it comes.
    const int64_t seq = value["showSeq"].i64(-1);
    // Its cue counts when it ran as many cues, or saw a start or stop this
    // copy missed; without the count it is taken as it comes.
    const int64_t cues = value["cueSeq"].i64(-1);
    // Must be decided before the block below, which raises showSeq to the incoming count and would
    // make the last comparison false.
    const bool cueTaken = cues < 0 || static_cast<uint64_t>(cues) >= space.cueSeq ||
                          (seq >= 0 && static_cast<uint64_t>(seq) > space.showSeq);
    // An equal count is taken too, as both copies then saw the same starts and stops. With 4 seen
    // here, 3 is passed over while 4 and 5 are taken.
    if (seq < 0 || static_cast<uint64_t>(seq) >= space.showSeq) {
        const bool was = space.showOn;
        space.showOn = value["showOn"].yes(false);
        space.showSince = space.showOn ? ago(now, value["showAgoMs"].i64(0)) : 0;
        space.showBy = value["showBy"].str();
        // A show that was on and stays on keeps the lock as it is, so an Orvane unlocked by its
        // user isn't locked again by the next live state. A show that turns on engages the lock;
        // one that is off releases it.
        if (!(was && space.showOn)) space.locked = space.showOn && !was;
        if (seq >= 0) space.showSeq = static_cast<uint64_t>(seq);
    }
    if (cueTaken) {
        space.current = value["current"].integer(-1);
        const int64_t cueAge = value["cueAgoMs"].i64(-1);
        space.cueAt = cueAge < 0 ? 0 : now - static_cast<uint64_t>(cueAge);
        space.cueBy = value["cueBy"].str();
        // The count never goes down. If 5 cues ran here and a state with 3 is taken because it saw
        // a newer start, the current cue changes but the count stays 5.
        if (cues >= 0) space.cueSeq = std::max(space.cueSeq, static_cast<uint64_t>(cues));
    }
    // The incoming list replaces the one held here, so a timer missing from it is gone.
    space.timers.clear();
    for (const auto& item : value["timers"].items) space.timers.push_back(timerFrom(item, now));
    rehFrom(value["reh"], space.reh, now);
}

} // namespace orvane
