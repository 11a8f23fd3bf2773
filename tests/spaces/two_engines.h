#pragma once
// Engine programs on 127.0.0.1 for the tests of spaces between engines:
// each with its own data folder, port pair and socket, asked through the
// local API and killed hard when a test wants it.
#include "engine/engine_support.h"
#include "service/api_support.h"
#include "service/engine_process.h"
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace orvane::test {

struct Orvane {
    // With a "spaces.json" for its data folder, when given.
    Orvane(const TempFolder& home, const std::string& name, const std::string& spacesFile = "")
        : name(name), home(home / name), socket(home / (name + ".sock")), data(home / (name + "/data")),
          port(freePair()) {
        mkdir(this->home.c_str(), 0700);
        if (!spacesFile.empty()) {
            mkdir(data.c_str(), 0700);
            std::ofstream(data + "/spaces.json") << spacesFile;
        }
        everyone().push_back(this);
        start();
    }
    ~Orvane() { std::erase(everyone(), this); }
    Orvane(const Orvane&) = delete;
    Orvane& operator=(const Orvane&) = delete;

    void start() {
        process = std::make_unique<EngineProcess>(std::vector<std::string>{"--pipe", socket, "--data", data, "--port",
                                                                           std::to_string(port), "--bind", "127.0.0.1",
                                                                           "--name", name, "--no-ports", "--no-m2"},
                                                  home);
        ASSERT_TRUE(process->waitReady(socket)) << process->err();
        // The port it took: the next pair when its own was taken while it was
        // down, where the others must call it now.
        port = static_cast<uint16_t>(ask(R"({"cmd":"state"})")["engine"]["port"].i64(port));
    }
    // The wall-clock time just before the kill, for reading logs from then on.
    int64_t killHard() {
        const int64_t at = static_cast<int64_t>(Engine::wallMs());
        kill(process->id(), SIGKILL);
        process->waitExit();
        return at;
    }
    sj::V ask(const std::string& request, bool mustWork = true) {
        Client client(socket);
        client.send(request);
        client.reply();
        const sj::V reply = sj::parse(client.lastText);
        if (mustWork) {
            EXPECT_TRUE(reply["ok"].yes(false)) << name << " " << request << ": " << client.lastText;
        }
        return reply["result"];
    }
    // The error of a request that must be refused.
    std::string refusal(const std::string& request) {
        Client client(socket);
        client.send(request);
        client.reply();
        const sj::V reply = sj::parse(client.lastText);
        EXPECT_FALSE(reply["ok"].yes(true)) << name << " " << request << ": " << client.lastText;
        return reply["error"].str();
    }
    void connect(const Orvane& other) {
        ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(other.port) + R"(,"name":")" +
            other.name + R"(","keep":true})");
    }
    // This Orvane's copy of the space, or an empty value.
    sj::V space(const std::string& id, bool mustWork = true) {
        const sj::V all = ask(R"({"cmd":"spaces"})", mustWork)["spaces"];
        for (const auto& s : all.items)
            if (s["id"].str() == id) return s;
        return {};
    }
    // The space's log as event:detail lines, from a time on.
    std::string log(const std::string& id, int64_t since = 0, bool mustWork = true) {
        std::string lines;
        const sj::V copy = space(id, mustWork);
        for (const auto& l : copy["log"].items)
            if (l["t"].i64(0) >= since) lines += l["event"].str() + ":" + l["detail"].str() + "\n";
        return lines;
    }
    // Fails with what every engine program saw when the line does not come.
    testing::AssertionResult waitLog(const std::string& id, const std::string& line, int seconds = 10,
                                     int64_t since = 0) {
        if (waitFor([&] { return log(id, since).find(line) != std::string::npos; },
                    std::chrono::milliseconds(seconds * 1000)))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << name << " did not log \"" << line << "\" within " << seconds << " s.\n"
                                           << seenByAll(id);
    }
    // What a failed wait shows: the space's log and the connections.
    std::string seen(const std::string& id) {
        if (process->waitExit(0) != -1) return name + " is not running.\n";
        const sj::V state = ask(R"({"cmd":"state"})", false);
        const int64_t on = state["engine"]["port"].i64(0);
        std::string text = name + " on port " + std::to_string(on) +
                           (on == port ? "" : " (the test calls it on " + std::to_string(port) + ")") + ", its log:\n" +
                           log(id, 0, false) + name + "'s connections:";
        const sj::V& peers = state["peers"];
        for (const auto& p : peers.items) {
            const std::string reason = p["reason"].str();
            text += "\n  #" + render(p["id"]) + " " + p["name"].str() + " at " + p["host"].str() + ":" +
                    render(p["port"]) + " " + p["state"].str() + (reason.empty() ? "" : " (" + reason + ")") +
                    (p["keep"].yes(false) ? ", kept" : "") + ", lane sent " + render(p["laneSent"]) + " acked " +
                    render(p["laneAcked"]) + " pending " + render(p["lanePending"]);
        }
        return text + (peers.items.empty() ? " none\n" : "\n");
    }
    // The same of every engine program the test runs.
    static std::string seenByAll(const std::string& id) {
        std::string all;
        for (Orvane* o : everyone()) all += o->seen(id);
        return all;
    }
    std::string name, home, socket, data;
    uint16_t port;
    std::unique_ptr<EngineProcess> process;

private:
    static std::vector<Orvane*>& everyone() {
        static std::vector<Orvane*> all;
        return all;
    }
};

inline size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A owns a space that B has joined as an operator.
struct Joined {
    Joined() : a(home, "A"), b(home, "B") {
        a.connect(b);
        id = a.ask(R"({"cmd":"space.create","name":"Tour"})")["id"].str();
        a.ask(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"B","role":"operator"})");
    }
    TempFolder home;
    Orvane a, b;
    std::string id;
};

} // namespace orvane::test
