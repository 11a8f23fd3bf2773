#pragma once
// Where the engine's local API socket lies, how an engine claims it, how a
// connection from the same user is taken, and how frames move over it. The
// desktop app and the command-line client use the same helpers for their
// side, so both ends agree on the path and the framing.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::api {

// A request or reply is at most 64 MiB of text.
inline constexpr uint32_t kMaxFrame = 64u * 1024u * 1024u;
// ioExact without a deadline.
inline constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;
// The path and its terminating zero fit the smallest Unix-domain address of
// the systems the API runs on (104 bytes).
inline constexpr size_t kMaxPathBytes = 103;

// The per-user support folder (not the engine's data folder).
std::string supportDir();

// A name that holds "/" is the path itself; any other name becomes
// "<support folder>/<name>.sock".
std::string socketPath(std::wstring_view name);

// The file beside the socket whose lock the serving engine holds for its
// whole life.
std::string lockPath(const std::string& socketPath);

// Takes an exclusive lock on the file (made when missing, mode 0600) without
// waiting and holds it on the returned descriptor. -1 when another process
// holds it (held is then true, error empty) or when the file cannot be made
// or locked (error says why). A file whose holder unlinked it as it ended is
// not taken: the lock is taken on the file that the path names now.
int lockExclusive(const std::string& file, bool& held, std::string& error);

// A claimed API socket: the listening descriptor and the lock that keeps
// every other engine off this path. Dropping it closes the descriptor and
// gives up the lock (the socket file itself is removed by closeListener).
class SocketClaim {
public:
    SocketClaim() = default;
    SocketClaim(SocketClaim&& other) noexcept;
    SocketClaim& operator=(SocketClaim&& other) noexcept;
    SocketClaim(const SocketClaim&) = delete;
    SocketClaim& operator=(const SocketClaim&) = delete;
    ~SocketClaim();

    int fd() const { return listenFd; }
    const std::string& path() const { return socketFile; }
    bool claimed() const { return listenFd >= 0; }

    // Refuses every further connection at once (connects fail as they do
    // where nobody listens) while the descriptor stays open, so that a
    // thread waiting on it wakes; closeListener still follows.
    void refuseConnections();
    // Stops listening and removes the socket file; the lock stays held.
    void closeListener();

private:
    friend SocketClaim listenSocket(std::wstring_view name, std::string& error);
    void release();

    int listenFd = -1;
    int lockFd = -1;
    std::string socketFile;
    std::string lockFile;
};

// Claims the socket for the name. An engine that holds the socket's lock
// but no longer listens is stopping: the claim waits up to kStoppingWaitMs
// for it to end. On failure the claim is empty and error is one of: "The
// socket path is too long: <path>", "already running", "<path> is not a
// socket ...", "The engine on <path> is stopping ...", "no socket
// (<errno>)", "Can't listen on <path> (<errno>).", "Can't lock <lock path>
// (<errno>).".
SocketClaim listenSocket(std::wstring_view name, std::string& error);
// An orderly stop takes a second or two; one still going after this is stuck.
constexpr int kStoppingWaitMs = 10000;

// Waits up to timeoutMs for a connection and accepts it. -1 when none came,
// the accept failed, or the peer is another user (closed without a word).
int acceptClient(int listenFd, int timeoutMs);

// Moves exactly length bytes (write when write is true, else read) within
// one deadline for the whole transfer; false on a deadline, a closed peer or
// an error. Writes never raise SIGPIPE.
bool ioExact(int fd, bool write, void* buffer, uint32_t length, uint32_t timeoutMs);

// Client side: connects to the socket at path; -1 with error set on failure.
int connectSocket(const std::string& path, std::string& error);

// The same without waiting for a server that does not accept: a full listen
// queue fails at once with EAGAIN, where connectSocket would block until the
// server takes the connection. -1 with errorNumber set on failure (0 for a
// path too long for the address). The descriptor stays non-blocking, which
// ioExact handles.
int connectNow(const std::string& path, int& errorNumber);

// One frame: the length in host byte order, then the text.
bool writeFrame(int fd, std::string_view text, uint32_t timeoutMs);
// Reads one frame of at most limit bytes; false (nothing consumed beyond the
// length) when the announced length is above limit.
bool readFrame(int fd, std::string& text, uint32_t timeoutMs, uint32_t limit = kMaxFrame);

// Connects, sends one request and reads its reply; error says what failed.
bool call(const std::string& path, std::string_view request, std::string& reply, uint32_t timeoutMs,
          std::string& error);

} // namespace orvane::api
