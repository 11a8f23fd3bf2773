#pragma once
// liblo's oscdump on a local UDP port, an independent OSC receiver for the
// interop tests: its lines read through a pipe; stopped when destroyed.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace orvane::test {

// Whether a program of that name is on the PATH.
bool haveTool(const char* name);

class OscDump {
public:
    explicit OscDump(uint16_t port);
    ~OscDump();
    OscDump(const OscDump&) = delete;
    OscDump& operator=(const OscDump&) = delete;

    // The next line without oscdump's time-stamp, or empty after the time-out.
    std::string line(int timeoutMs = 2000);

    pid_t pid = -1;

private:
    int out = -1;
    std::string pending;
};

} // namespace orvane::test
