// "wan.json" as a user's disk might hold it, read by the internet links
// (never started: no socket), once with its secrets sealed and once with
// them in the clear. Beyond not crashing: what the links then save, a second
// reading takes and saves again unchanged.
//
// The input is the file's text, in a folder of its own under /tmp; the
// sealed store's key lies in the process's own support folder.
#include "fuzz/Offline.h"
#include "midi/TextWidth.h"
#include "tests/support/TempFolder.h"
#include "wan/Ciphers.h"
#include "wan/Wan.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

orvane::WanConfig wanLoadConfig(const orvane::test::TempFolder& folder, bool seal) {
    orvane::WanConfig config;
    config.stateFile = orvane::widen(folder / "wan.json");
    config.name = "Desk";
    config.bind = "127.0.0.1";
    config.relayHost = "127.0.0.1"; // never a name look-up
    config.seal = seal;
    return config;
}

std::string wanLoadText(const orvane::test::TempFolder& folder) {
    std::ifstream in(folder / "wan.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the folder's "wan.json" and writes it anew; false when it was not read.
bool wanLoadRound(const orvane::test::TempFolder& folder, bool seal) {
    orvane::Wan wan(nullptr, wanLoadConfig(folder, seal));
    std::string reason;
    if (!wan.loadState(reason)) {
        if (reason.empty()) std::abort();
        return false;
    }
    (void)wan.status();
    std::lock_guard hold(wan.mutex);
    // A start gives a computer without a key a new one; a fixed one here.
    if (std::all_of(wan.keys.publicKey.begin(), wan.keys.publicKey.end(), [](uint8_t b) { return b == 0; })) {
        uint8_t key[32];
        std::fill(std::begin(key), std::end(key), uint8_t{0x5A});
        if (!orvane::wancrypto::x25519FromPrivate(key, wan.keys)) std::abort();
    }
    wan.saveStateLocked();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOffline();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool seal : {true, false}) {
        orvane::test::TempFolder folder;
        std::ofstream(folder / "wan.json", std::ios::binary) << text;
        if (!wanLoadRound(folder, seal) || seal) continue;
        const std::string first = wanLoadText(folder);
        if (!wanLoadRound(folder, false) || wanLoadText(folder) != first) std::abort();
    }
    return 0;
}
