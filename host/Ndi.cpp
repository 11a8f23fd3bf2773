/*
 * Supplies an inert NDI service: one shared object that explains its absence, a sender that drops
 * its samples and a receiver that stores its callback.
 */
#include "host/Ndi.h"

#include <ctime>

namespace orvane {

Ndi& Ndi::get() {
    static Ndi instance;
    return instance;
}

std::string Ndi::why() const { return "NDI is not on this computer yet (the NDI SDK is licensed separately)."; }

Ndi::Sender::Sender(const std::string&) {}
void Ndi::Sender::send(const float*, int, int) {}

Ndi::Receiver::Receiver(const std::string&, AudioFn audio) : audio_(std::move(audio)) {}
Ndi::Receiver::~Receiver() {
    if (thread_.joinable()) thread_.join();
}
void Ndi::Receiver::run(const std::string&) {}

uint64_t Ndi::Receiver::GetTickCount64Safe() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 345678901 ns give 2000 + 345 = 2345.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace orvane
