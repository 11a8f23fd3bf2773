#pragma once
// An engine front in a private folder whose engine is made but not started,
// for the tests, benchmarks and fuzz targets that drive the front from
// inside, with the peers they need made the way the engine makes them.
#include "engine/Peer.h"
#include "service/front/Service.h"
#include "tests/support/EngineAccess.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::test {

class UnstartedFront {
public:
    explicit UnstartedFront(const EngineConfig& config = {}) {
        service.dataDir = folder.path();
        service.config = config;
        service.engine = std::make_unique<Engine>(service.config);
    }

    // A peer this engine invited on 127.0.0.1 and keeps, as the engine lists
    // it; no session runs. Its id.
    int32_t addPeer(const std::string& name, uint16_t port = 5004) {
        EngineAccess access(*service.engine);
        std::lock_guard<std::recursive_mutex> hold(access.lock());
        auto p = access.newPeer(true);
        p->name = name;
        p->ip = htonl(INADDR_LOOPBACK);
        p->port = port;
        p->keep = true;
        return p->id;
    }

    TempFolder folder;
    Service service;
};

} // namespace orvane::test
