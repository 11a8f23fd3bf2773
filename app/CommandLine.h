#pragma once
// The app's command line, scanned in order from the first argument on.
// Arguments it does not know are skipped.
#include <string>
#include <vector>

namespace orvane::app {

struct AppArgs {
    bool tray = false;    // "--tray": start in the tray only
    bool quitAll = false; // "--quit-all": stop the engine and end; scanning stops there
};

// args[0] is the program's path.
AppArgs readArgs(const std::vector<std::string>& args);

} // namespace orvane::app
