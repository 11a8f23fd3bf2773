#pragma once
// Device settings a fuzz target may apply: nothing they start may send to
// another machine. Names find nothing under Offline.h's look-up.
#include "devices/PadSend.h"
#include "midi/Udp.h"

#include <string>

inline bool harmlessDeviceSetting(const std::string& key, const std::string& value) {
    // The mixer surface's console link.
    if (key == "target.host") return false;
    // The lighting deck's Art-Net and sACN.
    if (key == "artnet.on" || key == "sacn.on") return false;
    // A pad's OSC: to this machine's discard port only.
    const std::string host = orvane::sendHost(value);
    if (host.empty()) return true;
    orvane::Send send;
    std::string error;
    return orvane::resolveIPv4(host) >> 24 == 127 && orvane::parseSend(value, send, error) && send.port == 9;
}
