#pragma once
// What a fuzz target that reaches the engine front's files, the sealed store
// or the devices sets up once: a support folder of the process's own under
// /tmp (the sealed store's master key is made and read there, never in the
// user's folders; removed when the process ends), and a name look-up that
// finds no name, so that no input sends a DNS query.
#include "midi/Udp.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <string>

inline void fuzzOffline() {
    static const orvane::test::TempFolder home;
    static const bool set = [] {
        orvane::setNameLookUp([](const std::string&) { return 0u; });
        return setenv("XDG_DATA_HOME", home.path().c_str(), 1) == 0;
    }();
    (void)set;
}
