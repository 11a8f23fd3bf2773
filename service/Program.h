#pragma once
// The engine program from its first instruction to its exit code.
#include <string>
#include <vector>

namespace orvane {

// Exit codes of the engine program.
enum ExitCode : int {
    kExitQuit = 0,         // after "quit" and the orderly stop
    kExitRunning = 2,      // another engine serves this socket
    kExitEngineFailed = 3, // the engine could not start
    kExitSocketFailed = 4, // any other failure to claim the socket
    kExitDataInUse = 5,    // another engine holds this data folder
};

// The whole run: the arguments as the program got them (args[0] its path).
int runEngine(const std::vector<std::string>& args);

// What "--help" prints: the program, its options, the environment it reads,
// where its files go and its exit codes.
std::string engineUsage();

// Keeps big blocks (state replies, the settings text) on the heap and the
// freed heap mapped, instead of mapping fresh pages for every request.
void keepMemoryMapped();

// The hello record other Orvanes get: one line of JSON.
std::string helloRecord(bool m2, bool ble, bool wifi);

} // namespace orvane
