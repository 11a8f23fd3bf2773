#pragma once
// The state view of one space: its definition as kept here, this Orvane's
// role, each member's link as seen from here, a summary of this Orvane's
// scene parts, the live show with absolute times, the announcements sent
// from here (newest first) and the newest 200 log entries.
#include "engine/PeerInfo.h"
#include "midi/Json.h"
#include "spaces/Spaces.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One space object as the next item of out; every member is judged against
// the same peer list and outbox.
void writeSpaceView(Json& out, const Space& space, uint64_t now, const std::string& self,
                    const std::vector<PeerInfo>& peers, const std::deque<Spaces::Outgoing>& outbox);

// A banner; the view names its space, the saved form does not (null).
void bannerJson(Json& out, const Spaces::Shown& banner, const std::string_view* spaceName);

} // namespace orvane
