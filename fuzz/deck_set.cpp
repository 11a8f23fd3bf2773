// The lighting deck's settings as the API and mapped MIDI give them: any key
// and value, then the deck must still describe itself as JSON, and its saved
// settings, replayed, must rebuild a deck that saves the same.
#include "devices/AddressBook.h"
#include "devices/Deck.h"
#include "fuzz/SettingLines.h"
#include "midi/JsonReader.h"
#include "midi/Udp.h"

#include <cstdlib>
#include <string>

namespace {

// Sockets stay shut and hosts stay literal: a name would be looked up (a
// DNS query), and output must not leave the machine.
bool harmless(const std::string& key, const std::string& value) {
    if (key == "artnet.on" || key == "sacn.on") return false;
    if (key == "artnet.host" || key == "sacn.host") return !orvane::AddressBook::isName(value);
    return true;
}

void replay(orvane::Deck& deck, const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string error;
    for (const auto& [key, value] : settings)
        if (harmless(key, value)) deck.set(key, value, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::Deck deck;
    replay(deck, settingLines(data, size));
    deck.tick(orvane::steadyMs());
    if (orvane::jr::parse(deck.describe()).type == orvane::jr::V::Null) std::abort();
    // An empty cue name comes back as "Cue <n>": the second copy must match the first.
    orvane::Deck once, twice;
    replay(once, deck.config());
    replay(twice, once.config());
    if (once.config() != twice.config()) std::abort();
    return 0;
}
