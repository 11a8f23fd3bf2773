// "spaces.json" as a user's disk might hold it: loaded whole or not at all,
// then saved, shown and loaded again without a fault.
#include "engine/Engine.h"
#include "spaces/Spaces.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane::Engine engine([] {
        orvane::EngineConfig config;
        config.name = "Stage Mac";
        return config;
    }());
    static orvane::Spaces spaces(engine, nullptr);
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!spaces.load(text)) return 0;
    const std::string saved = spaces.save();
    (void)spaces.json();
    std::string why;
    (void)spaces.changesBlocked(why);
    (void)spaces.gate("FOH", "desk", orvane::needOperate, why);
    // What it writes, it reads.
    if (!spaces.load(saved)) __builtin_trap();
    return 0;
}
