// "account.bin" as a user's disk might hold it, read by the account client
// (never started: no request is made). Beyond not crashing: the account
// record the interface reads is one JSON object that says signed in exactly
// when a session was read.
//
// Input: a byte whose bit 0 says the rest is the JSON text, sealed here
// first so that the reader gets past the seal; otherwise the rest is the
// file as it stands. The file lies in a folder of its own under /tmp, the
// sealed store's key in the process's own support folder.
#include "fuzz/Offline.h"
#include "host/Vault.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "service/account/Account.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOffline();
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string file = rest;
    if ((data[0] & 1) != 0) {
        std::vector<uint8_t> blob;
        if (!orvane::vault::seal(rest, orvane::vault::kAccountPurpose, blob)) std::abort();
        file.assign(blob.begin(), blob.end());
    }
    orvane::test::TempFolder folder;
    std::ofstream(folder / "account.bin", std::ios::binary) << file;
    orvane::Account account;
    account.file = folder / "account.bin";
    account.base = "http://127.0.0.1:9"; // what a test service's file names; nothing is asked of it
    account.serviceOnly = false;
    account.host = "Studio";
    account.load();
    const bool session = account.holdsSession();
    const juce::var record = account.status();
    const juce::var again = orvane::parseJson(juce::String::fromUTF8(orvane::jsonLine(record).c_str()));
    if (!again.isObject() || static_cast<bool>(again["signedIn"]) != !account.refresh.empty()) std::abort();
    if (!account.refresh.empty() && !session) std::abort();
    return 0;
}
