// Construction, start and stop, the clocks and the session sockets.
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/NetEndpoints.h"
#include "engine/Outbox.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"
#include "host/Mdns.h"
#include "host/SystemNotices.h"
#include "host/WakeQueue.h"
#include "midi/TextWidth.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {

// Builds the engine, opens its sockets and runs its two threads from start to stop. The
// constructor prepares what needs no network: clock, random source, endpoints and wake queue.
// start then opens the session ports, the lane's state, the links and the host services before it
// launches the threads, and stop takes these down so that no thread outlives the peers and sockets
// it may use. Other code reaches the sleeping threads through wake, wakeIfIdle and wakeAux.
SendCounters macSendErrors;

namespace {

// Boot time also counts the time the system spent suspended, and setting the wall clock does not
// move it.
uint64_t bootNs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t randomDevice() {
    uint32_t value = 0;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) value = 0;
        ::close(fd);
    }
    // Covers a device that can't be opened, a short read and a genuine zero alike.
    if (value == 0) value = static_cast<uint32_t>(std::random_device{}());
    return value;
}

constexpr int kMaxPairs = 10;

} // namespace

// Returns a non-blocking socket that the caller must close, or -1 with the system's error number.
// The error is written only on failure.
int openUdp(const std::string& bind, uint16_t port, int& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // Broken-pipe signals are suppressed per send (MSG_NOSIGNAL) on this system.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = bind.empty() ? htonl(INADDR_ANY) : parseIp(bind);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved before the close, which may overwrite errno.
        error = errno;
        ::close(fd);
        return -1;
    }
    int receive = 4 * 1024 * 1024, sendSize = 1024 * 1024;
    // The system caps SO_RCVBUF at net.core.rmem_max; as root the forced form gets the whole buffer.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receive, sizeof receive) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof sendSize);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

std::string peerEp(int id) { return "peer:" + std::to_string(id); }

// The callbacks made here capture this, so the engine must stay at one address for as long as they
// can run.
Engine::Engine(EngineConfig config) : settings(std::move(config)), parts(std::make_unique<Parts>()) {
    outbox = std::make_unique<Outbox>(macSendErrors);
    deliverOut = [this](const Route& route, const std::string& to, const std::vector<uint8_t>& message) {
        routeOut(route, to, message);
    };
    clock = settings.clock ? settings.clock : EngineClock::system();
    clockStartUs = clock->monotonicUs();
    const uint64_t seed = bootNs(); // the real time, also under a stepped clock
    // With test loss on, the fixed seed makes the same sequence of draws, and so of losses,
    // repeatable.
    parts->random.seed(settings.testLoss > 0 ? static_cast<uint32_t>(settings.testSeed) : randomDevice());
    parts->laneStore.compactionThreshold = 1048576;
    netEndpoints = std::make_unique<NetEndpoints>([this](const std::string& endpoint, const uint8_t* bytes,
                                                         size_t length) { fromNetEndpoint(endpoint, bytes, length); },
                                                  settings.bind);
    sessionToken = randomDevice() ^ static_cast<uint32_t>(seed);
    // Keeps the token from ever being zero, which the XOR can produce when both halves match.
    if (sessionToken == 0) sessionToken = 0x515A4F56; // "QZOV"
    laneSalt = static_cast<uint32_t>(randomDevice() ^ (seed >> 7));
    // Refused: the network thread then paces itself.
    openWakeQueue(wakeQueue, wakeEvent);
}

// The endpoints go before the other members because their callback calls back into this engine.
// The wake queue closes last, as stop still triggers it.
Engine::~Engine() {
    stop();
    netEndpoints.reset();
    closeWakeQueue(wakeQueue, wakeEvent);
}

// Reads the system clock even when the settings supply another one.
uint64_t Engine::wallMs() { return EngineClock::system()->wallMs(); }

std::string Engine::primaryIp() const { return primaryAddress == 0 ? std::string() : ipText(primaryAddress); }

// Two 32-bit draws make one double in [0, 1).
double Engine::uniform() { return parts->unit(parts->random); }

uint32_t Engine::draw() { return parts->random(); }

