#pragma once
// The DAW controller (kind "daw"): towards a music program it is a Mackie
// Control unit, with one XT extender for 16 strips, or a HUI, speaking over
// the device's target endpoints. The interface, mapped controls and other
// devices drive the DAW's transport, jog wheel, markers and strips through
// it; what the DAW reports back (lamps, faders, meters, V-Pot rings, the
// display and the timecode) is kept here and shown.
//
// Units: unit 0 is the main unit on port -1 ("/target"), unit 1 the extender
// on port -2 ("/target2"). Strip n (from 1) lies on unit (n - 1) / 8 as
// channel (n - 1) % 8.
#include "devices/Device.h"
#include "midi/Udp.h"

#include <array>
#include <memory>

namespace orvane {

class Daw : public Device {
public:
    static constexpr int kMackie = 0;
    static constexpr int kHui = 1;
    static constexpr int kStrips = 16;
    static constexpr int kMarkers = 8;
    static constexpr size_t kDawBytes = 64;
    static constexpr size_t kStripNameBytes = 16;
    static constexpr size_t kMarkerNameBytes = 24;
    static constexpr size_t kLcdChars = 112; // 2 lines of 56: 8 strips of 7 characters
    static constexpr uint64_t kTouchHoldMs = 300;
    static constexpr uint64_t kShuttleStepMs = 50;
    static constexpr uint64_t kMeterHoldMs = 50; // HUI: a lower level waits this long
    static constexpr uint64_t kMeterFallMs = 300;
    static constexpr uint64_t kGoneMs = 6000;
    static constexpr uint64_t kGhostMs = 400;

    struct Button {
        const char* name;
        int note; // Mackie Control note; -1 not on Mackie Control
        int zone; // HUI zone and port; zone -1 not on HUI
        int port;
    };
    static const std::array<Button, 26> kButtons;
    struct StripButton {
        const char* name;
        int noteBase; // plus the channel
        int huiPort;  // -1 not on HUI
    };
    static const std::array<StripButton, 5> kStripBtns;

    struct Strip {
        std::string name;
        float value = 0;     // the position shown
        float dawValue = -1; // the DAW's own position; -1 none yet
        bool touched = false;
        bool touchSent = false;
        uint64_t touchUntil = 0;
        uint64_t movedMs = 0;
        bool mute = false, solo = false, arm = false, select = false;
        int meter = 0; // 0-12
        int ring = 0;
        uint64_t meterMs = 0;
    };

    int protocol = kMackie;
    int strips = 8;
    int bank = 0;
    int marker = 0;
    std::string daw;
    std::string jogMode = "jog";
    float shuttle = 0;
    float shuttleAcc = 0;
    bool scrub = false;
    bool online = false;
    uint64_t shuttleMs = 0;
    uint64_t heardMs = 0;
    uint64_t sent = 0;
    uint64_t heard = 0;
    std::vector<Strip> strip = std::vector<Strip>(kStrips);
    std::vector<std::string> markers;
    std::map<std::string, bool> lamps;
    std::array<std::string, 2> lcd;
    std::string timecode = std::string(10, ' ');
    std::array<bool, 10> dots{};
    std::array<int, 2> huiZone{-1, -1};
    std::array<std::string, kStrips> huiText;
    int faderHigh[2][8] = {};
    // The monotonic clock in milliseconds; tests step their own.
    uint64_t (*clock)() = steadyMs;

    Daw();

    const char* kind() const override { return "daw"; }
    bool set(const std::string& key, const std::string& value, std::string& error) override;
    std::string describe() override;
    std::vector<std::pair<std::string, std::string>> config() override;
    void midiIn(int port, const uint8_t* bytes, size_t length) override;
    int targets() override { return strips < 9 ? 1 : 2; }
    void tick(uint64_t nowMs) override;
    void poll(uint64_t) override {}
    void sockets(std::vector<unsigned long>&) override {}
    bool mappedValue(const std::string& role, float& value) override;
    std::vector<std::pair<std::string, std::string>> mappable() override;

    static const Button* buttonByName(const std::string& name);

private:
    bool hasButton(const Button& button) const { return protocol == kHui ? button.zone >= 0 : button.note >= 0; }
    const char* protocolName() const { return protocol == kHui ? "HUI" : "Mackie Control"; }
    bool lit(const std::string& name) const;

    void sysex(int port, const uint8_t* bytes, size_t length);
    void fromMackie(int unit, const uint8_t* bytes, size_t length);
    void fromHui(int unit, const uint8_t* bytes, size_t length);
    void fromControl(const uint8_t* bytes, size_t length);
    void dawFader(int index, float position);

    void out(int unit, std::vector<uint8_t> bytes);
    void note(int unit, int key, int velocity);
    void sendCc(int unit, int controller, int value);
    void huiSwitch(int unit, int zone, int port, bool on);
    void press(const Button& button, const std::string& text);
    void tap(const std::string& name);
    void jog(int64_t steps);
    void touch(int unit, int channel, bool on);
    void moveFader(int n, float position);
    void markerStep(bool forward);

    bool buttonRole(const std::string& key, const std::string& value, std::string& error);
    bool stripRole(const std::string& key, const std::string& value, std::string& error);
    bool markerRole(const std::string& key, const std::string& value, std::string& error);

    std::string timecodeText() const;
    std::string stripName(int index) const;
};

std::unique_ptr<Device> makeDaw();

} // namespace orvane
