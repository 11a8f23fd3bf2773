/*
 * Turns levels, switches and pans into text commands and reads the console's lines back. Changes
 * and scene recalls are written at once, while ask puts its query in the queue that TcpDesk's tick
 * drains. Incoming bytes may be cut anywhere, so fromDesk collects them in line until a line feed
 * and then gives the collected line to readLine.
 */
#include "mixer/desk/YamahaText.h"

#include "mixer/desk/Levels.h"
#include "mixer/desk/Scan.h"

#include <algorithm>
#include <climits>

namespace orvane::desk {

namespace {

const char* const kFaderAddress = "MIXER:Current/InCh/Fader/Level";
const char* const kOnAddress = "MIXER:Current/InCh/Fader/On";
const char* const kPanAddress = "MIXER:Current/InCh/ToSt/Pan";

} // namespace

const char* YamahaText::address(int param) {
    switch (param) {
    case kFader:
        return kFaderAddress;
    case kOn:
        return kOnAddress;
    case kPan:
        return kPanAddress;
    default:
        return nullptr;
    }
}

void YamahaText::send(int kind, int index, int param, int, float value) {
    const char* a = address(param);
    if (kind != kChannel || a == nullptr) return;
    // The channel goes 0-based; the second index is always 0.
    write(std::string("set ") + a + " " + std::to_string(index - 1) + " 0 " +
          std::to_string(yamahaNumber(param, value)) + "\n");
}

void YamahaText::ask(int kind, int index, int param, int) {
    const char* a = address(param);
    if (kind != kChannel || a == nullptr) return;
    // Channel 5 is asked for as 4 0.
    const std::string query = std::string("get ") + a + " " + std::to_string(index - 1) + " 0\n";
    queue.emplace_back(query.begin(), query.end());
}

bool YamahaText::scene(int number) {
    // The TF takes 0 to 99, the CL 0 to 300; outside that nothing is written.
    if (number < 0 || number > (tf ? 99 : 300)) return false;
    write(std::string("ssrecall_ex ") + (tf ? "scene_a " : "MIXER:Lib/Scene ") + std::to_string(number) + "\n");
    return true;
}

void YamahaText::fromDesk(const uint8_t* data, size_t length) {
    for (size_t k = 0; k < length; ++k) {
        const char c = static_cast<char>(data[k]);
        if (c != '\n') {
            if (line.size() < kMaxLine) line.push_back(c); // the rest of an overlong line is dropped
            continue;
        }
        readLine(line);
        line.clear();
    }
}

void YamahaText::readLine(std::string_view text) {
    // "OK get <address> <channel> 0 <value>" and "NOTIFY set <address> ..." read alike.
    Scan s(text);
    std::string_view verb, what, addressRead;
    // All six fields must parse or the line is dropped without a report; second has to be there,
    // but its value is not used.
    int channel, second, value;
    if (!(s.word(15, verb) && s.word(7, what) && s.word(95, addressRead) && s.num(channel) && s.num(second) &&
          s.num(value)))
        return;
    // Numbers arrive 0-based, so 4 is reported as 5; INT_MAX would overflow in channel + 1.
    if (channel < 0 || channel == INT_MAX) return; // no channel has that number
    for (int param : {kFader, kOn, kPan})
        if (addressRead == address(param)) report(kChannel, channel + 1, param, 0, yamahaValue(param, value));
}

} // namespace orvane::desk
