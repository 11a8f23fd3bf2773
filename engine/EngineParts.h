#pragma once
// The engine's parts that only its own sources see: its threads and random
// source, the lane store, the test delay queue, the kept traces, and the
// waiting remote device calls with the workers that answer requests.
#include "engine/Engine.h"
#include "midi/LaneStore.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <random>
#include <shared_mutex>
#include <thread>

namespace orvane {

struct Engine::Parts {
    std::mt19937 random; // the engine's one random source
    std::uniform_real_distribution<double> unit{0.0, 1.0};
    std::thread networkThread;
    std::thread auxThread;
    LaneStore laneStore;

    // A datagram held back by the test delay.
    struct Delayed {
        uint64_t due = 0;
        uint32_t ip = 0;
        uint16_t port = 0;
        std::vector<uint8_t> bytes;
        int32_t peerId = 0;
        int channel = 0;
    };
    std::mutex delayMutex;
    std::deque<Delayed> delayed;

    std::deque<Trace> keptTraces;

    struct RemoteCall {
        int32_t peerId = 0;     // the peer asked: chunks from anyone else are not its answer
        uint32_t peerToken = 0; // and its session token
        std::vector<std::string> chunks;
        std::vector<bool> filled; // an empty chunk counts as received too
        int32_t received = 0;
        bool done = false;
        std::string answer;
    };
    struct RequestWorker {
        std::thread thread;
        bool done = false;
    };
    std::mutex remoteMutex;
    std::condition_variable remoteWake;
    std::map<uint32_t, RemoteCall> remoteCalls;
    std::shared_mutex handlerLock;
    std::mutex workerMutex;
    std::list<RequestWorker> requestWorkers;
    int32_t workersRunning = 0;
    bool requestsClosed = false;
};

} // namespace orvane
