#pragma once
// The datagram channel over one internet link, found by its device id in
// the service that owns it. Every operation takes the internet-link lock.
#include "wan/DatagramPath.h"

#include <string>

namespace orvane {

class Wan;

class WanLinkPath : public DatagramPath {
public:
    WanLinkPath(Wan& wan, std::string device) : wan(wan), device(std::move(device)) {}

    bool sendDatagram(uint8_t channel, const uint8_t* bytes, size_t length) override;
    void setReceiver(Receiver receiver) override;
    int state() const override;
    Stats stats() const override;

    Wan& wan;
    std::string device;
};

} // namespace orvane
