#pragma once
// The WebSocket framing of RFC 6455, client side: frames to send, masked, and
// a reader that takes whole frames from a byte stream and joins the
// fragments of a message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane::desk::ws {

constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kText = 0x1;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;

// A frame announcing more, or a message joined to more, ends the connection:
// a console's messages are a few kilobytes, and a length field can announce
// more than fits in memory.
constexpr size_t kMaxMessage = 1 << 20;

// Appends one frame as a client sends it: FIN, the opcode, the mask bit, the
// shortest length form, the key and the payload masked with it.
void clientFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                 const uint8_t key[4]);

// XORs byte i with key byte i modulo 4 (masking and unmasking alike).
void unmask(uint8_t* data, size_t length, const uint8_t key[4]);

class Reader {
public:
    enum class Result { Ok, Stopped, TooLarge };
    // One control frame (close, ping, pong, unknown control opcodes) or one
    // whole data message (text or binary, its fragments joined). The payload
    // is valid during the call only. Return false to stop reading.
    using Handler = std::function<bool(uint8_t opcode, const uint8_t* payload, size_t length)>;

    // Takes the bytes in arrival order, cut anywhere. TooLarge: a frame or a
    // message went over kMaxMessage; the stream cannot be read on from there.
    Result feed(const uint8_t* data, size_t length, const Handler& handle);
    void reset();

    size_t buffered() const { return frames_.size() - head_ + message_.size(); }

private:
    std::vector<uint8_t> frames_; // received bytes not yet taken as whole frames, from head_
    size_t head_ = 0;
    std::vector<uint8_t> message_; // the fragments of the unfinished message
    int messageOpcode_ = -1;       // its opcode; -1 when none is open
};

} // namespace orvane::desk::ws
