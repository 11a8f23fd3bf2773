// The data side of a Network MIDI 2.0 session: MIDI 1.0 out as numbered UMP
// Data commands with copies of the last ones, repeats after each burst, and
// received commands put back in order, with retransmission of gaps.
#include "transports/Nm2Session.h"

#include <algorithm>
#include <cmath>

namespace orvane::nm2 {

namespace {

uint64_t msOf(int32_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }
uint64_t sinceMs(uint64_t now, uint64_t since) { return now > since ? now - since : 0; }
// Sequence numbers wrap at 16 bits, so order is judged by signed distance: from 65535 to 2 is 3,
// from 2 to 65535 is -3. A plain `<` on the numbers would fail at each wrap.
int16_t distance(uint16_t from, uint16_t to) { return static_cast<int16_t>(static_cast<uint16_t>(to - from)); }

// Delays after the third and later repeats.
constexpr uint64_t kLater[4] = {1000, 2000, 4000, 8000};
// Data that waits for a held parameter value's LSB goes out after this.
constexpr uint64_t kParamWaitMs = 20;
constexpr uint64_t kFirstAskMs = 10;
constexpr uint64_t kGapLimitMs = 50;
constexpr uint64_t kGapLimitRetransmitMs = 250;
constexpr int32_t kMaxAsks = 6;
constexpr int32_t kMaxRepeats = 6; // seven in all: the count is checked before each
// Also bounds `held`: its entries lie 1 to 512 numbers ahead of the expected one.
constexpr int16_t kMaxAhead = 512;

} // namespace

// Copies the bytes, so the caller may reuse its buffer at once. With `kMaxQueued` messages already
// waiting the new one is dropped without a count; those queued earlier stay.
void Session::sendMidi(const uint8_t* bytes, size_t length) {
    std::lock_guard<std::mutex> lock(queueLock);
    if (outMidi.size() >= kMaxQueued) return;
    outMidi.emplace_back(bytes, bytes + length);
}

// Words are appended to one flat run, so callers must pass whole messages: a partial one would
// shift the boundaries of all that follow.
void Session::sendStream(const uint32_t* words, size_t count) {
    std::lock_guard<std::mutex> lock(queueLock);
    outStream.insert(outStream.end(), words, words + count);
}

void Session::flush(uint64_t now) {
    if (state != established) return;
    words_.clear();
    takenMidi_.clear();
    {
        // The lock covers just the swaps; converting and sending run outside it, so threads that
        // queue MIDI are not held up by the network.
        std::lock_guard<std::mutex> lock(queueLock);
        if (outMidi.empty() && outStream.empty() && !fromMidi.holding()) return;
        words_.swap(outStream);
        takenMidi_.swap(outMidi);
    }
    for (const auto& message : takenMidi_) {
        // Appends behind the stream words already in `words_`, so those go out first.
        fromMidi.convert(message.data(), message.size(), words_);
        ++stats.messagesOut;
    }
    // A CC 6 value is held for a CC 38 that may follow. It is released without one when this flush
    // took no new MIDI and more than 20 ms have passed since the last data went out.
    if (takenMidi_.empty() && fromMidi.holding() && sinceMs(now, lastDataAt) > kParamWaitMs) fromMidi.flush(words_);
    takenMidi_.clear();
    if (!words_.empty()) sendData(words_.data(), words_.size(), now);
}

void Session::sendData(const uint32_t* words, size_t count, uint64_t now) {
    fresh_.clear();
    size_t i = 0;
    // Runs once even for a count of 0: `repeatStep` relies on this to get a numbered, empty
    // command that carries the copies.
    do {
        const size_t start = i;
        while (i < count) {
            const size_t length = std::min<size_t>(static_cast<size_t>(ump::wordsFor(words[i])), count - i);
            // A message never straddles two commands: with 63 words taken, a two-word message
            // opens the next one. Messages have at most 4 words, so each command takes at least
            // one and the outer loop ends.
            if (i - start + length > kMaxCommandWords) break;
            i += length;
        }
        fresh_.push_back(makeUmp(sendSeq++, words + start, i - start));
    } while (i < count);

    size_t size = 4;
    for (const auto& c : fresh_) size += 4 + 4 * c.payload.size();
    sending_.clear();
    // Copies go ahead of the new commands, oldest first, so a receiver that lost the previous
    // datagram can fill its gap before it reaches the new number. With 5, 6 and 7 in history and 8
    // new, the order is 6, 7, 8.
    const size_t copies = std::min(static_cast<size_t>(std::clamp(config.fecCount, 0, 2)), history.size());
    for (size_t k = history.size() - copies; k < history.size(); ++k) {
        const size_t bytes = 4 + 4 * history[k].payload.size();
        if (size + bytes > kMaxDatagram) continue; // a smaller, newer one may still fit
        sending_.push_back(&history[k]);
        size += bytes;
    }
    for (const auto& c : fresh_) sending_.push_back(&c);
    stats.umpOut += fresh_.size();
    send(sending_.data(), sending_.size(), true);

    // Only after `send`, because `sending_` points into `fresh_` and moving the commands earlier
    // would empty them.
    for (auto& c : fresh_) history.push_back(std::move(c));
    while (history.size() > kMaxHistory) history.pop_front();
    fresh_.clear();

    lastOut = now;
    // Empty repeats must not restart the schedule, or they would go on for ever.
    if (count > 0) {
        lastDataAt = now;
        repeats = 0;
        nextRepeatAt = now + msOf(config.repeatMs);
    }
}

void Session::send(const Command* const* commands, size_t count, bool mayDrop) {
    begin(datagram_);
    datagramCommands_ = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t bytes = 4 + 4 * std::min<size_t>(commands[i]->payload.size(), 255);
        // The count check lets a command that is too large by itself still go out, alone in its
        // datagram.
        if (datagramCommands_ > 0 && datagram_.size() + bytes > kMaxDatagram) {
            emit(mayDrop);
            begin(datagram_);
            datagramCommands_ = 0;
        }
        append(datagram_, *commands[i]);
        ++datagramCommands_;
    }
    if (datagramCommands_ > 0) emit(mayDrop);
}

