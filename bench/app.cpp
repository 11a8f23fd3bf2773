// The desktop app under its own Xvfb: start to a loaded page, a second start
// for the same socket, page-to-page round trips through the bridge (engine
// requests and the app's own), what a 400 KB reply adds, and whether the
// window's main loop ever waits for a hung engine.
#include "tests/app/app_support.h"
#include "tests/service/engine_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace orvane::test;
using orvane::jr::V;

// The programs lie in <build>/bin, the bench in <build>/bench.
void findBuild() {
    if (std::getenv("ORVANE_BUILD_DIR") != nullptr) return;
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    setenv("ORVANE_BUILD_DIR", build.c_str(), 1);
}

// One Xvfb for the whole program, on a display number it picks itself.
class Display {
public:
    Display() {
        findBuild();
        char name[] = "/tmp/orvane-bench-x-XXXXXX";
        folder = mkdtemp(name);
        const std::string number = folder + "/display";
        const std::string command = "Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>" + number +
                                    " >/dev/null 2>&1 </dev/null & echo $!";
        pid = std::atoi(commandLine(command).c_str());
        if (waitUntil([&] { return !slurp(number).empty(); }, 10s))
            setenv("ORVANE_TEST_DISPLAY", (":" + slurp(number).substr(0, slurp(number).find('\n'))).c_str(), 1);
    }
    ~Display() {
        if (pid > 0) kill(pid, SIGTERM);
        std::filesystem::remove_all(folder);
    }
    bool ready() const { return !testDisplay().empty(); }

private:
    static std::string commandLine(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[64];
            while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
            pclose(p);
        }
        return out;
    }
    std::string folder;
    pid_t pid = -1;
};

