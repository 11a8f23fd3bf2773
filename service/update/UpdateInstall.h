#pragma once
// The app folder this engine runs from, the gate before an update replaces
// it, the copy next to it, and the process helpers of the apply mode.
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::update {

// The app's and the engine's executables inside an app folder.
inline constexpr const char* kAppExecutable = "bin/orvane";
inline constexpr const char* kEngineExecutable = "bin/orvane-engine";

// A string value of the folder's "Info.json"; empty when the file, the key
// or a string value is missing, or the value is longer than 511 bytes.
std::string bundleValue(const std::string& folder, const std::string& key);

// The app folder of this engine: its executable lies in "bin" of a folder
// holding "Info.json". Empty when not.
std::string ownBundle();
// The same for an executable's path.
std::string bundleOf(const std::string& executable);

// Whether a verified update may replace `target`; false with the reason.
bool installAllowed(bool testMode, const std::string& target, std::string& error);

// Copies the app folder to the target's hidden sibling "." + name +
// ".update" (an old one is deleted first), modes kept.
bool stage(const std::string& app, const std::string& target, std::string& staged, std::string& error);

// Starts the program at args[0] in a new session, descriptors other than
// the three standard ones closed, input from /dev/null and both outputs
// appended to `output` ("/dev/null" when empty). 0 when it did not start.
pid_t spawnDetached(const std::vector<std::string>& args, const std::string& output);

// Every process other than this one whose executable is exactly
// folder + "/" + executable.
std::vector<pid_t> pidsOf(const std::string& folder, const std::string& executable);

// Looks every 50 ms whether the process is gone (an unreaped zombie counts
// as gone); false when it still runs after `ms`.
bool waitGone(pid_t pid, int ms);

} // namespace orvane::update
