#include "service/Program.h"

#include "engine/Stall.h"
#include "host/SupportFolder.h"
#include "host/SystemNotices.h"
#include "midi/FrontJson.h"
#include "midi/Json.h"
#include "midi/JsonText.h"
#include "midi/TextWidth.h"
#include "midi/Utf8.h"
#include "service/ApplyUpdate.h"
#include "service/DataLock.h"
#include "service/front/Service.h"
#include "service/update/Version.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <set>
#include <sys/stat.h>

namespace orvane {

namespace {

// The session name when neither the command line nor the settings give one.
constexpr const char* kNamePrefix = "Orvane \xC2\xB7 ";

int applyUpdate(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return update::applyMain(static_cast<int>(args.size()), argv.data());
}

// The engine's reason for not starting, for whoever looks after the program
// later: the whole file, with CR LF line ends.
void writeEngineError(const std::string& file, const std::string& text) {
    std::string content;
    for (const char c : cleanUtf8(text)) {
        if (c == '\n') content += '\r';
        content += c;
    }
    content += "\r\n";
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), out);
        std::fclose(out);
    }
}

// The hosted devices' endpoints as the engine lists routable endpoints.
std::vector<EndpointInfo> deviceEndpoints(DeviceHost& host) {
    std::vector<EndpointInfo> list;
    for (const auto& endpoint : host.endpoints()) {
        EndpointInfo info;
        info.id = endpoint.name;
        info.kind = endpoint.target ? "deviceTarget" : "device";
        info.name = endpoint.label;
        info.peerId = 0;
        info.live = true;
        list.push_back(std::move(info));
    }
    return list;
}

// SIGTERM, SIGINT and SIGHUP ask for the orderly stop, exactly as "quit"
// does, so that service managers, Ctrl-C and a closed terminal stop the
// engine cleanly. A second SIGTERM or SIGINT ends the program at once (their
// handler is reset after the first); SIGHUP keeps its handler, since a
// closed terminal sends it to us more than once (the terminal, then the
// shell) and the stop that the first began must finish.
std::atomic<bool>* stopFlag = nullptr;

void askToStop(int) {
    if (stopFlag != nullptr) stopFlag->store(true);
}

// Points the signals at the quit flag for the guard's life.
struct SignalsToQuit {
    explicit SignalsToQuit(std::atomic<bool>& quit);
    ~SignalsToQuit() { stopFlag = nullptr; }
    SignalsToQuit(const SignalsToQuit&) = delete;
    SignalsToQuit& operator=(const SignalsToQuit&) = delete;
};

