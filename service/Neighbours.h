#pragma once
// The subsystems the engine front does not have in this tree, each as the
// least that the front's start-up, main loop, stop and dispatcher rely on,
// built where the front would build the real object.
#include "wan/WanRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::front {

// Updater: the address of the maker's update list on the relay service's
// host.
inline const std::string kUpdateList = std::string(kRelayService) + "/updates/orvane/linux.json";

} // namespace orvane::front
