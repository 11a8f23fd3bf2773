/*
 * Turns mixer changes into MIDI for three families of consoles and the consoles' MIDI back into
 * reported values. Outgoing calls look up a strip number or address, gather notes or NRPN
 * controllers in a Midi buffer and write it, while values with no counterpart are dropped.
 * Incoming bytes pass from fromDesk() through the shared reader to each driver's message(), which
 * collects NRPN parts per MIDI channel and reports once the closing data byte arrives. Both
 * directions depend on the channel that start() sets before it connects, and the number tables
 * used for sending and receiving must stay each other's inverse.
 */
#include "mixer/desk/AllenHeath.h"

#include "mixer/desk/Levels.h"

#include <algorithm>

namespace orvane::desk {

namespace {

constexpr int kNoteOn = 0x90;
constexpr int kControl = 0xB0;
constexpr int kProgram = 0xC0;
constexpr int kNrpnMsb = 0x63;
constexpr int kNrpnLsb = 0x62;
constexpr int kDataMsb = 0x06;
constexpr int kDataLsb = 0x26;
constexpr int kDataIncrement = 0x60; // with 7F: the SQ's "get"
constexpr int kMuteOn = 0x7F;        // note velocities that set a mute
// Received velocities are split at 0x40, so the two values sent lie on either side of that border.
constexpr int kMuteOff = 0x3F;

// Converts the user's 1 to 16 into the 0 to 15 of a status byte. Numbers outside are pulled to the
// nearest end, so 0 becomes channel 0 and 20 becomes 15.
int midiChannel(int channel) { return std::clamp(channel, 1, 16) - 1; }

// Mutes go as a note-on and its note-off (velocity 0).
void mute(AhDesk::Midi& midi, int channel, int note, float on) {
    // The value says whether the strip is on, the desk wants to know whether it is muted, hence
    // the inversion. The velocity 0 that follows changes nothing: message() skips it on the way in
    // too.
    const int v = on <= 0.5f ? kMuteOn : kMuteOff;
    midi.add(kNoteOn | channel, note, v).add(kNoteOn | channel, note, 0);
}

// Selects an NRPN parameter: its coarse (63) and fine (62) number.
void parameter(AhDesk::Midi& midi, int channel, int msb, int lsb) {
    // These have to precede the data bytes, which apply to whichever parameter was selected last
    // on that channel.
    midi.add(kControl | channel, kNrpnMsb, msb).add(kControl | channel, kNrpnLsb, lsb);
}

} // namespace

void AhDesk::fromDesk(const uint8_t* data, size_t length) {
    // TCP may cut a message anywhere. The reader keeps its state between calls, so a message begun
    // in one block is completed by the next.
    reader.feed(data, length, [this](uint8_t status, uint8_t d1, uint8_t d2) { message(status, d1, d2); });
}

void AhDesk::recall(int channel, int number) {
    // Scenes above 127 take the bank's coarse byte.
    Midi midi;
    // The bank must come before the program change that uses it. Scene 300 goes out as bank 2 and
    // program 44, since 2 * 128 + 44 = 300.
    midi.add(kControl | channel, 0x00, number >> 7).add(kProgram | channel, number & 0x7F);
    put(midi);
}

// ---- Qu

int AhQu::strip(int kind, int index) {
    // Each kind has its own block of numbers: channel 1 is 0x20, bus 1 is 0x60 and DCA 1 is 0x10.
    // The main strip ignores the index. The ranges are repeated in reverse in message().
    switch (kind) {
    case kChannel:
        return index >= 1 && index <= 32 ? 0x1F + index : -1;
    case kBus:
        return index >= 1 && index <= 7 ? 0x5F + index : -1;
    case kDca:
        return index >= 1 && index <= 4 ? 0x0F + index : -1;
    case kMain:
        return 0x67;
    default:
        return -1;
    }
}

bool AhQu::has(int kind, int param) const {
    // Strip 1 stands for the whole kind. The parameters listed here must match the branches of
    // send().
    if (strip(kind, 1) < 0) return false;
    return param == kFader || param == kOn || (kind == kChannel && (param == kPan || param == kSend));
}

void AhQu::start(uint32_t ip, uint16_t port, int midi) {
    // The channel is set before connecting so that nothing goes out on an old one; the detail text
    // is set afterwards so that it is the one standing when this returns.
    channel = midiChannel(midi);
    TcpDesk::start(ip, port, midi);
    detail = "Connecting … (Qu has no 'get': values show as they move on the desk)";
}

void AhQu::send(int kind, int index, int param, int sub, float value) {
    const int n = strip(kind, index);
    if (n < 0) return;
    Midi midi;
    const int c = channel;
    if (param == kOn) {
        mute(midi, c, n, value);
    } else if (param == kFader) {
        // On the Qu the strip number is the coarse half of the parameter and the kind of value the
        // fine half. The closing fine data byte 7 is also what message() expects for faders and
        // pans.
        parameter(midi, c, n, 0x17);
        midi.add(kControl | c, kDataMsb, quFader(value)).add(kControl | c, kDataLsb, 0x07);
    } else if (param == kPan && kind == kChannel) {
        parameter(midi, c, n, 0x16);
        // Pan has 75 positions with the centre at 37: -1 gives 0, 0 gives 37 and 1 gives 74.
        const int p = std::clamp(roundInt(value * 37.0f + 37.0f), 0, 74);
        midi.add(kControl | c, kDataMsb, p).add(kControl | c, kDataLsb, 0x07);
    } else if (param == kSend && kind == kChannel && sub >= 1 && sub <= 7) {
        parameter(midi, c, n, 0x20);
        // For sends the fine data byte carries the bus, counted from 0, so bus 3 goes out as 2 and
        // message() adds the 1 back.
        midi.add(kControl | c, kDataMsb, quFader(value)).add(kControl | c, kDataLsb, sub - 1);
    } else {
        return;
    }
    put(midi);
}

bool AhQu::scene(int number) {
    if (number < 0 || number > 99) return false;
    Midi midi;
    // Scenes 0 to 99 fit one program change, so both bank bytes are sent as zero to leave no
    // earlier bank selected.
    midi.add(kControl | channel, 0x00, 0).add(kControl | channel, 0x20, 0).add(kProgram | channel, number);
    put(midi);
    return true;
}

void AhQu::message(uint8_t status, uint8_t d1, uint8_t d2) {
    const int c = status & 0x0F;
    if (c != channel) return;
    // The element a Qu strip number names.
    const auto element = [](int n, int& kind, int& index) {
        if (n >= 0x20 && n <= 0x3F)
            kind = kChannel, index = n - 0x1F;
        else if (n >= 0x60 && n <= 0x66)
            kind = kBus, index = n - 0x5F;
        else if (n >= 0x10 && n <= 0x13)
            kind = kDca, index = n - 0x0F;
        else if (n == 0x67)
            kind = kMain, index = 1;
        else
            return false;
        return true;
    };
    int kind, index;
    if ((status & 0xF0) == kNoteOn) {
        // Velocity 0 is the release half of a mute and says nothing about its state, so it must
        // not be read as unmuted.
        if (d2 > 0 && element(d1, kind, index)) report(kind, index, kOn, 0, d2 >= 0x40 ? 0.0f : 1.0f);
        return;
    }
    if ((status & 0xF0) != kControl) return;
    // For channel 1's fader the controllers arrive as 63 with 20, 62 with 17, 06 with the level
    // and 26 with 07, all in hex. The first three just fill the state; the last triggers the
    // report.
    NrpnState& s = nrpn[c];
    s.take(d1, d2);
    // The fine byte completes a sequence, again and again while the state stays.
    if (d1 != kDataLsb || !s.whole() || !element(s.msb, kind, index)) return;
    if (s.lsb == 0x17 && d2 == 7)
        report(kind, index, kFader, 0, quDb(s.value));
    else if (kind == kChannel && s.lsb == 0x16 && d2 == 7)
        report(kind, index, kPan, 0, std::clamp((static_cast<float>(s.value) - 37.0f) / 37.0f, -1.0f, 1.0f));
    else if (kind == kChannel && s.lsb == 0x20 && d2 <= 6)
        report(kind, index, kSend, d2 + 1, quDb(s.value));
}

// ---- SQ and CQ

int AhSq::address(int kind, int index, int param) const {
    // The model's sizes set the upper limits, so a CQ gets -1 for channel 17. Main holds 0x2780,
    // which puts bus 1 at 0x2781 and DCA 1 at 0x27A0. Buses have a fader address alone, so has()
    // denies them a mute.
    const Sizes z = sizes();
    switch (kind) {
    case kChannel:
        if (index < 1 || index > z.channels) return -1;
        if (param == kFader) return 0x2000 + index - 1;
        if (param == kOn) return index - 1;
        if (param == kPan) return 0x2800 + index - 1;
        return -1;
    case kBus:
        return index >= 1 && index <= z.buses && param == kFader ? 0x2780 + index : -1;
    case kDca:
        if (index < 1 || index > z.dcas) return -1;
        if (param == kFader) return 0x279F + index;
        if (param == kOn) return 0x100 + index - 1;
        return -1;
    case kMain:
        if (param == kFader) return 0x2780;
        if (param == kOn) return 0x44;
        return -1;
    default:
        return -1;
    }
}

void AhSq::start(uint32_t ip, uint16_t port, int midi) {
    channel = cq ? 0 : midiChannel(midi); // a CQ always uses channel 1
    TcpDesk::start(ip, port, midi);
}

void AhSq::send(int kind, int index, int param, int, float value) {
    const int a = address(kind, index, param);
    if (a < 0) return;
    const int c = channel;
    Midi midi;
    // The address is split into 7-bit halves: DCA 1's fader, 0x27A0, becomes 0x4F and 0x20, the
    // pair message() tests for.
    parameter(midi, c, a >> 7, a & 0x7F);
    if (param == kOn) {
        // A mute travels in the lowest bit, with 1 meaning muted, so the on value is inverted.
        midi.add(kControl | c, kDataMsb, 0).add(kControl | c, kDataLsb, value <= 0.5f ? 1 : 0);
    } else {
        // Faders and pans use 14 bits. Pan maps -1 to 0 and 1 to 16383, and the clamp keeps values
        // beyond that from spilling into other bits.
        const int v = param == kFader ? sqFader(value) : std::clamp(roundInt((value + 1.0f) * 8191.5f), 0, 16383);
        midi.add(kControl | c, kDataMsb, v >> 7).add(kControl | c, kDataLsb, v & 0x7F);
    }
    put(midi);
}

void AhSq::ask(int kind, int index, int param, int) {
    const int a = address(kind, index, param);
    if (a < 0) return;
    const int c = channel;
    // The request selects the address and then sends the increment controller in place of data. It
    // is put in the queue and not written here.
    queue.push_back({static_cast<uint8_t>(kControl | c), kNrpnMsb, static_cast<uint8_t>(a >> 7),
                     static_cast<uint8_t>(kControl | c), kNrpnLsb, static_cast<uint8_t>(a & 0x7F),
                     static_cast<uint8_t>(kControl | c), kDataIncrement, 0x7F});
}

bool AhSq::scene(int number) {
    // A CQ's scenes stay within bank 0; the SQ's reach 299 and need the bank byte that recall()
    // adds.
    if (number < 0 || number > (cq ? 127 : 299)) return false;
    recall(channel, number);
    return true;
}

void AhSq::message(uint8_t status, uint8_t d1, uint8_t d2) {
    const int c = status & 0x0F;
    if (c != channel || (status & 0xF0) != kControl) return;
    NrpnState& s = nrpn[c];
    s.take(d1, d2);
    if (d1 != kDataLsb || !s.whole()) return;

    const Sizes z = sizes();
    // The state keeps just the coarse byte, so the fine one is taken straight from this message:
    // coarse 0x40 and fine 0 make 8192, which as a pan is practically the centre.
    const int v = s.value * 128 + d2;
    const float on = (d2 & 1) != 0 ? 0.0f : 1.0f; // bit 0 is the mute
    const int msb = s.msb, lsb = s.lsb;
    // These coarse numbers are the addresses of address() shifted right by 7: 0x2000 gives 0x40,
    // 0x2800 gives 0x50 and 0x100 gives 0x02. The size checks drop strips the model lacks and keep
    // the shared 0x4F block apart.
    if (msb == 0x40 && lsb < z.channels)
        report(kChannel, lsb + 1, kFader, 0, sqDb(v));
    else if (msb == 0x00 && lsb < z.channels)
        report(kChannel, lsb + 1, kOn, 0, on);
    else if (msb == 0x00 && lsb == 0x44)
        report(kMain, 1, kOn, 0, on);
    else if (msb == 0x50 && lsb < z.channels)
        report(kChannel, lsb + 1, kPan, 0, std::clamp(static_cast<float>(v) / 8191.5f - 1.0f, -1.0f, 1.0f));
    else if (msb == 0x4F && lsb == 0)
        report(kMain, 1, kFader, 0, sqDb(v));
    else if (msb == 0x4F && lsb >= 1 && lsb <= z.buses)
        report(kBus, lsb, kFader, 0, sqDb(v));
    else if (msb == 0x4F && lsb >= 0x20 && lsb <= 0x1F + z.dcas)
        report(kDca, lsb - 0x1F, kFader, 0, sqDb(v));
    else if (msb == 0x02 && lsb < z.dcas)
        report(kDca, lsb + 1, kOn, 0, on);
}

// ---- dLive and Avantis

bool AhDlive::strip(int kind, int index, int& number, int& offset) const {
    // The offset picks the MIDI channel above the base: inputs on 0, buses on 2, DCAs and main on
    // 4. The last two share a channel without clashing, since main is 0x30 and DCAs begin at 0x36.
    switch (kind) {
    case kChannel:
        if (index < 1 || index > (avantis ? 96 : 128)) return false;
        number = index - 1, offset = 0;
        return true;
    case kBus:
        if (index < 1 || index > (avantis ? 54 : 62)) return false;
        number = index - 1, offset = 2;
        return true;
    case kDca:
        if (index < 1 || index > (avantis ? 16 : 24)) return false;
        number = 0x35 + index, offset = 4;
        return true;
    case kMain:
        number = 0x30, offset = 4;
        return true;
    default:
        return false;
    }
}

// The inverse of strip(), with its limits written as numbers on the wire; a changed range has to
// be changed in both. Offsets 1 and 3 name nothing here.
bool AhDlive::element(int offset, int number, int& kind, int& index) const {
    if (offset == 0 && number < (avantis ? 0x60 : 0x80))
        kind = kChannel, index = number + 1;
    else if (offset == 2 && number < (avantis ? 0x36 : 0x3E))
        kind = kBus, index = number + 1;
    else if (offset == 4 && number == 0x30)
        kind = kMain, index = 1;
    else if (offset == 4 && number >= 0x36 && number < (avantis ? 0x46 : 0x4E))
        kind = kDca, index = number - 0x35;
    else
        return false;
    return true;
}

bool AhDlive::has(int kind, int param) const {
    int n, offset;
    if (!strip(kind, 1, n, offset)) return false;
    return param == kFader || param == kOn || (kind == kChannel && (param == kSend || param == kDcaAssign));
}

void AhDlive::start(uint32_t ip, uint16_t port, int midi) {
    // The base stops at 12 because offsets up to 4 are added: a setting of 12 is channel 11
    // counted from 0, and 11 + 4 = 15 is the last one there is.
    baseChannel = std::clamp(midi, 1, 12) - 1;
    TcpDesk::start(ip, port, midi);
    detail = "Connecting … (MixRack port; the desk's MIDI channels start at " + std::to_string(baseChannel + 1) + ")";
}

void AhDlive::send(int kind, int index, int param, int sub, float value) {
    int n, offset;
    if (!strip(kind, index, n, offset)) return;
    const int c = (baseChannel + offset) % 16;
    const int base = baseChannel;
    Midi midi;
    if (param == kOn) {
        mute(midi, c, n, value);
    } else if (param == kFader) {
        parameter(midi, c, n, 0x17);
        // The coarse byte ends the sequence here, in contrast to the Qu and SQ, and message()
        // likewise reports on it.
        midi.add(kControl | c, kDataMsb, dliveFader(value));
    } else if (param == kSend && kind == kChannel) {
        if (sub < 1 || sub > (avantis ? 54 : 62)) return;
        // A send level goes as SysEx because it names two strips: the input by base channel and
        // number, then the bus by its own channel, base + 2, and its number from 0.
        const uint8_t sysex[] = {0xF0,
                                 0x00,
                                 0x00,
                                 0x1A,
                                 0x50,
                                 0x10,
                                 0x01,
                                 0x00,
                                 static_cast<uint8_t>(base),
                                 0x0D,
                                 static_cast<uint8_t>(n),
                                 static_cast<uint8_t>(base + 2),
                                 static_cast<uint8_t>(sub - 1),
                                 static_cast<uint8_t>(dliveFader(value)),
                                 0xF7};
        write(sysex, sizeof sysex);
        return;
    } else if (param == kDcaAssign && kind == kChannel) {
        // Each bit is one DCA, and just those that differ from the last mask are sent. Going from
        // 1 to 5 sends a single message, for DCA 3. An input without an entry counts as 0, so a
        // first mask of 0 sends nothing.
        const int mask = intPart(value);
        const auto known = dcaMasks.find(index);
        const int before = known == dcaMasks.end() ? 0 : known->second;
        for (int i = 0; i < (avantis ? 16 : 24); ++i) {
            const int bit = 1 << i;
            if ((mask & bit) == (before & bit)) continue;
            Midi one;
            parameter(one, base, n, 0x40);
            // The data byte holds the DCA from 0, with 0x40 added to assign and without it to
            // remove: DCA 3 is 0x42 on and 0x02 off. Each change gets its own buffer, as 24 bytes
            // would not hold them all.
            one.add(kControl | base, kDataMsb, (mask & bit) != 0 ? 0x40 + i : i);
            put(one);
        }
        dcaMasks[index] = mask;
        return;
    } else {
        return;
    }
    put(midi);
}

bool AhDlive::scene(int number) {
    if (number < 0 || number > 499) return false;
    recall(baseChannel, number);
    return true;
}

void AhDlive::message(uint8_t status, uint8_t d1, uint8_t d2) {
    const int c = status & 0x0F;
    // Adding 16 keeps the remainder from going negative. With base 11, channel 13 gives offset 2,
    // a bus, while channel 3 gives 8 and is ignored.
    const int offset = (c - baseChannel + 16) % 16;
    if (offset > 4) return;
    int kind, index;
    if ((status & 0xF0) == kNoteOn) {
        if (d2 > 0 && element(offset, d1, kind, index)) report(kind, index, kOn, 0, d2 < 0x40 ? 1.0f : 0.0f);
        return;
    }
    if ((status & 0xF0) != kControl) return;
    // The state belongs to the MIDI channel, so sequences for inputs and buses can interleave
    // without mixing their parts.
    NrpnState& s = nrpn[c];
    s.take(d1, d2);
    // The dLive sends no fine byte: the coarse one completes the sequence.
    if (d1 == kDataMsb && s.msb >= 0 && s.lsb == 0x17 && element(offset, s.msb, kind, index))
        report(kind, index, kFader, 0, dliveDb(d2));
}

} // namespace orvane::desk
