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

// Account client: never signed in and without a thread.
class Account {
public:
    void stop() {}
    // The status record of an account that is signed out and idle.
    juce::var status() const {
        auto* record = new juce::DynamicObject();
        record->setProperty("signedIn", false);
        record->setProperty("needsSignIn", false);
        record->setProperty("id", "");
        record->setProperty("name", "");
        record->setProperty("email", "");
        record->setProperty("host", "");
        record->setProperty("server", "");
        return juce::var(record);
    }
};

// Updater: the address of the maker's update list on the relay service's
// host.
inline const std::string kUpdateList = std::string(kRelayService) + "/updates/orvane/linux.json";

} // namespace orvane::front
