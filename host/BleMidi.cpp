/*
 * Turns signal strengths into bars and converts Bluetooth addresses between 48-bit numbers and
 * text. The class members keep no device: the constructor drops both callbacks and stores only the
 * fake flag, commands return at once, and adapter() hands back the reason as text.
 */
#include "host/BleMidi.h"

#include <cstdio>

namespace orvane {

int32_t barsFromRssi(int32_t rssi) {
    // Tested from the weakest up, so each line needs only its upper bound: -127 gives 0, -126
    // gives 1, and -75 passes over -81 and stops at -71 with 2.
    if (rssi < -126) return 0;
    if (rssi <= -81) return 1;
    if (rssi <= -71) return 2;
    if (rssi <= -61) return 3;
    return 4;
}

std::string bleAddressText(uint64_t address) {
    // Six pairs, five colons and the final NUL make exactly 18; the 0xFF masks keep each pair at
    // two digits.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(address >> 40 & 0xFF),
                  unsigned(address >> 32 & 0xFF), unsigned(address >> 24 & 0xFF), unsigned(address >> 16 & 0xFF),
                  unsigned(address >> 8 & 0xFF), unsigned(address & 0xFF));
    return text;
}

uint64_t bleAddressFrom(const std::string& text) {
    // rfind from position 0 matches only at the very start, so "ble:" further on is refused at its
    // 'l'.
    const size_t start = text.rfind("ble:", 0) == 0 ? 4 : 0;
    uint64_t value = 0;
    int digits = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' || c == ':') continue;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return 0;
        // More than 12 digits already fails below; stop before the value wraps.
        if (++digits > 12) return 0;
        // The first digit read ends in bits 47-44, the order bleAddressText prints.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    // An all-zero address also gives 0, just like text that is not an address.
    return digits == 12 ? value : 0;
}

// Must be complete before the constructor and destructor below, because unique_ptr deletes it
// there.
struct BleMidi::Platform {};

BleMidi::BleMidi(ReceiveFn, EndpointFn, bool fake) : platform_(std::make_unique<Platform>()), fake_(fake) {}
BleMidi::~BleMidi() = default;

void BleMidi::setScanning(bool) { scanning_.store(false); }
void BleMidi::pair(const std::string&) {}
void BleMidi::connect(const std::string&) {}
void BleMidi::disconnect(const std::string&) {}
void BleMidi::forget(const std::string&) {}
void BleMidi::setWanted(const std::set<std::string>&) {}
bool BleMidi::send(const std::string&, const uint8_t*, size_t) { return false; }
std::vector<BleMidi::Device> BleMidi::devices() const { return {}; }

BleMidi::Adapter BleMidi::adapter() const {
    Adapter a;
    a.known = true;
    a.error = "Bluetooth MIDI is not on this computer yet.";
    return a;
}

void BleMidi::testAdd(const std::string&, const std::string&, int32_t) {}
void BleMidi::testRemove(const std::string&) {}
void BleMidi::testPlay(const std::string&, const uint8_t*, size_t) {}

} // namespace orvane
