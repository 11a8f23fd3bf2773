#pragma once
// The relay stand-in of the internet-link tests (tests/wan/relay_standin.py)
// as a child process, scripted through its control port. Header-only: it
// needs the host services' web requests and the links' JSON reader, which
// only the test programs that use it link.
#include "host/Http.h"
#include "midi/Json.h"
#include "support/LineProcess.h"
#include "wan/WanJson.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

class RelayStandIn {
public:
    static bool available() { return std::filesystem::exists("/usr/bin/python3"); }

    explicit RelayStandIn(std::vector<std::string> args = {}) {
        const char* source = std::getenv("ORVANE_SOURCE_DIR");
        const std::filesystem::path script =
            std::filesystem::path(source != nullptr ? source : ".") / "tests/wan/relay_standin.py";
        args.insert(args.begin(), {"/usr/bin/python3", script.string()});
        process_ = std::make_unique<LineProcess>(args);
        // A loaded machine starts Python slowly.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (httpPort == 0 && std::chrono::steady_clock::now() < until) {
            for (const std::string& event : process_->events())
                if (event.rfind("ready ", 0) == 0)
                    std::sscanf(event.c_str(), "ready http=%hu udp=%hu control=%hu", &httpPort, &udpPort, &controlPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool ready() const { return httpPort != 0; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(httpPort); }

    // One control request; its JSON answer (null when it failed).
    wanjson::V control(const std::string& method, const std::string& path, const std::string& body = "") {
        std::string reply, error;
        int32_t status = 0;
        if (!mac::httpRequest(method, "http://127.0.0.1:" + std::to_string(controlPort) + path,
                              {{"Content-Type", "application/json"}}, body, 10000, reply, status, error) ||
            status != 200)
            return {};
        return wanjson::parse(reply);
    }

    // The path's next answers (every one when times is 0).
    void answer(const std::string& method, const std::string& path, int status, const std::string& body,
                double delaySeconds = 0, int times = 0) {
        Json quotedBody;
        quotedBody.quote(body);
        std::string request = "{\"method\":\"" + method + "\",\"path\":\"" + path +
                              "\",\"status\":" + std::to_string(status) + ",\"body\":" + quotedBody.text +
                              ",\"delay\":" + std::to_string(delaySeconds);
        if (times > 0) request += ",\"times\":" + std::to_string(times);
        control("POST", "/answer", request + "}");
    }

    wanjson::V received() { return control("GET", "/received"); }
    wanjson::V state() { return control("GET", "/state"); }

    // The web requests received so far on that path.
    std::vector<wanjson::V> requests(const std::string& path) {
        std::vector<wanjson::V> found;
        const wanjson::V all = received();
        for (const wanjson::V& request : all["http"].items)
            if (request["path"].asText() == path) found.push_back(request);
        return found;
    }

    // The datagrams received so far of that type, as hex.
    std::vector<std::string> datagrams(int type) {
        std::vector<std::string> found;
        const wanjson::V all = received();
        for (const wanjson::V& datagram : all["udp"].items)
            if (static_cast<int>(datagram["type"].asNumber()) == type) found.push_back(datagram["hex"].asText());
        return found;
    }

    uint16_t httpPort = 0, udpPort = 0, controlPort = 0;

private:
    std::unique_ptr<LineProcess> process_;
};

} // namespace orvane::test
