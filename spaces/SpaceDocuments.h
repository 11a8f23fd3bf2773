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

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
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

// One member of a record's object: its key and how the record gives the
// value. A record written in several forms (saved, shown, sent) has one
// table per form, so that each object reads as its list of keys.
template <class Record> struct JsonField {
    std::string_view key;
    void (*write)(Json& out, const Record& record);
};

// The table's members in its order, in an object the caller opened.
template <class Record, size_t N>
void writeFields(Json& out, const Record& record, const JsonField<Record> (&fields)[N]) {
    for (const auto& field : fields) {
        out.key(field.key);
        field.write(out, record);
    }
}

template <class Record, size_t N>
void writeObject(Json& out, const Record& record, const JsonField<Record> (&fields)[N]) {
    out.open('{');
    writeFields(out, record, fields);
    close(out, '}');
}

// A text, a whole number, a flag, or a list of them as an array.
template <class Value> void writeValue(Json& out, const Value& value) {
    if constexpr (std::is_same_v<Value, bool>) {
        out.boolean(value);
    } else if constexpr (std::is_integral_v<Value>) {
        out.integer(static_cast<int64_t>(value));
    } else if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
        out.str(value);
    } else {
        out.open('[');
        for (const auto& item : value) writeValue(out, item);
        close(out, ']');
    }
}

// A field as the record holds it.
template <auto Member> void asIs(Json& out, const auto& record) { writeValue(out, record.*Member); }

// A list by how many it holds.
template <auto Member> void countOf(Json& out, const auto& record) {
    out.integer(static_cast<int64_t>((record.*Member).size()));
}

void items(Json& out, const std::vector<SceneItem>& list);
// The objects that the documents and the state view share.
void eventJson(Json& out, const SpaceEvent& event, bool withFired);
// The keys of a scene before its parts: id, name, safe, savedMs, savedBy.
void sceneHeadJson(Json& out, const Scene& scene);
// The keys of a member before the view's own: orvane, person, site, role.
void memberHeadJson(Json& out, const SpaceMember& member);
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
// A cue's MIDI: the low eight bits of each item's number.
std::vector<uint8_t> midiFrom(const sj::V& value);

} // namespace orvane
