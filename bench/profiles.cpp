// Device profiles: a store of the built-ins and 100 folder files, each tried
// on a scratch device; one 512 KB definition read; the SHA-256 of 512 KB;
// and the "profiles" reply of the engine front over such a store.
#include "mixer/ProfileStore.h"
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvane {
namespace {

// The folder of 100 definitions, the four kinds in turn, made once.
class Folder {
public:
    Folder() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/orvane-bench-XXXXXX";
        if (::mkdtemp(name) != nullptr) path = name;
        std::filesystem::create_directory(path + "/profiles");
        // Each body lacks the braces, schema, id and version, which the loop below puts around it.
        const char* bodies[] = {
            R"("kind": "mixer", "target": {"profile": "none"}, "size": {"channels": 16, "buses": 4},
               "channels": [{"n": 1, "name": "Kick"}, {"n": 2, "name": "Snare"}], "buses": [{"n": 1, "name": "Mon"}])",
            R"("kind": "lights", "universes": 2, "playbacks": 8, "groups": [{"name": "Front", "members": "1.1-12"}],
               "msc": {"id": 1}, "timecode": {"on": true, "rate": "25"})",
            R"("kind": "daw", "protocol": "mackie", "strips": 8, "markers": ["A", "B", "C"])",
            R"("kind": "panel", "grid": [4, 2], "items": [{"label": "A", "type": "pad", "send": "note 1 36"},
               {"label": "B", "type": "toggle", "send": "cc 1 20"}],
               "mappings": [{"control": "cc 1 7", "role": "pad:1"}])",
        };
        // i % 4 gives 25 files of each kind, and i keeps the ids apart: p5.json has the id "p5"
        // and the lights body.
        for (int i = 0; i < 100; ++i) {
            std::ofstream out(path + "/profiles/p" + std::to_string(i) + ".json");
            out << R"({"schema": "qz.orvane.device/1", "id": "p)" << i << R"(", "version": "1.0.0", )" << bodies[i % 4]
                << "}";
        }
    }
    ~Folder() {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

Folder& folder() {
    // Made at the first call and removed at program exit, so the benchmarks that need the folder
    // share one, and a run that filters them out writes no files.
    static Folder made;
    return made;
}

void BM_StoreOfBuiltInsAndHundredFiles(benchmark::State& state) {
    const std::string profiles = folder().path + "/profiles";
    for (auto _ : state) {
        // A new store each pass makes every pass load all the files again; its construction and
        // destruction are part of the time.
        ProfileStore store;
        std::vector<std::string> errors;
        // The count covers the folder files alone. Any other number marks the run as failed, so
        // refused files can't pass as a faster load.
        if (store.loadFolder(profiles, errors) != 100) state.SkipWithError("a folder file was refused");
        benchmark::DoNotOptimize(store);
    }
}
BENCHMARK(BM_StoreOfBuiltInsAndHundredFiles)->Unit(benchmark::kMillisecond);

// A panel of many pads, padded out to just under 512 KB.
std::string bigDefinition() {
    std::string text =
        R"({"schema": "qz.orvane.device/1", "id": "big", "version": "1.0.0", "kind": "panel", "items": [)";
    // The loop ends at the first size within 200 bytes of the limit. An entry is about 70 bytes,
    // so the last one and the closing "]}" still fit below it.
    for (int n = 1; text.size() < ProfileStore::kMostFileBytes - 200; ++n)
        text += (n > 1 ? "," : "") + std::string(R"({"label": "Pad )") + std::to_string(n) +
                R"(", "type": "pad", "send": "note 1 36", "color": 1})";
    text += "]}";
    return text;
}

void BM_ReadA512KBDefinition(benchmark::State& state) {
    const std::string text = bigDefinition();
    for (auto _ : state) {
        Profile profile;
        std::string error;
        if (!ProfileStore::parse(text, profile, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(profile);
    }
    // The byte count turns the time into a throughput in the report, with the text's real size
    // rather than the limit.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadA512KBDefinition)->Unit(benchmark::kMillisecond);

void BM_Sha256Of512KB(benchmark::State& state) {
    const std::string text(ProfileStore::kMostFileBytes, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(ProfileStore::sha256(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Sha256Of512KB)->Unit(benchmark::kMicrosecond);

void BM_ProfilesReply(benchmark::State& state) {
    Service service;
    // This is the parent of "profiles", not that folder itself, and it must be set before
    // loadProfiles() runs. Loading comes before the loop, so only the reply is timed.
    service.dataDir = folder().path;
    service.loadProfiles();
    // Holds the service by reference, so it must not outlive this function.
    const auto handle = [&](const juce::var& request, juce::String& error) { return service.handle(request, error); };
    for (auto _ : state) benchmark::DoNotOptimize(api::answer(handle, R"({"cmd":"profiles"})"));
}
BENCHMARK(BM_ProfilesReply)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvane
