#pragma once
// Soundcraft Ui: a WebSocket on the console's port 80, opened and framed
// here, carrying the console's "SETD^" parameter lines. Levels travel as
// positions 0 to 1; the console sends every value when the socket opens, so
// there are no queries, and there is no scene recall.
#include "mixer/desk/TcpDesk.h"
#include "mixer/desk/WebSocket.h"

#include <random>
#include <string_view>

namespace orvane::desk {

class SoundcraftUi : public TcpDesk {
public:
    static constexpr size_t kMaxHeader = 4096; // a handshake reply longer than this without its end is closed
    static constexpr uint64_t kAliveMs = 1000;

    bool open = false;  // the console accepted the WebSocket
    std::string header; // the handshake reply collected so far
    ws::Reader frames;
    uint64_t aliveAt = 0; // the last keep-alive, or the connect
    std::mt19937 random;  // the handshake key and every masking key

    SoundcraftUi();

    uint16_t defaultPort() const override { return 80; }
    Sizes sizes() const override { return {24, 0, 4, 10, 0, 6, 10}; }
    bool dbFaders() const override { return false; }
    bool has(int kind, int param) const override { return !key(kind, 1, param, 1).empty(); }
    void send(int kind, int index, int param, int sub, float value) override;
    bool scene(int) override { return false; }
    void tick(uint64_t now) override;
    void onConnect(uint64_t now) override;
    void fromDesk(const uint8_t* data, size_t length) override;
    void every(uint64_t now) override;

    // The console's parameter key; empty when it has none.
    static std::string key(int kind, int index, int param, int sub);
    // "3:::" and the text as one text frame while the socket is open; dropped otherwise.
    void cmd(std::string_view text);
    // One masked frame; counted in `sent` when written.
    void wsSend(const uint8_t* payload, size_t length, uint8_t opcode);
    // One line of a text message.
    void readLine(std::string_view line);

private:
    bool onMessage(uint8_t opcode, const uint8_t* payload, size_t length);

    std::vector<uint8_t> frame_; // reused for every frame sent
    std::string text_;           // reused for every command
};

} // namespace orvane::desk
