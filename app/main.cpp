// orvane: the desktop app. Keeps one instance per engine socket, starts and
// watches the engine, and shows the interface in a web view.
#include "app/ApiClient.h"
#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "app/OrvaneApp.h"
#include "app/SingleInstance.h"
#include "host/SupportFolder.h"
#include "midi/TextWidth.h"
#include "platform/desktop/Desktop.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using orvane::api::Client;
using namespace orvane::app;

constexpr uint32_t kQuitMs = 3000;
constexpr uint32_t kGoneMs = 300;
constexpr int kGoneChecks = 80;

std::string socketName() { return envSet("ORVANE_PIPE") ? env("ORVANE_PIPE") : "engine"; }

// "--quit-all": asks the engine to quit and waits until it no longer answers.
int quitEngine() {
    Client client(orvane::widen(socketName()));
    std::string reply;
    if (client.call(R"({"cmd":"quit"})", reply, kQuitMs) != Client::Outcome::Replied) {
        std::puts("no engine answered");
        return 0;
    }
    for (int check = 0; check < kGoneChecks; ++check) {
        if (client.call(R"({"cmd":"ping"})", reply, kGoneMs) != Client::Outcome::Replied) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::puts("the engine was asked to quit");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const AppArgs args = readArgs(std::vector<std::string>(argv, argv + argc));
    if (args.quitAll) return quitEngine();

    const std::string home = envSet("ORVANE_HOME") ? env("ORVANE_HOME") : orvane::supportFolder();
    orvane::makeFolder(home);
    setLogFolder(home);

    InstanceLock lock;
    std::string error;
    switch (lock.take(home + "/" + lockFileName(socketName()), error)) {
    case InstanceLock::Outcome::Failed:
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    case InstanceLock::Outcome::HeldElsewhere:
        // The app that holds it shows its window; this one has nothing to do.
        lock.knock();
        return 0;
    case InstanceLock::Outcome::Ours:
        break;
    }
    const int knocks = lock.listenForKnocks();

    std::signal(SIGPIPE, SIG_IGN);
    if (!orvane::desktop::open(argc, argv)) {
        std::fprintf(stderr, "Orvane needs a graphical display: none could be opened.\n");
        return 1;
    }
    auto state = std::make_shared<AppState>(home, orvane::widen(socketName()));
    auto app = std::make_shared<OrvaneApp>(state, args.tray);
    if (knocks >= 0)
        orvane::desktop::whenReadable(knocks, [weak = std::weak_ptr<OrvaneApp>(app), knocks] {
            if (InstanceLock::acceptKnock(knocks))
                if (auto self = weak.lock()) self->showWindow();
        });
    app->start();
    orvane::desktop::run();
    return 0;
}
