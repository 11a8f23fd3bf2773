#pragma once
// Something the reliable lane or its state file wants the user to know. The
// lane has no alert queue of its own: its owner takes these and raises them
// as alerts of the same level.
#include <string>
#include <vector>

namespace orvane {

struct LaneNotice {
    std::string level; // "info", "warning" or "problem", as the engine's alerts have them
    std::string text;  // one English sentence ending with a full stop
};

} // namespace orvane
