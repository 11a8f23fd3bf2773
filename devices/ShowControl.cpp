/*
 * Reads and writes MIDI Show Control messages and follows MIDI timecode. mscParse turns typed text
 * into an Msc, mscEncode turns an Msc into SysEx bytes, and mscDecode goes from bytes back to an
 * Msc, so the last two must agree on the byte layout. Timecode converts between clock fields and a
 * running frame count, which is where drop-frame numbering is handled. MtcReader keeps state
 * between calls: it collects quarter-frame pieces until a whole time is in, then uses those
 * conversions to make up for the time the pieces took.
 */
#include "devices/ShowControl.h"

#include "devices/TextScan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace orvane::show {

namespace {

constexpr uint8_t kSysEx = 0xF0, kEnd = 0xF7, kRealTime = 0x7F, kMscId = 0x02;
constexpr int kTimeBytes = 5; // hours, minutes, seconds, frames, fractional frames
// Frames in ten minutes of drop-frame time, and in each minute after the first.
constexpr int64_t kTenDropMinutes = 17982, kDropMinute = 1798;

// Data bytes inside SysEx must stay below 0x80; a set top bit would read as a status byte and
// break the message off.
void appendText(std::vector<uint8_t>& out, const std::string& text) {
    for (const char c : text) out.push_back(static_cast<uint8_t>(c) & 0x7F);
}

// Words separated by white space, each at most `limit` characters; a longer
// run goes on as the next word.
std::vector<std::string> limitedWords(const std::string& text, size_t count) {
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() < count) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        // Keeps trailing white space from adding an empty word.
        if (at >= text.size()) break;
        // The first word, the command, gets 15 characters; the words after it get 19.
        const size_t limit = out.empty() ? 15 : 19;
        const size_t start = at;
        while (at < text.size() && at - start < limit && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        out.push_back(text.substr(start, at - start));
    }
    return out;
}

} // namespace

int mscCommand(const std::string& word) {
    static const struct {
        const char* word;
        int command;
    } kWords[] = {{"go", kGo},          {"stop", kStop},     {"resume", kResume},   {"timed_go", kTimedGo},
                  {"load", kLoad},      {"set", kSet},       {"fire", kFire},       {"all_off", kAllOff},
                  {"all-off", kAllOff}, {"allOff", kAllOff}, {"restore", kRestore}, {"reset", kReset},
                  {"go_off", kGoOff},   {"go-off", kGoOff},  {"goOff", kGoOff}};
    // The match is exact, case included. 0 tells the caller there is no such command.
    for (const auto& entry : kWords)
        if (word == entry.word) return entry.command;
    return 0;
}

std::string mscName(int command) {
    static const char* const kNames[] = {"go",   "stop",    "resume",  "timed_go", "load",  "set",
                                         "fire", "all_off", "restore", "reset",    "go_off"};
    // Commands count from 1 and the names stand in that order, so 7 gives "fire". A number outside
    // 1 to 11 gives an empty name.
    return command >= 1 && command <= 11 ? kNames[command - 1] : "";
}

// "12.5" passes; "12.", ".5" and "1.2.3" don't. An empty text fails as well, so callers look for
// one first where the field may be left out.
bool mscNumber(const std::string& text) {
    if (text.empty() || text.size() > 16 || text.front() == '.' || text.back() == '.') return false;
    int dots = 0;
    for (const char c : text) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots <= 1;
}

bool mscDecode(const uint8_t* bytes, size_t length, Msc& out) {
    // Seven bytes is the shortest message: F0 7F, device, 02, format, command, F7. `out` stays
    // untouched when this frame isn't there, but a failure further down leaves it partly filled.
    if (length < 7 || bytes[0] != kSysEx || bytes[1] != kRealTime || bytes[3] != kMscId || bytes[length - 1] != kEnd)
        return false;
    out = Msc{};
    out.device = bytes[2];
    out.format = bytes[4];
    out.command = bytes[5];
    if (out.command == 0 || out.command >= 0x80) return false;
    const uint8_t* data = bytes + 6;
    // What lies between the command and the closing F7; it can be 0.
    const size_t size = length - 7;
    for (size_t i = 0; i < size; ++i)
        if (data[i] >= 0x80) return false;
    if (out.command == kFire) {
        if (size < 1) return false;
        out.macro = data[0];
        return true;
    }
    if (out.command == kSet) {
        if (size < 4) return false;
        // Numbers of 14 bits come with the low seven bits first: hex 10 02 is 16 + 128 * 2 = 272.
        out.control = data[0] + 128 * data[1];
        out.value = data[2] + 128 * data[3];
        return true;
    }
    size_t at = 0;
    if (out.command == kTimedGo) {
        if (size < kTimeBytes) return false;
        at = kTimeBytes;
    }
    // A 0 byte moves on from cue to list to path, and a third one ends the reading. Hex 35 00 31
    // gives cue "5" and list "1"; two zeros in a row leave the list empty.
    std::string* field = &out.cue;
    for (; at < size; ++at) {
        if (data[at] != 0) {
            field->push_back(static_cast<char>(data[at]));
            continue;
        }
        if (field == &out.path) break;
        field = field == &out.cue ? &out.list : &out.path;
    }
    // Cue and list may be missing but not malformed; the path is taken as it comes.
    if (!out.cue.empty() && !mscNumber(out.cue)) return false;
    if (!out.list.empty() && !mscNumber(out.list)) return false;
    return true;
}

