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
        }
    }
    return out;
}

} // namespace orvane::app
