// Runs a fuzz target over every file of its seed corpus, so that the seeds
// keep working in ordinary builds. One program holds every target; the first
// argument names the one to run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#define ORVANE_FUZZ_TARGET(name) extern "C" int orvane_fuzz_##name(const uint8_t* data, size_t size);
#include ORVANE_REPLAY_TARGETS
#undef ORVANE_FUZZ_TARGET

namespace {

struct Target {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

#define ORVANE_FUZZ_TARGET(name) {#name, orvane_fuzz_##name},
const Target kTargets[] = {
#include ORVANE_REPLAY_TARGETS
};
#undef ORVANE_FUZZ_TARGET

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const Target* target = nullptr;
    for (const Target& t : kTargets)
        if (argc > 1 && std::strcmp(argv[1], t.name) == 0) target = &t;
    if (target == nullptr) {
        std::fprintf(stderr, "Usage: %s <target> <corpus folder or file>...; the targets are those of fuzz/*.cpp.\n",
                     argv[0]);
        return 2;
    }
    size_t runs = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
        for (const auto& path : files) {
            // Each input in a buffer of exactly its size, as libFuzzer gives
            // it, so that AddressSanitizer sees a read one byte past its end.
            std::error_code error;
            const uintmax_t size = fs::file_size(path, error);
            const size_t n = error ? 0 : static_cast<size_t>(size);
            const auto data = std::make_unique_for_overwrite<uint8_t[]>(n);
            std::ifstream in(path, std::ios::binary);
            if (error || !in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(n))) {
                std::fprintf(stderr, "Could not read the input %s.\n", path.c_str());
                return 1;
            }
            target->run(data.get(), n);
            ++runs;
        }
    }
    std::printf("replayed %zu inputs\n", runs);
    return runs > 0 ? 0 : 1;
}
