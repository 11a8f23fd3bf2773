#pragma once
// The engine's front for its wireless transports: makes and owns the
// Bluetooth MIDI and Network MIDI 2.0 transports, configures them from the
// start options and the saved "wireless" settings, answers the "ble." and
// "m2." commands, and gives the "ble" and "m2" state and the settings to
// save.
#include "transports/BleTransport.h"
#include "transports/M2Transport.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {
class Engine;
}

namespace wireless {

struct Options {
    bool ble = true;
    bool bleFake = false;
    bool m2 = true;
    bool test = false;
    uint16_t m2Port = 5673;
    std::string bind;
};

class Wireless {
public:
    Wireless(orvane::Engine& engine, Options options, const juce::var& saved);
    ~Wireless();
    Wireless(const Wireless&) = delete;
    Wireless& operator=(const Wireless&) = delete;

    juce::var handle(const juce::var& request, std::string& error, bool& save);
    juce::var handleLocked(const juce::var& request, std::string& error, bool& save);
    // The caller holds `lock`.
    juce::var stateLocked();
    juce::var saveLocked();
    // The hosts of the saved Network MIDI 2.0 connections that wait to be
    // found; the caller holds `lock`.
    std::vector<std::string> waitingHostsLocked() const;
    // Makes the waiting connections whose host `found` gives an address
    // (network byte order; 0: not found); true when what `saveLocked` writes
    // changed. The caller holds `lock`.
    bool dialWaitingLocked(const std::map<std::string, uint32_t>& found);

    std::mutex lock;

private:
    juce::var bleCommand(const std::string& name, const juce::var& request, std::string& error, bool& save);
    juce::var m2Command(const std::string& name, const juce::var& request, std::string& error, bool& save);
    std::string protocolOf(int32_t id) const;

    orvane::Engine& engine;
    Options options;
    std::string productId;
    std::string m2Error;
    std::unique_ptr<orvane::BleTransport> bleTransport;
    std::unique_ptr<orvane::M2Transport> m2Transport;
    std::map<int32_t, std::string> protocols;
    // Saved connections that could not be made at start, each as the
    // settings held it: its host a name not found yet (dialled once it is
    // found) or shorthand (never dialled). Saved again until a kept
    // connection of the same name replaces them.
    struct KeptHost {
        juce::var entry;
        bool dial = false;
    };
    std::vector<KeptHost> keptHosts;
    // Forgets the kept connections that a kept connection of the same name
    // replaced; the saved entries of the connections the host keeps.
    juce::Array<juce::var> settleKeptLocked();
    // The address "m2.connect" looked up before `handle` took the lock.
    struct LookedUp {
        bool valid = false;
        std::string host;
        uint32_t address = 0;
    } lookedUp;
};

} // namespace wireless
