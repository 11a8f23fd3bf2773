#pragma once
// An engine front that another Orvane may manage, for the tests, benchmarks
// and fuzz targets of remote management: an engine that is made but not
// started, one peer that stands for the asker, internet links that are not
// started but hold one link to the asker's device and a ticket, and a relay
// on 127.0.0.1 that lists the account's devices as the test sets them.
#include "engine/Peer.h"
#include "service/front/Service.h"
#include "tests/support/EngineAccess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TinyHttp.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::test {

class ManagedFront {
public:
    static constexpr const char* kAsker = "tasker000000000000000000";

    ManagedFront() {
        service.dataDir = folder.path();
        service.updateUrl = "http://127.0.0.1:1/updates.json"; // never the maker's
        service.config.name = "Right";
        service.engine = std::make_unique<Engine>(service.config);
        {
            EngineAccess access(*service.engine);
            std::lock_guard<std::recursive_mutex> hold(access.lock());
            auto p = access.newPeer(true);
            p->name = "Stage left";
            p->ip = htonl(INADDR_LOOPBACK);
            p->port = 5005;
            p->keep = true;
            peer = p->id;
        }
        WanConfig config;
        config.relay = relay.url("");
        service.wan = std::make_unique<Wan>(service.engine.get(), config);
        std::lock_guard<std::recursive_mutex> hold(service.wan->mutex);
        service.wan->ticket = "tk-test";
        Wan::Link& link = service.wan->getLink(kAsker);
        link.state = "up";
        link.peerId = static_cast<uint32_t>(peer);
    }

    // The relay's answer to the device list (the account's own devices).
    void listed(const std::string& devicesJson) {
        std::lock_guard<std::mutex> hold(mutex);
        devices = devicesJson;
    }
    void withLink(const std::function<void(Wan::Link&)>& change) {
        std::lock_guard<std::recursive_mutex> hold(service.wan->mutex);
        change(service.wan->getLink(kAsker));
    }
    std::string ask(const std::string& request) { return service.deviceRequest(peer, false, request); }

    std::atomic<int> devicesAsked{0};

private:
    std::string answer(const std::string& request) {
        if (request.rfind("GET /v1/devices ", 0) == 0) {
            ++devicesAsked;
            std::lock_guard<std::mutex> hold(mutex);
            return test::answer(devices.empty() ? 500 : 200, "X", devices.empty() ? "{}" : devices);
        }
        return test::answer(200, "OK", R"({"ok":true,"links":[]})");
    }

    std::mutex mutex;
    std::string devices = std::string(R"({"ok":true,"devices":[{"id":")") + kAsker + R"("}]})";

public:
    TempFolder folder;
    TinyServer relay{[this](const std::string& request) { return answer(request); }};
    Service service;
    int32_t peer = 0;
};

} // namespace orvane::test
