// Another Orvane's remote-management request, as the device-request handler
// hands it on, to a front whose checks let the asker manage it. Beyond not
// crashing: every answer is one JSON object with "ok".
#include "midi/ParseJson.h"
#include "tests/support/ManagedFront.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane::test::ManagedFront* front = new orvane::test::ManagedFront();
    const std::string request(reinterpret_cast<const char*>(data), size);
    const std::string reply = front->ask(request);
    const juce::var parsed = orvane::parseJson(juce::String::fromUTF8(reply.data(), static_cast<int>(reply.size())));
    if (!parsed.isObject() || !parsed.hasProperty("ok")) __builtin_trap();
    // A burst this request started ends before the next input.
    orvane::Service& service = front->service;
    if (service.burstRunning.load()) {
        service.quit = true;
        while (service.burstRunning.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    service.quit = false;
    return 0;
}
