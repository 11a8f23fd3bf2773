#include "service/Program.h"

#include "host/SupportFolder.h"
#include "host/SystemNotices.h"
#include "service/FrontJson.h"
#include "service/Service.h"
#include "service/Version.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace orvane {

namespace {

// The session name when neither the command line nor the settings give one.
constexpr const char* kNamePrefix = "Orvane \xC2\xB7 ";

void makeFolder(const std::string& path) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && part.back() != '/') mkdir(part.c_str(), 0700);
        if (at == std::string::npos) break;
    }
}

// The apply-update mode swaps in a verified update and starts the app again;
// it arrives with the updater. Until then there is nothing to apply.
int applyUpdate(const std::vector<std::string>& /*args*/) { return 1; }

void fail(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

} // namespace

std::string helloRecord(bool m2, bool ble, bool wifi) {
    juce::var hello = obj();
    put(hello, "version", kVersion);
    put(hello, "build", kBuild);
    put(hello, "platform", "linux");
    put(hello, "os", juce::SystemStats::getOperatingSystemName());
    put(hello, "protocol", 2);
    put(hello, "net", wifi ? "wifi" : "wired");
    juce::Array<juce::var> caps{"midi", "lane", "audio", "pcm24", "opus", "talk", "wan"};
    if (m2) caps.add("midi2");
    if (ble) caps.add("ble");
    put(hello, "caps", caps);
    return oneLine(hello).toStdString();
}

int runEngine(const std::vector<std::string>& args) {
    if (isApplyUpdate(args)) return applyUpdate(args);

    Service service;
    service.dataDir = supportFolder();
    service.options = readOptions(args);
    readEnvironment(service.options);
    service.pipe = service.options.pipe;
    if (!service.options.data.empty()) service.dataDir = service.options.data;
    service.test = service.options.test;

    std::string error;
    service.claim = api::listenSocket(service.pipe, error);
    if (!service.claim.claimed()) {
        fail(error);
        return error == "already running" ? kExitRunning : kExitSocketFailed;
    }
    // A client that goes away while we write to it must not end the engine.
    std::signal(SIGPIPE, SIG_IGN);
    makeFolder(service.dataDir);
    service.loadProfiles();

    service.sessionName = service.options.name;
    if (service.sessionName.empty()) service.sessionName = kNamePrefix + mac::computerName();
    service.hello = helloRecord(service.options.m2, service.options.ble, macsvc::primaryIsWifi());

    service.listen();
    if (!service.run()) {
        // A request is still inside a command: tearing the objects down under
        // it would be worse than leaving them to the process's end.
        std::fflush(nullptr);
        std::_Exit(kExitQuit);
    }
    return kExitQuit;
}

} // namespace orvane
