// Remote device calls and device requests between Orvanes: two engines on
// 127.0.0.1, and an engine against an Orvane played by hand on one socket.
#include "engine/Extension.h"
#include "engine_support.h"
#include "host/LocalMidi.h"
#include "host/local_midi_fixture.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <set>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
// A remote call still returns true with this text when the asked engine has no device-request
// handler, so the caller must read the answer to tell a refusal from a result.
const std::string kNoDevices = R"({"ok":false,"error":"No devices here."})";

// A connects to B; both know the other as an Orvane. Fills the peer ids.
void join(Engine& a, Engine& b, int& bOnA, int& aOnB) {
    bOnA = a.connect("127.0.0.1", b.controlPort(), b.name(), true, nullptr);
    // Each engine learns about the other at its own pace, so the wait covers both sides. The
    // single row on b also makes peers()[0] below certain to be a. The ids go out through
    // references because ASSERT_TRUE needs a function that returns void.
    ASSERT_TRUE(waitFor([&] {
        const auto rows = b.peers();
        return peerInfo(a, bOnA).orvane && rows.size() == 1 && rows[0].orvane;
    })) << "the two engines did not take each other for Orvanes";
    aOnB = b.peers()[0].id;
}

// An Orvane played by one socket: the engine is given a connected session
// with it by hand and knows it as an Orvane, so every datagram the test sends
// from the socket is the peer's, and the socket gets what the engine sends it.
struct HandPeer {
    HandPeer(Engine& engine, const std::string& name, uint32_t token) : engine(engine), token(token) {
        // The engine's own threads use the peer table too, so the lock is held until the
        // constructor ends and they don't meet a half-filled peer.
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        auto peer = internals(engine).newPeer(false);
        id = peer->id;
        peer->name = name;
        peer->ip = kLocal;
        peer->port = socket.port;
        peer->dataPort = socket.port; // one socket for both, so the test sees sound packets too
        peer->session = std::make_unique<Session>(engine.token(), engine.name(), false, 1);
        peer->session->state = Session::connected;
        // The token is what ties a datagram to this peer: one that comes from the right address
        // but carries another token is ignored, as the chunk test below shows.
        peer->session->peerSsrc = token;
        peer->seenState = Session::connected;
        peer->isOrvane = peer->laneOn = true;
        peer->deadAfterMs = 600'000; // the test sends no keepalives
        peer->heardAt = engine.nowUs();
    }
    void send(const Bytes& datagram) const { socket.sendTo(engine.controlPort(), datagram); }
    Bytes request(char kind, uint32_t requestId, const Bytes& payload = {}) const {
        return requestPacket(kind, token, requestId, payload);
    }
    // The next datagram of this kind, empty after `ms`.
    Bytes next(char kind, int ms = 2000) const {
        // The size is checked first because the filter reads bytes 2 and 3 and may be handed a
        // short datagram. Kind is the only thing matched, so callers check the token and the
        // request id themselves.
        return socket.receiveIf([kind](const Bytes& b) { return b.size() >= 8 && b[2] == 'J' && b[3] == kind; }, ms);
    }

    Engine& engine;
    uint32_t token;
    Socket socket;
    int id = 0;
};

// The request id follows the 8-byte header (two lead bytes, 'J', the kind, a 4-byte token). The
// packet must hold at least 12 bytes, as the length is not checked here.
uint32_t idOf(const Bytes& packet) { return get32(packet.data() + 8); }

