// Datagrams from a Behringer Wing or a Yamaha DM3 or DM7 as their drivers read
// them (the socket checks only the source address, which the network can
// forge), into the mixer surface linked to that console: every report names
// a parameter the reader knows with a value in its range, the surface keeps
// every strip value in range and its state view stays JSON.
//
// Input: a byte that picks the console (Wing, DM3, DM7), then one datagram.
// Each console's surface is made once, linked to port 1 on this machine, and
// keeps what earlier inputs left, as a console link does.
#include "midi/JsonReader.h"
#include "midi/Osc.h"
#include "mixer/YLume.h"
#include "mixer/desk/UdpDesk.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kDeskConsoles[] = {"wing", "yamaha-dm3", "yamaha-dm7"};

void checkDeskReport(int console, int kind, int index, int param, int sub, float value) {
    using namespace orvane::desk;
    if (param != kFader && param != kOn && param != kPan && param != kSend) std::abort();
    if (param == kOn && value != 0.0f && value != 1.0f) std::abort();
    if (param == kPan && !(value >= -1.0f && value <= 1.0f)) std::abort();
    if (param != kSend && sub != 0) std::abort();
    if (std::isnan(value)) std::abort();
    if (console == 0) {
        if (kind != kChannel && kind != kAuxIn && kind != kBus && kind != kDca && kind != kMain) std::abort();
        if (kind == kMain && index != 1) std::abort();
        if (param == kSend && kind != kChannel) std::abort();
    } else {
        if (kind != kChannel && !(kind == kDca && console == 2)) std::abort();
        if (param == kSend || (kind == kDca && param == kPan)) std::abort();
        // Hundredths of a dB from a 32-bit integer: never beyond its range.
        if (param == kFader && value != kOffDb && std::fabs(value) > 2.2e7f) std::abort();
    }
}

orvane::YLume& deskMixer(int console) {
    static orvane::YLume* devices[std::size(kDeskConsoles)] = {};
    if (devices[console] == nullptr) {
        auto* d = new orvane::YLume;
        std::string error;
        // Port 1 on this machine: the driver's hello goes nowhere, and nothing here ticks.
        if (!d->set("target.profile", kDeskConsoles[console], error) || !d->set("target.port", "1", error) ||
            !d->set("target.host", "127.0.0.1", error) || d->driver == nullptr)
            std::abort();
        d->driver->feedback = [d, console](int kind, int index, int param, int sub, float value) {
            checkDeskReport(console, kind, index, param, sub, value);
            d->fromDriver(kind, index, param, sub, value);
        };
        devices[console] = d;
    }
    return *devices[console];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint64_t runs = 0;
    if (size < 1) return 0;
    const int console = data[0] % static_cast<int>(std::size(kDeskConsoles));
    orvane::YLume& m = deskMixer(console);
    auto* driver = dynamic_cast<orvane::desk::UdpDesk*>(m.driver.get());
    if (driver == nullptr) std::abort();
    // An exact-size copy, so that any read past its end trips ASan.
    const std::vector<uint8_t> datagram(data + 1, data + size);
    std::vector<orvane::osc::Message> messages;
    if (!orvane::osc::decode(datagram.data(), datagram.size(), messages, 0)) return 0;
    for (const orvane::osc::Message& message : messages) driver->fromDesk(message);
    for (const auto& layer : m.strips)
        for (const auto& s : layer) {
            if (!(s.fader >= 0 && s.fader <= 1 && s.pan >= 0 && s.pan <= 1)) std::abort();
            for (float send : s.sends)
                if (!(send >= 0 && send <= 1)) std::abort();
        }
    if (++runs % 256 == 0 && orvane::jr::parse(m.describe()).type == orvane::jr::V::Null) std::abort();
    return 0;
}
