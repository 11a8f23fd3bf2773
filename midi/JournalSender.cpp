#include "midi/JournalSender.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace orvane {

namespace {

uint16_t journalParamKey(bool nrpn, uint8_t msb, uint8_t lsb) {
    return static_cast<uint16_t>(lsb + msb * 128 + (nrpn ? 16384 : 0));
}

bool isNullParam(uint8_t msb, uint8_t lsb) { return msb == 127 && lsb == 127; }

// Controllers journalled by how often they were sent, not by value.
bool isCountController(int k) { return k == 120 || k == 121 || k >= 123; }

void setBit(std::array<uint64_t, 2>& bits, size_t k) { bits[k >> 6] |= uint64_t{1} << (k & 63); }

// Calls f(k) for every set bit k, lowest first.
template <typename F> void forEachBit(const std::array<uint64_t, 2>& bits, F f) {
    for (size_t w = 0; w < 2; ++w)
        for (uint64_t rest = bits[w]; rest; rest &= rest - 1) f(w * 64 + static_cast<size_t>(std::countr_zero(rest)));
}

// Empties a channel journal kept from an earlier build but keeps the storage
// of its logs, so that building for every packet does not allocate.
void clearKeepingStorage(ChannelJournal& c) {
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

void JournalSender::freshChannel(int n) {
    chans[static_cast<size_t>(n)] = Chan{};
    live_[static_cast<size_t>(n)] = Live{};
    touched_ = static_cast<uint16_t>(touched_ & ~(1u << n));
}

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

void JournalSender::mark(Item& item, uint32_t seq) {
    item.set = true;
    item.seq = seq;
    item.order = ++order;
    lastSeq = seq;
    dirty = true;
}

void JournalSender::acknowledge(uint32_t seq) {
    if (seq + 1 > checkpoint) checkpoint = seq + 1;
}

void JournalSender::controlChange(int n, uint8_t k, uint8_t v, uint32_t seq) {
    Chan& c = chans[static_cast<size_t>(n)];
    Live& live = live_[static_cast<size_t>(n)];

    if (k == 32) {
        c.lsbSeen = true;
        c.bankLsbNow = v;
    } else if (k == 0) {
        c.msbSeen = true;
        c.bankMsbNow = v;
        c.lsbSeen = false;
        c.resetSinceBank = false;
    }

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
        if (c.pendingFlag && c.pendingNrpn == nrpn)
            msb = c.pendingMsb;
        else if (c.selNrpn == nrpn && c.selMsb != 127)
            msb = c.selMsb;
        c.selNrpn = nrpn;
        c.selMsb = msb;
        c.selLsb = v;
        c.pendingFlag = false;
        mark(c.paramItem, seq);
        if (isNullParam(c.selMsb, c.selLsb)) return;
        // A selected parameter shows in the journal before any data is sent for it.
        Param& p = c.params[journalParamKey(c.selNrpn, c.selMsb, c.selLsb)];
        p.nrpn = c.selNrpn;
        p.msb = c.selMsb;
        p.lsb = c.selLsb;
        mark(p.item, seq);
        return;
    }
    if ((k == 6 || k == 38 || k == 96 || k == 97) && !c.pendingFlag && !isNullParam(c.selMsb, c.selLsb)) {
        Param& p = c.params[journalParamKey(c.selNrpn, c.selMsb, c.selLsb)];
        p.nrpn = c.selNrpn;
        p.msb = c.selMsb;
        p.lsb = c.selLsb;
        if (k == 38) {
            p.hasLsb = true;
            p.lsbValue = v;
            p.buttons = 0;
        } else if (k == 6) {
            p.hasMsb = true;
            p.msbValue = v;
            p.buttons = 0;
        } else if (k == 96) {
            p.buttons = std::min(p.buttons + 1, kMaxButtons);
        } else {
            p.buttons = std::max(p.buttons - 1, -kMaxButtons);
        }
        mark(p.item, seq);
        return;
    }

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

void JournalSender::record(const uint8_t* data, size_t length, uint32_t seq, uint64_t nowMs) {
    if (!data || length == 0) return;
    const uint8_t st = data[0];
    if (st < 0x80) return;

    if (st < 0xF0) {
        if (length < 2) return;
        const int n = st & 0x0F;
        const uint8_t k = data[1] & 0x7F;
        const uint8_t v = length >= 3 ? data[2] & 0x7F : 0;
        Chan& c = chans[static_cast<size_t>(n)];
        Live& live = live_[static_cast<size_t>(n)];
        touched_ = static_cast<uint16_t>(touched_ | 1u << n);
        switch (st & 0xF0) {
        case 0x80:
        case 0x90: {
            Note& e = c.notes[k];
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
    std::vector<ChannelJournal> kept = std::move(out.channels);
    out = Journal{};
    out.channels = std::move(kept);
    out.checkpoint = static_cast<uint16_t>(checkpoint);

    const bool fresh = lastSeq < seq && checkpoint <= lastSeq && dirty;
    if (!fresh) {
        out.channels.clear();
        return false;
    }
    const auto inRange = [&](const Item& item) { return item.set && checkpoint <= item.seq && item.seq < seq; };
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
    struct Stamp {
        uint64_t order;
        uint8_t k;
        bool operator<(const Stamp& other) const { return order < other.order; }
    };
    Stamp found[128];
    // Entries come mostly in stamp order already: short runs sort by insertion.
    const auto byStamp = [](Stamp* first, size_t n) {
        if (n > 32) return std::sort(first, first + n);
        for (size_t i = 1; i < n; ++i)
            for (size_t k = i; k > 0 && first[k] < first[k - 1]; --k) std::swap(first[k], first[k - 1]);
    };
    std::vector<std::pair<uint64_t, const Param*>> params;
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

        size_t count = 0;
        forEachBit(live.controls, [&](size_t k) {
            if (inRange(c.controls[k].item)) found[count++] = {c.controls[k].item.order, static_cast<uint8_t>(k)};
        });
        byStamp(found, count);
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
        std::sort(params.begin(), params.end());
        const bool paramInRange = inRange(c.paramItem);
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
            if (e.on) {
                found[count++] = {e.item.order, static_cast<uint8_t>(k)};
            } else {
                j.offBits.set(k);
                if (!sBit(e.item)) j.nB = false;
            }
        });
        byStamp(found, count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t k = found[i].k;
            const Note& e = c.notes[k];
            JNoteLog log;
            log.note = k;
            log.velocity = e.velocity;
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
        byStamp(found, count);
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
        for (const JNoteLog& log : j.notes) j.s = j.s && log.s;
        if (!j.s) out.s = false;

        if (j.hasP || !j.controls.empty() || j.hasM || j.hasW || j.hasN || j.hasT || j.hasA) ++used;
    }
    out.channels.resize(used);
    return !out.channels.empty() || out.hasSystem;
}

} // namespace orvane
