#pragma once
// What a pad of the pads panel sends when it fires: the one-line text a user
// types ('note 1 36', 'cc 1 20 127 0', 'osc 127.0.0.1:53000 /video/1',
// 'msc 1 go 5', 'orvane deck-1 go', 'talk FOH', 'announce Doors in 5 min')
// and the record it is read into.
#include "devices/ShowControl.h"
#include "midi/Osc.h"

#include <string>
#include <vector>

namespace orvane {

struct Send {
    enum class Kind { none, note, cc, pc, osc, msc, orvane, announce, talk };
    Kind kind = Kind::none;
    int channel = 0;  // 0-15 (typed 1-16): note, cc, pc
    int number = 0;   // note, controller or program 0-127
    int value = 127;  // note-on velocity 1-127, or controller value on press
    int offValue = 0; // controller value on release
    std::string host; // osc: as typed
    std::string address;
    int port = 0;
    std::vector<osc::Arg> args;
    show::Msc msc;
    std::string device; // orvane: the target device, the setting or verb, its value
    std::string role;
    std::string actionValue;
    bool hasValue = false;
    std::string text; // announce: the announcement; talk: who to talk to
};

// Longest send text a pad keeps, and longest announcement or talk name.
constexpr size_t kSendTextBytes = 200;

// Resets `send` and reads the text into it; false with the grammar's message.
bool parseSend(const std::string& text, Send& send, std::string& error);
// The host an OSC send text names (for looking it up ahead), else empty.
std::string sendHost(const std::string& text);

} // namespace orvane
