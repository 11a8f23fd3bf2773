/*
 * Turns a Journal into the bytes of the RTP-MIDI recovery journal and back, with the time code
 * sums that both directions need. A channel journal is measured before it is written, so the size
 * functions and the writing functions must agree on every byte; the system journal gets its length
 * filled in at the end. Reading walks the chapters in the same order, checks the remaining bytes
 * before it takes them, and passes a failure up to readJournal as false.
 */
#include "midi/Journal.h"

#include "midi/Bytes.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orvane {

namespace {

constexpr size_t maxLength = 1023; // 10-bit LENGTH fields
constexpr size_t maxControls = 128;
// Chapter N stores its count as it is, in 7 bits, while chapters C and A store theirs less one.
// The reader takes 128 logs only from count 127 with range 15, 0, which is never written here.
constexpr size_t maxNoteLogs = 127;
constexpr size_t maxPolys = 128;

uint8_t bit(bool value, int shift) { return static_cast<uint8_t>(value ? 1u << shift : 0u); }

// ---- Writing ----

// The off bits as 16 octets, octet k holding note 8k in bit 7 and 8k+7 in bit 0.
struct OffOctets {
    uint8_t octet[16]{};
    OffOctets() = default;
    explicit OffOctets(const std::bitset<128>& bits) {
        // to_ullong throws when a bit above 63 is set, so shifting up and down by 64 clears the
        // high half first.
        const uint64_t words[2] = {(bits << 64 >> 64).to_ullong(), (bits >> 64).to_ullong()};
        for (int k = 0; k < 16; ++k) {
            // Note 60 is bit 4 of byte 7, 0x10 here. Reversed it is 0x08, which the reader finds
            // with 0x80 >> 4 and puts back at 7 * 8 + 4.
            const auto b = static_cast<uint8_t>(words[k >> 3] >> (k & 7) * 8);
            octet[k] = reversed(b);
        }
    }
    static uint8_t reversed(uint8_t b) {
        b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
        return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    }
};

// A chapter with nothing to carry is left out. The size sum, the contents byte and the body all
// use this one test; if they disagreed, the bytes would no longer match the stated length.
bool writesN(const ChannelJournal& c) { return c.hasN && (!c.notes.empty() || c.offBits.any()); }
// An empty list must not pass, since its count less one would wrap below zero.
bool writesA(const ChannelJournal& c) { return c.hasA && !c.polys.empty(); }

struct OffRange {
    int low = 15;
    // The pair 15, 1 marks an empty range. With 0 in place of 1, a full 127 logs would be read as
    // 128.
    int high = 1; // no octets
    size_t octets() const { return low <= high ? static_cast<size_t>(high - low + 1) : 0; }
};

// Trims zero octets at both ends only. With off bits for notes 60 and 72 the range is 7 to 9, and
// the zero octet 8 between them is still sent.
OffRange offRange(const OffOctets& octets) {
    OffRange r;
    int low = 16, high = -1;
    for (int k = 0; k < 16; ++k) {
        if (!octets.octet[k]) continue;
        low = std::min(low, k);
        high = k;
    }
    if (high >= 0) {
        r.low = low;
        r.high = high;
    }
    return r;
}

// Must count exactly what writeChapterM puts out for an entry: three fixed bytes, one for each
// value, and four for buttons because that field goes out twice.
size_t paramSize(const JParamLog& p) { return 3 + (p.hasMsb ? 1 : 0) + (p.hasLsb ? 1 : 0) + (p.hasButtons ? 4 : 0); }

// Bytes of a channel journal without chapter M: at most 795, which leaves
// chapter M at least 228 of the 1023 that LENGTH can count.
size_t sizeWithoutM(const ChannelJournal& c, const OffRange& off) {
    // Starts with two header bytes and the contents byte. Each term mirrors a branch of
    // writeChannel, with the same caps on entries, so both must change together.
    size_t n = 3;
    if (c.hasP) n += 3;
    if (!c.controls.empty()) n += 1 + 2 * std::min(c.controls.size(), maxControls);
    if (c.hasW) n += 2;
    if (writesN(c)) n += 2 + 2 * std::min(c.notes.size(), maxNoteLogs) + off.octets();
    if (c.hasT) n += 1;
    if (writesA(c)) n += 1 + 2 * std::min(c.polys.size(), maxPolys);
    return n;
}

// Writes a button field: sign in bit 15, the magnitude (at most 16383) in bits 0-13.
uint8_t* putButtons(uint8_t* p, int32_t buttons) {
    // Larger counts are held at the 14-bit limit, so the magnitude never reaches the sign bit. For
    // example, -300 has magnitude 0x12C and goes out as 0x81 0x2C.
    const int magnitude = std::min(std::abs(buttons), kMaxButtons);
    *p++ = static_cast<uint8_t>((buttons < 0 ? 0x80 : 0) | magnitude >> 8);
    *p++ = static_cast<uint8_t>(magnitude & 0xFF);
    return p;
}

// The newest parameter entries that fit `budget` bytes of chapter M: the first
// entry kept and the chapter's length.
std::pair<size_t, size_t> keptParams(const ChannelJournal& c, size_t budget) {
    size_t used = 2 + (c.pending ? 1 : 0);
    // Walks back from the end and stops at the first entry that does not fit, so an unbroken run
    // of the last entries stays. With a budget of 228, nothing pending and entries of 5 bytes, 45
    // fit and used ends at 227.
    size_t first = c.params.size();
    while (first > 0 && used + paramSize(c.params[first - 1]) <= budget) used += paramSize(c.params[--first]);
    return {first, used};
}

// Fills exactly the length that keptParams counted and returns the position behind it. Header bits
// 0x10, 0x08 and 0x04 stay clear, so the reader expects both number bytes in each entry.
uint8_t* writeChapterM(const ChannelJournal& c, size_t first, size_t length, uint8_t* p) {
    *p++ = static_cast<uint8_t>(bit(c.mS, 7) | bit(c.pending, 6) | bit(c.selected, 5) | (length >> 8 & 0x03));
    *p++ = static_cast<uint8_t>(length & 0xFF);
    if (c.pending) *p++ = static_cast<uint8_t>(bit(c.pendingNrpn, 7) | (c.pendingMsb & 0x7F));
    for (size_t i = first; i < c.params.size(); ++i) {
        const JParamLog& e = c.params[i];
        *p++ = static_cast<uint8_t>(bit(e.s, 7) | (e.lsb & 0x7F));
        *p++ = static_cast<uint8_t>(bit(e.nrpn, 7) | (e.msb & 0x7F));
        *p++ = static_cast<uint8_t>(bit(e.hasMsb, 7) | bit(e.hasLsb, 6) | bit(e.hasButtons, 5) | bit(e.hasButtons, 4) |
                                    0x02);
        if (e.hasMsb) *p++ = e.msbValue & 0x7F;
        if (e.hasLsb) *p++ = e.lsbValue & 0x7F;
        if (e.hasButtons) {
            p = putButtons(p, e.buttons); // A-BUTTON
            p = putButtons(p, e.buttons); // C-BUTTON
        }
    }
    return p;
}

void writeChannel(const ChannelJournal& c, std::vector<uint8_t>& out) {
    OffOctets octets;
    OffRange off;
    if (c.offBits.any()) {
        octets = OffOctets(c.offBits);
        off = offRange(octets);
    }
    size_t length = sizeWithoutM(c, off);
    std::pair<size_t, size_t> m{0, 0};
    if (c.hasM) {
        // Chapter M gets only what the other chapters leave, so the total cannot pass 1023 and the
        // oldest parameter entries are what gives way.
        m = keptParams(c, maxLength - length);
        length += m.second;
    }
    const size_t start = out.size();
    out.resize(start + length);
    // Taken after resize, which may move the buffer. Nothing below checks bounds, so the branches
    // must write exactly length bytes between them.
    uint8_t* p = out.data() + start;

    *p++ = static_cast<uint8_t>(bit(c.s, 7) | (c.channel & 0x0F) << 3 | bit(c.h, 2) | (length >> 8 & 0x03));
    *p++ = static_cast<uint8_t>(length & 0xFF);
    *p++ = static_cast<uint8_t>(bit(c.hasP, 7) | bit(!c.controls.empty(), 6) | bit(c.hasM, 5) | bit(c.hasW, 4) |
                                bit(writesN(c), 3) | bit(c.hasT, 1) | bit(writesA(c), 0));
    if (c.hasP) {
        *p++ = static_cast<uint8_t>(bit(c.pS, 7) | (c.program & 0x7F));
        *p++ = static_cast<uint8_t>(bit(c.b, 7) | (c.bankMsb & 0x7F));
        *p++ = static_cast<uint8_t>(bit(c.x, 7) | (c.bankLsb & 0x7F));
    }
    if (!c.controls.empty()) {
        const size_t n = std::min(c.controls.size(), maxControls);
        *p++ = static_cast<uint8_t>(bit(c.cS, 7) | (n - 1));
        // Starting at size less n drops entries from the front of an overlong list: with 130
        // controls the first two are left out.
        for (size_t i = c.controls.size() - n; i < c.controls.size(); ++i) {
            const JCtlLog& e = c.controls[i];
            *p++ = static_cast<uint8_t>(bit(e.s, 7) | (e.number & 0x7F));
            *p++ = e.alt ? static_cast<uint8_t>(0x80 | bit(e.count, 6) | (e.value & 0x3F)) : e.value & 0x7F;
        }
    }
    // The chapters carry no offsets, so their order here must stay the order in which readChannel
    // looks for them.
    if (c.hasM) p = writeChapterM(c, m.first, m.second, p);
    if (c.hasW) {
        *p++ = static_cast<uint8_t>(bit(c.wS, 7) | (c.wheelFirst & 0x7F));
        *p++ = c.wheelSecond & 0x7F;
    }
    if (writesN(c)) {
        const size_t n = std::min(c.notes.size(), maxNoteLogs);
        *p++ = static_cast<uint8_t>(bit(c.nB, 7) | n);
        *p++ = static_cast<uint8_t>(off.low << 4 | off.high);
        for (size_t i = c.notes.size() - n; i < c.notes.size(); ++i) {
            const JNoteLog& e = c.notes[i];
            *p++ = static_cast<uint8_t>(bit(e.s, 7) | (e.note & 0x7F));
            *p++ = static_cast<uint8_t>(bit(e.y, 7) | (e.velocity & 0x7F));
        }
        for (int k = off.low; k <= off.high; ++k) *p++ = octets.octet[k];
    }
    if (c.hasT) *p++ = static_cast<uint8_t>(bit(c.tS, 7) | (c.pressure & 0x7F));
    if (writesA(c)) {
        const size_t n = std::min(c.polys.size(), maxPolys);
        *p++ = static_cast<uint8_t>(bit(c.aS, 7) | (n - 1));
        for (size_t i = c.polys.size() - n; i < c.polys.size(); ++i) {
            const JPolyLog& e = c.polys[i];
            *p++ = static_cast<uint8_t>(bit(e.s, 7) | (e.note & 0x7F));
            *p++ = static_cast<uint8_t>(bit(e.x, 7) | (e.pressure & 0x7F));
        }
    }
}

void writeSystem(const Journal& j, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    // Holds two bytes for the header, whose length is known only at the end. They are reached by
    // index then, because push_back may move the buffer.
    out.resize(start + 2);
    if (j.hasD) {
        out.push_back(static_cast<uint8_t>(bit(j.dS, 7) | bit(j.hasReset, 6) | bit(j.hasTune, 5) | bit(j.hasSong, 4)));
        if (j.hasReset) out.push_back(static_cast<uint8_t>(0x80 | (j.resetCount & 0x7F)));
        if (j.hasTune) out.push_back(static_cast<uint8_t>(0x80 | (j.tuneCount & 0x7F)));
        if (j.hasSong) out.push_back(static_cast<uint8_t>(0x80 | (j.song & 0x7F)));
    }
    if (j.hasV) out.push_back(static_cast<uint8_t>(bit(j.vS, 7) | (j.senseCount & 0x7F)));
    if (j.hasQ) {
        // A known clock of 0 needs no field: the reader takes a missing one as 0.
        const bool c = j.hasClock && j.clock != 0;
        // The 19-bit clock is split: 70000 is 0x11170, so these three bits hold 1 and the 16-bit
        // field behind them holds 0x1170.
        const uint8_t top = j.hasClock ? (j.clock >> 16 & 0x07) : 0;
        out.push_back(static_cast<uint8_t>(bit(j.qS, 7) | bit(j.running, 6) | bit(j.downbeat, 5) | bit(c, 4) | top));
        if (c) put16(out, j.clock);
    }
    if (j.hasF) {
        // Bit 0x40 announces a complete position; readSystem sets hasF only when it finds that
        // bit, and does not look at the low three.
        out.push_back(static_cast<uint8_t>(bit(j.fS, 7) | 0x40 | bit(j.quarterFrames, 4) | bit(j.backward, 3) |
                                           (j.backward ? 0 : 7)));
        if (j.quarterFrames) {
            // Quarter frames finish describing a position two frames after it began.
            const MtcTime t = mtcAdd(j.time, 2);
            // Each byte holds two pieces, the low nibble first. Frame 18 has become 20, or 0x14,
            // and goes out as 0x41; the reader rebuilds 20 and subtracts 2 again.
            out.push_back(static_cast<uint8_t>((t.frames & 0x0F) << 4 | (t.frames >> 4 & 0x01)));
            out.push_back(static_cast<uint8_t>((t.seconds & 0x0F) << 4 | (t.seconds >> 4 & 0x03)));
            out.push_back(static_cast<uint8_t>((t.minutes & 0x0F) << 4 | (t.minutes >> 4 & 0x03)));
            out.push_back(static_cast<uint8_t>((t.hours & 0x0F) << 4 | (t.hours >> 4 & 0x07)));
        } else {
            out.push_back(j.time.hours & 0x7F);
            out.push_back(j.time.minutes & 0x7F);
            out.push_back(j.time.seconds & 0x7F);
            out.push_back(j.time.frames & 0x7F);
        }
    }
    // The length includes the two header bytes, as readJournal expects when it steps over the
    // section. With every chapter and field present it is 15.
    const size_t length = out.size() - start;
    out[start] = static_cast<uint8_t>(bit(j.systemS, 7) | bit(j.hasD, 6) | bit(j.hasV, 5) | bit(j.hasQ, 4) |
                                      bit(j.hasF, 3) | (length >> 8 & 0x03));
    out[start + 1] = static_cast<uint8_t>(length & 0xFF);
}

// ---- Reading ----

// Bytes from `at` up to `end` are available; every read is checked against it.
struct Reader {
    const uint8_t* p;
    size_t at;
    size_t end;
    // Relies on at never passing end. If a read went ahead unchecked, the unsigned difference
    // could wrap and let almost any length through.
    bool has(size_t n) const { return n <= end - at; }
    uint8_t byte() { return p[at++]; }
    // Does not move on, because the length counts from the header byte that at still points to.
    size_t length10() const { return static_cast<size_t>((p[at] & 0x03) << 8 | p[at + 1]); }
};

int buttonValue(const uint8_t* p) {
    const int magnitude = get16(p) & 0x3FFF;
    return (p[0] & 0x80) ? -magnitude : magnitude;
}

bool readChapterM(const uint8_t* data, size_t length, ChannelJournal& out) {
    Reader r{data, 0, length};
    if (!r.has(2)) return false;
    const uint8_t head = data[0];
    out.hasM = true;
    out.mS = head & 0x80;
    out.pending = head & 0x40;
    out.selected = head & 0x20;
    const bool u = head & 0x10, w = head & 0x08, z = head & 0x04;
    r.at = 2;
    if (out.pending) {
        if (!r.has(1)) return false;
        const uint8_t b = r.byte();
        out.pendingNrpn = b & 0x80;
        out.pendingMsb = b & 0x7F;
    }
    // In this short form the entries leave out their msb byte: msb stays 0, and w alone tells
    // whether they are NRPNs.
    const bool noMsb = z && (u || w);
    while (r.at < r.end) {
        JParamLog e;
        if (!r.has(noMsb ? 2 : 3)) return false;
        const uint8_t first = r.byte();
        e.s = first & 0x80;
        e.lsb = first & 0x7F;
        if (noMsb) {
            e.nrpn = w;
        } else {
            const uint8_t second = r.byte();
            e.nrpn = second & 0x80;
            e.msb = second & 0x7F;
        }
        const uint8_t toc = r.byte();
        if (toc & 0x80) {
            if (!r.has(1)) return false;
            e.hasMsb = true;
            e.msbValue = r.byte() & 0x7F;
        }
        if (toc & 0x40) {
            if (!r.has(1)) return false;
            e.hasLsb = true;
            e.lsbValue = r.byte() & 0x7F;
        }
        bool haveA = false;
        int aValue = 0, cValue = 0;
        if (toc & 0x20) {
            if (!r.has(2)) return false;
            haveA = true;
            aValue = buttonValue(data + r.at);
            r.at += 2;
        }
        if (toc & 0x10) {
            if (!r.has(2)) return false;
            e.hasButtons = true;
            cValue = buttonValue(data + r.at);
            r.at += 2;
        }
        // The value is not kept, but it must be stepped over or the next entry would start one
        // byte early.
        if (toc & 0x08) {
            if (!r.has(1)) return false;
            r.at += 1; // COUNT
        }
        e.hasButtons = e.hasButtons || haveA;
        // The A field wins when both are there, C is used when it came alone, and with neither the
        // result is 0.
        e.buttons = haveA ? aValue : cValue;
        out.params.push_back(e);
    }
    return true;
}

bool readChannel(const uint8_t* data, size_t length, ChannelJournal& c) {
    Reader r{data, 3, length};
    c.s = data[0] & 0x80;
    c.channel = data[0] >> 3 & 0x0F;
    c.h = data[0] & 0x04;
    const uint8_t toc = data[2];

    if (toc & 0x80) {
        if (!r.has(3)) return false;
        uint8_t b = r.byte();
        c.hasP = true;
        c.pS = b & 0x80;
        c.program = b & 0x7F;
        b = r.byte();
        c.b = b & 0x80;
        c.bankMsb = b & 0x7F;
        b = r.byte();
        c.x = b & 0x80;
        c.bankLsb = b & 0x7F;
    }
    if (toc & 0x40) {
        if (!r.has(1)) return false;
        const uint8_t head = r.byte();
        c.cS = head & 0x80;
        // Stored less one, so 0 means one entry and 127 means 128.
        const size_t n = (head & 0x7F) + 1u;
        if (!r.has(2 * n)) return false;
        c.controls.resize(n);
        for (JCtlLog& e : c.controls) {
            const uint8_t first = r.byte(), second = r.byte();
            e.s = first & 0x80;
            e.number = first & 0x7F;
            e.alt = second & 0x80;
            e.count = e.alt && (second & 0x40);
            e.value = e.alt ? second & 0x3F : second & 0x7F;
        }
    }
    if (toc & 0x20) {
        if (!r.has(2)) return false;
        const size_t n = r.length10();
        // The length includes its own two bytes. readChapterM gets a Reader that ends after n
        // bytes, so it cannot run into the chapters behind it.
        if (n < 2 || !r.has(n)) return false;
        if (!readChapterM(data + r.at, n, c)) return false;
        r.at += n;
    }
    if (toc & 0x10) {
        if (!r.has(2)) return false;
        const uint8_t first = r.byte();
        c.hasW = true;
        c.wS = first & 0x80;
        c.wheelFirst = first & 0x7F;
        c.wheelSecond = r.byte() & 0x7F;
    }
    if (toc & 0x08) {
        if (!r.has(2)) return false;
        const uint8_t head = r.byte(), range = r.byte();
        c.hasN = true;
        c.nB = head & 0x80;
        const int len = head & 0x7F, low = range >> 4, high = range & 0x0F;
        // Low 15 with high 0 or 1 means no octets. Any other pair with low above high is refused,
        // since the octet count below could wrap.
        const bool empty = low == 15 && high <= 1;
        if (!empty && low > high) return false;
        // Seven bits cannot hold 128, so 127 with range 15, 0 stands for it; with range 15, 1 it
        // stays 127.
        const size_t logs = (len == 127 && low == 15 && high == 0) ? 128 : static_cast<size_t>(len);
        const size_t octets = empty ? 0 : static_cast<size_t>(high - low + 1);
        if (!r.has(2 * logs + octets)) return false;
        c.notes.resize(logs);
        for (JNoteLog& e : c.notes) {
            const uint8_t first = r.byte(), second = r.byte();
            e.s = first & 0x80;
            e.note = first & 0x7F;
            e.y = second & 0x80;
            e.velocity = second & 0x7F;
        }
        for (size_t k = 0; k < octets; ++k) {
            const uint8_t octet = r.byte();
            // The highest bit is the lowest note: octet 7 with 0x08 sets 7 * 8 + 4 = 60. As high
            // is at most 15, the index ends at 127; bitset::set would throw beyond that.
            for (int i = 0; i < 8; ++i)
                if (octet & (0x80 >> i)) c.offBits.set((static_cast<size_t>(low) + k) * 8 + i);
        }
    }
    if (toc & 0x04) {
        // Note extras are not used here: stepped over.
        if (!r.has(1)) return false;
        // One head byte, then pairs counted less one: a head of 0x01 gives 1 + 2 * 2 = 5 bytes.
        const size_t n = 1 + ((data[r.at] & 0x7Fu) + 1) * 2;
        if (!r.has(n)) return false;
        r.at += n;
    }
    if (toc & 0x02) {
        if (!r.has(1)) return false;
        const uint8_t b = r.byte();
        c.hasT = true;
        c.tS = b & 0x80;
        c.pressure = b & 0x7F;
    }
    if (toc & 0x01) {
        if (!r.has(1)) return false;
        const uint8_t head = r.byte();
        c.hasA = true;
        c.aS = head & 0x80;
        const size_t n = (head & 0x7F) + 1u;
        if (!r.has(2 * n)) return false;
        c.polys.resize(n);
        for (JPolyLog& e : c.polys) {
            const uint8_t first = r.byte(), second = r.byte();
            e.s = first & 0x80;
            e.note = first & 0x7F;
            e.x = second & 0x80;
            e.pressure = second & 0x7F;
        }
    }
    return true;
}

bool readSystem(const uint8_t* data, size_t length, Journal& j) {
    Reader r{data, 2, length};
    const uint8_t flags = data[0];
    j.hasSystem = true;
    j.systemS = flags & 0x80;

    if (flags & 0x40) {
        if (!r.has(1)) return false;
        const uint8_t head = r.byte();
        j.hasD = true;
        j.dS = head & 0x80;
        if (head & 0x40) {
            if (!r.has(1)) return false;
            j.hasReset = true;
            j.resetCount = r.byte() & 0x7F;
        }
        if (head & 0x20) {
            if (!r.has(1)) return false;
            j.hasTune = true;
            j.tuneCount = r.byte() & 0x7F;
        }
        if (head & 0x10) {
            if (!r.has(1)) return false;
            j.hasSong = true;
            j.song = r.byte() & 0x7F;
        }
        // Undefined system common (J, K) and real-time (Y, Z) fields: stepped over.
        for (uint8_t field : {0x08, 0x04}) {
            if (!(head & field)) continue;
            if (!r.has(2)) return false;
            // This length counts its own two bytes, so a value below 2 is malformed.
            const size_t n = r.length10();
            if (n < 2 || !r.has(n)) return false;
            r.at += n;
        }
        for (uint8_t field : {0x02, 0x01}) {
            if (!(head & field)) continue;
            if (!r.has(1)) return false;
            const size_t n = data[r.at] & 0x1Fu;
            if (n < 1 || !r.has(n)) return false;
            r.at += n;
        }
    }
    if (flags & 0x20) {
        if (!r.has(1)) return false;
        const uint8_t b = r.byte();
        j.hasV = true;
        j.vS = b & 0x80;
        j.senseCount = b & 0x7F;
    }
    if (flags & 0x10) {
        if (!r.has(1)) return false;
        const uint8_t head = r.byte();
        j.hasQ = true;
        j.qS = head & 0x80;
        j.running = head & 0x40;
        j.downbeat = head & 0x20;
        // A known clock of 0 was written without this bit, so it comes back with hasClock false
        // and the clock at 0.
        j.hasClock = head & 0x10;
        if (j.hasClock) {
            if (!r.has(2)) return false;
            j.clock = static_cast<uint32_t>(head & 0x07) << 16 | get16(data + r.at);
            r.at += 2;
        }
        if (head & 0x08) {
            if (!r.has(3)) return false;
            r.at += 3; // timetools
        }
    }
    if (flags & 0x08) {
        if (!r.has(1)) return false;
        const uint8_t head = r.byte();
        j.fS = head & 0x80;
        j.quarterFrames = head & 0x10;
        j.backward = head & 0x08;
        if (head & 0x40) {
            if (!r.has(4)) return false;
            const uint8_t* p = data + r.at;
            r.at += 4;
            // Set only for a complete position. A chapter with just a partial one leaves hasF
            // false, although fS and the direction have been taken.
            j.hasF = true;
            if (j.quarterFrames) {
                const uint8_t nibbles[8] = {
                    static_cast<uint8_t>(p[0] >> 4), static_cast<uint8_t>(p[0] & 0x0F),
                    static_cast<uint8_t>(p[1] >> 4), static_cast<uint8_t>(p[1] & 0x0F),
                    static_cast<uint8_t>(p[2] >> 4), static_cast<uint8_t>(p[2] & 0x0F),
                    static_cast<uint8_t>(p[3] >> 4), static_cast<uint8_t>(p[3] & 0x0F),
                };
                // Takes off the two frames that writeSystem added, which gives the position where
                // the eight pieces began.
                j.time = mtcAdd(mtcFromNibbles(nibbles), -2);
            } else {
                // Masked so that a repair message built from it stays valid MIDI.
                j.time = MtcTime{static_cast<uint8_t>(p[0] & 0x7F), static_cast<uint8_t>(p[1] & 0x7F),
                                 static_cast<uint8_t>(p[2] & 0x7F), static_cast<uint8_t>(p[3] & 0x7F)};
            }
        }
        if (head & 0x20) {
            if (!r.has(4)) return false;
            r.at += 4; // partial position
        }
    }
    return true;
}

} // namespace

