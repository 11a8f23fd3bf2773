#pragma once
// A non-blocking TCP client connection to a console. Nothing here waits: a
// pending connect is looked at with a zero time-out on each `keep`, and what
// the socket does not take at once waits in the connection's own buffer, in
// order, until a later flush, so a message is never cut or interleaved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::desk {

class Tcp {
public:
    static constexpr uint64_t kRetryMs = 2000;   // attempts start at most this often
    static constexpr uint64_t kConnectMs = 3000; // a connect pending longer has failed
    // More than this waiting means the console stopped reading.
    static constexpr size_t kMaxWaiting = 256 * 1024;

    int fd = -1;
    bool up = false;
    uint32_t ip = 0; // host byte order; 0 (or port 0): no peer
    uint16_t port = 0;
    uint64_t triedAt = 0;   // when the last socket was made; 0 never
    uint64_t connectAt = 0; // when the pending connect began
    std::string error;      // why the last attempt or connection failed; cleared when one comes up

    Tcp() = default;
    ~Tcp();
    Tcp(const Tcp&) = delete;
    Tcp& operator=(const Tcp&) = delete;

    // Starts or follows a connection; true while connected. justConnected is
    // true on the call that saw the connection come up.
    bool keep(uint64_t now, bool& justConnected);
    // Sends the message or queues it whole behind what already waits. False
    // when not connected or when the connection failed (it is closed then).
    bool write(const uint8_t* data, size_t length);
    // Sends what waits, as far as the socket takes it. False when the
    // connection failed (it is closed then).
    bool flush();
    // Bytes read; -1 when not connected or nothing waits; 0 when the peer
    // closed or the read failed (the connection is closed then).
    int read(uint8_t* buffer, size_t capacity);
    // Closes the socket and drops what waits; `error` stays.
    void close();
    // Sets `error` and closes.
    void fail(const std::string& why);

    size_t waiting() const { return out_.size() - head_; }

private:
    // -1 when the socket failed, else the count it took (0 when it was full).
    long sendSome(const uint8_t* data, size_t length);

    std::vector<uint8_t> out_; // bytes the socket has not taken yet, from head_
    size_t head_ = 0;
};

} // namespace orvane::desk
