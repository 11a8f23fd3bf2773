#pragma once
// One engine program in test mode with its own socket, data folder and
// session ports, driven only through its socket.
#include "tests/service/api_support.h"
#include "tests/service/engine_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class EngineProgram {
public:
    // extra: further options after the ones every test engine takes.
    EngineProgram(const TempFolder& home, std::string name, std::vector<std::string> extra = {})
        : home(home), name(std::move(name)), socket(home / (this->name + ".sock")), data(home / (this->name + "-data")),
          port(std::stoi(sessionPort())), extra(std::move(extra)) {}

    bool start() {
        std::vector<std::string> args = {"--pipe", socket,      "--data", data, "--port", std::to_string(port),
                                         "--test", "--no-ports"};
        // Without "--name" the engine takes its session name from "engine.json".
        if (named) args.insert(args.end(), {"--name", name});
        // Network MIDI 2.0 only for the tests about it, which give it a port.
        if (std::find(extra.begin(), extra.end(), "--m2-port") == extra.end()) args.push_back("--no-m2");
        args.insert(args.end(), extra.begin(), extra.end());
        process = std::make_unique<EngineProcess>(args, home.path());
        if (!process->waitReady(socket)) return false;
        client = std::make_unique<Client>(socket);
        // The port it really took (the next pair when ours was taken), so a
        // restart comes back where its peers look for it.
        port = static_cast<int>(ask(R"({"cmd":"state"})")["engine"]["port"]);
        return true;
    }
    // The exit code, -1 when it did not end within 10 s.
    int quit() {
        ask(R"({"cmd":"quit"})");
        client.reset();
        return process->waitExit(10000);
    }

    juce::var reply(const std::string& request) { return client->ask(request); }
    // The result of a request that must succeed.
    juce::var ask(const std::string& request) {
        const juce::var r = reply(request);
        EXPECT_TRUE(static_cast<bool>(r["ok"])) << name << ": " << request << " -> " << r["error"].toString();
        return r["result"];
    }
    std::string error(const std::string& request) { return reply(request)["error"].toString().toStdString(); }

    const TempFolder& home;
    std::string name, socket, data;
    int port;
    bool named = true; // the engine is started with "--name" and this name
    std::vector<std::string> extra;
    std::unique_ptr<EngineProcess> process;
    std::unique_ptr<Client> client;
};

} // namespace orvane::test
