#pragma once
// The times of the datagram the calling thread is handling, read on first use,
// so the engine's clock reads on the data path stay inline.
#include <cstdint>

namespace orvane {

class Engine;

struct DatagramTime {
    const Engine* engine = nullptr;
    uint64_t us = 0, wallMs = 0;
    bool haveUs = false, haveWall = false;
};

// constinit: read straight, with no per-access initialisation check.
extern constinit thread_local DatagramTime heldDatagramTime;

} // namespace orvane
