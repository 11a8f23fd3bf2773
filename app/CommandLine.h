#pragma once
// The app's command line, scanned in order from the first argument on.
// Arguments it does not know are skipped.
#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

struct AppArgs {
    bool tray = false;    // "--tray": start in the tray only
    bool quitAll = false; // "--quit-all": stop the engine and end; scanning stops there
    // "--login-item" and its value: switch the login item and end; scanning
    // stops there. As the last argument it is skipped.
    std::optional<std::string> loginItem;
    // "--help" or "-h", "--version": print and end, needing no display;
    // scanning stops there.
    bool help = false;
    bool version = false;
};

// args[0] is the program's path.
AppArgs readArgs(const std::vector<std::string>& args);

} // namespace orvane::app