Display& display() {
    static Display shared;
    return shared;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

long long wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The log line's own time, in ms since 1970 (local time).
long long loggedMs(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return 0;
    const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    tm parts{};
    int millis = 0;
    if (sscanf(log.c_str() + start, "%d-%d-%d %d:%d:%d.%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
               &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7)
        return 0;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    return static_cast<long long>(mktime(&parts)) * 1000 + millis;
}

// Runs `count` requests one after the other from the page and gives each
// one's time from emitEvent to the listener, in ms.
std::vector<double> pageRoundTrips(AppRun& app, const std::string& request, int count) {
    app.js("(function(){var b=window.__JUCE__.backend,times=[],id=900000,t0;window.__bench=null;"
           "var token=b.addEventListener('orvaneReply',function(r){if(r.id!==id)return;"
           "times.push(performance.now()-t0);if(times.length<" +
           std::to_string(count) +
           ")next();else{b.removeEventListener(token);window.__bench=times;}});"
           "function next(){id++;t0=performance.now();b.emitEvent('orvane',{id:id,req:" +
           request + "});}next();return 1;})()");
    const V times = orvane::jr::parse(app.jsUntil(
        "window.__bench?JSON.stringify(window.__bench):''", [](const std::string& r) { return !r.empty(); }, 120s));
    std::vector<double> out;
    for (const auto& t : times.array) out.push_back(t.number);
    return out;
}

void BM_AppStartToFaceLoaded(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    std::vector<double> starts;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            TempFolder root;
            AppRun app(root);
            app.engineArgs.clear();
            const long long spawned = wallMs();
            app.start({}, {"ORVANE_ENGINE=/nonexistent", "ORVANE_TITLE=Orvane bench"});
            if (!app.waitLog("face loaded", 1, 30s)) return state.SkipWithError("the page did not load");
            starts.push_back(static_cast<double>(loggedMs(app.log(), "face loaded") - spawned));
        }
    }
    state.counters["p50_ms"] = percentile(starts, 0.5);
    state.counters["max_ms"] = percentile(starts, 1.0);
}
BENCHMARK(BM_AppStartToFaceLoaded)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SecondStartEnds(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    TempFolder root;
    AppRun first(root);
    first.engineArgs.clear();
    first.start({}, {"ORVANE_ENGINE=/nonexistent", "ORVANE_TITLE=Orvane bench"});
    if (!first.waitLog("face loaded", 1, 30s)) return state.SkipWithError("the page did not load");
    std::vector<double> ends;
    for (auto _ : state) {
        for (int run = 0; run < 10; ++run) {
            AppRun second(root);
            const auto started = Clock::now();
            second.start({}, {"ORVANE_ENGINE=/nonexistent"});
            second.waitExit(10s);
            ends.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        }
    }
    state.counters["p50_ms"] = percentile(ends, 0.5);
    state.counters["max_ms"] = percentile(ends, 1.0);
}
BENCHMARK(BM_SecondStartEnds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RelayedPingPageToPage(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    TempFolder root;
    AppRun app(root);
    app.start({}, {"ORVANE_TITLE=Orvane bench"});
    if (!app.waitLog("face loaded", 1, 30s) || !waitUntil([&] { return answers(app.socket); }, 20s))
        return state.SkipWithError("no engine");
    std::vector<double> times;
    for (auto _ : state) times = pageRoundTrips(app, "{cmd:'ping'}", 1000);
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["count"] = static_cast<double>(times.size());
}
BENCHMARK(BM_RelayedPingPageToPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StateReplyOf400KB(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    TempFolder root;
    AppRun app(root);
    app.engineArgs.clear();
    // A stand-in engine, so that both replies cost the engine the same.
    std::string big = R"({"ok":true,"result":{"alerts":[)";
    for (int i = 0; big.size() < 400 * 1024; ++i)
        big += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
               R"(,"level":"info","text":"Stage \u00b7 left connected over the network after a wake."})";
    big += "]}}";
    FakeEngine engine(app.socket, [&big](int fd, const std::string& request) {
        FakeEngine::answer(fd, request.find("big") != std::string::npos ? big : R"({"ok":true,"result":{}})");
    });
    app.start({}, {"ORVANE_ENGINE=/nonexistent", "ORVANE_TITLE=Orvane bench"});
    if (!app.waitLog("face loaded", 1, 30s)) return state.SkipWithError("the page did not load");
    std::vector<double> small, large;
    for (auto _ : state) {
        small = pageRoundTrips(app, "{cmd:'small'}", 100);
        large = pageRoundTrips(app, "{cmd:'big'}", 100);
    }
    state.counters["reply_KB"] = static_cast<double>(big.size()) / 1024;
    state.counters["small_p50_ms"] = percentile(small, 0.5);
    state.counters["big_p50_ms"] = percentile(large, 0.5);
    state.counters["added_p50_ms"] = percentile(large, 0.5) - percentile(small, 0.5);
    state.counters["added_p90_ms"] = percentile(large, 0.9) - percentile(small, 0.5);
}
BENCHMARK(BM_StateReplyOf400KB)->Iterations(1)->Unit(benchmark::kMillisecond);

// The app's own requests are answered on the window's main loop; with the
// engine stopped and relayed requests waiting for it, they still come at once.
void BM_MainLoopWhileTheEngineHangs(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    TempFolder root;
    AppRun app(root);
    app.start({}, {"ORVANE_TITLE=Orvane bench"});
    if (!app.waitLog("face loaded", 1, 30s) || !waitUntil([&] { return answers(app.socket); }, 20s))
        return state.SkipWithError("no engine");
    const pid_t engine = app.enginePids().at(0);
    kill(engine, SIGSTOP);
    for (int i = 0; i < 5; ++i) app.send(800000 + i, "{cmd:'ping'}");
    std::vector<double> times;
    for (auto _ : state) times = pageRoundTrips(app, "{cmd:'app.info'}", 500);
    kill(engine, SIGCONT);
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = percentile(times, 1.0);
}
BENCHMARK(BM_MainLoopWhileTheEngineHangs)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