// One piece of an answer: the 12-byte request header, the index at byte 12, the count at byte 14
// and the text from byte 16. An answer that fits in one piece has index 0 and count 1, and the
// smallest legal piece is 16 bytes with no text.
Bytes chunk(uint32_t token, uint32_t requestId, uint16_t index, uint16_t count, const std::string& text) {
    Bytes out = requestPacket('W', token, requestId, {});
    put16(out, index);
    put16(out, count);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Calls the engine's remoteDeviceCall on a thread of its own.
std::future<std::pair<bool, std::string>> callAsync(Engine& engine, int peer, const std::string& request, int ms) {
    // The async policy matters: a deferred call would not start until get(), and the tests wait
    // for its request packet before that. The answer starts as "untouched" so that a failed call
    // can be seen to leave it alone. The engine is captured by reference and must outlive the
    // future.
    return std::async(std::launch::async, [&engine, peer, request, ms] {
        std::string answer = "untouched";
        const bool ok = engine.remoteDeviceCall(peer, request, answer, ms);
        return std::make_pair(ok, answer);
    });
}

TEST(RemoteCall, BetweenTwoEnginesTheAnswerIsTheHandlersAndWithoutOneItIsNoDevicesHere) {
    auto a = started(quietConfig("Stage"));
    auto b = started(quietConfig("Desk"));
    int bOnA = 0, aOnB = 0;
    join(*a, *b, bOnA, aOnB);

    std::string answer;
    ASSERT_TRUE(a->remoteDeviceCall(bOnA, R"({"cmd":"list"})", answer, 2000));
    EXPECT_EQ(answer, kNoDevices);

    std::mutex seenLock;
    std::vector<std::tuple<int, bool, std::string>> seen;
    b->setDeviceRequestHandler([&](int peer, bool allowed, const std::string& request) {
        std::lock_guard<std::mutex> hold(seenLock);
        seen.emplace_back(peer, allowed, request);
        return "answer to " + request;
    });
    // The handler is told whether the asking peer is allowed; the engine does not decide for it.
    // This makes the flag true, and the tuple at the end of the test checks for it.
    b->setAllowRemote(aOnB, true);
    ASSERT_TRUE(a->remoteDeviceCall(bOnA, "ping", answer, 2000));
    EXPECT_EQ(answer, "answer to ping");
    // An answer of many chunks comes back whole.
    b->setDeviceRequestHandler([](int, bool, const std::string&) { return std::string(5000, 'x') + "end"; });
    ASSERT_TRUE(a->remoteDeviceCall(bOnA, "long", answer, 2000));
    EXPECT_EQ(answer, std::string(5000, 'x') + "end");
    b->setDeviceRequestHandler({});
    std::lock_guard<std::mutex> hold(seenLock);
    // Only "ping" is recorded: the first call came before this handler was set, and "long" went to
    // the one that replaced it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_tuple(aOnB, true, std::string("ping")));
}

TEST(RemoteCall, ARequestOf1100BytesIsSentAndALongerOrEmptyOneFailsWithNothingSent) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    std::string answer = "untouched";
    // These are the two sizes just outside the accepted range of 1 to 1,100 bytes.
    for (const size_t size : {size_t{0}, size_t{1101}}) {
        EXPECT_FALSE(engine->remoteDeviceCall(peer.id, std::string(size, 'r'), answer, 1000)) << size;
        EXPECT_EQ(answer, "untouched");
    }
    EXPECT_TRUE(peer.next('V', 300).empty()) << "nothing goes on the wire for a request that may not be sent";
    EXPECT_FALSE(engine->remoteDeviceCall(peer.id + 1, "r", answer, 1000)) << "an unknown peer";

    // The call blocks until it is answered, so it runs on another thread while this one plays the
    // peer.
    auto call = callAsync(*engine, peer.id, std::string(1100, 'r'), 2000);
    const Bytes v = peer.next('V');
    // 12 bytes of header and request id, then the request as it was given, with no length field or
    // terminator.
    ASSERT_EQ(v.size(), 12u + 1100u);
    EXPECT_EQ(get32(v.data() + 4), engine->token());
    EXPECT_EQ(std::string(v.begin() + 12, v.end()), std::string(1100, 'r'));
    peer.send(chunk(peer.token, idOf(v), 0, 1, "done"));
    EXPECT_EQ(call.get(), std::make_pair(true, std::string("done")));
}

