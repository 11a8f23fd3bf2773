#pragma once
// A tray host stand-in on a session bus of the caller's own: the bus and the
// watcher (tray_watcher.py, python3-gi) start and end by their PIDs.
#include "app_support.h"
#include "tests/support/LineProcess.h"
#include "tests/support/Process.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane::test {

// A session bus for one test, started and ended by its PID.
struct SessionBus {
    explicit SessionBus(const TempFolder& root) : address("unix:path=" + root / "bus") {
        pid = spawnQuietly({"dbus-daemon", "--session", "--nofork", "--address=" + address});
        waitFor([&] { return access((root / "bus").c_str(), F_OK) == 0; }, 10s);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (pid > 0) endProcess(pid);
    }
    std::string address;
    pid_t pid = -1;
};

// The stand-in watcher: commands go in, "@@ " lines come back.
class Watcher {
public:
    Watcher() : process({python(), std::string(sourceDir()) + "/tests/app/tray_watcher.py"}) {}

    // The system's own Python, which python3-gi serves.
    static std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

    static const char* sourceDir() {
        const char* source = std::getenv("ORVANE_SOURCE_DIR");
        return source != nullptr ? source : ".";
    }

    // The next event that starts with the prefix ("" when none came in time).
    std::string await(const std::string& prefix, std::chrono::milliseconds limit = 30s) {
        std::string found;
        waitFor(
            [&] {
                for (const auto& event : process.events()) seen.push_back(event);
                for (auto it = seen.begin(); it != seen.end(); ++it)
                    if (it->rfind(prefix, 0) == 0) {
                        found = *it;
                        seen.erase(it);
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }

    std::string ask(const std::string& command, const std::string& answer) {
        process.tell(command);
        const std::string got = await(answer);
        if (got.empty()) return await("error", 0ms);
        return got.substr(std::min(got.size(), answer.size() + 1));
    }

    void tell(const std::string& line) { process.tell(line); }
    bool running() const { return process.running(); }

private:
    LineProcess process;
    std::vector<std::string> seen;
};

} // namespace orvane::test
