// The space commands that run a show: where the cue MIDI goes here, the
// running order, scenes, starting, stepping and stopping the show, and the
// service-mode lock.
#include "engine/Engine.h"
#include "spaces/SpaceCommand.h"
#include "spaces/SpaceDocuments.h"

#include <algorithm>

namespace orvane {

namespace {

// Cue and scene-recall messages are no longer worth running after this.
constexpr int64_t kCueDeadlineMs = 300000;

// Used for names in log details only. It adds the quote marks and escapes nothing, so it is no way
// to build JSON.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives the first scene with this id, or nullptr. The pointer leads into space.scenes, so it holds
// only until a scene is added or erased.
Scene* sceneOf(Space& space, int32_t id) {
    for (auto& scene : space.scenes)
        if (scene.id == id) return &scene;
    return nullptr;
}

} // namespace

// Only the viewer role is needed, because the route belongs to this Orvane alone. For the same
// reason it counts a change without calling bump, which the edits to the agreed definition do.
// Service mode is checked by hand here, since changeAllowed isn't used.
bool SpaceCommand::cueOut(Space& space) {
    if (!spaces.allowedLocked(space, needSee, error)) return false;
    if (space.serviceMode()) return refuse("Service mode is on: unlock it first.");
    const std::string source = "dev:cues-" + space.id;
    const std::string endpoint = request["endpoint"].str();
    Engine& engine = spaces.engine;
    // The new route goes in before the old ones go, so that a refused one
    // leaves the cue MIDI where it went.
    int32_t added = 0;
    // An empty endpoint adds no route: added stays 0 and the loop below picks out the old routes
    // by their source, so the cue MIDI is left without a destination.
    if (!endpoint.empty()) {
        Route route;
        route.from = source;
        route.to = endpoint;
        route.lane = "auto";
        if (!engine.addRoute(route, error, &added)) return false;
    }
    for (const auto& route : engine.routes())
        if (route.from == source && route.id != added) engine.removeRoute(route.id);
    space.cueOut = endpoint;
    ++spaces.changes;
    return true;
}

// The cue is built in full first and the order is touched only once the name has passed, so a
// refusal changes nothing.
bool SpaceCommand::cueAdd(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    Cue cue;
    cue.name = cutTo(request["name"].str(), kNameBytes);
    cue.scene = request["scene"].integer(0);
    cue.announce = cutTo(request["announce"].str(), kMessageBytes);
    cue.midi = midiFrom(request["midi"]);
    if (cue.name.empty()) return refuse("A cue needs a name.");
    const int64_t count = static_cast<int64_t>(space.order.size());
    // With five cues, an index of -3 inserts at 0 and 9 inserts at 5; no index at all appends. The
    // clamp keeps the iterator below within the list.
    const int64_t at = request.has("index") ? std::clamp<int64_t>(request["index"].integer(0), 0, count) : count;
    space.order.insert(space.order.begin() + at, std::move(cue));
    spaces.bump(space);
    return true;
}

bool SpaceCommand::cueChange(Space& space, bool removing) {
    if (!changeAllowed(space, needSetUp)) return false;
    // A missing index becomes -1 and is refused with the other values out of range, so the erase
    // and the access below only see a real position.
    const int32_t index = request["index"].integer(-1);
    if (index < 0 || static_cast<size_t>(index) >= space.order.size()) return refuse("No such cue.");
    if (removing) {
        space.order.erase(space.order.begin() + index);
    } else {
        Cue& cue = space.order[static_cast<size_t>(index)];
        // Each field is changed only when the request carries it. Without the has() checks, a
        // request that sets just the MIDI would blank the name and the announcement.
        if (request.has("name")) cue.name = cutTo(request["name"].str(), kNameBytes);
        if (request.has("scene")) cue.scene = request["scene"].integer(0);
        if (request.has("announce")) cue.announce = cutTo(request["announce"].str(), kMessageBytes);
        if (request.has("midi")) cue.midi = midiFrom(request["midi"]);
    }
    spaces.bump(space);
    return true;
}

// Saves over the scene with the given id, or makes a new one when the id is missing or unknown. A
// new scene gets its own id, not the one asked for, which is why the reply tells it. The name in
// the request counts only for a new scene.
bool SpaceCommand::sceneSave(Space& space) {
    if (!changeAllowed(space, needSetUp)) return false;
    Scene* scene = request.has("scene") ? sceneOf(space, request["scene"].integer(0)) : nullptr;
    if (scene == nullptr) {
        int32_t largest = 0;
        // Gaps are not filled: ids 2 and 7 give 8, and an empty list gives 1.
        for (const auto& kept : space.scenes) largest = std::max(largest, kept.id);
        Scene made;
        // A scene list from elsewhere may already hold the largest id.
        made.id = largest == INT32_MAX ? largest : largest + 1;
        made.name = cutTo(request["name"].str(), kNameBytes);
        if (made.name.empty()) made.name = "Scene " + std::to_string(made.id);
        space.scenes.push_back(std::move(made));
        // Taken after push_back, because growing the vector may move the scenes and leave earlier
        // pointers dangling.
        scene = &space.scenes.back();
    }
    if (request.has("safe")) scene->safe = stringsFrom(request["safe"]);
    // Only this Orvane's part is replaced, or created when it had none; the parts of the others
    // stay as they were.
    auto& part = scene->parts[me];
    part = spaces.capture();
    scene->savedMs = static_cast<int64_t>(now);
    scene->savedBy = by();
    // The others can only capture their own settings, so they are asked by message. The text
    // handed to op is a run of JSON members without the braces around them.
    const bool everywhere = request["everywhere"].yes(false);
    if (everywhere)
        spaces.op(space, R"("op":"scene.capture","scene":)" + std::to_string(scene->id), 0, "scene capture");
    log(space, "changes", "Scene saved",
        quoted(scene->name) + kDot + std::to_string(part.size()) + " items here" +
            (everywhere ? ", asked every Orvane for its part" : ""));
    reply = "{\"id\":" + std::to_string(scene->id) + "}";
    spaces.bump(space);
    return true;
}

// Any name other than the two tested below erases the scene, so a new scene command needs its own
// branch here before it is dispatched to this method.
bool SpaceCommand::sceneChange(Space& space, const std::string& name) {
    if (!changeAllowed(space, needSetUp)) return false;
    Scene* scene = sceneOf(space, request["scene"].integer(0));
    if (scene == nullptr) return refuse("No such scene.");
    if (name == "space.scene.safe") {
        scene->safe = stringsFrom(request["safe"]);
    } else if (name == "space.scene.rename") {
        scene->name = cutTo(request["name"].str(), kNameBytes);
    } else {
        // The distance from the start of the vector is the scene's index: the third scene gives 2.
        space.scenes.erase(space.scenes.begin() + (scene - space.scenes.data()));
    }
    spaces.bump(space);
    return true;
}

// Only reads: the reply holds the parts of all Orvanes in the scene, not just this one's.
bool SpaceCommand::sceneShow(Space& space) {
    if (!spaces.allowedLocked(space, needSee, error)) return false;
    const Scene* scene = sceneOf(space, request["scene"].integer(0));
    if (scene == nullptr) return refuse("No such scene.");
    Json out;
    out.first = true;
    out.open('{');
    out.key("id").integer(scene->id);
    out.key("name").str(scene->name);
    out.key("safe");
    strings(out, scene->safe);
    out.key("parts").open('{');
    for (const auto& [orvane, part] : scene->parts) {
        out.key(orvane);
        items(out, part);
    }
    close(out, '}');
    close(out, '}');
    reply = std::move(out.text);
    return true;
}

// Asks for the operator role and not for changeAllowed, as the definition isn't edited. It
// succeeds even when the recall had trouble: the trouble goes into "missing" in the reply and
// turns the log line to "warn".
bool SpaceCommand::sceneRecall(Space& space) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    const Scene* found = sceneOf(space, request["scene"].integer(0));
    if (found == nullptr) return refuse("No such scene.");
    // Recalling reaches the engine and the devices only: the scene stays put.
    const Scene& scene = *found;
    int32_t changed = 0, safe = 0;
    std::string problem = "this Orvane has no part in it";
    // Without a part here both counts stay 0 and the text above stands. Otherwise recall's own
    // answer replaces it, where empty means no problem.
    if (const auto part = scene.parts.find(me); part != scene.parts.end())
        problem = spaces.recall(part->second, scene.safe, changed, safe);
    const bool everywhere = request["everywhere"].yes(false);
    if (everywhere)
        spaces.op(space, R"("op":"scene.recall","scene":)" + std::to_string(scene.id),
                  static_cast<int64_t>(now) + kCueDeadlineMs, "scene recall");
    spaces.addLog(space, spaces.person, "cues", problem.empty() ? "ok" : "warn", "Scene recalled",
                  quoted(scene.name) + (everywhere ? " on every Orvane" : " here") + ": " + std::to_string(changed) +
                      " changes, " + std::to_string(safe) + " scene-safe" +
                      (problem.empty() ? std::string() : kDot + problem));
    Json out;
    out.first = true;
    out.open('{');
    out.key("applied").integer(changed);
    out.key("skipped").integer(safe);
    out.key("missing").str(problem);
    close(out, '}');
    reply = std::move(out.text);
    return true;
}

