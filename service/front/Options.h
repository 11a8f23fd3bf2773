#pragma once
// The engine program's command line and environment.
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct Options {
    std::wstring pipe = L"engine";      // "--pipe", then ORVANE_PIPE
    std::string data;                   // "--data" as a full path; empty: the support folder
    uint16_t port = 5008;               // "--port": the session control port
    std::string bind;                   // "--bind"
    std::string name;                   // "--name": the session name
    bool virtualPorts = true;           // off with "--no-ports"
    bool test = false;                  // "--test"
    std::vector<std::string> pathBinds; // "--path-bind", every one in order
    std::string tapFile;                // "--tapfile"
    std::string relay;                  // "--relay", then ORVANE_RELAY
    bool relayGiven = false;            // relay came from the command line or the environment
    std::string wanBind;                // "--wan-bind"
    bool ble = true;                    // off with "--no-ble"
    bool bleFake = false;               // "--ble-fake"
    bool m2 = true;                     // off with "--no-m2"
    uint16_t m2Port = 5673;             // "--m2-port"
    // Why the last "--port" or "--m2-port" given cannot be used; empty when
    // it can. The engine refuses to start with it.
    std::string portRefusal;
    std::string m2PortRefusal;
    // "--help" or "-h", "--version": the first of them given says what the
    // program prints before it ends, starting nothing.
    enum class Ask { run, help, version };
    Ask ask = Ask::run;
};

// True when the first argument after the program's path asks for the
// apply-update mode.
bool isApplyUpdate(const std::vector<std::string>& args);

// Reads the arguments after the program's path (args[0] is the path). Names
// are compared whole; unknown arguments are skipped one at a time; a value
// option takes the next argument whatever it looks like, or an empty value
// when it is the last one.
Options readOptions(const std::vector<std::string>& args);

// ORVANE_PIPE and ORVANE_RELAY, when set (also to an empty text), win over
// the command line.
void readEnvironment(Options& options);

// The first reason the options cannot be used (a port that is no port), as
// one sentence; empty when there is none.
std::string optionsRefusal(const Options& options);

// A folder path made full: "~" stands for the home folder, a relative path
// counts from the working folder, trailing "/" go.
std::string fullPath(const std::string& path);

} // namespace orvane
