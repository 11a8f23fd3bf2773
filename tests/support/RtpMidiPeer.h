#pragma once
// Independent peers on node for interop tests, installed from npm once into
// the build folder (never globally), each driven line by line over its
// standard input and reporting events as lines: among them the AppleMIDI
// peer, npm rtpmidi 1.0.0.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// Installs the npm package at that version once into the build folder
// (never globally) and writes `script` beside it as peer.js; the folder, or
// empty with `why` filled when node, npm or the package cannot be had.
std::filesystem::path prepareNodePeer(const std::string& package, const std::string& version, const char* script,
                                      std::string& why);

// The folder that holds rtpmidi and the driver script; empty with `why`
// filled when node, npm or the package cannot be had.
std::filesystem::path preparePeer(std::string& why);

// Arguments: mode ("listen" or "invite"), port, name, ssrc, target port.
// Lines it takes: "send <hex bytes...>", "end". Events: "ready",
// "connected <name>", "sync <count>[ timed]", "midi <hex>", "ended",
// "closed", "error <text>".
class PeerProcess {
public:
    PeerProcess(const std::filesystem::path& dir, std::vector<std::string> args);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    bool running() const { return pid_ > 0; }
    void tell(const std::string& line);
    std::vector<std::string> events(); // reported since the last call

private:
    pid_t pid_ = -1;
    int toPeer_ = -1, fromPeer_ = -1;
    std::string pending_;
};

} // namespace orvane::test