TEST(RemoteCall, WithoutAnAnswerTheRequestGoesTwiceHalfTheTimeOutApartAndTheCallFails) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    const auto began = Clock::now();
    auto call = callAsync(*engine, peer.id, "anyone?", 3000);
    // With a time-out of 3,000 ms the resend is due at 1,500 ms. The gap is measured between
    // arrivals at the socket, so the bounds of 1,400 and 2,000 ms leave room for scheduling
    // delays.
    const Bytes first = peer.next('V');
    const auto firstAt = Clock::now();
    const Bytes second = peer.next('V', 3000);
    const auto secondAt = Clock::now();
    ASSERT_FALSE(second.empty());
    // Comparing whole datagrams covers the id as well. An unchanged id lets an answer to either
    // send complete the call.
    EXPECT_EQ(second, first) << "the same request, with the same id";
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(secondAt - firstAt).count();
    EXPECT_GE(gap, 1400);
    EXPECT_LE(gap, 2000);
    EXPECT_EQ(call.get(), std::make_pair(false, std::string("untouched")));
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(2900));
    EXPECT_TRUE(peer.next('V', 300).empty()) << "no third send";

    // Answered only after the resend: the call still succeeds.
    auto late = callAsync(*engine, peer.id, "late", 1000);
    // The first send is left unanswered on purpose. With 1,000 ms in all, the second comes at
    // about 500 ms and leaves roughly as long for the answer.
    ASSERT_FALSE(peer.next('V').empty());
    const Bytes again = peer.next('V');
    ASSERT_FALSE(again.empty());
    peer.send(chunk(peer.token, idOf(again), 0, 1, "here now"));
    EXPECT_EQ(late.get(), std::make_pair(true, std::string("here now")));
}

TEST(RemoteCall, ChunksJoinInIndexOrderAndBadRepeatedOrForeignChunksAreIgnored) {
    auto engine = started(quietConfig("Desk"));
    HandPeer asked(*engine, "Stage", 0x5157A6E1);
    HandPeer other(*engine, "Booth", 0x0B007400);

    auto call = callAsync(*engine, asked.id, "three parts", 5000);
    const uint32_t id = idOf(asked.next('V'));
    Bytes shortChunk = chunk(asked.token, id, 0, 1, "");
    // A chunk without text is exactly 16 bytes, so dropping one leaves the last byte of the count
    // missing.
    shortChunk.pop_back();
    struct Step {
        const char* what;
        const HandPeer* from;
        Bytes datagram;
    };
    // The order is part of the test. Each forged or stale answer claims to be whole, so accepting
    // one would end the call with the wrong text. Part 2 then fixes the count at 3, which makes
    // the later count of 4 a mismatch, and the repeat of part 2 must not replace "CC". Part 1
    // comes last because it completes the answer: "AAAA" + "BB" + "CC".
    const Step steps[] = {
        {"another peer's forged whole answer", &other, chunk(other.token, id, 0, 1, "forged")},
        {"the asked peer's address with another token", &asked, chunk(other.token, id, 0, 1, "forged")},
        {"count 0", &asked, chunk(asked.token, id, 0, 0, "zero")},
        {"index at the count", &asked, chunk(asked.token, id, 3, 3, "over")},
        {"more than 2,000 chunks", &asked, chunk(asked.token, id, 0, 2001, "many")},
        {"a W of 15 bytes", &asked, shortChunk},
        {"a late answer to another request", &asked, chunk(asked.token, id + 1000, 0, 1, "stale")},
        {"part 2 of 3", &asked, chunk(asked.token, id, 2, 3, "CC")},
        {"a count that changed", &asked, chunk(asked.token, id, 0, 4, "changed")},
        {"part 0 of 3", &asked, chunk(asked.token, id, 0, 3, "AAAA")},
        {"part 2 again, other bytes", &asked, chunk(asked.token, id, 2, 3, "dup")},
        {"part 1 of 3", &asked, chunk(asked.token, id, 1, 3, "BB")},
    };
    for (const auto& step : steps) step.from->send(step.datagram);
    EXPECT_EQ(call.get(), std::make_pair(true, std::string("AAAABBCC")));
}

