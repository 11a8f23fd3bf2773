// Remote devices between Orvanes: the device lists (Q, L) and selections
// (S, P) both ways, the routes a peer makes here, and remote device calls
// (V, W) with the request workers that answer them.
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/Extension.h"
#include "engine/Peer.h"
#include "host/LocalMidi.h"
#include "midi/Bytes.h"
#include "midi/Utf8.h"

#include <chrono>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace orvane {

namespace {

// Shared by all peers: while eight requests run, a ninth is dropped.
constexpr int32_t kMostWorkers = 8;
constexpr size_t kMostChunks = kAnswerMax / kChunkMax; // no answer is longer, so no more slots are made
// Sent when no handler is set, so that the asker gets an answer and needn't wait for its time-out.
const char* const kNoDevices = R"({"ok":false,"error":"No devices here."})";

} // namespace

// --- What the user sets: who may use this computer, what to use elsewhere ---

void Engine::setAllowRemote(int peerId, bool allow) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    if (!peer) return;
    peer->allowRemote = allow;
    if (allow) return;
    // The ids are collected first, because removing a route while walking router.routes would
    // upset the loop. Routes with another owner stay.
    std::vector<int32_t> made;
    for (const auto& route : router.routes)
        if (route.remoteOwner == peerId) made.push_back(route.id);
    for (int32_t id : made) router.remove(id);
    updateWantedLocked();
}

void Engine::requestRemoteDevices(int peerId) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    // Unlike a selection, a request that can't be sent now is not kept for later.
    if (peer && peer->isOrvane && peer->connected()) sendOrvaneRequest(*peer, 'Q', {});
}

void Engine::selectRemote(int peerId, bool input, const std::string& name, bool on) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    Select select;
    select.on = on;
    select.input = input;
    select.name = name;
    const auto payload = selectPayload(select); // empty for a name that may not be sent
    if (!peer || payload.empty()) return;
    // The prefix keeps an input and an output of the same name apart.
    const std::string key = (input ? "in:" : "out:") + name;
    peer->selectWanted[key] = on;
    if (peer->isOrvane && peer->connected()) {
        // "asking" stands until the P answer replaces it in onOrvaneControl; switching off shows
        // "off" without waiting.
        peer->remoteSelections[key] = on ? "asking" : "off";
        sendOrvaneRequest(*peer, 'S', payload, key, on);
    } else {
        // Sent with the first hello of the next connection, when still wanted.
        peer->remoteSelections[key] = on ? "waiting for the connection" : "off";
    }
}

// --- Device and remote-call packets from a peer ----------------------------

void Engine::onOrvaneControl(Peer& peer, const uint8_t* bytes, size_t length) {
    uint32_t id = 0;
    if (!requestId(bytes, length, id)) return; // also a hello too short to read
    // Q, S and V are the peer's requests, answered from here. L, P and W are its answers to ours.
    switch (static_cast<char>(bytes[3])) {
    case 'Q':
        deviceListAsked(peer, id);
        return;
    case 'S':
        selectAsked(peer, bytes, length);
        return;
    case 'V':
        remoteCallAsked(peer, bytes, length);
        return;
    case 'W':
        chunkArrived(peer, bytes, length);
        return;
    case 'L': {
        orvane::DeviceList list;
        if (!parseDeviceList(bytes, length, list)) return;
        for (auto& req : peer.reqs)
            if (req.id == list.id && req.tries < 99) {
                // 99 marks a request as answered. The list below is taken over even if no request
                // matches it.
                req.tries = 99;
                break;
            }
        peer.theyAllowUs = list.allow;
        peer.remoteDevices.clear();
        for (const auto& entry : list.entries)
            peer.remoteDevices.push_back({entry.input, cleanUtf8(entry.name), deviceStateText(entry.state)});
        peer.remoteListAt = wallNowMs();
        return;
    }
    case 'P': {
        SelectAnswer answer;
        if (!parseSelectAnswer(bytes, length, answer)) return;
        for (auto& req : peer.reqs) {
            // A repeated answer finds its request already at 99 and changes nothing.
            if (req.id != answer.id || req.tries >= 99) continue;
            if (req.key.empty()) return; // not an answer to a select: it stays pending
            // The answer says only yes or no; whether that means "on" or "off" comes from the
            // stored request.
            peer.remoteSelections[req.key] =
                answer.accepted ? (req.on ? "on" : "off") : "denied: " + cleanUtf8(answer.reason);
            req.tries = 99;
            return;
        }
        return;
    }
    default:
        return;
    }
}

