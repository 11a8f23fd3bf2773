// Space messages as another Orvane (or anyone on the lane) might send them:
// the first byte picks the sender (owner, operator, viewer or stranger),
// the rest is the text. Each run starts from the same spaces and routes.
#include "engine/Engine.h"
#include "spaces/Spaces.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

constexpr const char* kMessageSpaces = R"({"person":"Bea","spaces":[{"id":"s","name":"Show","rev":5,"scheduler":"B",
    "members":[{"orvane":"A","role":"owner"},{"orvane":"B","role":"owner"},{"orvane":"C","role":"viewer"},
    {"orvane":"D","role":"operator"}],
    "scenes":[{"id":1,"name":"Verse","parts":{"B":[["route:midiin:Keys>midiout:Synth","1|auto|transpose:4095:65535:000:65535:0123456789abcdef:12"]]}}],
    "order":[{"name":"Intro","scene":1,"midi":[144,60,100,240,1,247],"announce":"Go"}],
    "sentAnn":[{"id":"1","text":"Doors","when":"at","at":1}]}]})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane::Engine engine([] {
        orvane::EngineConfig config;
        config.name = "B";
        return config;
    }());
    static orvane::Spaces spaces(engine, nullptr);
    if (size == 0) return 0;
    static const char* const senders[] = {"A", "D", "C", "X", "B", ""};
    const std::string sender = senders[data[0] % 6];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!spaces.load(kMessageSpaces)) __builtin_trap();
    for (const auto& route : engine.routes()) engine.removeRoute(route.id);
    std::lock_guard hold(spaces.stateLock());
    spaces.onMessage(sender, text);
    (void)spaces.json();
    (void)spaces.save();
    return 0;
}
