/*
 * Builds masked frames for sending and takes received bytes apart again. Reader keeps two buffers
 * between calls: frames_ holds bytes that do not yet form a whole frame, message_ the joined
 * fragments of an open message. feed appends, takes frames from head_ until one is incomplete,
 * hands control frames and whole messages to the handler, then drops the used bytes. A result
 * other than Ok empties both buffers, so the same stream cannot be continued after it.
 */
#include "mixer/desk/WebSocket.h"

#include "midi/Bytes.h"

#include <cstring>

namespace orvane::desk::ws {

void unmask(uint8_t* data, size_t length, const uint8_t key[4]) {
    // Eight is a multiple of four, so each word meets the key at the same place; memcpy keeps this
    // independent of alignment and byte order. Of 11 bytes, 0 to 7 go as one word and 8 to 10 take
    // key bytes 0 to 2 below.
    uint8_t twice[8] = {key[0], key[1], key[2], key[3], key[0], key[1], key[2], key[3]};
    uint64_t wide;
    std::memcpy(&wide, twice, sizeof wide);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        word ^= wide;
        std::memcpy(data + i, &word, sizeof word);
    }
    for (; i < length; ++i) data[i] ^= key[i & 3];
}

void clientFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                 const uint8_t key[4]) {
    out.push_back(static_cast<uint8_t>(0x80 | (opcode & 0x0F)));
    if (length <= 125) {
        out.push_back(static_cast<uint8_t>(0x80 | length));
    } else if (length <= 0xFFFF) {
        out.push_back(0x80 | 126);
        put16(out, static_cast<uint32_t>(length));
    } else {
        out.push_back(0x80 | 127);
        put32(out, static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32));
        put32(out, static_cast<uint32_t>(length));
    }
    out.insert(out.end(), key, key + 4);
    // Noted after the key went in, so the mask covers the payload copy alone and the caller's
    // bytes stay as they were.
    const size_t at = out.size();
    out.insert(out.end(), payload, payload + length);
    unmask(out.data() + at, length, key);
}

void Reader::reset() {
    frames_.clear();
    head_ = 0;
    message_.clear();
    messageOpcode_ = -1;
}

Reader::Result Reader::feed(const uint8_t* data, size_t length, const Handler& handle) {
    frames_.insert(frames_.end(), data, data + length);
    Result result = Result::Ok;
    for (;;) {
        const uint8_t* f = frames_.data() + head_;
        const size_t have = frames_.size() - head_;
        if (have < 2) break;
        const bool fin = (f[0] & 0x80) != 0;
        const uint8_t opcode = f[0] & 0x0F;
        const bool masked = (f[1] & 0x80) != 0;
        uint64_t size = f[1] & 0x7F;
        size_t at = 2;
        if (size == 126) {
            if (have < 4) break;
            size = get16(f + 2);
            at = 4;
        } else if (size == 127) {
            if (have < 10) break;
            size = static_cast<uint64_t>(get32(f + 2)) << 32 | get32(f + 6);
            at = 10;
        }
        // Checked before waiting for the payload: a huge announced size would otherwise keep the
        // buffer growing, and at + size could overflow.
        if (size > kMaxMessage) {
            result = Result::TooLarge;
            break;
        }
        uint8_t key[4] = {0, 0, 0, 0};
        if (masked) {
            if (have < at + 4) break;
            std::memcpy(key, f + at, 4);
            at += 4;
        }
        if (have < at + size) break;
        uint8_t* payload = frames_.data() + head_ + at;
        // Moved before the handler runs, while frames_ itself stays untouched until the loop ends,
        // so payload keeps pointing at valid bytes. The handler must not call feed or reset on
        // this Reader.
        head_ += at + size;
        if (masked) unmask(payload, size, key);

        bool more = true;
        if ((opcode & 0x08) != 0) {
            more = handle(opcode, payload, size); // control frames may come between fragments
        } else if (opcode == kText || opcode == kBinary) {
            // A new data frame drops a message still left unfinished.
            message_.clear();
            messageOpcode_ = -1;
            if (fin)
                more = handle(opcode, payload, size);
            else {
                message_.assign(payload, payload + size);
                messageOpcode_ = opcode;
            }
        } else if (opcode == kContinuation && messageOpcode_ >= 0) {
            if (message_.size() + size > kMaxMessage) {
                result = Result::TooLarge;
                break;
            }
            message_.insert(message_.end(), payload, payload + size);
            if (fin) {
                const uint8_t whole = static_cast<uint8_t>(messageOpcode_);
                messageOpcode_ = -1;
                more = handle(whole, message_.data(), message_.size());
                message_.clear();
            }
        }
        // Other opcodes, and fragments of no open message, are passed over.
        if (!more) {
            result = Result::Stopped;
            break;
        }
    }
    if (result != Result::Ok) {
        reset();
        return result;
    }
    if (head_ == frames_.size()) {
        frames_.clear();
        head_ = 0;
    } else if (head_ > 0) {
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<long>(head_));
        head_ = 0;
    }
    return result;
}

} // namespace orvane::desk::ws
