// The updater's heavy steps: proving a 100 MB ".tgz" (digest of the
// download, unpacking, the manifest's check of every file) with the memory
// it takes, and "update.check" against a list on 127.0.0.1.
#include "service/front/Service.h"
#include "service/update/UpdateArchive.h"
#include "service/update/UpdateFetch.h"
#include "service/update/UpdateManifest.h"
#include "tests/support/TinyHttp.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Resident memory of this process in bytes.
uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    // The first two fields of statm are total and resident size, counted in pages, hence the
    // multiplication: 25,600 pages of 4096 bytes are 104,857,600 bytes.
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A signed app folder of about 100 MB (half compressible, half not), packed
// as a ".tgz" once for the whole run.
struct Release {
    std::string folder, archive, key, sha256;
    Release() {
        // A writable array, because mkdtemp replaces the six X characters in place and name then
        // holds the real path.
        char name[] = "/tmp/orvane-bench-update-XXXXXX";
        folder = mkdtemp(name) != nullptr ? name : "/tmp/orvane-bench-update";
        const std::string app = folder + "/src/Orvane";
        fs::create_directories(app + "/bin");
        fs::create_directories(app + "/web");
        std::ofstream(app + "/Info.json") << R"({"CFBundleIdentifier": "com.quazel.orvane", )"
                                          << R"("CFBundleShortVersionString": "9.9.9"})";
        // The fixed seed gives the same file contents on every run, so runs stay comparable.
        std::mt19937_64 draw(7);
        for (int file = 0; file < 20; ++file) {
            // Twenty files of 5,242,880 bytes make 104,857,600. The size is a multiple of 8, so
            // the last 8-byte copy ends exactly at the end of the string.
            std::string bytes(5 << 20, '\0');
            for (size_t i = 0; i < bytes.size(); i += 8) {
                // Even files are random. In odd files each 4096-byte block repeats one 8-byte
                // word: at i = 8192 the factor is 2 and every byte of the word is 2.
                const uint64_t v = file % 2 == 0 ? draw() : (i / 4096) * 0x0101010101010101ull;
                std::memcpy(&bytes[i], &v, 8);
            }
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete on disk before the commands below read it.
            std::ofstream(app + (file == 0 ? "/bin/orvane" : "/web/part" + std::to_string(file)), std::ios::binary)
                << bytes;
        }
        key = folder + "/key.pem";
        archive = folder + "/Orvane-9.9.9-linux.tgz";
        // The bench program lies in <build>/bench, the tool in <build>/tools.
        const std::string tool =
            fs::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/tools/orvane-sign-update";
        // The order matters: the tool needs the key, and it must run before tar so that the
        // MANIFEST it leaves in the app folder is packed too.
        if (std::system(("openssl genpkey -algorithm ed25519 -out " + key + " 2>/dev/null && " + tool + " " + app +
                         " " + key + " Bench >/dev/null && tar -czf " + archive + " -C " + folder + "/src Orvane")
                            .c_str()) != 0)
            archive.clear();
        // Taken once after packing; each iteration computes the digest again and compares it with
        // this one.
        sha256 = orvane::update::sha256File(archive);
        // The public key, as the engine's setting holds it.
        std::string manifest;
        std::ifstream in(app + "/MANIFEST");
        std::getline(in, manifest);
        std::getline(in, manifest);
        std::getline(in, manifest);
        // Each getline overwrites the string, so only the third line is left here, and its first
        // four characters are cut off.
        trusted = manifest.substr(4);
    }
    ~Release() {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the program.
        fs::remove_all(folder, ignored);
    }
    std::string trusted;
};

Release& release() {
    // Built at the first call and removed at program exit. The benchmark calls this before its
    // loop, so making the release is not timed.
    static Release made;
    return made;
}

void BM_ProveA100MBTgz(benchmark::State& state) {
    Release& r = release();
    if (r.archive.empty()) {
        state.SkipWithError("the release could not be made (openssl, tar, orvane-sign-update)");
        return;
    }
    uint64_t peak = 0;
    for (auto _ : state) {
        const uint64_t idle = residentBytes();
        std::atomic<bool> done{false};
        // Starts at the idle value and only rises, so the unsigned subtraction after the join
        // cannot wrap below zero.
        std::atomic<uint64_t> most{idle};
        std::thread watch([&] {
            while (!done) {
                // Only this thread writes most, so the separate load and store lose no update.
                // Memory is sampled about every 2 ms; a shorter spike can be missed.
                most = std::max(most.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::string app, error, signer;
        // The steps depend on their order: unpack sets app, which signedByQz then reads, and &&
        // stops at the first step that fails.
        const bool good = orvane::update::sha256File(r.archive) == r.sha256 &&
                          orvane::update::unpack(r.archive, ".tgz", r.folder + "/unpacked", app, error) &&
                          orvane::update::signedByQz(app, r.trusted, signer, error);
        // Stop and join come before the result is looked at, because the early return below would
        // otherwise destroy a running std::thread, which terminates the program.
        done = true;
        watch.join();
        if (!good) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Keeps the worst iteration, each measured against its own idle value.
        peak = std::max(peak, most.load() - idle);
    }
    state.counters["memory_above_idle_MiB"] = static_cast<double>(peak) / (1 << 20);
    // Throughput counts the packed size of the archive, not the bytes unpacked from it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(r.archive)));
}
BENCHMARK(BM_ProveA100MBTgz)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateCheckOnALocalList(benchmark::State& state) {
    const std::string list = R"({"version":"9.9.9","url":"https://relay.orvane.net/Orvane-9.9.9-linux.tgz",)"
                             R"("sha256":")" +
                             std::string(64, 'a') + R"(","notes":"Faster.","size":104857600})";
    // Every request gets the same list, whatever its path. The handler holds list by reference, so
    // list is declared first and outlives the server.
    orvane::test::TinyServer server([&list](const std::string&) { return orvane::test::answer(200, "OK", list); });
    orvane::Service service;
    service.updateUrl = server.url("/updates/orvane/linux.json");
    for (auto _ : state) {
        std::string error;
        if (!service.checkForUpdate(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}
// Wall time is reported because the check spends part of its time waiting for the server's answer,
// which CPU time would leave out.
BENCHMARK(BM_UpdateCheckOnALocalList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
