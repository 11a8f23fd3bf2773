#pragma once
// The app's link to the engine: finds the engine program, starts it when
// nothing answers on the socket, waits for it to answer, tells an engine that
// ended because another one holds the socket from one that failed, and
// relays requests.
#include "app/ApiClient.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orvane::app {

// ORVANE_ENGINE_ARGS cut into arguments: at the unit separator (0x1F) when
// the value holds one, else at blanks; empty pieces are dropped.
std::vector<std::string> splitEngineArgs(std::string_view value);

// ORVANE_ENGINE when set, else "orvane-engine" beside the app's own program.
std::string engineProgram();

class EngineLink {
public:
    // home: the data folder ("engine-out.txt"); quitting: once set, no
    // engine is started any more.
    EngineLink(std::wstring socketName, std::string home, const std::atomic<bool>& quitting);

    // True when an engine answers, already or after a start. Starts at most
    // one program every 3 s; waits up to 100 times 50 ms (plus each ping)
    // for a new one. Blocks: never call it on the main thread.
    bool ensureEngine();

    // True when an engine answers a ping within 1.5 s, on a connection of
    // its own.
    bool alive();

    // Relays one request on this thread's own connection, waiting up to
    // waitMs for the reply. It is sent a second time, after ensureEngine,
    // only when the first never reached an engine; a request that was
    // written is never sent again. True when a reply arrived.
    bool call(std::string_view request, std::string& reply, uint32_t waitMs);

    int starts() const { return startCount.load(); }
    const std::wstring& socketName() const { return name; }

    // Waits for the child in a thread of its own, so that an ended engine
    // never stays behind unreaped.
    static void reap(pid_t pid);

private:
    pid_t spawn(const std::string& program, int& error);

    std::atomic<int> startCount{0};
    const std::wstring name;
    const std::string home;
    const std::atomic<bool>& quitting;
    std::mutex mutex; // serialises ensureEngine
    int64_t lastStartNs = 0;
};

} // namespace orvane::app
