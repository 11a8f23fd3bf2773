#pragma once
// Behringer Wing: OSC over UDP, levels in dB.
#include "mixer/desk/UdpDesk.h"

namespace orvane::desk {

class Wing : public UdpDesk {
public:
    static constexpr uint64_t kHelloMs = 8000; // the console's subscription lasts about 10 s

    uint64_t helloAt = 0; // the last "/*s"; 0 never

    uint16_t defaultPort() const override { return 2223; }
    Sizes sizes() const override { return {40, 8, 0, 16, 0, 16, 16}; }
    bool has(int kind, int param) const override { return !addr(kind, 1, param, 1).empty(); }
    void send(int kind, int index, int param, int sub, float value) override;
    void ask(int kind, int index, int param, int sub) override;
    bool scene(int number) override;
    void fromDesk(const osc::Message& message) override;
    void hello(uint64_t now) override;

    // The value's address; empty when the console has none.
    static std::string addr(int kind, int index, int param, int sub);
};

} // namespace orvane::desk