std::vector<uint8_t> mscEncode(const Msc& msc) {
    std::vector<uint8_t> out = {kSysEx,
                                kRealTime,
                                static_cast<uint8_t>(msc.device & 0x7F),
                                kMscId,
                                static_cast<uint8_t>(msc.format & 0x7F),
                                static_cast<uint8_t>(msc.command & 0x7F)};
    // Splits each number the way mscDecode joins it: 272 goes out as hex 10 02.
    if (msc.command == kSet) {
        out.push_back(static_cast<uint8_t>(msc.control & 0x7F));
        out.push_back(static_cast<uint8_t>((msc.control >> 7) & 0x7F));
        out.push_back(static_cast<uint8_t>(msc.value & 0x7F));
        out.push_back(static_cast<uint8_t>((msc.value >> 7) & 0x7F));
    } else if (msc.command == kFire) {
        out.push_back(static_cast<uint8_t>(msc.macro & 0x7F));
    } else {
        // A timed go carries its time ahead of the cue; ours fires at once,
        // so the time is all zero (which readers take as "now").
        if (msc.command == kTimedGo) out.insert(out.end(), kTimeBytes, 0);
        if (!msc.cue.empty()) {
            appendText(out, msc.cue);
            // Fields are known by their position, so an empty list still holds its place: cue "5"
            // with path "1" goes out as hex 35 00 00 31. Without a cue, list and path are left out
            // too.
            if (!msc.list.empty() || !msc.path.empty()) {
                out.push_back(0);
                appendText(out, msc.list);
            }
            if (!msc.path.empty()) {
                out.push_back(0);
                appendText(out, msc.path);
            }
        }
    }
    out.push_back(kEnd);
    return out;
}

bool mscParse(int device, const std::string& text, Msc& out, std::string& error) {
    // Starts from a fresh record so that nothing of an earlier parse stays. The device isn't
    // checked here: parseMsc limits it to 0-127 beforehand, and mscEncode masks it.
    out = Msc{};
    out.device = device;
    const std::vector<std::string> words = limitedWords(text, 4);
    // An empty text counts as an unknown command and gets the same message.
    const int command = words.empty() ? 0 : mscCommand(words[0]);
    out.command = command;
    if (command == 0) {
        error = "MSC is go / stop / resume / load / go_off / all_off / reset / set <control> <value> / fire <macro>, "
                "then a cue.";
        return false;
    }
    if (command == kFire) {
        if (words.size() < 2) {
            error = "MSC fire is \"fire <macro 0-127>\".";
            return false;
        }
        out.macro = static_cast<int>(scan::leading(words[1]) & 0x7F);
        return true;
    }
    if (command == kSet) {
        if (words.size() < 3) {
            error = "MSC set is \"set <control> <value 0-16383>\".";
            return false;
        }
        out.control = static_cast<int>(scan::leading(words[1]) & 0x3FFF);
        out.value = static_cast<int>(scan::leading(words[2]) & 0x3FFF);
        return true;
    }
    if (words.size() > 1) out.cue = words[1];
    if (words.size() > 2) out.list = words[2];
    if (words.size() > 3) out.path = words[3];
    if ((!out.cue.empty() && !mscNumber(out.cue)) || (!out.list.empty() && !mscNumber(out.list))) {
        error = "An MSC cue number is digits with one dot at most (12.5).";
        return false;
    }
    return true;
}

// The rate codes are those of MIDI timecode: 0 is 24, 1 is 25, 2 is 29.97 drop-frame and 3 is 30.
// Code 2 gives 30 here because drop-frame skips numbers, not pictures; frames() and fromFrames()
// correct for that.
int framesPerSecond(int rate) { return rate == 0 ? 24 : rate == 1 ? 25 : 30; }

bool Timecode::parse(const std::string& text, Timecode& out, int rate) {
    int64_t numbers[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (!scan::integer(text, at, numbers[i])) return false;
        if (i < 3) {
            if (at >= text.size()) return false;
            ++at; // any one character separates the fields
        }
    }
    if (numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 || numbers[1] > 59 || numbers[2] < 0 || numbers[2] > 59 ||
        numbers[3] < 0)
        return false;
    // Written only once the clock fields are in range, though the frame check at the end can still
    // refuse with `out` already filled.
    out.hh = static_cast<int>(numbers[0]);
    out.mm = static_cast<int>(numbers[1]);
    out.ss = static_cast<int>(numbers[2]);
    out.ff = static_cast<int>(std::min<int64_t>(numbers[3], INT32_MAX)); // too many frames either way
    out.rate = rate;
    return out.ff < framesPerSecond(rate);
}