SignalsToQuit::SignalsToQuit(std::atomic<bool>& quit) {
    stopFlag = &quit;
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

// The person at this computer is asked for once, when the spaces know none;
// what is loaded counts as saved.
void startSpaces(Service& service) {
    Spaces& spaces = *service.spaces;
    bool nobody = false;
    {
        std::lock_guard hold(spaces.stateLock());
        nobody = spaces.person.empty();
    }
    if (nobody) {
        Json request;
        request.text = "{";
        request.first = true;
        request.key("cmd").str("space.person");
        request.key("name").str(macsvc::userName().toStdString());
        request.text += '}';
        std::string reply, error;
        spaces.command(request.text, reply, error);
    }
    service.lastSpacesChanges = spaces.changeCount();
    spaces.start();
}

// The internet links' settings that follow from the session name, the data
// folder and the bind addresses.
void completeWanSettings(Service& service) {
    WanConfig& wan = service.wanSettings;
    std::string name = cleanUtf8(service.config.name);
    if (name.rfind(kNamePrefix, 0) == 0) name.erase(0, std::char_traits<char>::length(kNamePrefix));
    wan.name = name.empty() ? mac::computerName() : name;
    wan.stateFile = widen(service.dataDir + "/wan.json");
    const std::string& bind = service.config.bind;
    wan.bind = service.options.wanBind.empty() ? bind : service.options.wanBind;
    wan.engineHost = bind.empty() || bind == "0.0.0.0" ? "127.0.0.1" : bind;
}

// The account's file and device name, its saved session and its thread. In
// test mode ORVANE_ACCOUNT names a stand-in of the account service, which
// may then be on this computer.
void startAccount(Service& service) {
    Account& account = service.account;
    account.file = service.dataDir + "/account.bin";
    account.host = u8(mac::computerName()).substring(0, 40).toStdString();
    if (const char* base = std::getenv("ORVANE_ACCOUNT"); base != nullptr && service.test) {
        account.base = base;
        while (!account.base.empty() && account.base.back() == '/') account.base.pop_back();
        account.serviceOnly = false;
    }
    account.load();
    account.start();
}

void fail(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

std::string engineUsage() {
    const std::string support = supportFolder();
    std::string text = "orvane-engine " + std::string(kVersion) + R"(: the Orvane engine.
It carries MIDI and sound between this computer's MIDI devices and programs
and other computers (RTP-MIDI sessions, routes, Network MIDI 2.0, OSC,
ipMIDI, internet links, network sound, hosted devices, spaces) and serves a
local API on a Unix socket to the desktop app (orvane) and orvane-cli. It
runs in the foreground until asked to quit.

Usage: orvane-engine [options]

Options (each name whole; anything else is ignored):
  --pipe NAME          API socket: NAME.sock in the support folder, or the
                       path itself when NAME holds a "/" (default "engine")
  --data FOLDER        data folder (default: the support folder)
  --port N             session control port, 1 to 65534; the data port is
                       N+1 (default 5008)
  --bind ADDRESS       IPv4 address of the sessions (default: every one)
  --name TEXT          session name (default: "Orvane · " and the
                       computer's name, or the name the settings keep)
  --no-ports           no virtual MIDI ports for the programs here
  --test               test mode: test commands, test sound devices, tap
  --tapfile FILE       test mode: every tapped message as a hex line
  --path-bind ADDRESS  an extra link on this IPv4 address (repeatable)
  --relay URL          relay service of internet links
                       (default )" +
                       kRelayService + R"()
  --wan-bind ADDRESS   IPv4 address of the internet links' socket
  --no-ble             no Bluetooth MIDI
  --ble-fake           a simulated Bluetooth MIDI adapter
  --no-m2              no Network MIDI 2.0
  --m2-port N          Network MIDI 2.0 port, 1 to 65535 (default 5673)
  -h, --help           print this text and end
  --version            print the version and end

Environment:
  ORVANE_PIPE          socket name, in place of --pipe
  ORVANE_RELAY         relay service, in place of --relay
  XDG_DATA_HOME, HOME  the support folder: $XDG_DATA_HOME/Orvane, else
                       $HOME/.local/share/Orvane
  ORVANE_MIDI          MIDI system: "alsa", "jack" or "none" (default: ALSA,
                       else a JACK server that answers)
  JACK_DEFAULT_SERVER  the JACK server for sound and MIDI

Files:
  support folder       NAME.sock (the API socket) and its lock, seal.key
                       (here: )" +
                       support + R"()
  data folder          engine.json (settings and presets), spaces.json,
                       wan.json, account.bin, profiles/, exports/,
                       engine-log.txt, engine-error.txt, lane.state,
                       ports-mac.json and engine.lock (one engine per
                       data folder: its process id and socket)

Exit codes:
  0  stopped after "quit", SIGTERM, SIGINT or SIGHUP, settings saved
  2  another engine already serves this socket ("already running")
  3  the engine could not start; the reason is in engine-error.txt
  4  the socket could not be claimed (its path is too long, a file that is
     not a socket lies there, the engine there is still stopping after
     10 s, or the system refused)
  5  another engine uses this data folder
)";
    return text;
}

void keepMemoryMapped() {
    // A state record of a big show is more than half a megabyte, and the
    // settings text several; blocks that size come from mmap by default and
    // every request then pays a page fault per 4 KiB, which costs more than
    // building the record. Up to these sizes they stay on the heap, and freed
    // heap is kept for the next request.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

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
    return jsonLine(hello);
}

int runEngine(const std::vector<std::string>& args) {
    if (isApplyUpdate(args)) return applyUpdate(args);
    // Help and version start nothing: no socket, no folder, no thread.
    Options asked = readOptions(args);
    if (asked.ask == Options::Ask::help) {
        print(engineUsage());
        return kExitQuit;
    }
    if (asked.ask == Options::Ask::version) {
        print("orvane-engine " + std::string(kVersion) + "\n");
        return kExitQuit;
    }
    keepMemoryMapped();

    // Outlives the front, whose last writes go into the folder it guards.
    DataLock dataLock;
    Service service;
    const SignalsToQuit signalsToQuit(service.quit);
    service.dataDir = supportFolder();
    service.options = std::move(asked);
    readEnvironment(service.options);
    const Options& options = service.options;
    service.pipe = options.pipe;
    if (!options.data.empty()) service.dataDir = options.data;
    service.test = options.test;
    service.config.port = options.port;
    service.config.bind = options.bind;
    service.config.name = options.name;
    service.config.virtualPorts = options.virtualPorts;
    service.config.linkAddresses = options.pathBinds;
    if (options.relayGiven) service.wanSettings.relay = options.relay;

    std::string error;
    service.claim = api::listenSocket(service.pipe, error);
    if (!service.claim.claimed()) {
        fail(error);
        if (error != "already running") return kExitSocketFailed;
        const std::string path = api::socketPath(service.pipe);
        fail("Another engine answers on " + path + "; ask it with: " + askCommand(path));
        return kExitRunning;
    }
    // A client that goes away while we write to it must not end the engine.
    std::signal(SIGPIPE, SIG_IGN);
    makeFolder(service.dataDir);
    // A folder this engine cannot lock is one it cannot write either: it
    // runs on, and what it cannot save stays unsaved.
    if (dataLock.take(service.dataDir, service.claim.path(), error) == DataLock::Outcome::InUse) {
        fail(error);
        service.claim.closeListener();
        return kExitDataInUse;
    }
    // Checked once the folder is ours, so that the reason lands where the
    // other reasons for not starting do, and in no other engine's folder.
    if (const std::string refusal = optionsRefusal(options); !refusal.empty()) {
        fail(refusal);
        writeEngineError(service.dataDir + "/engine-error.txt", refusal);
        return kExitEngineFailed;
    }
    service.loadProfiles();
    service.firstRead();

    if (service.config.name.empty()) service.config.name = kNamePrefix + mac::computerName();
    service.config.stateDir = widen(service.dataDir);
    service.hello = helloRecord(options.m2, options.ble, macsvc::primaryIsWifi());
    service.config.info = service.hello;
    service.sound.wifiAtStart = macsvc::primaryIsWifi();

    service.engine = std::make_unique<Engine>(service.config);
    // Before the engine starts: from its start on, a member's lane can
    // deliver space frames, which must find their receiver.
    service.makeSpaces();
    if (!service.engine->start(error)) {
        fail(error);
        writeEngineError(service.dataDir + "/engine-error.txt", error);
        return kExitEngineFailed;
    }
    if (service.test) {
        if (!options.tapFile.empty()) service.tapOut.reset(std::fopen(options.tapFile.c_str(), "ab"));
        service.engine->setTap(
            [&service](int peer, const uint8_t* bytes, size_t length, uint64_t) { service.tap(peer, bytes, length); });
    }
    service.engine->setDevices([&service](const std::string& endpoint, const uint8_t* bytes,
                                          size_t length) { service.host.midiIn(endpoint, bytes, length); },
                               [&service] { return deviceEndpoints(service.host); });
    // Device MIDI enters the routes from the device's endpoint.
    service.host.output = [&service](const std::string& endpoint, const uint8_t* bytes, size_t length) {
        service.engine->fromVirtualDevice(endpoint, bytes, length);
    };
    // A device endpoint reaches somewhere when one of its enabled routes
    // ends at an endpoint that is live now.
    service.host.reachable = [&service] {
        std::set<std::string> out;
        const std::vector<Route> routes = service.engine->routes();
        if (std::none_of(routes.begin(), routes.end(), [](const Route& r) { return r.from.rfind("dev:", 0) == 0; }))
            return out;
        std::set<std::string> live;
        for (const auto& endpoint : service.engine->endpoints())
            if (endpoint.live) live.insert(endpoint.id);
        for (const auto& route : routes)
            if (route.enabled && route.from.rfind("dev:", 0) == 0 && live.count(route.to) != 0) out.insert(route.from);
        return out;
    };
    service.engine->setDeviceRequestHandler([&service](int peer, bool allowed, const std::string& request) {
        return service.deviceRequest(peer, allowed, request);
    });
    service.host.start();
    wireless::Options radio;
    radio.ble = options.ble;
    radio.bleFake = options.bleFake;
    radio.m2 = options.m2;
    radio.test = service.test;
    radio.m2Port = options.m2Port;
    radio.bind = options.bind;
    service.wireless = std::make_unique<wireless::Wireless>(*service.engine, radio, service.wirelessSaved);
    startAccount(service);
    service.hookSound();
    if (!service.sound.startPump(service.quit))
        service.frontAlert("problem", "Sound to other Orvanes cannot be sent: its thread did not start.");
    service.secondRead();

    completeWanSettings(service);
    service.wan = std::make_unique<Wan>(service.engine.get(), service.wanSettings);
    if (!service.wan->start(error)) {
        fail("internet: " + error);
        service.wan.reset();
    }
    service.wanRunning = service.wan.get();
    startSpaces(service);

    stall::start([&service](const std::string& report) { service.logLine(report); }, 1000);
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
