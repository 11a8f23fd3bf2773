/*
 * Sets up and starts a node process that speaks rtpmidi and is steered by text lines. preparePeer
 * has to come first: it yields the folder with the package and the script, which PeerProcess then
 * needs to build its command line. Inside the script, session events become "@@ " lines on
 * standard output, while "send" and "end" lines on standard input become session calls.
 */
#include "support/RtpMidiPeer.h"

#include "support/NpmPackage.h"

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

} // namespace

// An empty folder from the installer is passed on with its `why`, and no script is written then.
fs::path preparePeer(std::string& why) {
    const fs::path dir = installNpmPackage("rtpmidi", "1.0.0", why);
    if (dir.empty()) return {};
    // The script sits beside node_modules because node resolves require('rtpmidi') starting from
    // the script's own folder.
    placeScript(dir, "peer.js", kPeerScript);
    return dir;
}

namespace {

// Puts the program and script ahead of the peer's arguments: {"listen", "5004", "a", "1"} becomes
// node <dir>/peer.js listen 5004 a 1. The script skips the first two entries of process.argv, so
// mode comes first there. The target port is read only in "invite" mode.
std::vector<std::string> nodeArgs(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> all = {"node", (dir / "peer.js").string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

} // namespace

PeerProcess::PeerProcess(const fs::path& dir, std::vector<std::string> args)
    : LineProcess(nodeArgs(dir, std::move(args)), dir) {}

} // namespace orvane::test
