#pragma once
// An independent AppleMIDI peer for interop tests: npm rtpmidi 1.0.0 run by
// node, installed once into the build folder (never globally) and driven
// line by line over its standard input; it reports events as lines.
#include "support/LineProcess.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

// The folder that holds rtpmidi and the driver script; empty with `why`
// filled when node, npm or the package cannot be had.
std::filesystem::path preparePeer(std::string& why);

// Arguments: mode ("listen" or "invite"), port, name, ssrc, target port.
// Lines it takes: "send <hex bytes...>", "end". Events: "ready",
// "connected <name>", "sync <count>[ timed]", "midi <hex>", "ended",
// "closed", "error <text>".
class PeerProcess : public LineProcess {
public:
    PeerProcess(const std::filesystem::path& dir, std::vector<std::string> args);
};

} // namespace orvane::test