// Calling it while running changes nothing and returns true. It returns false only when no port
// pair could be opened, and nothing has been started by then.
bool Engine::start(std::string& error) {
    if (isRunning) return true;
    if (settings.name.empty()) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        settings.name = host;
    }
    sessionName = settings.name;

    // The search stops at the top of the range rather than wrap round to the
    // low ports, or put the data port on port 0, the system's choice.
    int lastError = EINVAL;
    const int pairs = settings.tryMorePorts ? kMaxPairs : 1;
    // Ports are tried in pairs: from 5004 these are 5004/5005, 5006/5007 and so on up to
    // 5022/5023. From 65534 only one pair fits, and from 65535 none, which leaves lastError at
    // EINVAL.
    for (int i = 0; i < pairs && settings.port + 2 * i + 1 <= 65535; ++i) {
        const uint16_t p = static_cast<uint16_t>(settings.port + 2 * i);
        if (p == 0) continue;
        const int control = openUdp(settings.bind, p, lastError);
        if (control < 0) continue;
        const int data = openUdp(settings.bind, static_cast<uint16_t>(p + 1), lastError);
        // Both ports must open, so a lone control socket is given back before the next pair is
        // tried.
        if (data < 0) {
            ::close(control);
            continue;
        }
        controlSocket = control;
        dataSocket = data;
        sessionPort = p;
        break;
    }
    if (controlSocket < 0) {
        error = "The session ports " + std::to_string(settings.port) + "/" +
                std::to_string(static_cast<uint16_t>(settings.port + 1)) + " are in use by another program (error " +
                std::to_string(lastError) + ").";
        return false;
    }

    addresses = localAddresses();
    if (!settings.stateDir.empty()) {
        const std::string dir = narrow(settings.stateDir);
        ::mkdir(dir.c_str(), 0700);
        std::string why;
        // A failure here only raises a warning: the engine starts all the same, with a lane that
        // can't save its state.
        if (!parts->laneStore.open(dir + "/lane.state", why))
            alert(0, "warning",
                  "The reliable lane can't keep its state on disk (" + why + "): a crash could repeat or lose a cue.");
        auto notices = parts->laneStore.takeNotices();
        raiseLaneNotices(0, notices);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        openLinksLocked();
    }
    openHostServices();

    openRequests();
    browseStartedUs = nowUs();
    // Cleared before the threads start, since an earlier stop leaves it set.
    stopRequested = false;
    isRunning = true;
    lastPassUs = nowUs();
    netEndpoints->start();
    parts->networkThread = std::thread([this] { run(); });
    parts->auxThread = std::thread([this] { auxRun(); });
    return true;
}

void Engine::stop() {
    // Before the sessions close, so that running requests can still answer;
    // also when the engine never started, as injected requests start workers too.
    closeRequests();
    if (!isRunning) return;
    closeNotices(); // no power or network callback from here on
    if (!crashed) {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        // Runs while the sockets and threads are still up, because closing a session can queue
        // messages that flushSession has to send. A crashed engine skips these goodbyes.
        for (auto& peer : peerList) {
            if (!peer->session || peer->finished()) continue;
            peer->session->close();
            flushSession(*peer);
            silence(*peer, true);
        }
    }
    stopRequested = true;
    wake();
    wakeAux();
    // Joined without engineLock: a thread waiting for that lock could otherwise never finish.
    if (parts->networkThread.joinable()) parts->networkThread.join();
    netEndpoints->stop();
    if (parts->auxThread.joinable()) parts->auxThread.join();
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        // Only after both threads have ended, so neither can still be working on a peer.
        peerList.clear();
    }
    closeHostServices();
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        // Set back to -1 because start takes a negative control socket to mean that no pair was
        // opened.
        for (int* fd : {&controlSocket, &dataSocket}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        for (auto& link : links) {
            if (link.controlSocket >= 0) ::close(link.controlSocket);
            if (link.dataSocket >= 0) ::close(link.dataSocket);
        }
        links.clear();
    }
    parts->laneStore.close();
    isRunning = false;
}

void Engine::wake() { triggerWake(wakeEvent); }

void Engine::wakeIfIdle() {
    // The plain load keeps the usual case cheap. The exchange then lets just one of several
    // callers through, so an idle wait is ended by a single wake.
    if (idleWait.load(std::memory_order_relaxed) && idleWait.exchange(false)) wake();
}

void Engine::wakeAux() {
    { std::lock_guard<std::mutex> hold(auxLock); } // the waiter is in its wait or sees the flag
    auxWake.notify_all();
}

// Runs one pass on the caller's thread. engineLock is recursive, so code that already holds it may
// call this.
void Engine::tick() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    tickLocked(nowUs());
}

} // namespace orvane
