// The lighting deck's settings as the API and mapped MIDI give them: any key
// and value, then the deck must still describe itself as JSON, and its saved
// settings, replayed, must rebuild a deck that saves the same.
#include "devices/AddressBook.h"
#include "devices/Deck.h"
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
    const std::string input(reinterpret_cast<const char*>(data), size);
    orvane::Deck deck;
    std::string error;
    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (harmless(key, value)) deck.set(key, value, error);
    }
    deck.tick(orvane::steadyMs());
    if (orvane::jr::parse(deck.describe()).type == orvane::jr::V::Null) std::abort();
    // An empty cue name comes back as "Cue <n>": the second copy must match the first.
    orvane::Deck once, twice;
    replay(once, deck.config());
    replay(twice, once.config());
    if (once.config() != twice.config()) std::abort();
    return 0;
}
