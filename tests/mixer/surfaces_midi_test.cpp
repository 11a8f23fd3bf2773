// A Mackie Control surface on the in-process MIDI system: an engine lists it
// as a local MIDI device, routes join it to a mixer surface hosted beside the
// engine (wired as the engine program wires them), and the surface plays the
// mixer and is shown it back.
#include "engine/host_midi_support.h"
#include "host/LocalMidi.h"
#include "mixer/DeviceHost.h"
#include "mixer/YLume.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class SurfaceOnTheMidiSystem : public MidiTest {};

TEST_F(SurfaceOnTheMidiSystem, AnXTouchPlaysTheMixerThroughRoutesAndIsShownItBack) {
    auto engine = started(midiConfig("Desk", false, true));
    DeviceHost host;
    // Bytes routed to a device endpoint go to the host. The second callback tells the engine which
    // endpoints exist, so a route can name dev:desk/s1 once the device has been added.
    engine->setDevices([&](const std::string& endpoint, const uint8_t* b, size_t n) { host.midiIn(endpoint, b, n); },
                       [&] {
                           std::vector<EndpointInfo> list;
                           for (const auto& e : host.endpoints())
                               list.push_back({e.name, e.target ? "deviceTarget" : "device", e.label, 0, true});
                           return list;
                       });
    // The way back: what the surface sends enters the engine as if that endpoint had played it,
    // and the routes carry it on to the X-Touch. It is set before the host starts, so nothing sent
    // finds the way unwired.
    host.output = [&](const std::string& endpoint, const uint8_t* b, size_t n) {
        engine->fromVirtualDevice(endpoint, b, n);
    };
    host.start();

    const midisys::Ref fromSurface = addSource("X-Touch");
    const midisys::Ref toSurface = addDestination("X-Touch");
    std::string error;
    ASSERT_FALSE(host.add("ylume", "desk", "Desk", error).empty()) << error;
    ASSERT_TRUE(host.set("desk", "ch:1.name", "Lead Vocal", error)) << error;
    for (const auto& [from, to] : {std::pair{"midiin:X-Touch", "dev:desk/s1"}, {"dev:desk/s1", "midiout:X-Touch"}}) {
        Route route;
        route.from = from;
        route.to = to;
        ASSERT_TRUE(engine->addRoute(route, error)) << error;
    }
    // Input and output are listed as two devices, hence the count of 2. The fake clock moves a
    // second per look.
    ASSERT_TRUE(waitFor([&] {
        fake().advance(1000);
        engine->rescanDevices();
        int open = 0;
        for (const auto& d : engine->localDevices())
            if ((d.id == "in:X-Touch" || d.id == "out:X-Touch") && d.state == "open") ++open;
        return open == 2;
    }));
    ASSERT_TRUE(host.set("desk", "surface:1.model", "behringer-xtouch", error)) << error;

    std::vector<Bytes> heard;
    // Messages taken while waiting for one stay in heard, so a later call still finds those that
    // came earlier.
    const auto hears = [&](const Bytes& message) {
        return waitFor([&] {
            for (auto& m : fake().takeSent(toSurface)) heard.push_back(std::move(m));
            return std::find(heard.begin(), heard.end(), message) != heard.end();
        });
    };
    EXPECT_TRUE(hears(bytes("F0 00 00 66 14 12 00 'Lead Vo' F7")));
    EXPECT_TRUE(hears(bytes("F0 00 00 66 14 72 07 07 07 07 07 07 07 07 F7")));

    // The strip is copied under the device's mutex, because the host works on the same device
    // meanwhile.
    const auto strip = [&](int index) {
        const auto device = host.find("desk");
        std::lock_guard hold(device->mutex);
        return static_cast<YLume&>(*device).strips[0][static_cast<size_t>(index - 1)];
    };
    // Pitch bend on channel 1 carries fader 1: 5F and 7F make 95 * 128 + 127 = 12287 of 16383,
    // just under 0.75.
    ASSERT_TRUE(fake().emit(fromSurface, {bytes("E0 7F 5F")}));
    EXPECT_TRUE(waitFor([&] { return strip(1).fader > 0.74f; }));
    ASSERT_TRUE(fake().emit(fromSurface, {bytes("90 10 7F")}));
    EXPECT_TRUE(waitFor([&] { return !strip(1).on; }));
    EXPECT_TRUE(hears(bytes("90 10 7F")));
    EXPECT_TRUE(hears(bytes("F0 00 00 66 14 12 38 ' MUTE  ' F7")));

    // The host stops first, because host.output calls into the engine.
    host.stop();
    engine.reset();
}

} // namespace
} // namespace orvane::test
