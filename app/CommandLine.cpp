/*
 * Turns the argument list into flags in one pass, in which the first option that ends the process
 * also ends the scan. "--tray --quit-all --help" sets tray and quitAll and leaves help false.
 */
#include "app/CommandLine.h"

namespace orvane::app {

AppArgs readArgs(const std::vector<std::string>& args) {
    AppArgs out;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--tray") {
            out.tray = true;
        } else if (args[i] == "--quit-all") {
            // The process ends with this action: what follows is never seen.
            out.quitAll = true;
            break;
        } else if (args[i] == "--help" || args[i] == "-h") {
            out.help = true;
            break;
        } else if (args[i] == "--version") {
            out.version = true;
            break;
        } else if (args[i] == "--login-item" && i + 1 < args.size()) {
            // Taken as it stands, even when it begins with dashes.
            out.loginItem = args[i + 1];
            break;
        }
    }
    return out;
}

} // namespace orvane::app
