/*
 * Translates MIDI 1.0 messages into UMP words one at a time, and runs of UMP words back into MIDI
 * 1.0 bytes. Going out as MIDI 2.0, `FromMidi1` gathers per channel what MIDI 1.0 spreads over
 * several control changes: a bank waits for its program change, a parameter value for its LSB. A
 * value whose LSB does not come leaves through `flush`, which the owner has to call. Coming back,
 * `ToMidi1` steps through the run by message length, splits such combined messages up again and
 * collects SysEx per group until its last packet. Both keep state between calls, so messages must
 * arrive in order.
 */
#include "transports/Ump.h"

#include <algorithm>

namespace orvane::ump {

namespace {

constexpr uint8_t kWords[16] = {1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};

} // namespace

// Each of the 16 types has a length, so a reader can step over messages it does not translate.
int wordsFor(uint32_t first) { return kWords[first >> 28]; }

// Up to the centre a plain shift is enough. Above it the bits below the top one are repeated into
// the freed low bits, so the maximum maps to the maximum. From 7 to 16 bits, 64 gives 32768, while
// 127 gives 0xFE00, then 0xFFF8, then 0xFFFF. `value` must fit in `sourceBits`.
uint32_t scaleUp(uint32_t value, int sourceBits, int targetBits) {
    if (sourceBits < 1 || targetBits > 32 || sourceBits >= targetBits) return value;
    const int scale = targetBits - sourceBits;
    const uint32_t centre = 1u << (sourceBits - 1);
    uint32_t result = static_cast<uint32_t>(static_cast<uint64_t>(value) << scale);
    if (value <= centre) return result;
    uint32_t repeat = value & (centre - 1);
    if (scale >= sourceBits)
        repeat <<= scale - (sourceBits - 1);
    else
        repeat >>= (sourceBits - 1) - scale;
    while (repeat != 0) {
        result |= repeat;
        repeat >>= sourceBits - 1;
    }
    return result;
}

// Plain truncation undoes `scaleUp`, which only fills bits below the shifted value: 65535 from 16
// to 7 bits is 127 again. Shifting by 32 or more is undefined in C++, hence the separate case.
uint32_t scaleDown(uint32_t value, int sourceBits, int targetBits) {
    if (sourceBits <= targetBits || sourceBits - targetBits >= 32) return sourceBits <= targetBits ? value : 0;
    return value >> (sourceBits - targetBits);
}

void FromMidi1::convert(const uint8_t* bytes, size_t length, std::vector<uint32_t>& out) {
    // Running status is not supported: data without its status byte is ignored.
    if (length == 0 || bytes[0] < 0x80) return;
    const uint32_t g = static_cast<uint32_t>(group & 0xF) << 24;
    const uint32_t s = bytes[0];

    if (s == 0xF0) {
        size_t size = length - 1;
        // The framing bytes are not carried in the packets; a missing F7 is tolerated.
        if (size > 0 && bytes[length - 1] == 0xF7) --size;
        const uint8_t* payload = bytes + 1;
        size_t pos = 0;
        // Runs once for an empty SysEx too, giving one complete packet with no data.
        do {
            const size_t n = std::min<size_t>(6, size - pos);
            // 0 is complete, 1 start, 2 continue, 3 end. Fourteen data bytes go as 6 (start), 6
            // (continue) and 2 (end); twelve as a start and an end.
            uint32_t status = pos == 0 ? (size <= 6 ? 0 : 1) : (pos + n >= size ? 3 : 2);
            uint32_t b[6] = {0, 0, 0, 0, 0, 0};
            for (size_t i = 0; i < n; ++i) b[i] = payload[pos + i] & 0x7F;
            out.push_back(0x30000000 | g | status << 20 | static_cast<uint32_t>(n) << 16 | b[0] << 8 | b[1]);
            out.push_back(b[2] << 24 | b[3] << 16 | b[4] << 8 | b[5]);
            pos += n;
        } while (pos < size);
        return;
    }

    if (s > 0xF0) {
        if (s == 0xF7) return;
        const size_t need = (s == 0xF1 || s == 0xF3) ? 2 : s == 0xF2 ? 3 : 1;
        if (length < need) return;
        const uint32_t d1 = need >= 2 ? bytes[1] & 0x7F : 0;
        const uint32_t d2 = need == 3 ? bytes[2] & 0x7F : 0;
        out.push_back(0x10000000 | g | s << 16 | d1 << 8 | d2);
        return;
    }

    const uint32_t kind = s & 0xF0;
    const int c = static_cast<int>(s & 0x0F);
    const size_t need = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (length < need) return;
    const uint32_t d1 = bytes[1] & 0x7F;
    const uint32_t d2 = need == 3 ? bytes[2] & 0x7F : 0;
    // Kept as MIDI 1.0, every control change passes through as it is, so the bank and parameter
    // state below is not touched.
    if (protocol == 1) {
        out.push_back(0x20000000 | g | s << 16 | d1 << 8 | d2);
        return;
    }

    const uint32_t head = 0x40000000 | g;
    Channel& ch = channels[c];
    auto two = [&](uint32_t w0, uint32_t w1) {
        out.push_back(w0);
        out.push_back(w1);
    };
    switch (kind) {
    case 0x80:
        two(head | s << 16 | d1 << 8, scaleUp(d2, 7, 16) << 16);
        break;
    case 0x90:
        if (d2 == 0)
            two(head | (0x80u | c) << 16 | d1 << 8, 0); // velocity 0 is a note off
        else
            two(head | s << 16 | d1 << 8, scaleUp(d2, 7, 16) << 16);
        break;
    case 0xA0:
        two(head | s << 16 | d1 << 8, scaleUp(d2, 7, 32));
        break;
    case 0xB0:
        switch (d1) {
        // Bank select sends nothing by itself. The bank stays set after a program change, so later
        // ones carry it as well.
        case 0:
            ch.bankMsb = static_cast<int32_t>(d2);
            break;
        case 32:
            ch.bankLsb = static_cast<int32_t>(d2);
            break;
        case 98:
        case 99:
        case 100:
        case 101: {
            // The waiting value belongs to the parameter chosen before, so it must leave before
            // the choice changes.
            if (ch.pending) sendParam(c, out);
            const bool assignable = d1 == 98 || d1 == 99;
            // CC 98/99 and 100/101 name different kinds of parameter. On a switch both halves are
            // forgotten, so half a number of one kind never pairs with half of the other.
            if (assignable != ch.assignable) {
                ch.paramMsb = ch.paramLsb = -1;
                ch.assignable = assignable;
            }
            (d1 == 99 || d1 == 101 ? ch.paramMsb : ch.paramLsb) = static_cast<int32_t>(d2);
            // Without this a CC 38 would set the new parameter using the old value's MSB.
            ch.valueMsb = ch.valueLsb = -1;
            break;
        }
        case 6:
            // A second CC 6 means that no LSB came for the first, which goes out with LSB 0.
            if (ch.pending) sendParam(c, out);
            // A data entry without a chosen parameter has nothing to set.
            if (ch.paramMsb >= 0 && ch.paramLsb >= 0) {
                ch.valueMsb = static_cast<int32_t>(d2);
                ch.valueLsb = -1;
                ch.pending = true;
            }
            break;
        case 38:
            // The MSB is kept after sending, so a further CC 38 alone sends the value again with a
            // new LSB.
            if (ch.valueMsb >= 0 && ch.paramMsb >= 0 && ch.paramLsb >= 0) {
                ch.valueLsb = static_cast<int32_t>(d2);
                sendParam(c, out);
            }
            break;
        default:
            two(head | s << 16 | d1 << 8, scaleUp(d2, 7, 32));
        }
        break;
    case 0xC0: {
        const bool bank = ch.bankMsb >= 0;
        uint32_t w1 = d1 << 24;
        // A bank needs its MSB; a missing LSB counts as 0. Bank 1/2 with program 5 gives
        // 0x05000102, and the lowest bit of the first word marks the bank as valid.
        if (bank)
            w1 |= static_cast<uint32_t>(ch.bankMsb) << 8 | static_cast<uint32_t>(std::max(ch.bankLsb, int32_t{0}));
        two(head | s << 16 | (bank ? 1u : 0u), w1);
        break;
    }
    case 0xD0:
        two(head | s << 16, scaleUp(d1, 7, 32));
        break;
    case 0xE0:
        // The LSB comes first in MIDI 1.0. The centre, 8192, becomes 0x80000000.
        two(head | s << 16, scaleUp(d2 << 7 | d1, 14, 32));
        break;
    }
}

bool FromMidi1::holding() const {
    for (const auto& ch : channels)
        if (ch.pending) return true;
    return false;
}

void FromMidi1::flush(std::vector<uint32_t>& out) {
    for (int c = 0; c < 16; ++c)
        if (channels[c].pending) sendParam(c, out);
}

void FromMidi1::sendParam(int channel, std::vector<uint32_t>& out) {
    Channel& ch = channels[channel & 0xF];
    // Cleared before the early returns, so a value that cannot be sent does not keep `holding`
    // true.
    ch.pending = false;
    if (ch.paramMsb < 0 || ch.paramLsb < 0 || ch.valueMsb < 0) return;
    if (ch.paramMsb == 127 && ch.paramLsb == 127) return; // the null parameter
    const uint32_t g = static_cast<uint32_t>(group & 0xF) << 24;
    const uint32_t opcode = ch.assignable ? 0x3 : 0x2;
    out.push_back(0x40000000 | g | opcode << 20 | static_cast<uint32_t>(channel & 0xF) << 16 |
                  static_cast<uint32_t>(ch.paramMsb) << 8 | static_cast<uint32_t>(ch.paramLsb));
    // A missing LSB counts as 0: MSB 64 alone makes 8192, which widens to 0x80000000.
    const uint32_t value = static_cast<uint32_t>(ch.valueMsb) << 7 | static_cast<uint32_t>(std::max(ch.valueLsb, 0));
    out.push_back(scaleUp(value, 14, 32));
}

// Forgets banks, parameters and waiting values; `protocol` and `group` stay.
void FromMidi1::reset() { channels.fill(Channel{}); }

size_t ToMidi1::convert(const uint32_t* words, size_t count, MidiSink out) {
    size_t i = 0;
    while (i < count) {
        const uint32_t w0 = words[i];
        const size_t n = static_cast<size_t>(wordsFor(w0));
        // A message cut off at the end is not consumed, and the return value tells the caller
        // where it starts.
        if (n > count - i) break;
        const uint32_t* m = words + i;
        const uint8_t g = static_cast<uint8_t>(w0 >> 24 & 0xF);
        switch (w0 >> 28) {
        case 0x1: {
            const uint8_t s = static_cast<uint8_t>(w0 >> 16);
            // SysEx framing has no place in a one-word system message.
            if (s < 0xF1 || s == 0xF7) {
                ++untranslated;
                break;
            }
            const uint8_t b[3] = {s, static_cast<uint8_t>(w0 >> 8 & 0x7F), static_cast<uint8_t>(w0 & 0x7F)};
            out(g, b, (s == 0xF1 || s == 0xF3) ? 2 : s == 0xF2 ? 3 : 1);
            break;
        }
        case 0x2: {
            const uint8_t s = static_cast<uint8_t>(w0 >> 16);
            if (s < 0x80 || s > 0xEF) {
                ++untranslated;
                break;
            }
            const uint8_t b[3] = {s, static_cast<uint8_t>(w0 >> 8 & 0x7F), static_cast<uint8_t>(w0 & 0x7F)};
            out(g, b, s >= 0xC0 && s <= 0xDF ? 2 : 3);
            break;
        }
        case 0x3:
            addSysex(w0, m[1], out);
            break;
        case 0x4:
            midi2(m, out);
            break;
        case 0xF:
            if (onStream) onStream(m);
            break;
        default:
            ++untranslated;
        }
        i += n;
    }
    return i;
}

void ToMidi1::addSysex(uint32_t w0, uint32_t w1, MidiSink& out) {
    const uint8_t g = static_cast<uint8_t>(w0 >> 24 & 0xF);
    const uint32_t status = w0 >> 20 & 0xF;
    const uint32_t n = w0 >> 16 & 0xF;
    if (n > 6) {
        ++untranslated;
        return;
    }
    auto& buffer = sysex[g];
    if (status <= 1) {
        buffer.assign(1, 0xF0); // a SysEx left open is dropped
        // A continue or end without a start has nothing to join.
        inSysex[g] = true;
    } else if (!inSysex[g]) {
        ++untranslated;
        return;
    }
    const uint32_t data[6] = {w0 >> 8, w0, w1 >> 24, w1 >> 16, w1 >> 8, w1};
    for (uint32_t i = 0; i < n; ++i) buffer.push_back(static_cast<uint8_t>(data[i] & 0x7F));
    // Checked before F7 is added. Once a SysEx is dropped here, its remaining packets count as
    // untranslated until a new start.
    if (buffer.size() > maxSysex) {
        buffer.clear();
        inSysex[g] = false;
        ++untranslated;
        return;
    }
    if (status > 3) {
        ++untranslated;
        return;
    }
    if (status == 0 || status == 3) {
        buffer.push_back(0xF7);
        // The sink gets the buffer itself, which is cleared right after, so it must copy what it
        // wants to keep.
        out(g, buffer.data(), buffer.size());
        buffer.clear();
        inSysex[g] = false;
    }
}

void ToMidi1::midi2(const uint32_t* m, MidiSink& out) {
    const uint32_t w0 = m[0];
    const uint32_t v = m[1];
    const uint8_t g = static_cast<uint8_t>(w0 >> 24 & 0xF);
    const uint8_t s = static_cast<uint8_t>(w0 >> 16);
    const uint8_t c = s & 0x0F;
    const uint8_t cc = static_cast<uint8_t>(0xB0 | c);
    const uint8_t hi = static_cast<uint8_t>(w0 >> 8 & 0x7F);
    const uint8_t lo = static_cast<uint8_t>(w0 & 0x7F);
    // The top seven bits serve for 32-bit values and for 16-bit velocities, which sit in the upper
    // half of the word.
    const uint8_t top7 = static_cast<uint8_t>(v >> 25);
    auto send = [&](uint8_t a, uint8_t b, uint8_t d, size_t n) {
        const uint8_t bytes[3] = {a, b, d};
        out(g, bytes, n);
    };
    switch (s >> 4) {
    case 0x2:
    case 0x3: {
        const bool registered = (s >> 4) == 0x2;
        // The parameter number goes before the value, since a receiver applies data entry to the
        // parameter chosen last. The value's top 14 bits are split: 0x80000000 gives CC 6 = 64 and
        // CC 38 = 0.
        send(cc, registered ? 101 : 99, hi, 3);
        send(cc, registered ? 100 : 98, lo, 3);
        send(cc, 6, top7, 3);
        send(cc, 38, static_cast<uint8_t>(v >> 18 & 0x7F), 3);
        break;
    }
    case 0x8:
    case 0xA:
    case 0xB:
        send(s, hi, top7, 3);
        break;
    case 0x9:
        // A MIDI 1.0 note on with velocity 0 would be a note off.
        send(s, hi, top7 ? top7 : 1, 3);
        break;
    case 0xC:
        // The bank must precede the program change that uses it, and is sent only when marked
        // valid.
        if (w0 & 1) {
            send(cc, 0, static_cast<uint8_t>(v >> 8 & 0x7F), 3);
            send(cc, 32, static_cast<uint8_t>(v & 0x7F), 3);
        }
        send(s, static_cast<uint8_t>(v >> 24 & 0x7F), 0, 2);
        break;
    case 0xD:
        send(s, top7, 0, 2);
        break;
    case 0xE:
        send(s, static_cast<uint8_t>(v >> 18 & 0x7F), top7, 3);
        break;
    default:
        ++untranslated;
    }
}

// Drops any open SysEx. `untranslated` runs on; `Session::process` works with its increase.
void ToMidi1::reset() {
    for (auto& b : sysex) b.clear();
    inSysex.fill(false);
}

} // namespace orvane::ump
