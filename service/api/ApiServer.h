#pragma once
// The local API server: an accept thread that takes connections from the
// same user, and one thread per connection that reads framed requests, hands
// each to the handler and writes its reply, strictly in order.
//
// Stopping is in three steps so that no request outlives what it uses:
// once the quit flag is set no new request starts (its connection closes
// unanswered), drain() waits for the requests still being handled, and
// finish() wakes the connections that wait for their next request and joins
// every thread.
#include "service/api/ApiMessages.h"
#include "service/api/ApiSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::api {

class ApiServer {
public:
    // Each reply's length and text get this long each to be written.
    static constexpr uint32_t kWriteTimeoutMs = 5000;
    // How long the accept thread waits before it looks at the quit flag again.
    static constexpr int kAcceptSliceMs = 200;

    ApiServer(Handler handler, const std::atomic<bool>& quit);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Starts the accept thread on the claimed socket. Once the quit flag is
    // set it stops listening and removes the socket file (the claim's lock
    // stays with its owner).
    void start(SocketClaim& claim);
    void joinAcceptor();
    // From the start of the stop on, a connection is refused at once, so that
    // a new engine can tell a stopping one from a running one; the accept
    // thread then closes the socket and removes its file as before.
    void stopListening();

    // No request starts after this; waits up to bound for the ones being
    // handled. True when none is left.
    bool drain(std::chrono::milliseconds bound);

    // Ends every connection and joins every connection thread within bound.
    // False when a request is still inside the handler after it.
    bool finish(std::chrono::milliseconds bound);

    size_t openConnections();

private:
    struct Connection {
        std::mutex fdMutex; // the fd is closed once, and not shut down after that
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop(SocketClaim& claim);
    void serve(Connection& connection);
    bool admit();
    void leave();
    void reapLocked();

    Handler handler;
    const std::atomic<bool>& quit;
    std::mutex listenMutex; // the listening descriptor is shut down, then closed, once
    SocketClaim* claim = nullptr;
    bool listenerClosed = false;
    std::atomic<bool> closing{false}; // ends the accept loop without the quit flag
    std::thread acceptor;

    std::mutex stateMutex; // guards everything below
    std::condition_variable changed;
    bool stopping = false;
    int inFlight = 0;
    std::list<std::unique_ptr<Connection>> connections;
};

} // namespace orvane::api
