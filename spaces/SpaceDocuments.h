#pragma once
// A space as JSON: the definition document that travels between members,
// the saved form that "spaces.json" holds (the definition with this
// Orvane's local state and the live document), and the live document,
// whose times are ages from the writer's clock so that the reader's clock
// does not matter. The readers never fail: what a value lacks takes its
// default.
#include "midi/Json.h"
#include "spaces/Space.h"
#include "spaces/SpaceReader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Closes the container the writer is in (appends "}" or "]").
inline void close(Json& out, char bracket) {
    out.text += bracket;
    out.first = false;
}

// The text as a JSON string literal.
std::string jsonText(std::string_view text);

void strings(Json& out, const std::vector<std::string>& list);
void items(Json& out, const std::vector<SceneItem>& list);
// The objects that the documents and the state view share.
void eventJson(Json& out, const SpaceEvent& event, bool withFired);
// The keys of a scene before its parts: id, name, safe, savedMs, savedBy.
void sceneHeadJson(Json& out, const Scene& scene);
void songJson(Json& out, const Song& song);
void logJson(Json& out, const SpaceLog& entry);
void timerJson(Json& out, const SpaceTimer& timer, uint64_t now);
void rehearsalJson(Json& out, const Space::Rehearsal& reh, uint64_t now);

// The definition (forSave false) or the saved form, as the next item of out.
void writeDefinition(Json& out, const Space& space, bool forSave, uint64_t now);
std::string definitionJson(const Space& space, bool forSave, uint64_t now);
void writeLive(Json& out, const Space& space, uint64_t now);
std::string liveDocument(const Space& space, uint64_t now);

// Every list of the definition is refilled from the value; the events keep
// the times this Orvane fired them unless the value says otherwise. Live
// and local fields stay as they are.
void fillDef(const sj::V& value, Space& space);
// Only for an object. The lock goes on when the show has just started and
// off whenever it is off; while it stays on, the lock stays as it was.
void liveFrom(const sj::V& value, Space& space, uint64_t now);
SpaceTimer timerFrom(const sj::V& value, uint64_t now);
void rehFrom(const sj::V& value, Space::Rehearsal& reh, uint64_t now);
std::vector<SceneItem> itemsFrom(const sj::V& value);
std::vector<std::string> stringsFrom(const sj::V& value);

} // namespace orvane
