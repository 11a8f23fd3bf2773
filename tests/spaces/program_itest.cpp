// The spaces in the engine program: what a fresh engine shows, when
// "spaces.json" is written, and that everything comes back after the
// engine is killed.
#include "engine/engine_support.h"
#include "host/SystemNotices.h"
#include "service/api_support.h"
#include "service/engine_process.h"
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace orvane {
namespace {

struct Program {
    explicit Program(const test::TempFolder& home) : socket(home / "engine.sock"), data(home / "data") { start(home); }
    void start(const test::TempFolder& home) {
        process = std::make_unique<test::EngineProcess>(
            std::vector<std::string>{"--pipe", socket, "--data", data, "--port", std::to_string(test::freePair()),
                                     "--bind", "127.0.0.1", "--name", "Stage Mac", "--no-ports", "--no-m2"},
            home.path());
        ASSERT_TRUE(process->waitReady(socket, 30000)) << process->err();
    }
    // The reply's "result", read with the spaces' reader.
    sj::V ask(const std::string& request) {
        test::Client client(socket);
        client.send(request);
        client.reply(30000);
        const sj::V reply = sj::parse(client.lastText);
        EXPECT_TRUE(reply["ok"].yes(false)) << request << ": " << client.lastText;
        return reply["result"];
    }
    std::string file() const {
        std::ifstream in(data + "/spaces.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ino_t inode() const {
        struct stat st {};
        return stat((data + "/spaces.json").c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::string socket, data;
    std::unique_ptr<test::EngineProcess> process;
};

// Waits until a pass of the engine's main loop that began after this call
// has ended, and with it any save of "spaces.json" due by then. The main
// thread sleeps between passes: seen asleep, then asleep again after a
// switch of its own, it has woken and run a whole pass in between.
bool passed(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    const auto asleep = [&](std::string& switches) {
        std::ifstream wchan(task + "/wchan"), status(task + "/status");
        std::string where, line;
        std::getline(wchan, where);
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches = line;
        return where.find("nanosleep") != std::string::npos;
    };
    std::string first, now;
    return test::waitFor([&] { return asleep(first); }, std::chrono::seconds(30)) &&
           test::waitFor([&] { return asleep(now) && now != first; }, std::chrono::seconds(30));
}

std::vector<std::string> programKeys(const sj::V& object) {
    std::vector<std::string> names;
    for (const auto& member : object.members) names.push_back(member.first);
    return names;
}

TEST(SpacesProgram, AFreshEngineShowsNoSpacesAndTheUsersName) {
    test::TempFolder home;
    Program engine(home);
    const sj::V spaces = engine.ask(R"({"cmd":"spaces"})");
    EXPECT_EQ(programKeys(spaces), (std::vector<std::string>{"self", "person", "now", "templates", "spaces", "banners",
                                                             "outbox", "blocked", "blockedIn"}));
    EXPECT_EQ(spaces["self"].str(), "Stage Mac");
    EXPECT_EQ(spaces["person"].str(), macsvc::userName().toStdString());
    EXPECT_EQ(spaces["templates"].size(), 8u);
    EXPECT_EQ(spaces["spaces"].size(), 0u);
    EXPECT_FALSE(spaces["blocked"].yes(true));
    const sj::V state = engine.ask(R"({"cmd":"state"})");
    ASSERT_FALSE(state.members.empty());
    EXPECT_EQ(state.members.back().first, "spaces");
    EXPECT_EQ(state["spaces"]["person"].str(), spaces["person"].str());
    // What the start-up filled in counts as saved: the file comes with the stop.
    ASSERT_TRUE(passed(engine.process->id()));
    EXPECT_EQ(engine.file(), "");
    engine.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(engine.process->waitExit(30000), 0);
    EXPECT_EQ(engine.file().rfind(R"({"version":1,"person":)", 0), 0u);
}

TEST(SpacesProgram, TheFileIsWrittenOnlyWhenSomethingChangedAndEverythingComesBackAfterAKill) {
    test::TempFolder home;
    mkdir((home / "data").c_str(), 0700);
    // Banners only ever arrive from other members: this one comes from the file.
    std::ofstream(home / "data/spaces.json")
        << R"({"version":1,"person":"Ana","spaces":[],"outbox":[],"banners":[{"id":"FOH#1@5","space":"x",)"
           R"("from":"Bo","fromOrvane":"FOH","text":"Doors open","askSeen":true,"at":5}]})";
    Program engine(home);
    EXPECT_EQ(engine.ask(R"({"cmd":"spaces"})")["person"].str(), "Ana"); // a saved name is kept
    const std::string id = engine.ask(R"({"cmd":"space.create","template":"church","name":"Sunday"})")["id"].str();
    engine.ask(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"FOH","role":"viewer"})");
    ASSERT_TRUE(test::waitFor([&] { return engine.file().find("\"what\":\"space definition\"") != std::string::npos; },
                              std::chrono::seconds(30)));
    // A save that began while the command was still at work writes once
    // more: the file is looked at once that is done.
    ASSERT_TRUE(passed(engine.process->id()));
    const std::string written = engine.file();
    EXPECT_EQ(written.rfind(R"({"version":1,"person":"Ana","spaces":[{"id":")" + id, 0), 0u);
    EXPECT_EQ(written.find('\n'), std::string::npos);
    EXPECT_EQ(written.back(), '}');

    // Looking changes nothing, and neither does accepting what is accepted.
    const ino_t before = engine.inode();
    engine.ask(R"({"cmd":"spaces"})");
    engine.ask(R"({"cmd":"state"})");
    engine.ask(R"({"cmd":"space.accept","space":")" + id + R"("})");
    ASSERT_TRUE(passed(engine.process->id()));
    EXPECT_EQ(engine.inode(), before);

    kill(engine.process->id(), SIGKILL);
    EXPECT_EQ(engine.process->waitExit(30000), 128 + SIGKILL);
    engine.start(home);
    const sj::V back = engine.ask(R"({"cmd":"spaces"})");
    ASSERT_EQ(back["spaces"].size(), 1u);
    EXPECT_EQ(back["spaces"][size_t{0}]["name"].str(), "Sunday");
    EXPECT_EQ(back["spaces"][size_t{0}]["members"].size(), 2u);
    EXPECT_EQ(back["spaces"][size_t{0}]["schedule"].size(), 5u);
    ASSERT_EQ(back["outbox"].size(), 1u);
    EXPECT_EQ(back["outbox"][size_t{0}]["orvane"].str() + "|" + back["outbox"][size_t{0}]["what"].str(),
              "FOH|space definition");
    ASSERT_EQ(back["banners"].size(), 1u);
    EXPECT_EQ(back["banners"][size_t{0}]["text"].str(), "Doors open");
    // Nothing was written back at the start.
    ASSERT_TRUE(passed(engine.process->id()));
    EXPECT_EQ(engine.file(), written);
    engine.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(engine.process->waitExit(30000), 0);
}

} // namespace
} // namespace orvane