TEST(RemoteCall, TwoWaitingCallsToOnePeerGetTheirOwnAnswersAndAnEmptyChunkAddsNothing) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    auto first = callAsync(*engine, peer.id, "first", 5000);
    // Reading the first request before the second call starts is what ties each id to its call.
    const uint32_t firstId = idOf(peer.next('V'));
    auto second = callAsync(*engine, peer.id, "second", 5000);
    const uint32_t secondId = idOf(peer.next('V'));
    ASSERT_NE(firstId, secondId);
    // The second call gets its last part first, and that part is empty. It still counts as
    // received, so the call ends when part 0 brings "two". The first call is answered in between,
    // which must not disturb the second.
    peer.send(chunk(peer.token, secondId, 1, 2, ""));
    peer.send(chunk(peer.token, firstId, 0, 1, "one"));
    peer.send(chunk(peer.token, secondId, 0, 2, "two"));
    EXPECT_EQ(first.get(), std::make_pair(true, std::string("one")));
    EXPECT_EQ(second.get(), std::make_pair(true, std::string("two")));
}

// A device-request handler that holds every call until released.
struct Gate {
    std::mutex lock;
    // One condition serves both directions, handlers coming in and the test letting them go, so
    // every signal is a notify_all: a notify_one could wake the wrong side.
    std::condition_variable changed;
    // How many handlers are held right now, while `calls` is the total ever entered and does not
    // go down. Both are changed under `lock`.
    int inside = 0;
    int calls = 0;
    bool open = false;
    // The handler keeps a pointer to this Gate, so the engine must have let go of the handler
    // before the Gate is destroyed.
    Engine::DeviceRequestHandler handler() {
        return [this](int, bool, const std::string& request) {
            std::unique_lock<std::mutex> hold(lock);
            ++inside;
            ++calls;
            changed.notify_all();
            // Waiting gives up the lock, which is how several workers can be inside at the same
            // time. Once the gate is open, later calls pass without stopping.
            changed.wait(hold, [this] { return open; });
            --inside;
            return "answer " + request;
        };
    }
    bool waitInside(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(3), [&] { return inside == n; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(RemoteCall, ANinthRequestWhileEightAreWorkedOnIsNeverAnswered) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    Gate gate;
    engine->setDeviceRequestHandler(gate.handler());
    for (uint32_t id = 1; id <= 8; ++id) peer.send(peer.request('V', id, {'r'}));
    // All eight must be inside before the ninth is sent, or it could find a free place and be
    // taken.
    ASSERT_TRUE(gate.waitInside(8));
    peer.send(peer.request('V', 9, {'r'}));
    // The engine answers a device list at once, in the order it reads the
    // socket: once the list is back, the ninth has arrived and was dropped.
    peer.send(peer.request('Q', 10));
    ASSERT_FALSE(peer.next('L').empty());
    gate.release();
    std::set<uint32_t> answered;
    // The first wait is the long one, as the workers have only just been released. After that, 500
    // ms without a W ends the gathering. Ids go into a set because the workers may finish in any
    // order.
    for (Bytes w = peer.next('W'); !w.empty(); w = peer.next('W', 500)) answered.insert(idOf(w));
    EXPECT_EQ(answered, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(gate.calls, 8);
    // The gate is declared after the engine and so is destroyed first; the engine must not keep a
    // handler that points into it.
    engine->setDeviceRequestHandler({});
}

TEST(RemoteCall, AStopWaitsForASlowHandlerLetsItAnswerAndTakesNoNewRequest) {
    auto engine = started(quietConfig("Desk"));
    // Held by pointer, like the host, so that the end of the test can choose the order in which
    // they are destroyed.
    auto peer = std::make_unique<HandPeer>(*engine, "Stage", 0x5157A6E1);
    // Owned by the test, as the front owns the device host the handler calls.
    auto host = std::make_unique<std::vector<std::string>>();
    std::atomic<int> calls{0};
    std::promise<void> entered;
    engine->setDeviceRequestHandler([&, raw = host.get()](int, bool, const std::string& request) {
        // Only the first call may set the promise, since setting it twice throws. A second call
        // would still be counted and fail the check below.
        if (++calls == 1) entered.set_value();
        std::this_thread::sleep_for(std::chrono::seconds(4));
        raw->push_back(request);
        return std::string("slow answer");
    });
    peer->send(peer->request('V', 7, {'s', 'l', 'o', 'w'}));
    // Stopping before the handler has been entered would test nothing, as the request might not
    // have been taken yet.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(3)), std::future_status::ready);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the stop is under way
        peer->send(peer->request('V', 8, {'l', 'a', 't', 'e'}));
    });
    // The handler sleeps for 4 seconds and has barely begun, so stop has to block for most of that
    // time. The late request arrives about 300 ms into it.
    engine->stop();
    late.join();
    EXPECT_EQ(*host, std::vector<std::string>{"slow"}) << "the worker had finished when stop returned";
    EXPECT_EQ(calls.load(), 1) << "a request arriving during the stop is not taken";
    // The answer was sent while stop was still waiting, so it already lies in the socket's buffer
    // and can be read after the engine has stopped.
    const Bytes w = peer->next('W', 500);
    ASSERT_FALSE(w.empty()) << "the running request was answered before the sessions closed";
    EXPECT_EQ(idOf(w), 7u);
    // The host goes before the engine: a worker that outlived stop would write through its raw
    // pointer into freed memory here. The peer goes next because it holds a reference to the
    // engine.
    host.reset();
    peer.reset();
    engine.reset();
}

TEST(RemoteCall, ReplacingTheHandlerWaitsUntilNoWorkerIsInsideTheOldOne) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    Gate gate;
    engine->setDeviceRequestHandler(gate.handler());
    peer.send(peer.request('V', 1, {'r'}));
    ASSERT_TRUE(gate.waitInside(1));
    std::atomic<bool> replaced{false};
    // Replacing the handler blocks while a worker is inside the old one, so it needs its own
    // thread; on this one the gate would never be released.
    std::thread clear([&] {
        engine->setDeviceRequestHandler({});
        replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(replaced.load()) << "the old handler is still running";
    gate.release();
    clear.join();
    // The request that was running still gets its answer, although its handler was being replaced.
    EXPECT_EQ(idOf(peer.next('W')), 1u);
}

TEST(RemoteCall, SoundGoesOnlyToAConnectedOrvaneWithThisEnginesToken) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    const Bytes sound = bytes("FF FF 'JO' 00 00 00 00 # the token is the engine's to fill\n 01 02 03");
    // Seven bytes are one short of the header, so there is no room for the token.
    EXPECT_FALSE(engine->sendAudio(peer.id, Bytes(sound.begin(), sound.begin() + 7)));
    EXPECT_FALSE(engine->sendAudio(peer.id + 1, sound));
    ASSERT_TRUE(engine->sendAudio(peer.id, sound));
    const Bytes got = peer.next('O');
    ASSERT_EQ(got.size(), sound.size());
    EXPECT_EQ(get32(got.data() + 4), engine->token());
    EXPECT_EQ(Bytes(got.begin() + 8, got.end()), (Bytes{1, 2, 3}));
    {
        // The flag is changed under the engine's lock, and the block ends before the next send so
        // that the engine's threads can go on.
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        internals(*engine).byId(peer.id)->isOrvane = false;
    }
    EXPECT_FALSE(engine->sendAudio(peer.id, sound));
    EXPECT_TRUE(peer.next('O', 300).empty());
}

TEST(RemoteDevices, RequestsTooShortForTheirKindGetNoAnswer) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    // The peer is allowed and a handler is set, so the missing answers can only be due to the
    // length.
    engine->setAllowRemote(peer.id, true);
    std::atomic<int> calls{0};
    engine->setDeviceRequestHandler([&](int, bool, const std::string&) {
        ++calls;
        return std::string("answer");
    });
    // The S payload is on or off, the side ('i' for input), the length of the name, then the name.
    // Without the last byte it promises 4 characters and holds 3; cut to 14 bytes it ends before
    // the length itself.
    const Bytes q = peer.request('Q', 1), s = peer.request('S', 2, {1, 'i', 4, 'K', 'e', 'y', 's'});
    const Bytes v = peer.request('V', 3, {'r'});
    const struct {
        const char* what;
        Bytes datagram;
        char answer;
    } cases[] = {
        {"Q of 11 bytes", Bytes(q.begin(), q.end() - 1), 'L'},
        {"S whose name runs past the end", Bytes(s.begin(), s.end() - 1), 'P'},
        {"S of 14 bytes", Bytes(s.begin(), s.begin() + 14), 'P'},
        {"V of 11 bytes", Bytes(v.begin(), v.begin() + 11), 'W'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer.send(c.datagram);
        EXPECT_TRUE(peer.next(c.answer, 300).empty());
    }
    EXPECT_EQ(calls.load(), 0);
    engine->setDeviceRequestHandler({});
}

TEST(RemoteDevices, ADeviceListAndSelectionsAreRefusedUntilThePeerIsAllowed) {
    auto a = started(quietConfig("Stage"));
    auto b = started(quietConfig("Desk"));
    int bOnA = 0, aOnB = 0;
    join(*a, *b, bOnA, aOnB);
    // A list comes back even to a peer that is not allowed. It carries the refusal, which is why
    // the stamp is set while theyAllowUs stays false.
    ASSERT_TRUE(waitFor([&] { return peerInfo(*a, bOnA).remoteListAt != 0; })) << "asked with the first hello";
    EXPECT_FALSE(peerInfo(*a, bOnA).theyAllowUs);

    a->selectRemote(bOnA, true, "Keys", true);
    ASSERT_TRUE(waitFor([&] {
        return peerInfo(*a, bOnA).remoteSelections.size() == 1 &&
               peerInfo(*a, bOnA).remoteSelections[0].second != "asking";
    }));
    EXPECT_EQ(peerInfo(*a, bOnA).remoteSelections[0],
              std::make_pair(std::string("in:Keys"),
                             std::string("denied: \"Desk\" doesn't let other computers use its MIDI devices.")));

    b->setAllowRemote(aOnB, true);
    const uint64_t before = peerInfo(*a, bOnA).remoteListAt;
    // The new stamp must be strictly greater than the old one, so the two lists may not fall on
    // the same clock tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a later wall-clock stamp
    a->requestRemoteDevices(bOnA);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*a, bOnA).remoteListAt > before; }));
    EXPECT_TRUE(peerInfo(*a, bOnA).theyAllowUs);
    a->selectRemote(bOnA, false, "Synth", true);
    ASSERT_TRUE(waitFor([&] {
        return peerInfo(*a, bOnA).remoteSelections.size() == 2 &&
               peerInfo(*a, bOnA).remoteSelections[1].second != "asking";
    }));
    // The permission is now given, so the refusal comes from the device lookup and names the
    // missing side.
    EXPECT_EQ(peerInfo(*a, bOnA).remoteSelections[1].second, "denied: There's no MIDI output called \"Synth\" here.");
    for (const auto& route : b->routes()) EXPECT_EQ(route.remoteOwner, 0);
}