// Drop-frame skips two frame numbers at each minute except every tenth. 00:10:00:00 is 600 * 30 =
// 18000, less 2 * (10 - 1) = 18, which gives 17982.
int64_t Timecode::frames() const {
    const int64_t fps = framesPerSecond(rate);
    int64_t count = (static_cast<int64_t>(hh) * 3600 + static_cast<int64_t>(mm) * 60 + ss) * fps + ff;
    if (rate == 2) {
        const int64_t minutes = static_cast<int64_t>(hh) * 60 + mm;
        count -= 2 * (minutes - minutes / 10);
    }
    return count;
}

// The reverse of frames(). A negative count is taken as 0, and the hours wrap at 24.
Timecode& Timecode::fromFrames(int64_t count, int rateCode) {
    rate = rateCode;
    if (count < 0) count = 0;
    if (rateCode == 2) {
        // Puts the skipped numbers back, 18 for each full ten minutes and 2 for each later minute
        // in the rest. The first minute holds 1800 frames, two more than the others, hence rest -
        // 2. Count 1799 gets none and reads 00:00:59:29; count 1800 gets 2 and reads 00:01:00:02.
        const int64_t tens = count / kTenDropMinutes, rest = count % kTenDropMinutes;
        count += 18 * tens;
        if (rest >= 2) count += 2 * ((rest - 2) / kDropMinute);
    }
    const int64_t fps = framesPerSecond(rateCode);
    ff = static_cast<int>(count % fps);
    const int64_t seconds = count / fps;
    ss = static_cast<int>(seconds % 60);
    mm = static_cast<int>((seconds / 60) % 60);
    hh = static_cast<int>((seconds / 3600) % 24);
    return *this;
}

bool MtcReader::feed(const uint8_t* bytes, size_t length, uint64_t nowMs) {
    // A full-frame message brings the whole time at once. It also restarts the collecting, so
    // earlier pieces can't mix with later ones.
    if (length == 10 && bytes[0] == kSysEx && bytes[1] == kRealTime && bytes[3] == 0x01 && bytes[4] == 0x01 &&
        bytes[9] == kEnd) {
        // The hour byte carries the rate as well: 0x61 is rate 3, hour 1.
        time.rate = (bytes[5] >> 5) & 3;
        time.hh = bytes[5] & 0x1F;
        time.mm = bytes[6] & 0x3F;
        time.ss = bytes[7] & 0x3F;
        time.ff = bytes[8] & 0x1F;
        valid = true;
        lastMs = nowMs;
        seen = 0;
        lastPiece = -1;
        return true;
    }
    if (length != 2 || bytes[0] != 0xF1) return false;
    // Noted for each piece, so lastMs can be newer than the last whole time.
    lastMs = nowMs;
    const int d = bytes[1];
    const int piece = (d >> 4) & 7;
    // Pieces run 0 to 7 forward and 7 to 0 backward, so the next one must be a neighbour, modulo
    // 8. A jump or a repeat throws away what was collected, and this piece begins a new set.
    if (lastPiece != -1 && piece != (lastPiece + 1) % 8 && piece != (lastPiece + 7) % 8) seen = 0;
    pieces[piece] = d & 0x0F;
    lastPiece = piece;
    seen |= 1 << piece;
    // A set counts only at the end of a run, at 7 going forward or 0 going backward, so that its
    // pieces name one time. Joining at piece 3, all eight are in at piece 2, yet the wait goes on
    // to piece 7, by when 0 to 7 are from the same run.
    if (seen != 0xFF || (piece != 7 && piece != 0)) return false;
    seen = 0;
    Timecode read;
    // Even pieces hold the low four bits of a field and the odd ones after them the high bits.
    // Piece 7 shares its bits between hour and rate: a 7 there is rate 3 with 16 added to the
    // hour.
    read.rate = (pieces[7] >> 1) & 3;
    read.ff = 16 * pieces[1] + pieces[0];
    read.ss = 16 * pieces[3] + pieces[2];
    read.mm = 16 * pieces[5] + pieces[4];
    read.hh = 16 * (pieces[7] & 1) + pieces[6];
    // An impossible time is dropped, and the last one read stays in place.
    if (read.ff >= framesPerSecond(read.rate) || read.ss > 59 || read.mm > 59 || read.hh > 23) return false;
    // The eight pieces took two frames to arrive: the time they name is two
    // frames old going forward, two frames ahead going backward.
    int64_t count = read.frames() + (piece == 7 ? 2 : -2);
    if (count < 0) count = 0;
    // Stepping by frame count makes the carry come out right: 00:00:59:29 in drop-frame is 1799,
    // plus 2 is 1801, which reads 00:01:00:03.
    time.fromFrames(count, read.rate);
    valid = true;
    return true;
}

} // namespace orvane::show