// Starting while a show is on begins it anew, with a new start time and no current cue.
bool SpaceCommand::showStart(Space& space) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    space.showOn = true;
    space.showSince = now;
    space.showBy = by();
    // From -1 the first "next" lands on cue 0. The confirmations go as well, since they tell of
    // cues from before this start.
    space.current = -1;
    space.acks.clear();
    space.locked = true;
    // Raised before the message is written, so that it carries the new count. liveFrom uses the
    // count to tell a live state that missed this start.
    ++space.showSeq;
    spaces.op(space, R"("op":"show.start","showSeq":)" + std::to_string(space.showSeq), 0, "service start");
    spaces.addLog(space, space.showBy, "cues", "ok", "Service started", "by " + space.showBy);
    ++spaces.changes;
    return true;
}

bool SpaceCommand::showStop(Space& space) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    // With no show on, or a start that lies ahead of this clock (a peer's
    // live state), there is no length to tell.
    const bool timed = space.showOn && space.showSince != 0 && space.showSince <= now;
    // Worked out before showOn is cleared, which timed depends on. Whole minutes only: 150000 ms
    // gives 2. The times are unsigned, so a start ahead of now would wrap to a huge length if
    // timed let it through.
    const uint64_t minutes = timed ? (now - space.showSince) / 60000 : 0;
    space.showOn = false;
    space.locked = false;
    ++space.showSeq;
    spaces.op(space, R"("op":"show.stop","showSeq":)" + std::to_string(space.showSeq), 0, "service stop");
    log(space, "cues", "Service stopped", "after " + std::to_string(minutes) + " min");
    ++spaces.changes;
    return true;
}

