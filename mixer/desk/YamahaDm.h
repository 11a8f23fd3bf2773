#pragma once
// Yamaha DM3 and DM7: the console's request/response OSC over UDP, levels in
// hundredths of a dB.
#include "mixer/desk/UdpDesk.h"

#include <map>

namespace orvane::desk {

class YamahaDm : public UdpDesk {
public:
    static constexpr uint64_t kHelloMs = 5000; // a probe that makes a present console answer

    bool dm7 = false;
    uint64_t helloAt = 0;
    std::map<int, int> dcaMasks; // channel → the last DCA assignment sent; absent is 0

    explicit YamahaDm(bool isDm7) : dm7(isDm7) {}

    uint16_t defaultPort() const override { return 49900; }
    Sizes sizes() const override { return dm7 ? Sizes{72, 0, 0, 0, 0, 24, 0} : Sizes{16, 0, 0, 0, 0, 0, 0}; }
    bool has(int kind, int param) const override;
    void send(int kind, int index, int param, int sub, float value) override;
    void ask(int kind, int index, int param, int sub) override;
    bool scene(int number) override;
    void fromDesk(const osc::Message& message) override;
    void hello(uint64_t now) override;

    // The parameter path; empty when the console has none.
    std::string path(int kind, int index, int param) const;
};

} // namespace orvane::desk
