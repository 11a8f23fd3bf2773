// Two engine programs on 127.0.0.1 joined by their sessions keep one space
// in step: an invitation is accepted and answered, and what waited while a
// member was killed arrives once, in order, when it is back.
#include "engine/engine_support.h"
#include "service/api_support.h"
#include "service/engine_process.h"
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace orvane {
namespace {

struct Orvane {
    Orvane(const test::TempFolder& home, const std::string& name)
        : name(name), home(home / name), socket(home / (name + ".sock")), data(home / (name + "/data")),
          port(test::freePair()) {
        mkdir(this->home.c_str(), 0700);
        start();
    }
    void start() {
        process = std::make_unique<test::EngineProcess>(
            std::vector<std::string>{"--pipe", socket, "--data", data, "--port", std::to_string(port), "--bind",
                                     "127.0.0.1", "--name", name, "--no-ports"},
            home);
        ASSERT_TRUE(process->waitReady(socket)) << process->err();
    }
    void killHard() {
        kill(process->id(), SIGKILL);
        process->waitExit();
    }
    sj::V ask(const std::string& request, bool mustWork = true) {
        test::Client client(socket);
        client.send(request);
        client.reply();
        const sj::V reply = sj::parse(client.lastText);
        if (mustWork) {
            EXPECT_TRUE(reply["ok"].yes(false)) << name << " " << request << ": " << client.lastText;
        }
        return reply["result"];
    }
    void connect(const Orvane& other) {
        ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(other.port) + R"(,"name":")" +
            other.name + R"(","keep":true})");
    }
    // This Orvane's copy of the space, or an empty value.
    sj::V space(const std::string& id) {
        const sj::V all = ask(R"({"cmd":"spaces"})")["spaces"];
        for (const auto& s : all.items)
            if (s["id"].str() == id) return s;
        return {};
    }
    // The space's log as event:detail lines, from a time on.
    std::string log(const std::string& id, int64_t since = 0) {
        std::string lines;
        const sj::V copy = space(id);
        for (const auto& l : copy["log"].items)
            if (l["t"].i64(0) >= since) lines += l["event"].str() + ":" + l["detail"].str() + "\n";
        return lines;
    }
    bool waitLog(const std::string& id, const std::string& line, int seconds = 10) {
        return test::waitFor([&] { return log(id).find(line) != std::string::npos; },
                             std::chrono::milliseconds(seconds * 1000));
    }
    std::string name, home, socket, data;
    uint16_t port;
    std::unique_ptr<test::EngineProcess> process;
};

size_t count(const std::string& text, const std::string& part) {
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
    test::TempFolder home;
    Orvane a, b;
    std::string id;
};

TEST(SpacesBetweenEngines, AnInvitationIsAcceptedAndTheOwnerFillsInTheNewMembersPerson) {
    Joined j;
    ASSERT_TRUE(j.b.waitLog(j.id, "Invitation:from A as operator"));
    const sj::V invited = j.b.space(j.id);
    EXPECT_TRUE(invited["pending"].yes(false));
    EXPECT_EQ(invited["role"].str(), "operator");
    EXPECT_EQ(j.a.log(j.id).find("Link lost"), std::string::npos) << "nothing about links down at the first look";

    j.b.ask(R"({"cmd":"space.person","name":"Bo"})");
    j.b.ask(R"({"cmd":"space.accept","space":")" + j.id + R"("})");
    ASSERT_TRUE(j.a.waitLog(j.id, "Joined:B (Bo) accepted the invitation"));
    ASSERT_TRUE(j.b.waitLog(j.id, "Changed:the space was changed by A"));
    const sj::V owners = j.a.space(j.id);
    for (const auto& member : owners["members"].items)
        if (member["orvane"].str() == "B") {
            EXPECT_EQ(member["person"].str(), "Bo");
        }
    EXPECT_FALSE(j.b.space(j.id)["pending"].yes(true));
    EXPECT_EQ(j.b.space(j.id)["rev"].i64(0), j.a.space(j.id)["rev"].i64(-1));
}

TEST(SpacesBetweenEngines, WhatQueuedWhileAMemberWasKilledArrivesOnceAndInOrder) {
    Joined j;
    ASSERT_TRUE(j.b.waitLog(j.id, "Invitation:from A as operator"));
    j.b.ask(R"({"cmd":"space.accept","space":")" + j.id + R"("})");
    ASSERT_TRUE(j.b.waitLog(j.id, "Changed:"));

    // Killed only once its file holds the accepted space at its latest revision.
    const std::string rev = "\"rev\":" + std::to_string(j.b.space(j.id)["rev"].i64(0));
    ASSERT_TRUE(test::waitFor([&] {
        std::ifstream in(j.b.data + "/spaces.json", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return file.find(j.id) != std::string::npos && file.find(rev) != std::string::npos &&
               file.find("\"pending\":true") == std::string::npos;
    }));
    j.b.killHard();
    const int64_t killed = static_cast<int64_t>(Engine::wallMs());
    ASSERT_TRUE(j.a.waitLog(j.id, "Link lost:B is gone \xC2\xB7 messages for it wait and go when it is back", 30));
    j.a.ask(R"({"cmd":"space.set","space":")" + j.id + R"(","name":"Second"})");
    j.a.ask(R"({"cmd":"space.set","space":")" + j.id + R"(","name":"Third"})");
    EXPECT_GE(j.a.ask(R"({"cmd":"spaces"})")["outbox"].size(), 2u);

    j.b.start();
    j.a.connect(j.b);
    ASSERT_TRUE(
        test::waitFor([&] { return j.b.space(j.id)["name"].str() == "Third"; }, std::chrono::milliseconds(10000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the definition sent again at the arrival
    const std::string after = j.b.log(j.id, killed);
    EXPECT_EQ(count(after, "Changed:the space was changed by A"), 2u) << after;
    EXPECT_EQ(j.b.space(j.id)["rev"].i64(0), j.a.space(j.id)["rev"].i64(-1));
    EXPECT_EQ(j.a.ask(R"({"cmd":"spaces"})")["outbox"].size(), 0u);
}

} // namespace
} // namespace orvane
