/*
 * Keeps a running model of 16 channels plus the transport, song and timecode state, and works out
 * which messages close the gap to the state a journal describes. Received messages enter through
 * apply; repairs go through send, which runs the same apply before emitting, so each later
 * comparison sees what earlier repairs already changed. recover settles the system part first and
 * then the channels one by one. That order matters: a reset or a mode controller wipes fields that
 * later steps fill in again.
 */
#include "midi/MidiState.h"

#include <algorithm>
#include <cstdlib>

namespace orvane {

namespace {

constexpr int maxButtonRepairs = 64; // increments or decrements sent for one parameter

// Gives RPN and NRPN numbers separate key ranges, 0 to 16383 and 16384 to 32767, provided both
// halves are 7-bit. NRPN 1/2 becomes 2 + 128 + 16384 = 16514.
uint16_t paramKey(bool nrpn, uint8_t msb, uint8_t lsb) {
    return static_cast<uint16_t>(lsb + msb * 128 + (nrpn ? 16384 : 0));
}

uint8_t u8(int value) { return static_cast<uint8_t>(value); }

} // namespace

// -1 stands for "never seen". It equals no 7-bit value, so the first journal entry for a
// controller or key counts as a difference and is repaired.
MidiState::Chan::Chan() {
    cc.fill(-1);
    poly.fill(-1);
}

void MidiState::reset() { *this = MidiState{}; }

int MidiState::notesHeld() const {
    size_t held = 0;
    for (const Chan& c : chans) held += c.held.count();
    return static_cast<int>(held);
}

// Data bytes are masked to 7 bits before they are used as indexes or stored in a channel. Messages
// too short for their type, and data without a status byte, leave the state untouched.
void MidiState::apply(const uint8_t* data, size_t length) {
    if (!data || length == 0) return;
    const uint8_t st = data[0];
    if (st < 0x80) return;

    if (st >= 0xF0) {
        switch (st) {
        case 0xF0:
            if (!isMtcFullFrame(data, length)) return;
            mtc = MtcTime{data[5], data[6], data[7], data[8]};
            mtcKnown = true;
            quarters.startOver();
            return;
        case 0xF1:
            if (length < 2) return;
            if (quarters.take(data[1], mtc)) mtcKnown = true;
            return;
        case 0xF2:
            if (length < 3) return;
            // The position arrives low byte first and counts sixteenths of six clocks each: F2 04
            // 01 gives (1 * 128 + 4) * 6 = 792.
            clock = ((data[2] & 0x7Fu) * 128 + (data[1] & 0x7Fu)) * 6;
            downbeat = false;
            return;
        case 0xF3:
            if (length < 2) return;
            song = data[1] & 0x7F;
            return;
        case 0xF6:
            tuneCount = u8((tuneCount + 1) % 128);
            return;
        case 0xF8:
            // After a start or a new position, the first tick only marks the downbeat and leaves
            // clock where it is; counting begins with the second tick. Ticks while stopped are
            // ignored.
            if (!running) return;
            if (!downbeat)
                downbeat = true;
            else
                clock = (clock + 1) % (1u << 19);
            return;
        case 0xFA:
            running = true;
            clock = 0;
            downbeat = false;
            return;
        case 0xFB:
            running = true;
            return;
        case 0xFC:
            running = false;
            return;
        case 0xFE:
            senseCount = u8((senseCount + 1) % 128);
            return;
        case 0xFF: {
            // reset() zeroes resetCount too, so the new count is worked out beforehand and put
            // back afterwards. Without this, recover could not tell how many resets were seen.
            const uint8_t resets = u8((resetCount + 1) % 128);
            reset();
            resetCount = resets;
            return;
        }
        default:
            return;
        }
    }

    if (length < 2) return;
    Chan& c = chans[st & 0x0F];
    const uint8_t k = data[1] & 0x7F;
    // A missing third byte reads as 0, which turns a two-byte note-on into a release.
    const uint8_t v = length >= 3 ? data[2] & 0x7F : 0;
    switch (st & 0xF0) {
    case 0x90:
        if (v > 0) {
            c.held.set(k);
            c.velocity[k] = v;
            return;
        }
        [[fallthrough]];
    case 0x80:
        c.held.reset(k);
        return;
    case 0xA0:
        c.poly[k] = v;
        return;
    case 0xC0:
        c.program = k;
        return;
    case 0xD0:
        c.pressure = k;
        return;
    case 0xE0:
        c.wheel = v * 128 + k;
        return;
    default: // 0xB0
        break;
    }

    const int old = c.cc[k];
    c.cc[k] = v;
    c.ccCount[k] = u8((c.ccCount[k] + 1) % 64);
    // True when the value crosses between below 64 and 64 or above. An unknown old value (-1)
    // counts as below: a first value of 127 is a crossing, a first value of 0 is not.
    if ((v < 64) == (old >= 64)) c.ccToggles[k] = u8((c.ccToggles[k] + 1) % 64);
    if (k == 32) c.bankLsb = v;
    if (k == 0) c.bankMsb = v;
    // 120 and 123 to 127 are channel mode messages that silence the channel, so no note may stay
    // marked as held.
    if (k == 120 || k >= 123) c.held.reset();
    if (k == 121) {
        c.wheel = 8192;
        c.pressure = 0;
        c.poly.fill(0);
        c.selMsb = 127;
        c.selLsb = 127;
        c.selPending = false;
    }
    // The first half of a parameter number only opens a selection. Until 98 or 100 completes it,
    // selPending keeps data entry from reaching a parameter.
    if (k == 99 || k == 101) {
        c.selPending = true;
        c.selNrpn = k == 99;
        c.selMsb = v;
    }
    if (k == 98 || k == 100) {
        const bool nrpn = k == 98;
        // When the low half arrives without a matching high half before it, the high half already
        // selected is kept if it is of the same kind and not 127; otherwise 0 is assumed. After
        // NRPN 5/1, a lone 98 with value 2 selects NRPN 5/2.
        if (!(c.selPending && c.selNrpn == nrpn)) c.selMsb = (c.selNrpn == nrpn && c.selMsb != 127) ? c.selMsb : 0;
        c.selNrpn = nrpn;
        c.selLsb = v;
        c.selPending = false;
    }
    // Data entry and the two buttons count only for a completed selection other than the null
    // parameter. Either data entry byte restarts the button count, so count tells how far the
    // value has moved since.
    if ((k == 6 || k == 38 || k == 96 || k == 97) && !c.selPending && !(c.selMsb == 127 && c.selLsb == 127)) {
        PVal& p = c.params[paramKey(c.selNrpn, c.selMsb, c.selLsb)];
        if (k == 6) {
            p.msb = v;
            p.count = 0;
        } else if (k == 38) {
            p.lsb = v;
            p.count = 0;
        } else if (k == 96) {
            p.count = std::min(p.count + 1, kMaxButtons);
        } else {
            p.count = std::max(p.count - 1, -kMaxButtons);
        }
    }
}

// The state changes before the callback runs, so callers can compare against it straight after.
// Returning 1 lets them add up the number of messages.
int MidiState::send(std::vector<uint8_t> message, const Emit& emit) {
    apply(message.data(), message.size());
    emit(message);
    return 1;
}

int MidiState::selectParam(uint8_t status, bool nrpn, uint8_t msb, uint8_t lsb, const Emit& emit) {
    int sent = send({status, u8(nrpn ? 99 : 101), msb}, emit);
    sent += send({status, u8(nrpn ? 98 : 100), lsb}, emit);
    return sent;
}

// Where the journal carries a counter, one message is sent however far the counts differ, and the
// sender's count is then copied over the one apply produced. With 3 resets known here and 5 there,
// a single FF goes out and 5 is stored, so the next journal with the same count causes no repeat.
int MidiState::recover(const Journal& j, const Emit& emit) {
    int sent = 0;
    if (j.hasSystem) {
        if (j.hasD && j.hasReset && resetCount != j.resetCount) {
            sent += send({0xFF}, emit); // the channel chapters then repair a fresh state
            resetCount = j.resetCount;
        }
        if (j.hasD && j.hasTune && tuneCount != j.tuneCount) {
            sent += send({0xF6}, emit);
            tuneCount = j.tuneCount;
        }
        if (j.hasD && j.hasSong && song != j.song) sent += send({0xF3, u8(j.song & 0x7F)}, emit);
        if (j.hasV && senseCount != j.senseCount) {
            sent += send({0xFE}, emit);
            senseCount = j.senseCount;
        }
        if (j.hasQ) {
            const int64_t c = j.hasClock ? j.clock : 0;
            const int64_t d = std::abs(int64_t{clock} - c);
            // A song position holds 14 bits, so the sixteenth is capped at 16383.
            const int p = static_cast<int>(std::min<int64_t>(c / 6, 16383));
            const std::vector<uint8_t> position{0xF2, u8(p & 0x7F), u8(p >> 7)};
            // Playback resumes with FB because FA would put the clock back to 0. While both sides
            // run, a gap of up to 24 clocks, one quarter note, is tolerated without a message; a
            // larger one needs stop, position, continue.
            if (j.running) {
                if (!running) {
                    sent += send(position, emit);
                    sent += send({0xFB}, emit);
                } else if (d > 24) {
                    sent += send({0xFC}, emit);
                    sent += send(position, emit);
                    sent += send({0xFB}, emit);
                }
            } else {
                if (running) sent += send({0xFC}, emit);
                if (d > 5) sent += send(position, emit);
            }
            // A song position only reaches whole sixteenths: close enough takes the exact clock.
            if (std::abs(int64_t{clock} - c) <= 5) clock = static_cast<uint32_t>(c);
            // Sending a position clears downbeat, so the journal's flag is copied only after the
            // messages.
            downbeat = j.downbeat;
        }
        if (j.hasF && (!mtcKnown || !(mtc == j.time)))
            sent +=
                send({0xF0, 0x7F, 0x7F, 0x01, 0x01, j.time.hours, j.time.minutes, j.time.seconds, j.time.frames, 0xF7},
                     emit);
    }
    for (const ChannelJournal& c : j.channels) sent += recoverChannel(c, emit);
    return sent;
}

// The controllers come first because replaying one may undo other state: 121 resets wheel,
// pressures and selection, and 120 or 123 to 127 release notes. The parameter, wheel, note and
// pressure steps below then compare against the state after that.
int MidiState::recoverChannel(const ChannelJournal& j, const Emit& emit) {
    int sent = 0;
    const uint8_t n = j.channel & 0x0F;
    const uint8_t cc = 0xB0 | n;
    Chan& c = chans[n];

    for (const JCtlLog& e : j.controls) {
        const uint8_t k = e.number & 0x7F;
        if (!e.alt) {
            if (c.cc[k] == e.value) continue;
            // The sender had no parameter selected when it sent this data controller as an
            // ordinary one; replayed into a stale selection it would change that parameter.
            const bool data = k == 6 || k == 38 || k == 96 || k == 97;
            if (data && !c.selPending && !(c.selMsb == 127 && c.selLsb == 127))
                sent += selectParam(cc, c.selNrpn, 127, 127, emit);
            sent += send({cc, k, u8(e.value & 0x7F)}, emit);
        } else if (e.count) {
            if (c.ccCount[k] != e.value) {
                sent += send({cc, k, 0}, emit);
                c.ccCount[k] = e.value;
            }
        } else {
            // Counting starts from "off", so an odd number of crossings means on and only parity
            // matters. With 2 here and 5 there, 127 is sent and 5 stored; with 2 and 4 both sides
            // are off and nothing is sent.
            if ((c.ccToggles[k] & 1) != (e.value & 1)) {
                sent += send({cc, k, u8(e.value & 1 ? 127 : 0)}, emit);
                c.ccToggles[k] = e.value;
            }
        }
    }

    if (j.hasM) {
        for (const JParamLog& e : j.params) {
            const uint16_t key = paramKey(e.nrpn, e.msb, e.lsb);
            const auto it = c.params.find(key);
            // Looked up with find so that a mere comparison adds no entry. An unknown parameter
            // has -1 in both halves, so a logged value makes it stale.
            const PVal known = it == c.params.end() ? PVal{} : it->second;
            const int32_t buttons = e.hasButtons ? e.buttons : 0;
            const bool stale = (e.hasMsb && known.msb != e.msbValue) || (e.hasLsb && known.lsb != e.lsbValue) ||
                               known.count != buttons;
            if (!stale) continue;
            sent += selectParam(cc, e.nrpn, e.msb, e.lsb, emit);
            if (e.hasMsb) sent += send({cc, 6, e.msbValue}, emit);
            if (e.hasLsb) sent += send({cc, 38, e.lsbValue}, emit);
            // A long run of buttons is not replayed whole; the stored count is exact.
            const int steps = std::min(std::abs(buttons), maxButtonRepairs);
            for (int i = 0; i < steps; ++i) sent += send({cc, u8(buttons > 0 ? 96 : 97), 0}, emit);
            // For buttons = -100, 64 decrements go out and -100 is stored. Leaving the -64 that
            // apply counted would make the same entry stale again at the next journal.
            c.params[key].count = buttons;
        }

        // Read only after the loop, since each repaired parameter moves the selection. What
        // follows leaves the selection as the sender has it: on the last logged parameter, on
        // null, or half made with just its high byte sent.
        const bool nullSelected = c.selMsb == 127 && c.selLsb == 127;
        if (!j.pending && j.selected) {
            if (!j.params.empty()) {
                const JParamLog& last = j.params.back();
                if (c.selPending || c.selNrpn != last.nrpn || c.selMsb != last.msb || c.selLsb != last.lsb)
                    sent += selectParam(cc, last.nrpn, last.msb, last.lsb, emit);
            }
        } else if (!j.pending) {
            if (!nullSelected || c.selPending) sent += selectParam(cc, c.selNrpn, 127, 127, emit);
        } else if (!(c.selPending && c.selNrpn == j.pendingNrpn && c.selMsb == j.pendingMsb)) {
            sent += send({cc, u8(j.pendingNrpn ? 99 : 101), j.pendingMsb}, emit);
        }
    }

    if (j.hasP) {
        if (j.b) {
            // A bank select takes effect at the next program change, so one difference resends all
            // three, with the program last.
            if (c.bankMsb != j.bankMsb || c.program != j.program || c.bankLsb != j.bankLsb) {
                sent += send({cc, 0, j.bankMsb}, emit);
                sent += send({cc, 32, j.bankLsb}, emit);
                sent += send({u8(0xC0 | n), j.program}, emit);
                // A bank select sent after the program change is in chapter C: it was
                // repaired above and must stay the last word.
                int later[2] = {-1, -1};
                for (const JCtlLog& e : j.controls)
                    if (!e.alt && (e.number == 0 || e.number == 32)) later[e.number == 32] = e.value & 0x7F;
                // If the journal's program used bank 5 and controller 0 was later set to 7, the
                // lines above have put 5 back; this sends 7 again without another program change.
                for (int i = 0; i < 2; ++i)
                    if (later[i] >= 0 && c.cc[i * 32] != later[i]) sent += send({cc, u8(i * 32), u8(later[i])}, emit);
            }
        } else if (c.program != j.program) {
            sent += send({u8(0xC0 | n), j.program}, emit);
        }
    }

    if (j.hasW && c.wheel != j.wheelSecond * 128 + j.wheelFirst)
        sent += send({u8(0xE0 | n), j.wheelFirst, j.wheelSecond}, emit);

    if (j.hasN) {
        // A copy, because each note-off sent clears its bit in held. Releases go before the
        // note-ons, so a key that is both released and logged is struck afresh.
        const std::bitset<128> released = j.offBits & c.held;
        if (released.any())
            for (uint8_t note = 0; note < 128; ++note)
                if (released[note]) sent += send({u8(0x80 | n), note, 64}, emit);
        // Velocity 0 is skipped because a note-on carrying it would act as a release.
        for (const JNoteLog& e : j.notes)
            if (!c.held[e.note & 0x7F] && e.y && e.velocity != 0)
                sent += send({u8(0x90 | n), u8(e.note & 0x7F), e.velocity}, emit);
    }

    if (j.hasT && c.pressure != j.pressure) sent += send({u8(0xD0 | n), j.pressure}, emit);

    if (j.hasA)
        for (const JPolyLog& e : j.polys)
            if (!e.x && c.poly[e.note & 0x7F] != e.pressure)
                sent += send({u8(0xA0 | n), u8(e.note & 0x7F), e.pressure}, emit);
    return sent;
}

int MidiState::panic(const Emit& emit) {
    int sent = 0;
    for (uint8_t n = 0; n < 16; ++n) {
        if (chans[n].held.none()) continue;
        // Each send clears the bit just tested, so a second call emits nothing.
        for (uint8_t note = 0; note < 128; ++note)
            if (chans[n].held[note]) sent += send({u8(0x80 | n), note, 0}, emit);
    }
    return sent;
}

} // namespace orvane
