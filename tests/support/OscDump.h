#pragma once
// liblo's command-line tools as an independent OSC peer: oscdump prints what
// arrives on a port, oscsend (run through the shell) sends one message.
#include <string>
#include <sys/types.h>

namespace orvane::test {

// True when the program is on PATH.
bool haveTool(const char* name);

// oscdump on a port, its lines read through a pipe; ended by its pid.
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