void writeJournal(const Journal& j, std::vector<uint8_t>& out) {
    const size_t channels = std::min<size_t>(j.channels.size(), 16);
    const bool system = j.hasD || j.hasV || j.hasQ || j.hasF;
    // The channel count goes out less one. With no channels the low bits are 0 as well, and only
    // the 0x20 bit tells this from a single channel.
    out.push_back(static_cast<uint8_t>(bit(j.s, 7) | bit(system, 6) | bit(channels > 0, 5) | bit(j.h, 4) |
                                       (channels > 0 ? channels - 1 : 0)));
    put16(out, j.checkpoint);
    if (system) writeSystem(j, out);
    for (size_t i = 0; i < channels; ++i) writeChannel(j.channels[i], out);
}

bool readJournal(const uint8_t* data, size_t length, Journal& out) {
    out = Journal{};
    if (!data || length < 3) return false;
    const uint8_t head = data[0];
    out.s = head & 0x80;
    out.h = head & 0x10;
    out.checkpoint = get16(data + 1);
    Reader r{data, 3, length};
    if (head & 0x40) {
        if (!r.has(2)) return false;
        const size_t n = r.length10();
        if (n < 2 || !r.has(n)) return false;
        if (!readSystem(data + r.at, n, out)) return false;
        r.at += n;
    }
    if (head & 0x20) {
        const int count = (head & 0x0F) + 1;
        for (int i = 0; i < count; ++i) {
            if (!r.has(3)) return false;
            const size_t n = r.length10();
            // At least 3, because readChannel reads the contents byte at index 2 without a check
            // of its own.
            if (n < 3 || !r.has(n)) return false;
            ChannelJournal c;
            if (!readChannel(data + r.at, n, c)) return false;
            out.channels.push_back(std::move(c));
            // Steps by the stated length, not by what readChannel used, so bytes left over at a
            // channel's end are skipped.
            r.at += n;
        }
    }
    return true;
}

