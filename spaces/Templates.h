#pragma once
// The eight kinds of space a user can make here, each with what the
// interface shows for it and what a new space of that kind starts with.
// Fixed at build time; an unset slot is a null pointer.
#include <cstdint>
#include <string>

namespace orvane {

struct SpaceTemplate {
    struct Event {
        int32_t days;   // weekday bits, bit 0 Sunday
        int32_t minute; // local hour * 60 + minute
        const char* action;
        const char* arg;
    };
    const char* key;
    const char* name;
    const char* icon;
    const char* line;
    const char* features[3];
    bool companion;
    const char* sites[4];
    int32_t budgetMs;
    const char* cues[8];
    Event events[5];
};

extern const SpaceTemplate kTemplates[8];

// The template with exactly that key, or null.
const SpaceTemplate* findTemplate(const std::string& key);

} // namespace orvane
