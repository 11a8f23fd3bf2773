// Seal and unseal of a 4 KiB secret, key file read included (target: 100 us).
#include "host/Vault.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void SealAndUnseal4KiB(benchmark::State& state) {
    // A throw-away support folder: the benchmark must not make the user's key.
    char pattern[] = "/tmp/vault-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_DATA_HOME", pattern, 1);
    const std::string plain(4096, 's');
    std::vector<uint8_t> blob;
    std::string back;
    for (auto _ : state) {
        if (!orvane::vault::seal(plain, orvane::vault::kAccountPurpose, blob) ||
            !orvane::vault::unseal(blob, orvane::vault::kAccountPurpose, back)) {
            state.SkipWithError("seal or unseal failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
    std::system((std::string("rm -rf '") + pattern + "'").c_str());
}
BENCHMARK(SealAndUnseal4KiB);

} // namespace
