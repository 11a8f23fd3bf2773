#pragma once
// One "space" command while it runs: the request, the reply and error it
// writes, this Orvane's name and the command's one reading of the clock.
// The dispatch and the commands on spaces and members are in
// SpacesCommands.cpp; the show, the schedule and time, and announcements
// with the log export each have a file of their own.
#include "midi/Utf8.h"
#include "spaces/SpaceReader.h"
#include "spaces/Spaces.h"

#include <cstdint>
#include <string>

namespace orvane {

// Texts from a request are cut, not refused.
inline constexpr size_t kNameBytes = 80;
inline constexpr size_t kPersonBytes = 60;
inline constexpr size_t kMessageBytes = 200;

inline std::string cutTo(std::string text, size_t limit) {
    cutUtf8(text, limit);
    return text;
}

class SpaceCommand {
public:
    SpaceCommand(Spaces& spaces, const sj::V& request, std::string& reply, std::string& error)
        : spaces(spaces), request(request), reply(reply), error(error), me(spaces.self()) {}

    bool run(const std::string& name);

private:
    bool refuse(std::string why) {
        error = std::move(why);
        return false;
    }
    // The role check, and for the set-up the service-mode check after it.
    bool changeAllowed(Space& space, Need need);
    void log(Space& space, const char* kind, const char* event, std::string detail) {
        spaces.addLog(space, spaces.person, kind, "ok", event, std::move(detail));
    }
    // The user's name, or this Orvane's when none is set.
    const std::string& by() const { return spaces.person.empty() ? me : spaces.person; }
    void remove(const Space& space);

    // Spaces and their members.
    bool create();
    bool accept(Space& space);
    bool leave(Space& space);
    bool erase(Space& space);
    bool set(Space& space);
    bool member(Space& space);
    bool removeMember(Space& space);
    bool share(Space& space);

    // The show, cues, scenes and the service-mode lock.
    bool cueOut(Space& space);
    bool cueAdd(Space& space);
    bool cueChange(Space& space, bool removing);
    bool sceneSave(Space& space);
    bool sceneChange(Space& space, const std::string& name);
    bool sceneShow(Space& space);
    bool sceneRecall(Space& space);
    bool showStart(Space& space);
    bool showStop(Space& space);
    bool showStep(Space& space, const std::string& name);
    bool lock(Space& space);
    bool unlock(Space& space);

    // The schedule, timers, songs and rehearsal.
    bool eventAdd(Space& space);
    bool eventChange(Space& space, bool firing);
    bool timerAdd(Space& space);
    bool timerChange(Space& space, const std::string& name);
    bool songAdd(Space& space);
    bool songRemove(Space& space);
    bool rehearsal(Space& space, const std::string& name);
    bool goToSong(Space& space, int64_t index);
    void announceSongEnd(Space& space);
    void sendTimer(const Space& space, const SpaceTimer& timer);
    void sendRehearsal(const Space& space);

    // Announcements and the log export.
    bool seen();
    bool announce(Space& space);
    bool exportLog(Space& space);

    Spaces& spaces;
    const sj::V& request;
    std::string& reply;
    std::string& error;
    const std::string& me;
    uint64_t now = 0; // taken once the space is found
};

// A number from a request, where not-a-number and the infinities count as
// missing (they give the fallback).
double finiteNumber(const sj::V& value, double fallback);
// A 64-bit integer from a request, where a number that is not finite counts
// as missing.
int64_t finiteI64(const sj::V& value, int64_t fallback);

} // namespace orvane
