#include "support/RtpMidiPeer.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

// The peer, driven line by line over its standard input; it reports events
// as lines starting "@@ ". rtpmidi's Session.sendMessage stores the time
// under a name flushQueue does not read, so sending is mended here.
const char* kPeerScript = R"JS(
const rtpmidi = require('rtpmidi');
rtpmidi.logger.level = 'error';
const [mode, port, name, ssrc, target] = process.argv.slice(2);
const say = (text) => process.stdout.write('@@ ' + text + '\n');
const session = new rtpmidi.Session(Number(port), name, name, Number(ssrc), false);
session.sendMessage = function (bytes) {
  this.queue.push({ comexTime: this.now(), data: Buffer.from(bytes) });
  this.queueFlush();
};
session.on('ready', () => {
  say('ready');
  if (mode === 'invite') session.connect({ address: '127.0.0.1', port: Number(target) });
});
session.on('streamAdded', (e) => {
  say('connected ' + e.stream.name.replace(/\0/g, ''));
  e.stream.on('control-message', (m) => {
    if (m.command === 'synchronization') say('sync ' + m.count + (e.stream.latency !== null ? ' timed' : ''));
  });
});
session.on('streamRemoved', () => say('ended'));
session.on('message', (dt, message) => say('midi ' + Buffer.from(message).toString('hex')));
session.on('error', (err) => say('error ' + err));
require('readline').createInterface({ input: process.stdin }).on('line', (line) => {
  const [cmd, ...args] = line.trim().split(' ');
  if (cmd === 'send') session.sendMessage(args.map((b) => parseInt(b, 16)));
  if (cmd === 'end') session.end(() => { say('closed'); process.exit(0); });
});
session.start();
)JS";

std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

} // namespace

fs::path prepareNodePeer(const std::string& package, const std::string& version, const char* script, std::string& why) {
    const char* build = std::getenv("ORVANE_BUILD_DIR");
    fs::path dir = fs::path(build ? build : fs::temp_directory_path().string()) / ("npm-" + package);
    fs::create_directories(dir);
    int status = 0;
    shell("node --version > /dev/null 2>&1 && npm --version > /dev/null 2>&1", &status);
    if (status != 0) {
        why = "node and npm are not installed (Debian packages nodejs, npm)";
        return {};
    }
    const fs::path manifest = dir / "node_modules" / package / "package.json";
    bool have = false;
    if (fs::exists(manifest)) {
        std::ifstream in(manifest);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        have = text.find("\"version\": \"" + version + "\"") != std::string::npos;
    }
    if (!have) {
        std::string log = shell("timeout 180 npm install --prefix '" + dir.string() +
                                    "' --no-audit --no-fund --no-save --loglevel=error --fetch-retries=1 "
                                    "--fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000 " +
                                    package + "@" + version + " 2>&1",
                                &status);
        if (status != 0 || !fs::exists(manifest)) {
            why = "npm could not install " + package + " " + version +
                  " (registry not reachable?): " + log.substr(0, 300);
            return {};
        }
    }
    std::ofstream(dir / "peer.js") << script;
    return dir;
}

fs::path preparePeer(std::string& why) { return prepareNodePeer("rtpmidi", "1.0.0", kPeerScript, why); }

PeerProcess::PeerProcess(const fs::path& dir, std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> all = {"node", (dir / "peer.js").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = out[0];
    fcntl(fromPeer_, F_SETFL, O_NONBLOCK);
}
PeerProcess::~PeerProcess() {
    if (toPeer_ >= 0) ::close(toPeer_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (fromPeer_ >= 0) ::close(fromPeer_);
}
void PeerProcess::tell(const std::string& line) {
    std::string l = line + "\n";
    ssize_t n = write(toPeer_, l.data(), l.size());
    (void)n;
}
std::vector<std::string> PeerProcess::events() {
    char buf[4096];
    ssize_t n;
    while ((n = read(fromPeer_, buf, sizeof buf)) > 0) pending_.append(buf, static_cast<size_t>(n));
    std::vector<std::string> lines;
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.rfind("@@ ", 0) == 0) lines.push_back(line.substr(3));
    }
    return lines;
}

} // namespace orvane::test
