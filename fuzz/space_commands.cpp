// "space" commands as the local API hands them over: the whole input is the
// request text. Each run starts from the same space (a show with cues,
// scenes, a schedule, timers, a setlist and announcements) and no routes.
#include "engine/Engine.h"
#include "spaces/Spaces.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr const char* kSpaces = R"({"person":"Bea","spaces":[{"id":"s","name":"Show","rev":5,"scheduler":"B",
    "pinHash":"0123456789abcdef","members":[{"orvane":"A","role":"owner"},{"orvane":"B","role":"owner"},
    {"orvane":"C","role":"viewer"}],
    "scenes":[{"id":1,"name":"Verse","parts":{"B":[["route:midiin:Keys>midiout:Synth","1|auto|transpose:4095:65535:000:65535:0123456789abcdef:12"]]}}],
    "order":[{"name":"Intro","scene":1,"midi":[144,60,100,240,1,247],"announce":"Go"},{"name":"Out"}],
    "schedule":[{"id":1,"days":1,"action":"scene","arg":"1"},{"id":2,"at":1,"action":"timer","arg":"7"}],
    "setlist":[{"name":"One","bpm":90},{"name":"Two"}],
    "live":{"showOn":true,"current":0,"timers":[{"id":7,"name":"Set","running":true,"elapsedMs":5}],
      "reh":{"song":1,"playing":true}},
    "sentAnn":[{"id":"1","text":"Doors","when":"songEnd"}]}],
    "banners":[{"id":"A#1@5","space":"s","fromOrvane":"A","text":"Hi","askSeen":true}]})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane::Engine engine([] {
        orvane::EngineConfig config;
        config.name = "B";
        return config;
    }());
    static orvane::Spaces spaces(engine, nullptr);
    if (!spaces.load(kSpaces)) __builtin_trap();
    for (const auto& route : engine.routes()) engine.removeRoute(route.id);
    std::string reply, error;
    const bool done = spaces.command(std::string(reinterpret_cast<const char*>(data), size), reply, error);
    // Done with a reply, or refused with a sentence and the empty reply.
    if (done ? reply.empty() : error.empty() || reply != "{}") __builtin_trap();
    (void)spaces.json();
    (void)spaces.save();
    return 0;
}