void Engine::answerLocked(Peer& peer, char kind, uint32_t requestId, const std::vector<uint8_t>& payload) {
    // Repeats the asker's request id, by which the other side finds the request this belongs to.
    sendSession(peer, 0, requestPacket(kind, sessionToken, requestId, payload));
}

void Engine::deviceListAsked(Peer& peer, uint32_t requestId) {
    std::vector<DeviceEntry> entries;
    // Without permission the answer still goes out, with no devices and the flag off, so the asker
    // learns why the list is empty.
    if (peer.allowRemote) {
        for (const auto& device : localDevices()) {
            if (!device.present || device.ours || device.name.size() > kDeviceNameMax) continue;
            // The state travels as one letter, the first of the device's state, or 'c' when that
            // is empty.
            entries.push_back({device.input, device.state.empty() ? 'c' : device.state[0], device.name});
        }
    }
    answerLocked(peer, 'L', requestId, deviceListPayload(peer.allowRemote, entries));
}

void Engine::selectAsked(Peer& peer, const uint8_t* bytes, size_t length) {
    Select select;
    if (!parseSelect(bytes, length, select)) return;
    auto refuse = [&](const std::string& reason) {
        answerLocked(peer, 'P', select.id, selectAnswerPayload(false, reason));
    };
    if (!peer.allowRemote) {
        refuse("\"" + sessionName + "\" doesn't let other computers use its MIDI devices.");
        return;
    }
    bool found = false;
    // The name is compared exactly as received; cleanUtf8 is used only for text shown to people.
    for (const auto& device : localDevices())
        if (device.input == select.input && device.name == select.name && device.present && !device.ours) found = true;
    if (!found) {
        refuse(std::string("There's no MIDI ") + (select.input ? "input" : "output") + " called \"" +
               cleanUtf8(select.name) + "\" here.");
        return;
    }
    Route route;
    // An input feeds the peer and an output is fed by it: selecting input "Keys" makes a route
    // from "midiin:Keys" to the peer's endpoint.
    route.from = select.input ? "midiin:" + select.name : peerEp(peer.id);
    route.to = select.input ? peerEp(peer.id) : "midiout:" + select.name;
    int32_t existing = 0;
    for (const auto& r : router.routes)
        if (r.from == route.from && r.to == route.to && r.remoteOwner == peer.id) existing = r.id;
    // Asking again for what is already so changes nothing and is still accepted, so a repeated
    // request makes no second route.
    if (select.on && existing == 0) {
        route.lane = "realtime";
        route.remoteOwner = peer.id;
        std::string error;
        if (!router.add(route, error)) {
            refuse(error);
            return;
        }
        alert(peer.id, "info",
              "\"" + peer.name + "\" now " + (select.input ? "receives from" : "plays into") + " your " +
                  cleanUtf8(select.name) + ".");
    } else if (!select.on && existing != 0) {
        router.remove(existing);
    }
    updateWantedLocked();
    answerLocked(peer, 'P', select.id, selectAnswerPayload(true, {}));
}

// --- Remote calls: the answering side ---------------------------------------

void Engine::setDeviceRequestHandler(DeviceRequestHandler handler) {
    // Not under the engine lock: a handler that is running may call the engine.
    std::unique_lock<std::shared_mutex> hold(parts->handlerLock);
    // The exclusive lock waits for running handlers, so the old one is no longer in use when this
    // returns. A handler must not call this itself: its own thread holds the lock shared.
    deviceRequestHandler = std::move(handler);
}

