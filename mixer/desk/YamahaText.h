#pragma once
// Yamaha CL and TF: the console's text command protocol, lines over TCP.
#include "mixer/desk/TcpDesk.h"

namespace orvane::desk {

class YamahaText : public TcpDesk {
public:
    static constexpr size_t kMaxLine = 512; // longer lines are cut here before they are read

    bool tf = false;
    std::string line; // the reply line being collected; kept across reconnects

    explicit YamahaText(bool isTf) : tf(isTf) {}

    uint16_t defaultPort() const override { return 49280; }
    Sizes sizes() const override { return {tf ? 40 : 72, 0, 0, 0, 0, 0, 0}; }
    bool has(int kind, int param) const override { return kind == kChannel && address(param) != nullptr; }
    void send(int kind, int index, int param, int sub, float value) override;
    void ask(int kind, int index, int param, int sub) override;
    bool scene(int number) override;
    void fromDesk(const uint8_t* data, size_t length) override;

    // The input-channel parameter's address; null when there is none.
    static const char* address(int param);
    // Reads one whole line (without its line feed) and reports its value.
    void readLine(std::string_view text);
};

} // namespace orvane::desk
