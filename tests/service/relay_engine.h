#pragma once
// One engine program with a home folder of its own, for the tests that start
// engines beside the relay stand-in: asked through its socket, a connection
// a request, and started again on a fresh session port when a test asks.
#include "tests/service/api_support.h"
#include "tests/service/engine_process.h"
#include "tests/support/RelayStandIn.h"
#include "tests/support/TempFolder.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class RelayEngine {
public:
    // options: what follows "--pipe", "--data" and "--port"; env as EngineProcess takes it.
    explicit RelayEngine(const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
        start(options, env);
    }
    // Named, pointed at the stand-in and without local MIDI ports; more follows.
    RelayEngine(const RelayStandIn& standIn, const std::string& name, const std::vector<std::string>& more)
        : RelayEngine(withRelay(standIn, name, more)) {}

    // Ends whatever ran before.
    void start(const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
        std::vector<std::string> args{"--pipe", socket, "--data", home / "data", "--port", sessionPort()};
        args.insert(args.end(), options.begin(), options.end());
        process = std::make_unique<EngineProcess>(args, home.path(), env);
    }
    bool ready() { return process->waitReady(socket); }

    juce::var ask(const std::string& request) { return Client(socket).ask(request); }
    // The first internet link, as "wan.status" lists it.
    juce::var link() { return ask(R"({"cmd":"wan.status"})")["result"]["links"][0]; }
    std::string log() const {
        std::ifstream in(home / "data/engine-log.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder home;
    std::string socket = home / "engine.sock";
    std::unique_ptr<EngineProcess> process;

private:
    static std::vector<std::string> withRelay(const RelayStandIn& standIn, const std::string& name,
                                              const std::vector<std::string>& more) {
        std::vector<std::string> options{"--relay", standIn.url(), "--name", name, "--no-ports"};
        options.insert(options.end(), more.begin(), more.end());
        return options;
    }
};

} // namespace orvane::test
