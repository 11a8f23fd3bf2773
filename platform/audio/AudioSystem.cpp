/*
 * Holds the process's one sound system behind a mutex, so that a first use and an install on
 * different threads cannot both choose: whichever locks first wins.
 */
#include "platform/audio/AudioSystem.h"

#include <mutex>

namespace orvane::audiosys {

Stream::~Stream() = default;
AudioSystem::~AudioSystem() = default;

namespace {

std::mutex chooseLock;
std::shared_ptr<AudioSystem> chosen;

} // namespace

AudioSystem& current() {
    std::lock_guard lock(chooseLock);
    if (!chosen) chosen = makeJack();
    return *chosen;
}

bool install(std::shared_ptr<AudioSystem> system) {
    std::lock_guard lock(chooseLock);
    if (chosen) return false;
    chosen = std::move(system);
    return true;
}

} // namespace orvane::audiosys
