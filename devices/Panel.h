#pragma once
// The pads panel (kind "panel"): a grid of at most 8 x 8 pads pressed from
// the interface, from mapped MIDI controls on the panel's own endpoint and
// from other devices' actions. A pad fires its send: MIDI out of the panel's
// target endpoint, OSC, MIDI Show Control, a setting of another device, or
// an announce or talk event.
#include "devices/Device.h"
#include "devices/PadSend.h"
#include "midi/Udp.h"

#include <array>
#include <memory>

namespace orvane {

struct Pad {
    std::string label;           // at most 32 bytes
    std::string type = "button"; // "button", "toggle", "pad", "talk", "announce" or "label"
    std::string text;            // the send text as last set, at most 200 bytes
    Send send;
    int color = 0; // 0-15, for the interface
    int group = 0; // exclusive group 1-8; 0 none
    bool on = false;
    uint64_t litUntil = 0; // an announce pad shows lit until then
    uint64_t count = 0;    // presses
};

class Panel : public Device {
public:
    static constexpr int kPads = 64;
    static constexpr size_t kLabelBytes = 32;
    static constexpr uint64_t kAnnounceLitMs = 600;

    int cols = 4;
    int rows = 2;
    std::array<Pad, kPads> pads;
    Udp osc; // send-only; opened at the first OSC send
    uint64_t sent = 0;
    std::string error; // the last OSC failure
    // The monotonic clock in milliseconds; tests step their own.
    uint64_t (*clock)() = steadyMs;

    Panel();

    const char* kind() const override { return "panel"; }
    bool set(const std::string& key, const std::string& value, std::string& error) override;
    std::string describe() override;
    std::vector<std::pair<std::string, std::string>> config() override;
    void midiIn(int port, const uint8_t* bytes, size_t length) override;
    int targets() override { return 1; }
    void tick(uint64_t nowMs) override;
    void poll(uint64_t) override {}
    void sockets(std::vector<unsigned long>&) override {}
    void stop() override { osc.close(); }
    bool mappedValue(const std::string& role, float& value) override;
    std::vector<std::pair<std::string, std::string>> mappable() override;

    void resize(int cols, int rows);
    // Pad n (1-based, visible): "0" releases, "1" presses, anything else clicks.
    void press(int n, const std::string& value);
    void fire(Pad& pad, bool on);

private:
    int visible() const { return cols * rows; }
    bool lit(const Pad& pad) const;
    // The visible pad a "pad:<n>" role names (nothing after the number); 0 for none.
    int padOfRole(const std::string& role) const;
    void sendOsc(const Send& send, const std::vector<osc::Arg>& args);
    void queueMidi(std::vector<uint8_t> message);
    void queueAction(const std::string& device, const std::string& role, const std::string& value);
};

std::unique_ptr<Device> makePanel();

} // namespace orvane
