/*
 * Gives each test a MIDI client that talks to one fake system, made and installed by the first
 * call of fake() and kept until the process ends. SetUp makes that call before it asks for the
 * client. Endpoints added through the two helpers are recorded in added_, and TearDown removes
 * them so that the next test starts without them.
 */
#pragma once
// The in-process MIDI system behind the process's MIDI client, shared by the
// tests of one program; each test removes the endpoints it added.
#include "host/MidiClient.h"
#include "platform/midi/FakeMidi.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace orvane::test {

inline midisys::FakeMidi& fake() {
    static std::shared_ptr<midisys::FakeMidi> system = [] {
        auto made = std::make_shared<midisys::FakeMidi>();
        midisys::install(made);
        return made;
    }();
    return *system;
}

class MidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake();
        std::string error;
        ASSERT_NE(mac::midi::client(error), nullptr) << error;
    }
    void TearDown() override {
        fake().reset();
        for (midisys::Ref ref : added_) fake().remove(ref);
        fake().takeReceived(0);
    }
    midisys::Ref addSource(const std::string& name, const std::string& display = "", int32_t uid = 0) {
        // emplace_back returns the stored element, so the endpoint is noted for removal and handed
        // to the test in one step.
        return added_.emplace_back(fake().addSource(name, display, uid));
    }
    midisys::Ref addDestination(const std::string& name, const std::string& display = "", int32_t uid = 0) {
        return added_.emplace_back(fake().addDestination(name, display, uid));
    }

    std::vector<midisys::Ref> added_;
};

using Messages = std::vector<std::vector<uint8_t>>;

} // namespace orvane::test
