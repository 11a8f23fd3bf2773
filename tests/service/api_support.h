#pragma once
// Helpers for the API tests: a private folder, raw frames over a connection.
#include "service/api/ApiSocket.h"
#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace orvane::test {

// A client connection that closes itself.
class Client {
public:
    explicit Client(const std::string& path) {
        std::string error;
        fd = api::connectSocket(path, error);
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    bool connected() const { return fd >= 0; }

    bool sendRaw(const void* bytes, size_t length) {
        return api::ioExact(fd, true, const_cast<void*>(bytes), static_cast<uint32_t>(length), 2000);
    }
    bool send(const std::string& text) { return api::writeFrame(fd, text, 2000); }
    // The next reply, parsed; void when none came within the time.
    juce::var reply(uint32_t timeoutMs = 3000) {
        std::string text;
        if (!api::readFrame(fd, text, timeoutMs)) return {};
        lastText = text;
        return juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    }
    juce::var ask(const std::string& text) { return send(text) ? reply() : juce::var(); }
    // True when the engine closed the connection without sending a byte.
    bool closedSilently(int timeoutMs = 3000) {
        char byte;
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // A close with our request still unread reaches us as a reset.
        const ssize_t got = recv(fd, &byte, 1, 0);
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

    int fd = -1;
    std::string lastText;
};

// Makes a socket file nobody listens on, as an engine that crashed or was
// killed leaves it; false when it could not.
inline bool staleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The member names of a record, in their order.
inline std::vector<std::string> keys(const juce::var& object) {
    std::vector<std::string> out;
    if (auto* members = object.getDynamicObject())
        for (const auto& member : members->getProperties()) out.push_back(member.name.toString().toStdString());
    return out;
}

} // namespace orvane::test