void Engine::remoteCallAsked(Peer& peer, const uint8_t* bytes, size_t length) {
    uint32_t requestId = 0;
    std::string text;
    if (!parseRemoteCall(bytes, length, requestId, text)) return;
    std::lock_guard<std::mutex> hold(parts->workerMutex);
    if (parts->requestsClosed || parts->workersRunning >= kMostWorkers) return; // the asker's own time-out answers it
    // A thread can't join itself, so finished workers are collected when the next request comes;
    // closeRequests joins the rest.
    for (auto it = parts->requestWorkers.begin(); it != parts->requestWorkers.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join(); // it has let go of every lock already
        it = parts->requestWorkers.erase(it);
    }
    // The list keeps this reference valid while other workers are erased, and also when
    // closeRequests splices the entry into its own list.
    auto& worker = parts->requestWorkers.emplace_back();
    try {
        // The thread takes the peer's id and its permission as they are now, not the Peer, which
        // may be gone before the handler ends.
        worker.thread = std::thread(
            [this, &worker, peerId = peer.id, requestId, allowed = peer.allowRemote, text = std::move(text)] {
                pthread_setname_np(pthread_self(), "remote-request");
                runRequest(peerId, requestId, allowed, text);
                std::lock_guard<std::mutex> done(parts->workerMutex);
                worker.done = true;
                --parts->workersRunning;
            });
    } catch (const std::system_error&) {
        parts->requestWorkers.pop_back(); // no thread to be had: dropped, like a request over the limit
        return;
    }
    // Counted after the start, yet never too late: the worker needs workerMutex, held here, before
    // it can count itself off.
    ++parts->workersRunning;
}

void Engine::runRequest(int peerId, uint32_t requestId, bool allowed, const std::string& request) {
    std::string answer;
    {
        // Shared, so several requests can run at once while setDeviceRequestHandler waits. It is
        // let go before the answer is sent, and the engine lock is not taken until then.
        std::shared_lock<std::shared_mutex> hold(parts->handlerLock);
        answer = deviceRequestHandler ? deviceRequestHandler(peerId, allowed, request) : kNoDevices;
    }
    answerRequest(peerId, requestId, answer);
}

void Engine::answerRequest(int peerId, uint32_t requestId, const std::string& answer) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    // Looked up again, since the peer may have left while the handler ran; the answer is then
    // dropped.
    auto peer = byId(peerId);
    if (!peer || !peer->connected()) return;
    for (const auto& chunk : answerChunks(sessionToken, requestId, answer)) sendSession(*peer, 0, chunk);
}

void Engine::openRequests() {
    std::lock_guard<std::mutex> hold(parts->workerMutex);
    parts->requestsClosed = false;
}

void Engine::closeRequests() {
    std::list<Parts::RequestWorker> running;
    {
        // Closing and taking the list under one hold means no worker can be added in between. The
        // joins come after it, because each worker needs this mutex to finish. The caller must not
        // hold the engine lock either, as answerRequest takes it.
        std::lock_guard<std::mutex> hold(parts->workerMutex);
        parts->requestsClosed = true;
        running.splice(running.end(), parts->requestWorkers);
    }
    // No time limit: a worker that outlived the engine would answer into freed sockets and peers.
    for (auto& worker : running) worker.thread.join();
}

// --- Remote calls: the asking side ------------------------------------------

