/*
 * Remembers the newest MIDI state of 16 channels and the system commands, and turns what changed
 * since a checkpoint into a recovery journal for RTP MIDI. record() takes one command with the
 * number of the packet that carried it, updates the matching entry and stamps it through mark().
 * acknowledge() moves the checkpoint forward, which takes older entries out of the journal. For
 * the packet about to go out, build() fills a Journal structure and write() appends the wire bytes
 * directly. Both pick entries by the same test on the stamps, so a change to one usually needs the
 * same change in the other.
 */
#include "midi/JournalSender.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

namespace orvane {

namespace {

// Folds the kind and both 7-bit halves into one map key. NRPNs start at 16384, just above the
// highest RPN key (127 + 127 * 128 = 16383), so the two kinds cannot collide. NRPN 1/8 gives 8 +
// 128 + 16384 = 16520.
uint16_t journalParamKey(bool nrpn, uint8_t msb, uint8_t lsb) {
    return static_cast<uint16_t>(lsb + msb * 128 + (nrpn ? 16384 : 0));
}

// 127/127 is MIDI's null parameter. Here it also stands for "nothing selected", so data entry does
// not reach a parameter entry while it is set.
bool isNullParam(uint8_t msb, uint8_t lsb) { return msb == 127 && lsb == 127; }

// Controllers journalled by how often they were sent, not by value.
bool isCountController(int k) { return k == 120 || k == 121 || k >= 123; }

// The upper bits of k pick the word and the lower six the bit: k = 70 sets bit 6 of word 1. k must
// be below 128.
void setBit(std::array<uint64_t, 2>& bits, size_t k) { bits[k >> 6] |= uint64_t{1} << (k & 63); }

// Calls f(k) for every set bit k, lowest first.
template <typename F> void forEachBit(const std::array<uint64_t, 2>& bits, F f) {
    // rest is a copy of the word, and rest &= rest - 1 clears its lowest set bit, so the loop runs
    // once per set bit rather than 64 times.
    for (size_t w = 0; w < 2; ++w)
        for (uint64_t rest = bits[w]; rest; rest &= rest - 1) f(w * 64 + static_cast<size_t>(std::countr_zero(rest)));
}

// One table entry in range and its stamp's recency.
struct Stamp {
    // Comes from the counter in mark(), which gives each stamp a new number, so two entries do not
    // tie and the sorted order is fully determined.
    uint64_t order;
    uint8_t k;
    bool operator<(const Stamp& other) const { return order < other.order; }
};

// Entries come mostly in stamp order already: short runs sort by insertion.
inline void sortByStamp(Stamp* first, size_t n) {
    if (n < 2) return;
    // Insertion sort can cost a quadratic number of swaps, so longer runs go to std::sort.
    if (n > 32) return std::sort(first, first + n);
    for (size_t i = 1; i < n; ++i)
        for (size_t k = i; k > 0 && first[k] < first[k - 1]; --k) std::swap(first[k], first[k - 1]);
}

// Puts a flag at its place in a byte: onBit(true, 6) is 0x40, onBit(false, 6) is 0.
uint8_t onBit(bool value, int shift) { return static_cast<uint8_t>(value ? 1u << shift : 0u); }

// The journal's limits on the wire: 10-bit channel lengths, 127 note logs.
constexpr size_t kChannelBytesMax = 1023;
constexpr size_t kNoteLogsMax = 127;

// Size of one parameter entry on the wire: three fixed bytes, one per data value present and two
// 2-byte button fields, so 9 at most. It must match what write() puts out, because the length is
// fixed before the bytes are written.
size_t paramBytes(const JournalSender::Param& p) {
    return 3 + (p.hasMsb ? 1 : 0) + (p.hasLsb ? 1 : 0) + (p.buttons != 0 ? 4 : 0);
}

// A button field: sign in bit 15, the magnitude (at most 16383) in bits 0-13.
uint8_t* putButtonField(uint8_t* p, int32_t buttons) {
    // Clamped so that the magnitude leaves the sign bit alone. For -300 the magnitude is 0x012C,
    // which gives the bytes 0x81 0x2C.
    const int magnitude = std::min(std::abs(buttons), kMaxButtons);
    *p++ = static_cast<uint8_t>((buttons < 0 ? 0x80 : 0) | magnitude >> 8);
    *p++ = static_cast<uint8_t>(magnitude & 0xFF);
    return p;
}

// Empties a channel journal kept from an earlier build but keeps the storage
// of its logs, so that building for every packet does not allocate.
void clearKeepingStorage(ChannelJournal& c) {
    // A reused journal still holds the values of another build, perhaps for another channel, so
    // each field needs its line here. The S flags start out true because build() only lowers them
    // when it meets a recent entry.
    c.channel = 0;
    c.s = true;
    c.h = false;
    c.hasP = false;
    c.pS = true;
    c.program = 0;
    c.b = true;
    c.bankMsb = 0;
    c.x = false;
    c.bankLsb = 0;
    c.cS = true;
    c.controls.clear();
    c.hasM = false;
    c.mS = true;
    c.pending = false;
    c.pendingNrpn = false;
    c.selected = false;
    c.pendingMsb = 0;
    c.params.clear();
    c.hasW = false;
    c.wS = true;
    c.wheelFirst = 0;
    c.wheelSecond = 0;
    c.hasN = false;
    c.nB = true;
    c.notes.clear();
    c.offBits.reset();
    c.hasT = false;
    c.tS = true;
    c.pressure = 0;
    c.hasA = false;
    c.aS = true;
    c.polys.clear();
}

} // namespace

// Starts a new session whose first packet is seq. With dirty cleared, build() and write() return
// false until the first mark().
void JournalSender::reset(uint32_t seq) {
    for (int n = 0; n < 16; ++n) freshChannel(n);
    resetItem = {};
    resetCount = 0;
    freshSystem();
    checkpoint = seq;
    lastSeq = 0;
    order = 0;
    dirty = false;
}

// The tables, the bitmaps that index them and the channel's bit in touched_ are cleared together.
// The readers find entries only through those bits, so the three must agree.
void JournalSender::freshChannel(int n) {
    chans[static_cast<size_t>(n)] = Chan{};
    live_[static_cast<size_t>(n)] = Live{};
    touched_ = static_cast<uint16_t>(touched_ & ~(1u << n));
}

// Leaves resetItem and resetCount alone, so the System Reset case in record() can call this and
// still go on counting resets. reset() clears those two itself.
void JournalSender::freshSystem() {
    tuneItem = {};
    tuneCount = 0;
    songItem = {};
    song = 0;
    senseItem = {};
    senseCount = 0;
    seqItem = {};
    running = false;
    downbeat = false;
    hasClock = false;
    clock = 0;
    mtcItem = {};
    quarterFrames = false;
    time = {};
    quarters = {};
}

// Each change that should reach the journal has to pass through here. seq decides whether an entry
// is in range, while order ranks entries, including several from the same packet.
void JournalSender::mark(Item& item, uint32_t seq) {
    item.set = true;
    item.seq = seq;
    item.order = ++order;
    lastSeq = seq;
    dirty = true;
}

void JournalSender::acknowledge(uint32_t seq) {
    // The checkpoint is the first packet not yet acknowledged and moves only forward.
    // Acknowledging 41 makes it 42, which drops entries stamped 41 or earlier; a late
    // acknowledgement of 30 changes nothing.
    if (seq + 1 > checkpoint) checkpoint = seq + 1;
}

// Sorts controllers into three groups. Parameter selection (98 to 101) returns early and touches
// only parameter state, data entry goes to the selected parameter if there is one, and the rest
// ends up in the controls table.
void JournalSender::controlChange(int n, uint8_t k, uint8_t v, uint32_t seq) {
    Chan& c = chans[static_cast<size_t>(n)];
    Live& live = live_[static_cast<size_t>(n)];

    // Bank select is remembered on the side for the next program change, but it also falls through
    // to the controls table like an ordinary controller.
    if (k == 32) {
        c.lsbSeen = true;
        c.bankLsbNow = v;
    } else if (k == 0) {
        c.msbSeen = true;
        c.bankMsbNow = v;
        // A new bank MSB voids the LSB sent before it. A program change after controller 0 alone
        // therefore records bank LSB 0.
        c.lsbSeen = false;
        c.resetSinceBank = false;
    }

    // The MSB alone selects nothing yet. It waits as pending until the LSB of the same kind
    // arrives, and data entry in between is logged as a plain controller.
    if (k == 99 || k == 101) {
        c.pendingFlag = true;
        c.pendingNrpn = k == 99;
        c.pendingMsb = v;
        mark(c.paramItem, seq);
        return;
    }
    if (k == 98 || k == 100) {
        const bool nrpn = k == 98;
        uint8_t msb = 0;
        // The MSB comes from the pending one of the same kind, else from the current selection of
        // that kind, else it is 0. After 101=0 and 100=1 select RPN 0/1, a lone 100=2 selects RPN
        // 0/2.
        if (c.pendingFlag && c.pendingNrpn == nrpn)
            msb = c.pendingMsb;
        else if (c.selNrpn == nrpn && c.selMsb != 127)
            msb = c.selMsb;
        c.selNrpn = nrpn;
        c.selMsb = msb;
        c.selLsb = v;
        c.pendingFlag = false;
        mark(c.paramItem, seq);
        // Selecting the null parameter stamps the selection change but creates no entry, since no
        // data can belong to it.
        if (isNullParam(c.selMsb, c.selLsb)) return;
        // A selected parameter shows in the journal before any data is sent for it.
        Param& p = c.params[journalParamKey(c.selNrpn, c.selMsb, c.selLsb)];
        p.nrpn = c.selNrpn;
        p.msb = c.selMsb;
        p.lsb = c.selLsb;
        mark(p.item, seq);
        return;
    }
    // With an MSB pending or the null parameter selected, these four controllers have no target
    // and go on to the controls table below.
    if ((k == 6 || k == 38 || k == 96 || k == 97) && !c.pendingFlag && !isNullParam(c.selMsb, c.selLsb)) {
        Param& p = c.params[journalParamKey(c.selNrpn, c.selMsb, c.selLsb)];
        p.nrpn = c.selNrpn;
        p.msb = c.selMsb;
        p.lsb = c.selLsb;
        if (k == 38) {
            p.hasLsb = true;
            p.lsbValue = v;
            // An absolute value replaces the steps counted so far; later increments and decrements
            // count from it. The same holds for the MSB below.
            p.buttons = 0;
        } else if (k == 6) {
            p.hasMsb = true;
            p.msbValue = v;
            p.buttons = 0;
        } else if (k == 96) {
            // Increments and decrements add up to one net count, held within what a button field
            // can carry. Two up and one down leave 1.
            p.buttons = std::min(p.buttons + 1, kMaxButtons);
        } else {
            p.buttons = std::max(p.buttons - 1, -kMaxButtons);
        }
        mark(p.item, seq);
        return;
    }

    // Reset All Controllers wipes the wheel, both kinds of pressure and the parameter selection,
    // so their older entries no longer reach the journal. Program and bank stay, with
    // resetSinceBank noting that a reset followed the bank. The controller itself is still counted
    // below.
    if (k == 121) {
        c.resetSinceBank = true;
        c.wheelItem = {};
        c.wheelFirst = 0;
        c.wheelSecond = 0;
        c.pressureItem = {};
        c.pressure = 0;
        c.polys.fill(Poly{});
        live.polys = {};
        c.selMsb = 127;
        c.selLsb = 127;
        c.pendingFlag = false;
        mark(c.paramItem, seq);
    }
    // These controllers silence the channel, so the note entries go, live bits included. Poly
    // pressure entries stay but get their x flag, which the next pressure command for that note
    // clears.
    if (k == 120 || k >= 123) {
        c.notes.fill(Note{});
        live.notes = {};
        c.pressureItem = {};
        forEachBit(live.polys, [&](size_t i) { c.polys[i].x = true; });
    }

    Control& e = c.controls[k];
    if (isCountController(k))
        e.count = static_cast<uint8_t>((e.count + 1) % 64);
    else
        e.value = v;
    mark(e.item, seq);
    setBit(live.controls, k);
}

// Takes one whole command that starts with its status byte. A buffer that is empty or starts with
// a data byte is ignored, so running status has to be expanded before the call.
void JournalSender::record(const uint8_t* data, size_t length, uint32_t seq, uint64_t nowMs) {
    if (!data || length == 0) return;
    const uint8_t st = data[0];
    if (st < 0x80) return;

    if (st < 0xF0) {
        if (length < 2) return;
        const int n = st & 0x0F;
        const uint8_t k = data[1] & 0x7F;
        // A missing third byte reads as 0, which suits the commands that have only one data byte.
        const uint8_t v = length >= 3 ? data[2] & 0x7F : 0;
        Chan& c = chans[static_cast<size_t>(n)];
        Live& live = live_[static_cast<size_t>(n)];
        // build() and write() visit only channels whose bit is set here.
        touched_ = static_cast<uint16_t>(touched_ | 1u << n);
        switch (st & 0xF0) {
        case 0x80:
        case 0x90: {
            Note& e = c.notes[k];
            // Note On with velocity 0 is a release by MIDI convention. A release stays in the
            // table as a stamped entry, because the journal reports it as an off bit.
            if ((st & 0xF0) == 0x90 && v > 0) {
                e.on = true;
                e.velocity = v;
                e.onMs = nowMs;
            } else {
                e.on = false;
                e.velocity = 0;
            }
            mark(e.item, seq);
            setBit(live.notes, k);
            break;
        }
        case 0xA0:
            c.polys[k].pressure = v;
            c.polys[k].x = false;
            mark(c.polys[k].item, seq);
            setBit(live.polys, k);
            break;
        case 0xB0:
            controlChange(n, k, v, seq);
            break;
        case 0xC0:
            // The bank is copied at this moment, so a later bank select does not alter what the
            // journal says about this program change.
            c.program = k;
            c.b = c.msbSeen;
            if (c.msbSeen) {
                c.bankMsb = c.bankMsbNow;
                c.bankLsb = c.lsbSeen ? c.bankLsbNow : 0;
                c.x = c.resetSinceBank;
            } else {
                c.bankMsb = 0;
                c.bankLsb = 0;
                c.x = false;
            }
            mark(c.programItem, seq);
            break;
        case 0xD0:
            c.pressure = k;
            mark(c.pressureItem, seq);
            break;
        default: // 0xE0
            c.wheelFirst = k;
            c.wheelSecond = v;
            mark(c.wheelItem, seq);
            break;
        }
        return;
    }

    switch (st) {
    case 0xF0:
        // Of the system exclusive messages only an MTC full frame is journalled. It sets the
        // position outright, so quarter frames gathered so far are discarded.
        if (!isMtcFullFrame(data, length)) return;
        time = MtcTime{data[5], data[6], data[7], data[8]};
        quarterFrames = false;
        quarters.startOver();
        mark(mtcItem, seq);
        return;
    case 0xF1:
        if (length < 2) return;
        if (quarters.take(data[1], time)) {
            quarterFrames = true;
            mark(mtcItem, seq);
        }
        return;
    case 0xF2:
        if (length < 3) return;
        // Song position counts units of six MIDI clocks. Data bytes 16 and 1 mean 1 * 128 + 16 =
        // 144 units, or 864 clocks.
        clock = ((data[2] & 0x7Fu) * 128 + (data[1] & 0x7Fu)) * 6;
        downbeat = false;
        hasClock = true;
        mark(seqItem, seq);
        return;
    case 0xF3:
        if (length < 2) return;
        song = data[1] & 0x7F;
        mark(songItem, seq);
        return;
    case 0xF6:
        tuneCount = static_cast<uint8_t>((tuneCount + 1) % 128);
        mark(tuneItem, seq);
        return;
    case 0xF8:
        if (!running) return;
        // The first clock after a start or a song position lands on the position itself, and only
        // the following ones advance it. Start and three clocks give 2. The count wraps at 19
        // bits, the width of the wire field.
        if (!downbeat)
            downbeat = true;
        else
            clock = (clock + 1) % (1u << 19);
        mark(seqItem, seq);
        return;
    case 0xFA:
        running = true;
        downbeat = false;
        clock = 0;
        hasClock = true;
        mark(seqItem, seq);
        return;
    // Continue, unlike Start, keeps the clock and the downbeat flag, so counting resumes where it
    // stopped.
    case 0xFB:
        running = true;
        mark(seqItem, seq);
        return;
    case 0xFC:
        running = false;
        mark(seqItem, seq);
        return;
    case 0xFE:
        senseCount = static_cast<uint8_t>((senseCount + 1) % 128);
        mark(senseItem, seq);
        return;
    case 0xFF:
        // The wipe comes first and the stamp last. What remains to be journalled is the reset
        // itself, plus whatever is recorded after it.
        for (int n = 0; n < 16; ++n) freshChannel(n);
        freshSystem();
        resetCount = static_cast<uint8_t>((resetCount + 1) % 128);
        mark(resetItem, seq);
        return;
    default:
        return;
    }
}

bool JournalSender::build(uint32_t seq, uint64_t nowMs, Journal& out) const {
    // The channel vector is set aside while the rest returns to defaults, so its storage survives
    // for reuse.
    std::vector<ChannelJournal> kept = std::move(out.channels);
    out = Journal{};
    out.channels = std::move(kept);
    out.checkpoint = static_cast<uint16_t>(checkpoint);

    // There is something to say only if the newest stamp lies from the checkpoint up to the packet
    // before seq. With checkpoint 40 and lastSeq 42, packet 43 gets a journal; once 42 is
    // acknowledged the checkpoint is 43 and it gets none.
    const bool fresh = lastSeq < seq && checkpoint <= lastSeq && dirty;
    if (!fresh) {
        out.channels.clear();
        return false;
    }
    const auto inRange = [&](const Item& item) { return item.set && checkpoint <= item.seq && item.seq < seq; };
    // False only for an entry sent in the packet directly before this one: for seq 43, those
    // stamped 42. A receiver that lost just that packet needs only the entries whose S bit is
    // clear.
    const auto sBit = [&](const Item& item) { return item.seq + 1 != seq; };

    if (inRange(resetItem)) {
        out.hasD = out.hasReset = true;
        out.resetCount = resetCount;
        out.dS = out.dS && sBit(resetItem);
    }
    if (inRange(tuneItem)) {
        out.hasD = out.hasTune = true;
        out.tuneCount = tuneCount;
        out.dS = out.dS && sBit(tuneItem);
    }
    if (inRange(songItem)) {
        out.hasD = out.hasSong = true;
        out.song = song;
        out.dS = out.dS && sBit(songItem);
    }
    if (inRange(senseItem)) {
        out.hasV = true;
        out.senseCount = senseCount;
        out.vS = sBit(senseItem);
    }
    if (inRange(seqItem)) {
        out.hasQ = true;
        out.running = running;
        out.downbeat = downbeat;
        out.hasClock = hasClock;
        out.clock = clock;
        out.qS = sBit(seqItem);
    }
    if (inRange(mtcItem)) {
        out.hasF = true;
        out.quarterFrames = quarterFrames;
        out.time = time;
        out.fS = sBit(mtcItem);
    }
    out.systemS = out.dS && out.vS && out.qS && out.fS;
    if (out.hasD || out.hasV || out.hasQ || out.hasF) {
        out.hasSystem = true;
        if (!out.systemS) out.s = false;
    }

    // Entries in range, ordered by their stamps; at most 128 per table.
    Stamp found[128];
    std::vector<std::pair<uint64_t, const Param*>> params;
    // Counts the channel journals filled so far. Elements past it are leftovers of an earlier
    // build, kept for their storage until the resize at the end.
    size_t used = 0;
    // Only channels with anything stamped have anything to say, in channel order.
    for (uint32_t rest = touched_; rest != 0; rest &= rest - 1) {
        const size_t n = static_cast<size_t>(std::countr_zero(rest));
        const Chan& c = chans[n];
        const Live& live = live_[n];
        if (used == out.channels.size()) out.channels.emplace_back();
        ChannelJournal& j = out.channels[used];
        clearKeepingStorage(j);
        j.channel = static_cast<uint8_t>(n);

        if (inRange(c.programItem)) {
            j.hasP = true;
            j.pS = sBit(c.programItem);
            j.program = c.program;
            j.b = c.b;
            j.bankMsb = c.bankMsb;
            j.x = c.x;
            j.bankLsb = c.bankLsb;
        }

        // The bitmap yields entries in number order, and the sort then puts the oldest stamp
        // first. found is shared by controls, notes and poly pressure, so count starts again at 0
        // for each.
        size_t count = 0;
        forEachBit(live.controls, [&](size_t k) {
            if (inRange(c.controls[k].item)) found[count++] = {c.controls[k].item.order, static_cast<uint8_t>(k)};
        });
        sortByStamp(found, count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t k = found[i].k;
            const Control& e = c.controls[k];
            JCtlLog log;
            log.number = k;
            if (isCountController(k)) {
                log.value = e.count;
                log.alt = log.count = true;
            } else {
                log.value = e.value;
            }
            log.s = sBit(e.item);
            if (!log.s) j.cS = false;
            j.controls.push_back(log);
        }

        params.clear();
        for (const auto& [key, p] : c.params)
            if (inRange(p.item)) params.emplace_back(p.item.order, &p);
        // Pairs compare by stamp first. Stamps are unique, so the pointers do not affect the
        // order.
        std::sort(params.begin(), params.end());
        const bool paramInRange = inRange(c.paramItem);
        // A change of selection alone is enough for this chapter, even with no parameter entry in
        // range.
        if (paramInRange || !params.empty()) {
            j.hasM = true;
            j.pending = c.pendingFlag;
            if (c.pendingFlag) {
                j.pendingNrpn = c.pendingNrpn;
                j.pendingMsb = c.pendingMsb;
            }
            j.selected = !c.pendingFlag && !isNullParam(c.selMsb, c.selLsb);
            j.mS = paramInRange ? sBit(c.paramItem) : true;
            for (const auto& [stamp, p] : params) {
                JParamLog log;
                log.s = sBit(p->item);
                log.nrpn = p->nrpn;
                log.msb = p->msb;
                log.lsb = p->lsb;
                log.hasMsb = p->hasMsb;
                log.hasLsb = p->hasLsb;
                log.msbValue = p->msbValue;
                log.lsbValue = p->lsbValue;
                log.buttons = p->buttons;
                log.hasButtons = p->buttons != 0;
                if (!log.s) j.mS = false;
                j.params.push_back(log);
            }
        }

        if (inRange(c.wheelItem)) {
            j.hasW = true;
            j.wS = sBit(c.wheelItem);
            j.wheelFirst = c.wheelFirst;
            j.wheelSecond = c.wheelSecond;
        }

        count = 0;
        forEachBit(live.notes, [&](size_t k) {
            const Note& e = c.notes[k];
            if (!inRange(e.item)) return;
            // Sounding notes become logs in stamp order; released ones need just one bit each.
            if (e.on) {
                found[count++] = {e.item.order, static_cast<uint8_t>(k)};
            } else {
                j.offBits.set(k);
                if (!sBit(e.item)) j.nB = false;
            }
        });
        sortByStamp(found, count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t k = found[i].k;
            const Note& e = c.notes[k];
            JNoteLog log;
            log.note = k;
            log.velocity = e.velocity;
            // Marks notes that began less than noteRecentMs ago. The subtraction is unsigned, so
            // nowMs must come from the clock that gave record() its times and must not be earlier.
            log.y = nowMs - e.onMs < noteRecentMs;
            log.s = sBit(e.item);
            j.notes.push_back(log);
        }
        j.hasN = !j.notes.empty() || j.offBits.any();

        if (inRange(c.pressureItem)) {
            j.hasT = true;
            j.tS = sBit(c.pressureItem);
            j.pressure = c.pressure;
        }

        count = 0;
        forEachBit(live.polys, [&](size_t k) {
            if (inRange(c.polys[k].item)) found[count++] = {c.polys[k].item.order, static_cast<uint8_t>(k)};
        });
        sortByStamp(found, count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t k = found[i].k;
            const Poly& e = c.polys[k];
            JPolyLog log;
            log.note = k;
            log.pressure = e.pressure;
            log.x = e.x;
            log.s = sBit(e.item);
            if (!log.s) j.aS = false;
            j.polys.push_back(log);
        }
        j.hasA = !j.polys.empty();

        j.s = j.pS && j.cS && j.mS && j.wS && j.nB && j.tS && j.aS;
        // nB covers only the released notes, so the logs of sounding ones are checked separately.
        for (const JNoteLog& log : j.notes) j.s = j.s && log.s;
        if (!j.s) out.s = false;

        // A touched channel may have nothing left in range. Its slot is then not counted, and the
        // next channel clears and reuses it.
        if (j.hasP || !j.controls.empty() || j.hasM || j.hasW || j.hasN || j.hasT || j.hasA) ++used;
    }
    out.channels.resize(used);
    return !out.channels.empty() || out.hasSystem;
}

// Appends to out, leaving the bytes already there in place. On false, out has its former size
// again. Although const, it fills the member paramScratch_, so two calls on one object must not
// overlap.
bool JournalSender::write(uint32_t seq, uint64_t nowMs, std::vector<uint8_t>& out) const {
    const bool fresh = lastSeq < seq && checkpoint <= lastSeq && dirty;
    if (!fresh) return false;
    const auto inRange = [&](const Item& item) { return item.set && checkpoint <= item.seq && item.seq < seq; };
    const auto sBit = [&](const Item& item) { return item.seq + 1 != seq; };

    const size_t head = out.size();
    out.resize(head + 3); // the header, finished last
    out[head + 1] = static_cast<uint8_t>(checkpoint >> 8);
    out[head + 2] = static_cast<uint8_t>(checkpoint);
    bool allS = true;

    const bool reset = inRange(resetItem), tune = inRange(tuneItem), songIn = inRange(songItem);
    const bool sense = inRange(senseItem), sequencer = inRange(seqItem), mtc = inRange(mtcItem);
    const bool hasD = reset || tune || songIn;
    const bool system = hasD || sense || sequencer || mtc;
    if (system) {
        // An absent part counts as S set, so only a part that is present and recent can lower the
        // flag.
        const bool dS = (!reset || sBit(resetItem)) && (!tune || sBit(tuneItem)) && (!songIn || sBit(songItem));
        const bool vS = !sense || sBit(senseItem), qS = !sequencer || sBit(seqItem), fS = !mtc || sBit(mtcItem);
        const bool systemS = dS && vS && qS && fS;
        if (!systemS) allS = false;
        // Two bytes are held back because the length is known only at the end. Positions are kept
        // as indexes, since out may move its storage while it grows.
        const size_t start = out.size();
        out.resize(start + 2);
        if (hasD) {
            out.push_back(static_cast<uint8_t>(onBit(dS, 7) | onBit(reset, 6) | onBit(tune, 5) | onBit(songIn, 4)));
            if (reset) out.push_back(static_cast<uint8_t>(0x80 | (resetCount & 0x7F)));
            if (tune) out.push_back(static_cast<uint8_t>(0x80 | (tuneCount & 0x7F)));
            if (songIn) out.push_back(static_cast<uint8_t>(0x80 | (song & 0x7F)));
        }
        if (sense) out.push_back(static_cast<uint8_t>(onBit(vS, 7) | (senseCount & 0x7F)));
        if (sequencer) {
            // A known clock of 0 needs no field: the reader takes a missing one as 0.
            const bool field = hasClock && clock != 0;
            // The 19-bit clock is split, with its top three bits in the first byte and the rest in
            // two more. 70000 is 0x11170, which gives 1, then 0x11 and 0x70.
            const uint8_t top = hasClock ? (clock >> 16 & 0x07) : 0;
            out.push_back(
                static_cast<uint8_t>(onBit(qS, 7) | onBit(running, 6) | onBit(downbeat, 5) | onBit(field, 4) | top));
            if (field) {
                out.push_back(static_cast<uint8_t>(clock >> 8));
                out.push_back(static_cast<uint8_t>(clock));
            }
        }
        if (mtc) {
            out.push_back(static_cast<uint8_t>(onBit(fS, 7) | 0x40 | onBit(quarterFrames, 4) | 7));
            if (quarterFrames) {
                // Quarter frames finish describing a position two frames after it began.
                const MtcTime t = mtcAdd(time, 2);
                // Quarter frames carry each value's low half first, so the low four bits go into
                // the upper nibble: 29 frames, 0x1D, becomes 0xD1.
                out.push_back(static_cast<uint8_t>((t.frames & 0x0F) << 4 | (t.frames >> 4 & 0x01)));
                out.push_back(static_cast<uint8_t>((t.seconds & 0x0F) << 4 | (t.seconds >> 4 & 0x03)));
                out.push_back(static_cast<uint8_t>((t.minutes & 0x0F) << 4 | (t.minutes >> 4 & 0x03)));
                out.push_back(static_cast<uint8_t>((t.hours & 0x0F) << 4 | (t.hours >> 4 & 0x07)));
            } else {
                out.push_back(time.hours & 0x7F);
                out.push_back(time.minutes & 0x7F);
                out.push_back(time.seconds & 0x7F);
                out.push_back(time.frames & 0x7F);
            }
        }
        // The length includes the two header bytes themselves.
        const size_t length = out.size() - start;
        out[start] = static_cast<uint8_t>(onBit(systemS, 7) | onBit(hasD, 6) | onBit(sense, 5) | onBit(sequencer, 4) |
                                          onBit(mtc, 3) | (length >> 8 & 0x03));
        out[start + 1] = static_cast<uint8_t>(length & 0xFF);
    }

    Stamp controls[128], notes[128], polys[128];
    size_t channels = 0;
    for (uint32_t rest = touched_; rest != 0; rest &= rest - 1) {
        const size_t n = static_cast<size_t>(std::countr_zero(rest));
        const Chan& c = chans[n];
        const Live& live = live_[n];

        const bool hasP = inRange(c.programItem);
        const bool pS = !hasP || sBit(c.programItem);

        size_t nc = 0;
        bool cS = true;
        forEachBit(live.controls, [&](size_t k) {
            const Item& item = c.controls[k].item;
            if (!inRange(item)) return;
            controls[nc++] = {item.order, static_cast<uint8_t>(k)};
            if (!sBit(item)) cS = false;
        });
        sortByStamp(controls, nc);

        // Holds pointers into this channel's parameter map. They are used only within this pass,
        // while the map stays unchanged.
        paramScratch_.clear();
        if (!c.params.empty()) {
            for (const auto& [key, p] : c.params)
                if (inRange(p.item)) paramScratch_.emplace_back(p.item.order, &p);
            std::sort(paramScratch_.begin(), paramScratch_.end());
        }
        const bool paramInRange = inRange(c.paramItem);
        const bool hasM = paramInRange || !paramScratch_.empty();
        bool mS = !paramInRange || sBit(c.paramItem);
        for (const auto& entry : paramScratch_)
            if (!sBit(entry.second->item)) mS = false;

        const bool hasW = inRange(c.wheelItem);
        const bool wS = !hasW || sBit(c.wheelItem);

        size_t nn = 0;
        bool nB = true, notesS = true, anyOff = false;
        uint8_t octets[16]{}; // octet k: note 8k in bit 7 to 8k+7 in bit 0
        forEachBit(live.notes, [&](size_t k) {
            const Note& e = c.notes[k];
            if (!inRange(e.item)) return;
            if (e.on) {
                notes[nn++] = {e.item.order, static_cast<uint8_t>(k)};
                if (!sBit(e.item)) notesS = false;
            } else {
                // Note 60 goes to octet 7 as 0x80 >> 4 = 0x08.
                octets[k >> 3] = static_cast<uint8_t>(octets[k >> 3] | 0x80u >> (k & 7));
                anyOff = true;
                if (!sBit(e.item)) nB = false;
            }
        });
        sortByStamp(notes, nn);
        const bool hasN = nn != 0 || anyOff;

        const bool hasT = inRange(c.pressureItem);
        const bool tS = !hasT || sBit(c.pressureItem);

        size_t np = 0;
        bool aS = true;
        forEachBit(live.polys, [&](size_t k) {
            const Item& item = c.polys[k].item;
            if (!inRange(item)) return;
            polys[np++] = {item.order, static_cast<uint8_t>(k)};
            if (!sBit(item)) aS = false;
        });
        sortByStamp(polys, np);

        if (!hasP && nc == 0 && !hasM && !hasW && !hasN && !hasT && np == 0) continue;
        const bool chS = pS && cS && mS && wS && nB && tS && aS && notesS;
        if (!chS) allS = false;

        // low above high means an empty range, so offCount is 0 and the octet loop further down
        // does not run. With notes 60 and 72 released, low is 7 and high is 9, and three octets
        // are sent, the empty one between them included.
        int low = 15, high = 1; // no octets
        if (anyOff) {
            low = 0;
            while (octets[low] == 0) ++low;
            high = 15;
            while (octets[high] == 0) --high;
        }
        const size_t offCount = low <= high ? static_cast<size_t>(high - low + 1) : 0;
        const size_t noteLogs = std::min(nn, kNoteLogsMax);

        // The exact size is settled before a byte is written, so each term here has to match the
        // code that writes its chapter below.
        size_t length = 3 + (hasP ? 3 : 0) + (nc != 0 ? 1 + 2 * nc : 0) + (hasW ? 2 : 0) +
                        (hasN ? 2 + 2 * noteLogs + offCount : 0) + (hasT ? 1 : 0) + (np != 0 ? 1 + 2 * np : 0);
        // Chapter M keeps only its newest parameter entries that fit.
        size_t firstParam = paramScratch_.size(), mLength = 0;
        if (hasM) {
            // This cannot go below zero: the other chapters need at most 3 + 3 + 257 + 2 + 272 + 1
            // + 257 = 795 bytes.
            const size_t budget = kChannelBytesMax - length;
            mLength = 2 + (c.pendingFlag ? 1 : 0);
            // Walks back from the newest entry and stops at the first that does not fit, even if a
            // smaller, older one would. The kept entries are thus an unbroken run ending with the
            // newest.
            while (firstParam > 0 && mLength + paramBytes(*paramScratch_[firstParam - 1].second) <= budget)
                mLength += paramBytes(*paramScratch_[--firstParam].second);
            length += mLength;
        }

        const size_t start = out.size();
        out.resize(start + length);
        // Taken after the resize, because growing out can move its storage. Nothing may grow out
        // again until this channel is finished.
        uint8_t* p = out.data() + start;
        *p++ = static_cast<uint8_t>(onBit(chS, 7) | (n & 0x0F) << 3 | (length >> 8 & 0x03));
        *p++ = static_cast<uint8_t>(length & 0xFF);
        *p++ = static_cast<uint8_t>(onBit(hasP, 7) | onBit(nc != 0, 6) | onBit(hasM, 5) | onBit(hasW, 4) |
                                    onBit(hasN, 3) | onBit(hasT, 1) | onBit(np != 0, 0));
        if (hasP) {
            *p++ = static_cast<uint8_t>(onBit(pS, 7) | (c.program & 0x7F));
            *p++ = static_cast<uint8_t>(onBit(c.b, 7) | (c.bankMsb & 0x7F));
            *p++ = static_cast<uint8_t>(onBit(c.x, 7) | (c.bankLsb & 0x7F));
        }
        // The count is sent minus one, so that a full table of 128 still fits in seven bits. Poly
        // pressure does the same.
        if (nc != 0) {
            *p++ = static_cast<uint8_t>(onBit(cS, 7) | (nc - 1));
            for (size_t i = 0; i < nc; ++i) {
                const uint8_t k = controls[i].k;
                const Control& e = c.controls[k];
                *p++ = static_cast<uint8_t>(onBit(sBit(e.item), 7) | k);
                *p++ = isCountController(k) ? static_cast<uint8_t>(0xC0 | (e.count & 0x3F)) : e.value & 0x7F;
            }
        }
        if (hasM) {
            // Pending and selected exclude each other: while an MSB waits for its LSB, no
            // parameter counts as selected.
            const bool selected = !c.pendingFlag && !isNullParam(c.selMsb, c.selLsb);
            *p++ = static_cast<uint8_t>(onBit(mS, 7) | onBit(c.pendingFlag, 6) | onBit(selected, 5) |
                                        (mLength >> 8 & 0x03));
            *p++ = static_cast<uint8_t>(mLength & 0xFF);
            if (c.pendingFlag) *p++ = static_cast<uint8_t>(onBit(c.pendingNrpn, 7) | (c.pendingMsb & 0x7F));
            for (size_t i = firstParam; i < paramScratch_.size(); ++i) {
                const Param& e = *paramScratch_[i].second;
                const bool buttons = e.buttons != 0;
                *p++ = static_cast<uint8_t>(onBit(sBit(e.item), 7) | (e.lsb & 0x7F));
                *p++ = static_cast<uint8_t>(onBit(e.nrpn, 7) | (e.msb & 0x7F));
                *p++ = static_cast<uint8_t>(onBit(e.hasMsb, 7) | onBit(e.hasLsb, 6) | onBit(buttons, 5) |
                                            onBit(buttons, 4) | 0x02);
                if (e.hasMsb) *p++ = e.msbValue & 0x7F;
                if (e.hasLsb) *p++ = e.lsbValue & 0x7F;
                if (buttons) {
                    // Both fields carry the same net count, which accounts for the four bytes in
                    // paramBytes().
                    p = putButtonField(p, e.buttons); // A-BUTTON
                    p = putButtonField(p, e.buttons); // C-BUTTON
                }
            }
        }
        if (hasW) {
            *p++ = static_cast<uint8_t>(onBit(wS, 7) | (c.wheelFirst & 0x7F));
            *p++ = c.wheelSecond & 0x7F;
        }
        if (hasN) {
            *p++ = static_cast<uint8_t>(onBit(nB, 7) | noteLogs);
            *p++ = static_cast<uint8_t>(low << 4 | high);
            // Begins past the oldest entries when there are too many: with 128 sounding notes, i
            // starts at 1 and the oldest is left out.
            for (size_t i = nn - noteLogs; i < nn; ++i) {
                const uint8_t k = notes[i].k;
                const Note& e = c.notes[k];
                *p++ = static_cast<uint8_t>(onBit(sBit(e.item), 7) | k);
                *p++ = static_cast<uint8_t>(onBit(nowMs - e.onMs < noteRecentMs, 7) | (e.velocity & 0x7F));
            }
            for (int k = low; k <= high; ++k) *p++ = octets[k];
        }
        if (hasT) *p++ = static_cast<uint8_t>(onBit(tS, 7) | (c.pressure & 0x7F));
        if (np != 0) {
            *p++ = static_cast<uint8_t>(onBit(aS, 7) | (np - 1));
            for (size_t i = 0; i < np; ++i) {
                const uint8_t k = polys[i].k;
                const Poly& e = c.polys[k];
                *p++ = static_cast<uint8_t>(onBit(sBit(e.item), 7) | k);
                *p++ = static_cast<uint8_t>(onBit(e.x, 7) | (e.pressure & 0x7F));
            }
        }
        ++channels;
    }
    // Nothing was in range after all, so the reserved header is taken back.
    if (channels == 0 && !system) {
        out.resize(head);
        return false;
    }
    // The channel count is also sent minus one, which lets 16 channels fit in four bits. With no
    // channels the field is 0 and the flag in bit 5 tells that apart from one channel.
    out[head] = static_cast<uint8_t>(onBit(allS, 7) | onBit(system, 6) | onBit(channels > 0, 5) |
                                     (channels > 0 ? channels - 1 : 0));
    return true;
}

} // namespace orvane
