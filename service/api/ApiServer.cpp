#include "service/api/ApiServer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace orvane::api {

namespace {

// A request's text is taken in pieces of this size, so that a client that
// announces a large frame and then sends nothing does not get the whole
// announced size committed.
constexpr uint32_t kReadPiece = 1u << 20;

bool readRequest(int fd, std::string& text) {
    uint32_t length = 0;
    if (!ioExact(fd, false, &length, sizeof length, kNoTimeout)) return false;
    if (length > kMaxFrame) return false;
    text.clear();
    while (text.size() < length) {
        const uint32_t at = static_cast<uint32_t>(text.size());
        const uint32_t piece = std::min(kReadPiece, length - at);
        text.resize(at + piece);
        if (!ioExact(fd, false, text.data() + at, piece, kNoTimeout)) return false;
    }
    return true;
}

} // namespace

ApiServer::ApiServer(Handler handler, const std::atomic<bool>& quit) : handler(std::move(handler)), quit(quit) {}

ApiServer::~ApiServer() {
    closing = true;
    joinAcceptor();
    if (!finish(std::chrono::milliseconds(2000))) {
        // A request stuck in the handler: its thread cannot be joined, and
        // letting it go is the lesser harm than hanging here.
        std::lock_guard lock(stateMutex);
        for (auto& connection : connections)
            if (connection->thread.joinable()) connection->thread.detach();
    }
}

void ApiServer::start(SocketClaim& claim) {
    this->claim = &claim;
    acceptor = std::thread([this, &claim] {
        pthread_setname_np(pthread_self(), "api-accept");
        acceptLoop(claim);
    });
}

void ApiServer::stopListening() {
    // Before the quit flag the accept thread would wake for nothing, again and again.
    if (!quit.load()) return;
    std::lock_guard hold(listenMutex);
    if (claim != nullptr && !listenerClosed) claim->refuseConnections();
}

void ApiServer::joinAcceptor() {
    if (acceptor.joinable()) acceptor.join();
}

void ApiServer::acceptLoop(SocketClaim& claim) {
    while (!quit.load() && !closing.load()) {
        const int fd = acceptClient(claim.fd(), kAcceptSliceMs);
        std::lock_guard lock(stateMutex);
        reapLocked();
        if (fd < 0) continue;
        if (stopping) {
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection& served = *connection;
        try {
            served.thread = std::thread([this, &served] {
                pthread_setname_np(pthread_self(), "api-client");
                serve(served);
            });
        } catch (const std::system_error&) {
            // No thread for it: the client sees its connection closed and may
            // try again.
            close(fd);
            continue;
        }
        connections.push_back(std::move(connection));
    }
    std::lock_guard hold(listenMutex);
    claim.closeListener();
    listenerClosed = true;
}

void ApiServer::reapLocked() {
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

bool ApiServer::admit() {
    std::lock_guard lock(stateMutex);
    if (stopping || quit.load()) return false;
    ++inFlight;
    return true;
}

void ApiServer::leave() {
    std::lock_guard lock(stateMutex);
    --inFlight;
    changed.notify_all();
}

void ApiServer::serve(Connection& connection) {
    const int fd = connection.fd;
    std::string request;
    while (!quit.load()) {
        if (!readRequest(fd, request)) break;
        if (!admit()) break;
        const std::string reply = answer(handler, request);
        leave();
        if (!writeFrame(fd, reply, kWriteTimeoutMs)) break;
    }
    {
        std::lock_guard lock(connection.fdMutex);
        close(connection.fd);
        connection.fd = -1;
    }
    std::lock_guard lock(stateMutex);
    connection.done = true;
    changed.notify_all();
}

bool ApiServer::drain(std::chrono::milliseconds bound) {
    std::unique_lock lock(stateMutex);
    stopping = true;
    return changed.wait_for(lock, bound, [this] { return inFlight == 0; });
}

bool ApiServer::finish(std::chrono::milliseconds bound) {
    closing = true;
    std::unique_lock lock(stateMutex);
    stopping = true;
    for (auto& connection : connections) {
        std::lock_guard fdLock(connection->fdMutex);
        // Wakes a thread that waits for its next request or for a client that
        // does not read its reply.
        if (connection->fd >= 0) shutdown(connection->fd, SHUT_RDWR);
    }
    const bool allEnded = changed.wait_for(lock, bound, [this] {
        for (auto& connection : connections)
            if (!connection->done.load()) return false;
        return true;
    });
    reapLocked();
    return allEnded;
}

size_t ApiServer::openConnections() {
    std::lock_guard lock(stateMutex);
    size_t open = 0;
    for (auto& connection : connections)
        if (!connection->done.load()) ++open;
    return open;
}

} // namespace orvane::api