bool Engine::remoteDeviceCall(int peerId, const std::string& request, std::string& answer, int timeoutMs) {
    // A request has to fit into one packet; only answers are split into chunks.
    if (request.empty() || request.size() > kChunkMax) return false;
    uint32_t id = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
    std::vector<uint8_t> packet;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        auto peer = byId(peerId);
        if (!peer || !peer->isOrvane || !peer->connected()) return false;
        id = nextRequestId++;
        packet = requestPacket('V', sessionToken, id, {request.begin(), request.end()});
        // Copied so that the second sending needs no peer.
        ip = peer->ip;
        port = peer->port;
        {
            // The entry is made before the packet goes out, or a quick answer would find no call
            // and be dropped.
            std::lock_guard<std::mutex> calls(parts->remoteMutex);
            Parts::RemoteCall& call = parts->remoteCalls[id];
            call = Parts::RemoteCall{};
            call.peerId = peer->id;
            // Ties the call to this session: an answer carrying another token is ignored, even
            // from the same peer.
            call.peerToken = peer->session->peerSsrc;
        }
        sendTo(0, ip, port, packet);
    }
    // The wait is split around one repeat. With 3000 ms it waits 1500, sends again and waits
    // another 1500. A negative time-out counts as 0.
    const auto half = std::chrono::milliseconds(std::max(timeoutMs, 0) / 2);
    std::unique_lock<std::mutex> calls(parts->remoteMutex);
    auto isDone = [&] { return parts->remoteCalls[id].done; };
    if (!parts->remoteWake.wait_for(calls, half, isDone)) {
        calls.unlock(); // never the engine lock with the remote-call mutex held
        {
            std::lock_guard<std::recursive_mutex> hold(engineLock);
            // The same packet with the same id, so a slow answer to the first sending still
            // completes the call.
            sendTo(0, ip, port, packet);
        }
        calls.lock();
        parts->remoteWake.wait_for(calls, half, isDone);
    }
    auto it = parts->remoteCalls.find(id);
    const bool done = it->second.done;
    // On a time-out the caller's answer is left as it was. Erasing the entry makes chunkArrived
    // ignore chunks that come later.
    if (done) answer = std::move(it->second.answer);
    parts->remoteCalls.erase(it);
    return done;
}

void Engine::chunkArrived(Peer& peer, const uint8_t* bytes, size_t length) {
    Chunk chunk;
    if (!parseChunk(bytes, length, chunk)) return;
    std::lock_guard<std::mutex> hold(parts->remoteMutex);
    auto it = parts->remoteCalls.find(chunk.id);
    if (it == parts->remoteCalls.end()) return;
    Parts::RemoteCall& call = it->second;
    // Request ids are no secret: only the peer that was asked can answer.
    if (call.peerId != peer.id || call.peerToken != get32(bytes + 4)) return;
    if (call.done || chunk.count == 0 || chunk.count > kMostChunks || chunk.index >= chunk.count) return;
    // The first chunk to arrive, whatever its index, fixes the count; chunks with another count
    // are ignored.
    if (call.chunks.empty()) {
        call.chunks.resize(chunk.count);
        call.filled.assign(chunk.count, false);
    }
    // A repeated request can bring the same chunk twice. Only the first is kept, so received
    // counts different chunks.
    if (call.chunks.size() != chunk.count || call.filled[chunk.index]) return;
    call.chunks[chunk.index] = std::move(chunk.bytes);
    call.filled[chunk.index] = true;
    // Order of arrival doesn't matter: chunks 2, 0, 1 of three complete the call at the third and
    // are joined as 0, 1, 2.
    if (++call.received < chunk.count) return;
    size_t total = 0;
    for (const auto& part : call.chunks) total += part.size();
    call.answer.reserve(total);
    for (auto& part : call.chunks) call.answer += part;
    call.chunks.clear();
    // Also keeps a late chunk from starting afresh, now that chunks is empty again.
    call.done = true;
    // Calls to several peers may wait on the same condition, and each checks its own entry, so all
    // are woken.
    parts->remoteWake.notify_all();
}

// --- Sound ------------------------------------------------------------------

bool Engine::sendAudio(int peerId, std::vector<uint8_t> packet) {
    if (packet.size() < 8) return false;
    // Written high byte first into the caller's packet copy: 0x11223344 becomes 11 22 33 44. The
    // receiving dataIn reads it with get32 and compares it with the peer's SSRC.
    packet[4] = static_cast<uint8_t>(sessionToken >> 24);
    packet[5] = static_cast<uint8_t>(sessionToken >> 16);
    packet[6] = static_cast<uint8_t>(sessionToken >> 8);
    packet[7] = static_cast<uint8_t>(sessionToken);
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    if (!peer || !peer->isOrvane || !peer->connected()) return false;
    sendWire(*peer, 1, peer->dataPort, packet, true);
    ++peer->soundPacketsOut;
    peer->soundBytesOut += packet.size();
    // Means the packet was passed to sendWire, not that it arrived.
    return true;
}

} // namespace orvane
