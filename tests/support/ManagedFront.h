#pragma once
// An engine front that another Orvane may manage, for the tests, benchmarks
// and fuzz targets of remote management: an engine that is made but not
// started, one peer that stands for the asker, internet links that are not
// started but hold one link to the asker's device and a ticket, and a relay
// on 127.0.0.1 that lists the account's devices as the test sets them.
#include "tests/support/TinyHttp.h"
#include "tests/support/UnstartedFront.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace orvane::test {

// The relay's side: it lists the account's devices as the test sets them.
// A base of its own so that it outlives the front that asks it.
class ManagedFrontRelay {
public:
    static constexpr const char* kAsker = "tasker000000000000000000";

    // The relay's answer to the device list (the account's own devices).
    void listed(const std::string& devicesJson) {
        std::lock_guard<std::mutex> hold(mutex);
        devices = devicesJson;
    }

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
    TinyServer relay{[this](const std::string& request) { return answer(request); }};
};

class ManagedFront : public ManagedFrontRelay, public UnstartedFront {
public:
    ManagedFront() : UnstartedFront(named("Right")) {
        service.updateUrl = "http://127.0.0.1:1/updates.json"; // never the maker's
        peer = addPeer("Stage left", 5005);
        WanConfig config;
        config.relay = relay.url("");
        service.wan = std::make_unique<Wan>(service.engine.get(), config);
        std::lock_guard<std::recursive_mutex> hold(service.wan->mutex);
        service.wan->ticket = "tk-test";
        Wan::Link& link = service.wan->getLink(kAsker);
        link.state = "up";
        link.peerId = static_cast<uint32_t>(peer);
    }

    void withLink(const std::function<void(Wan::Link&)>& change) {
        std::lock_guard<std::recursive_mutex> hold(service.wan->mutex);
        change(service.wan->getLink(kAsker));
    }
    std::string ask(const std::string& request) { return service.deviceRequest(peer, false, request); }

    int32_t peer = 0;

private:
    static EngineConfig named(const std::string& name) {
        EngineConfig config;
        config.name = name;
        return config;
    }
};

} // namespace orvane::test
