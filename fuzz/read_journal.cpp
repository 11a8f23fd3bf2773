// Feeds arbitrary bytes to the recovery journal reader. A journal it accepts
// must survive the repair and write back to bytes that read as the same journal.
#include "midi/Journal.h"
#include "midi/MidiState.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::Journal journal;
    if (!orvane::readJournal(data, size, journal)) return 0;

    orvane::MidiState state;
    size_t repairs = 0;
    state.recover(journal, [&](const std::vector<uint8_t>& message) {
        if (message.empty() || message[0] < 0x80) std::abort();
        for (size_t i = 1; i < message.size(); ++i)
            if (message[i] >= 0x80 && !(message[0] == 0xF0 && i == message.size() - 1)) std::abort();
        ++repairs;
    });
    state.panic([](const std::vector<uint8_t>&) {});

    std::vector<uint8_t> once;
    orvane::writeJournal(journal, once);
    orvane::Journal again;
    if (!orvane::readJournal(once.data(), once.size(), again)) std::abort();
    std::vector<uint8_t> twice;
    orvane::writeJournal(again, twice);
    if (once != twice) std::abort();
    return 0;
}
