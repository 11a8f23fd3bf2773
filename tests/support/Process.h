#pragma once
// Other programs for the integration tests: a command's output, and a child
// process started without a shell and ended again.
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// What the shell command writes on its standard output (empty when it
// could not run).
std::string commandOutput(const std::string& command);

// Starts args[0] (looked up in PATH) with the test's environment; its
// standard output and error go to `out` when given. -1 when it cannot start.
pid_t spawnProcess(const std::vector<std::string>& args, int out = -1);

// The same with its standard output and error thrown away.
pid_t spawnQuietly(const std::vector<std::string>& args);

// Asks the child to end (SIGTERM), kills it after 5 s, and reaps it.
void endProcess(pid_t pid);

} // namespace orvane::test
