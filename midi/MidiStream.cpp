/*
 * Works as a state machine over single bytes: feed gathers a message in buf, dataBytes tells how
 * many bytes must follow its status, and handOn delivers and empties the buffer. An empty buf with
 * a nonzero status means running status can supply the next message's first byte.
 */
#include "midi/MidiStream.h"

namespace orvane {

int32_t MidiStream::dataBytes(uint8_t status) {
    if (status >= 0x80 && status <= 0xEF) return status >= 0xC0 && status <= 0xDF ? 1 : 2;
    switch (status) {
    case 0xF0:
        return -1;
    case 0xF1:
        return 1;
    case 0xF2:
        return 2;
    case 0xF3:
        return 1;
    default:
        return 0;
    }
}

void MidiStream::handOn(const Callback& callback) {
    callback(buf.data(), buf.size());
    buf.clear();
}

void MidiStream::feed(const uint8_t* data, size_t length, const Callback& callback) {
    for (size_t k = 0; k < length; ++k) {
        const uint8_t b = data[k];
        if (b >= 0xF8) {
            callback(&data[k], 1);
            continue;
        }
        if (sysex) {
            if (b < 0x80) {
                // buf already holds F0, so the test allows exactly kMaxSysexData data bytes.
                // Further ones are dropped, and the shortened message still gets its F7.
                if (buf.size() <= kMaxSysexData) buf.push_back(b);
                continue;
            }
            buf.push_back(0xF7);
            handOn(callback);
            sysex = false;
            if (b == 0xF7) continue;
            // Any other status ends the SysEx early and starts a message of its own.
        }
        if (b >= 0x80) {
            if (b == 0xF7) continue; // an end with nothing open
            buf.assign(1, b);
            if (b == 0xF0) {
                sysex = true;
                status = 0;
                continue;
            }
            status = b < 0xF0 ? b : 0; // system common cancels running status
            need = dataBytes(b);
            if (need == 0) handOn(callback);
            continue;
        }
        // After 90 3C 40, a following 3E 40 comes out as 90 3E 40.
        if (buf.empty()) {
            if (status == 0) continue; // no running status to lean on
            buf.assign(1, status);
            need = dataBytes(status);
        }
        buf.push_back(b);
        if (buf.size() == static_cast<size_t>(need) + 1) handOn(callback);
    }
}

} // namespace orvane
