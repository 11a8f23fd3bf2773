#pragma once
// An extra MIDI transport that registers with the engine; its endpoints are
// named by its prefix, a colon and its own identifier.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct EndpointInfo {
    std::string id;
    std::string kind;
    std::string name;
    int32_t peerId = 0; // 0: belongs to no peer
    bool live = false;
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual std::string prefix() const = 0; // without the colon
    virtual bool send(const std::string& endpoint, const uint8_t* bytes, size_t length) = 0;
    virtual std::vector<EndpointInfo> endpointList() = 0;
};

} // namespace orvane