// The device sides that `engine`'s local MIDI devices list as present, by "in:" or "out:" and name.
std::set<std::string> presentSides(Engine& engine) {
    // The prefix keeps an input and an output of the same name apart, and a set makes comparisons
    // independent of listing order.
    std::set<std::string> out;
    for (const auto& device : engine.localDevices())
        if (device.present && !device.ours) out.insert((device.input ? "in:" : "out:") + device.name);
    return out;
}

// Until `done`, moves the in-process MIDI clock past the devices' settle time and rescans.
template <class Done> bool remoteDevicesSettle(Engine& engine, Done done) {
    return waitFor([&] {
        // The clock moves before the rescan, so that the rescan finds the devices settled. Waiting
        // in real time alone would not move this clock.
        fake().advance(1000);
        engine.rescanDevices();
        return done();
    });
}

TEST(RemoteDevices, AnAllowedPeerListsThisComputersDevicesAndASelectionMakesOneRouteOwnedByIt) {
    fake();
    EngineConfig deskConfig = quietConfig("Desk");
    deskConfig.localMidi = true;
    auto stage = started(quietConfig("Stage"));
    auto desk = started(deskConfig);
    const midisys::Ref keys = fake().addSource("Keys");
    const midisys::Ref synth = fake().addDestination("Synth");
    // Both devices must be present on the desk before the engines are joined; otherwise the empty
    // list below could just mean that nothing was plugged in yet.
    ASSERT_TRUE(remoteDevicesSettle(*desk, [&] {
        const auto sides = presentSides(*desk);
        return sides.count("in:Keys") && sides.count("out:Synth");
    }));
    int deskOnStage = 0, stageOnDesk = 0;
    join(*stage, *desk, deskOnStage, stageOnDesk);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*stage, deskOnStage).remoteListAt != 0; }));
    EXPECT_FALSE(peerInfo(*stage, deskOnStage).theyAllowUs);
    EXPECT_TRUE(peerInfo(*stage, deskOnStage).remoteDevices.empty()) << "nothing listed before the peer is allowed";

    desk->setAllowRemote(stageOnDesk, true);
    const uint64_t before = peerInfo(*stage, deskOnStage).remoteListAt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a later wall-clock stamp
    stage->requestRemoteDevices(deskOnStage);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*stage, deskOnStage).remoteListAt > before; }));
    const PeerInfo listed = peerInfo(*stage, deskOnStage);
    EXPECT_TRUE(listed.theyAllowUs);
    std::set<std::string> sides;
    for (const auto& device : listed.remoteDevices) {
        sides.insert((device.input ? "in:" : "out:") + device.name);
        EXPECT_EQ(device.state, "closed") << device.name;
    }
    EXPECT_EQ(sides, presentSides(*desk));

    // A selection, made twice, makes one route on the asked side, owned by the asker.
    const auto selection = [&](const std::string& key) {
        // A side that has not been selected gives an empty string, which matches none of the
        // awaited states, so the waits simply go on.
        for (const auto& [k, status] : peerInfo(*stage, deskOnStage).remoteSelections)
            if (k == key) return status;
        return std::string();
    };
    // The owner is the id the desk gave the stage. Peer ids belong to the engine that issued them,
    // so deskOnStage would be wrong here.
    const auto remoteRoutes = [&] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& route : desk->routes())
            if (route.remoteOwner == stageOnDesk) out.emplace_back(route.from, route.to);
        return out;
    };
    const std::string toStage = "peer:" + std::to_string(stageOnDesk);
    // Empties the alerts left by joining and allowing, so that the comparison below sees those of
    // the selections.
    desk->takeAlerts();
    for (int i = 0; i < 2; ++i) {
        stage->selectRemote(deskOnStage, true, "Keys", true);
        ASSERT_TRUE(waitFor([&] { return selection("in:Keys") == "on"; })) << selection("in:Keys");
    }
    stage->selectRemote(deskOnStage, false, "Synth", true);
    ASSERT_TRUE(waitFor([&] { return selection("out:Synth") == "on"; })) << selection("out:Synth");
    // An input is routed from the device to the peer and an output from the peer to the device.
    // Selecting Keys twice must leave one route and raise one alert.
    EXPECT_EQ(remoteRoutes(),
              (std::vector<std::pair<std::string, std::string>>{{"midiin:Keys", toStage}, {toStage, "midiout:Synth"}}));
    std::vector<std::string> alerts;
    for (const auto& alert : desk->takeAlerts())
        if (alert.text.find(" now ") != std::string::npos) alerts.push_back(alert.text);
    EXPECT_EQ(alerts, (std::vector<std::string>{"\"Stage\" now receives from your Keys.",
                                                "\"Stage\" now plays into your Synth."}));
    ASSERT_TRUE(remoteDevicesSettle(*desk, [&] {
        for (const auto& device : desk->localDevices())
            if (device.name == "Keys" && device.input) return device.state == "open";
        return false;
    })) << "the route on the asked side opens the device";

    // Off removes the route; a side that is not there is refused by name.
    stage->selectRemote(deskOnStage, false, "Synth", false);
    EXPECT_TRUE(waitFor([&] { return remoteRoutes().size() == 1; }));
    EXPECT_EQ(selection("out:Synth"), "off");
    // Synth exists only as an output, so asking for it as an input must fail even though the name
    // is known.
    stage->selectRemote(deskOnStage, true, "Synth", true);
    ASSERT_TRUE(waitFor([&] { return selection("in:Synth").rfind("denied", 0) == 0; }));
    EXPECT_EQ(selection("in:Synth"), "denied: There's no MIDI input called \"Synth\" here.");

    // A route of the user's own stays when the peer loses its permission.
    Route own;
    own.from = "midiin:Keys";
    own.to = "midiout:Synth";
    std::string error;
    ASSERT_TRUE(desk->addRoute(own, error)) << error;
    desk->setAllowRemote(stageOnDesk, false);
    // No wait is needed: the peer's routes are gone by the time setAllowRemote returns.
    EXPECT_TRUE(remoteRoutes().empty());
    std::vector<std::pair<std::string, std::string>> left;
    for (const auto& route : desk->routes())
        if (!route.automatic) left.emplace_back(route.from, route.to);
    EXPECT_EQ(left, (std::vector<std::pair<std::string, std::string>>{{"midiin:Keys", "midiout:Synth"}}));

    // Both engines are gone before the devices are removed. The devices live in the shared
    // in-process MIDI system and would otherwise remain for later tests.
    stage.reset();
    desk.reset();
    fake().remove(keys);
    fake().remove(synth);
}