void Session::emit(bool mayDrop) {
    // A dropped datagram's commands are still in `history`, so later copies or a retransmission
    // can bring them. The generator advances only when a loss share is set.
    if (mayDrop && config.testLoss > 0 && config.testLoss > draw()) {
        ++stats.droppedForTest;
        return;
    }
    ++stats.packetsOut;
    stats.bytesOut += datagram_.size();
    if (sendPacket) sendPacket(datagram_);
}

// A uniform draw in [0, 1) from two outputs, as the standard library's
// canonical generator makes it from MT19937, so runs repeat across libraries.
double Session::draw() {
    const double x1 = static_cast<double>(random());
    const double x2 = static_cast<double>(random());
    const double u = (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
    // Rounding to a double can lift the largest sums to 2^64, which would give exactly 1.0.
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

// Resends from `first` on, `count` commands or, for 0, all that follow. If `first` itself has left
// the history, the later ones could not close the peer's gap, so it gets an error with the oldest
// number still available.
void Session::serveRetransmit(uint16_t first, uint16_t count) {
    sending_.clear();
    bool hasFirst = false;
    const int16_t limit = static_cast<int16_t>(count);
    for (const auto& c : history) {
        const int16_t d = distance(first, c.specific);
        if (d < 0 || (count != 0 && d >= limit)) continue;
        sending_.push_back(&c);
        hasFirst = hasFirst || c.specific == first;
    }
    if (hasFirst) {
        stats.retransmitServed += sending_.size();
        send(sending_.data(), sending_.size(), false);
        return;
    }
    const uint16_t oldest = history.empty() ? sendSeq : history.front().specific;
    sendOne(makeSimple(retransmitError, 0x0100, {static_cast<uint32_t>(oldest) << 16}));
}

void Session::onUmp(const Command& c, uint64_t now) {
    ++stats.umpIn;
    const uint16_t seq = c.specific;
    const int16_t d = distance(expectSeq, seq);
    // Already handled. The copies in each datagram normally end here, so this count grows even
    // when nothing is lost.
    if (d < 0) {
        ++stats.duplicates;
        return;
    }
    if (d == 0) {
        if (gapSince != 0) {
            ++(asks != 0 ? stats.recoveredRetransmit : stats.recoveredFec);
        } else if (olderCopy) {
            ++stats.recoveredFec;
        }
        process(c.payload.data(), c.payload.size());
        ++expectSeq;
        drain(now);
        return;
    }
    if (held.count(seq)) {
        ++stats.duplicates;
        return;
    }
    // Example: expecting 100, number 700 arrives; 100 to 699 count as lost and 701 is expected
    // next.
    if (d > kMaxAhead) {
        // Too far ahead to wait for: jump. What was held now lies behind the
        // new expected number and is counted in the jump.
        stats.lost += static_cast<uint64_t>(d);
        expectSeq = static_cast<uint16_t>(seq + 1);
        std::erase_if(held, [this](const auto& entry) { return distance(expectSeq, entry.first) < 0; });
        process(c.payload.data(), c.payload.size());
        drain(now);
        return;
    }
    held.emplace(seq, c.payload);
    // Only the first command ahead of a gap starts the clock; later arrivals do not extend the
    // wait.
    if (gapSince == 0) {
        gapSince = now;
        nextAskAt = now + kFirstAskMs;
        asks = 0;
        ++stats.gaps;
    }
}

// Delivers the unbroken run now at the front. Expecting 5 with 5, 6 and 9 held, it passes on 5 and
// 6 and then waits for 7, with a fresh time limit and no asks counted for that next gap.
void Session::drain(uint64_t now) {
    for (auto it = held.find(expectSeq); it != held.end(); it = held.find(expectSeq)) {
        const std::vector<uint32_t> words = std::move(it->second);
        held.erase(it);
        process(words.data(), words.size());
        ++expectSeq;
    }
    if (!held.empty()) {
        gapSince = now;
        nextAskAt = now + kFirstAskMs;
    } else {
        gapSince = 0;
    }
    asks = 0;
}

// The map sorts by plain value, which is wrong across the wrap: expecting 65534 with 1 and 65535
// held, the first key is 1 but the nearest is 65535. Returns -1 when nothing is held, so callers
// check that first.
int32_t Session::nearestHeld() const {
    int32_t best = -1;
    int16_t bestDistance = 0;
    for (const auto& entry : held) {
        const int16_t d = distance(expectSeq, entry.first);
        if (best < 0 || d < bestDistance) {
            best = entry.first;
            bestDistance = d;
        }
    }
    return best;
}

// Skips to the nearest held command. Expecting 10 with 13 and 14 held, it counts 3 lost, delivers
// both and expects 15.
void Session::giveUpGap(uint64_t now) {
    if (held.empty()) {
        gapSince = 0;
        return;
    }
    const auto next = static_cast<uint16_t>(nearestHeld());
    const int16_t d = distance(expectSeq, next);
    if (d > 0) {
        stats.lost += static_cast<uint64_t>(d);
        expectSeq = next;
    } else {
        held.erase(next); // never move the expected number back
    }
    drain(now);
}

void Session::process(const uint32_t* words, size_t count) {
    // Empty commands use up a sequence number but carry no MIDI.
    if (count == 0) return;
    const uint64_t before = toMidi.untranslated;
    toMidi.convert(words, count, [this](uint8_t, const uint8_t* bytes, size_t length) {
        ++stats.messagesIn;
        if (midiOut) midiOut(bytes, length);
    });
    stats.untranslatable += toMidi.untranslated - before;
}

// Numbers start again at 0 in both directions, so the history has to go too: an old command under
// a reused number could otherwise be resent. Outgoing MIDI still queued is kept.
void Session::clearSequence() {
    sendSeq = 0;
    expectSeq = 0;
    held.clear();
    history.clear();
    gapSince = 0;
    asks = 0;
}

uint64_t Session::nextTickAt(uint64_t now) {
    const bool up = state == established || state == resetting;
    if (up) {
        if (!held.empty()) return now;
        std::lock_guard<std::mutex> lock(queueLock);
        if (!outMidi.empty() || !outStream.empty() || fromMidi.holding()) return now;
    }
    uint64_t at = ~0ull;
    // Each time below is the first at which tick's own test holds.
    if (resending) at = std::min({at, nextResendAt, pendingSince + msOf(config.giveUpMs) + 1});
    const bool watched = up || (!initiator && (state == waiting || state == authenticating));
    if (watched && lastIn != 0) at = std::min(at, lastIn + msOf(config.silenceMs) + 1);
    if (up) {
        at = std::min(at, nextPingAt);
        // Must match the test in `repeatStep`; otherwise the owner would sleep past a repeat or
        // keep waking for none.
        if (lastDataAt != 0 && repeats <= kMaxRepeats) at = std::min(at, nextRepeatAt);
    }
    return at;
}

// With the default `repeatMs` of 10, repeats go out about 10, 20, 30, 1030, 3030, 7030 and 15030
// ms after the last data. Each empty command joins the history, so with two copies only the first
// two repeats still carry the last data command; later ones reveal a loss by their number.
void Session::repeatStep(uint64_t now) {
    if (lastDataAt == 0 || repeats > kMaxRepeats || now < nextRepeatAt) return;
    sendData(nullptr, 0, now);
    const int32_t c = repeats;
    repeats = c + 1;
    nextRepeatAt = now + (c < 2 ? msOf(config.repeatMs) : kLater[std::min(c - 2, 3)]);
}

void Session::gapStep(uint64_t now) {
    if (held.empty()) {
        gapSince = 0;
        return;
    }
    uint64_t limit = kGapLimitMs;
    if (config.retransmit && !peerNoRetransmit) {
        limit = kGapLimitRetransmitMs;
        if (asks < kMaxAsks && now >= nextAskAt) {
            const auto next = static_cast<uint16_t>(nearestHeld());
            ++asks;
            ++stats.retransmitAsked;
            // Asks only for the first hole: expecting 20 with 23 nearest, it requests 3 commands
            // from 20.
            sendOne(makeSimple(retransmitRequest, expectSeq,
                               {static_cast<uint32_t>(static_cast<uint16_t>(next - expectSeq)) << 16}));
            // `asks` is already raised, so the waits grow by 10 ms from 30: asks fall about 10,
            // 40, 80, 130 and 190 ms after the gap opened.
            nextAskAt = now + static_cast<uint64_t>(asks) * 10 + 20;
        }
    }
    if (sinceMs(now, gapSince) > limit) giveUpGap(now);
}

} // namespace orvane::nm2