int mtcFps(uint8_t rateCode) {
    static constexpr int fps[4] = {24, 25, 30, 30};
    return fps[rateCode & 0x03];
}

// Turns the position into a count of frames since midnight, moves it and splits it again, keeping
// the rate code. Fields out of range carry over: 63 minutes become one hour and 3 minutes.
MtcTime mtcAdd(MtcTime t, int frames) {
    const uint8_t rate = t.hours >> 5 & 0x03;
    const int64_t fps = mtcFps(rate);
    const int64_t day = fps * 86400;
    int64_t total = ((int64_t{t.hours & 0x1F} * 60 + t.minutes) * 60 + t.seconds) * fps + t.frames + frames;
    // The remainder of a negative number is negative in C++, hence the added day. At 25 fps,
    // midnight less 2 is -2 + 2160000 = 2159998, or 23:59:59 frame 23.
    total = (total % day + day) % day;
    const int64_t s = total / fps;
    MtcTime r;
    r.frames = static_cast<uint8_t>(total % fps);
    r.seconds = static_cast<uint8_t>(s % 60);
    r.minutes = static_cast<uint8_t>(s / 60 % 60);
    r.hours = static_cast<uint8_t>(s / 3600 | rate << 5);
    return r;
}

// The low nibble of each field comes first. The masks keep 5 bits of frames, 6 of seconds, 6 of
// minutes and 7 of hours, whose top two are the rate code.
MtcTime mtcFromNibbles(const uint8_t* p) {
    MtcTime t;
    t.frames = static_cast<uint8_t>((p[0] & 0x0F) | (p[1] & 0x01) << 4);
    t.seconds = static_cast<uint8_t>((p[2] & 0x0F) | (p[3] & 0x03) << 4);
    t.minutes = static_cast<uint8_t>((p[4] & 0x0F) | (p[5] & 0x03) << 4);
    t.hours = static_cast<uint8_t>((p[6] & 0x0F) | (p[7] & 0x07) << 4);
    return t;
}

