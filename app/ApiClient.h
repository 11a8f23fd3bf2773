#pragma once
// The app's side of the engine's local API: one connection, one framed
// request and reply at a time. The connection is kept from one request to
// the next until a transfer fails.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::api {

class Client {
public:
    // What became of a request.
    enum class Outcome {
        Replied, // a whole reply arrived
        NotSent, // no connection, or the request could not be written: the engine never saw it
        NoReply, // the request was written, but no whole reply came (time-out, closed, oversized)
    };

    explicit Client(std::wstring socketName);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    // Tries until the deadline while the socket is missing, busy (an engine
    // that does not accept, its queue full) or nobody listens; any other
    // error ends at once. A path over 103 bytes never connects.
    bool connect(uint32_t timeoutMs);

    // Connects when needed (500 ms), then sends the request and reads the
    // reply, each transfer within timeoutMs. Any failure closes the
    // connection; the next call connects anew.
    Outcome call(std::string_view request, std::string& reply, uint32_t timeoutMs);

    const std::wstring& socketName() const { return name; }

private:
    void closeSocket();

    std::wstring name;
    int fd = -1;
};

} // namespace orvane::api
