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

// Updater: the address of the maker's update list, a setting of the build
// (QZ_UPDATE_LIST).
extern const char* const kUpdateList;

} // namespace orvane::front