// Next, resend and go to an index differ only in how the index is found. With no cue sent yet
// current is -1, so next gives 0 while resend gives -1 and is refused, as is a missing index.
bool SpaceCommand::showStep(Space& space, const std::string& name) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    // Wide enough for a current cue at the top of the range.
    const int64_t index = name == "space.show.next"     ? int64_t{space.current} + 1
                          : name == "space.show.resend" ? int64_t{space.current}
                                                        : int64_t{request["index"].integer(-1)};
    if (index < 0) return refuse("No cue has been sent yet.");
    if (static_cast<uint64_t>(index) >= space.order.size())
        return refuse(space.order.empty() ? "The running order is empty." : "That was the last cue.");
    const std::string number = std::to_string(index);
    // Running a cue may recall a scene and log, never reorder the spaces.
    spaces.runCue(space, static_cast<int32_t>(index), by());
    // Written after runCue, so that cueSeq already counts this cue. The index in the message and
    // the reply starts at 0, the label for people at 1: index 3 is "cue 4".
    spaces.op(space, R"("op":"cue","index":)" + number + R"(,"cueSeq":)" + std::to_string(space.cueSeq),
              static_cast<int64_t>(now) + kCueDeadlineMs, "cue " + std::to_string(index + 1));
    ++spaces.changes;
    reply = "{\"index\":" + number + "}";
    return true;
}

// Engages the lock again after an unlock during a show. It concerns this Orvane alone, so no
// message goes out.
bool SpaceCommand::lock(Space& space) {
    if (!spaces.allowedLocked(space, needSee, error)) return false;
    if (!space.showOn) return refuse("Service mode isn't on.");
    space.locked = true;
    ++spaces.changes;
    return true;
}

// The role check writes to its own text, so that the user reads the message about unlocking
// instead. The show itself runs on; only this Orvane's lock is lifted.
bool SpaceCommand::unlock(Space& space) {
    std::string why;
    if (!spaces.allowedLocked(space, needOperate, why)) return refuse("Viewers can't unlock service mode.");
    // The PIN itself is never kept, logged or shown: only its hash is compared.
    if (!space.pinHash.empty() && Spaces::pinHash(space.id, request["pin"].str()) != space.pinHash) {
        spaces.addLog(space, spaces.person, "changes", "warn", "Unlock refused", "wrong PIN");
        return refuse("Wrong PIN.");
    }
    space.locked = false;
    log(space, "changes", "Unlocked", "service mode unlocked on " + me);
    ++spaces.changes;
    return true;
}

} // namespace orvane
