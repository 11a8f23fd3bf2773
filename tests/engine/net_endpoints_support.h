#pragma once
// Small helpers for the network endpoint tests: a thread-safe collector for
// the service's receive callback (the plain UDP peer and waiting with a
// deadline are shared support).
#include "support/Hex.h"
#include "support/UdpPeer.h"

#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

// Collects what the service hands on, as "endpoint: hex".
class Collector {
public:
    void operator()(const std::string& endpoint, const uint8_t* data, size_t length) {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(endpoint + ": " + hex(data, length));
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> guard(mutex);
        return seen;
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return seen.size();
    }

private:
    std::mutex mutex;
    std::vector<std::string> seen;
};

} // namespace orvane::test