bool MtcQuarters::take(uint8_t data, MtcTime& time) {
    const int piece = data >> 4 & 0x07;
    nibbles[static_cast<size_t>(piece)] = data & 0x0F;
    // Piece 0 after piece 7 also lands here, since 0 is not 8, and starts a new run at 1. A break
    // at another piece sets the run to 0, so no position can complete before the next piece 0.
    // Pieces in falling order never complete one.
    if (piece != lastPiece + 1) {
        pieceRun = piece == 0 ? 1 : 0;
        lastPiece = piece;
        return false;
    }
    const int run = pieceRun;
    pieceRun = run + 1;
    lastPiece = piece;
    // run counts the pieces before this one, so 7 means that 0 to 6 came in order. A run picked up
    // at piece 3 arrives here with 3 and leaves time untouched.
    if (piece != 7 || run < 7) return false;
    time = mtcFromNibbles(nibbles.data());
    return true;
}

// The length is tested first, which keeps the indexes in range. Byte 2, the device number, is not
// compared, so every device is accepted.
bool isMtcFullFrame(const uint8_t* data, size_t length) {
    return length == 10 && data[0] == 0xF0 && data[1] == 0x7F && data[3] == 0x01 && data[4] == 0x01 && data[9] == 0xF7;
}

} // namespace orvane