TEST(RemoteDevices, NamesOverTheLimitAreNeverSentAndAWishWaitsForTheConnection) {
    auto engine = started(quietConfig("Desk"));
    HandPeer peer(*engine, "Stage", 0x5157A6E1);
    // The name's length travels in one byte and the limit is 200, so 201 is the first length
    // refused. Neither this nor the empty name may leave a selection behind.
    engine->selectRemote(peer.id, true, std::string(201, 'n'), true);
    engine->selectRemote(peer.id, true, "", true);
    EXPECT_TRUE(peer.next('S', 300).empty());
    EXPECT_TRUE(peerInfo(*engine, peer.id).remoteSelections.empty());

    engine->selectRemote(peer.id, true, std::string(200, 'n'), true);
    const Bytes s = peer.next('S');
    ASSERT_EQ(s.size(), 15u + 200u);
    EXPECT_EQ(Bytes(s.begin() + 12, s.begin() + 15), (Bytes{1, 'i', 200}));

    {
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        internals(*engine).byId(peer.id)->isOrvane = false;
    }
    // The peer no longer counts as an Orvane, so the wish is recorded but not sent. The filter
    // below looks for a final 'h', the end of "Synth", because the repeated long name ends in 'n'.
    engine->selectRemote(peer.id, false, "Synth", true);
    const Bytes synth =
        peer.socket.receiveIf([](const Bytes& b) { return b.size() > 8 && b[3] == 'S' && b.back() == 'h'; },
                              300); // the long name goes on repeating
    EXPECT_TRUE(synth.empty());
    EXPECT_EQ(peerInfo(*engine, peer.id).remoteSelections.back(),
              std::make_pair(std::string("out:Synth"), std::string("waiting for the connection")));
}

} // namespace
} // namespace orvane::test
