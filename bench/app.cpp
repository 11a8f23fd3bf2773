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
        if (waitFor([&] { return !slurp(number).empty(); }, 10s))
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

// Round trips from the page's emitEvent to its listener, one after the other.
// WebKit's clock counts whole milliseconds, so each one alone reads 0, 1, 2...;
// groups of ten, timed together, give their mean to a tenth of a millisecond.
struct RoundTrips {
    std::vector<double> each;   // ms, whole
    std::vector<double> groups; // mean of each group of ten, ms
    double meanMs = 0;          // all of them together
};

RoundTrips pageRoundTrips(AppRun& app, const std::string& request, int count) {
    app.js("(function(){var b=window.__JUCE__.backend,each=[],marks=[],id=900000,t0,start;window.__bench=null;"
           "var token=b.addEventListener('orvaneReply',function(r){if(r.id!==id)return;var now=performance.now();"
           "each.push(now-t0);if(each.length%10===0)marks.push(now);if(each.length<" +
           std::to_string(count) +
           ")next();else{b.removeEventListener(token);window.__bench={each:each,marks:marks,start:start,end:now};}});"
           "function next(){id++;t0=performance.now();b.emitEvent('orvane',{id:id,req:" +
           request + "});}start=performance.now();next();return 1;})()");
    const V run = orvane::jr::parse(app.jsUntil(
        "window.__bench?JSON.stringify(window.__bench):''", [](const std::string& r) { return !r.empty(); }, 180s));
    RoundTrips out;
    for (const auto& t : run["each"].array) out.each.push_back(t.number);
    double previous = run["start"].number;
    for (const auto& mark : run["marks"].array) {
        out.groups.push_back((mark.number - previous) / 10);
        previous = mark.number;
    }
    if (!out.each.empty())
        out.meanMs = (run["end"].number - run["start"].number) / static_cast<double>(out.each.size());
    return out;
}

void report(benchmark::State& state, const std::string& prefix, const RoundTrips& trips) {
    state.counters[prefix + "mean_ms"] = trips.meanMs;
    state.counters[prefix + "p50_ms"] = percentile(trips.each, 0.5);
    state.counters[prefix + "p99_ms"] = percentile(trips.each, 0.99);
    state.counters[prefix + "p50_of10_ms"] = percentile(trips.groups, 0.5);
    state.counters[prefix + "p99_of10_ms"] = percentile(trips.groups, 0.99);
}

// Starts the app and waits for its page; with an engine, also until the
// engine answers; without one, no engine is started at all.
bool startApp(AppRun& app, bool engine) {
    std::vector<std::string> env{"ORVANE_TITLE=Orvane bench"};
    if (!engine) {
        app.engineArgs.clear();
        env.emplace_back("ORVANE_ENGINE=/nonexistent");
    }
    app.start({}, env);
    return app.waitLog("face loaded", 1, 30s) && (!engine || waitFor([&] { return answers(app.socket); }, 20s));
}

void BM_AppStartToFaceLoaded(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    std::vector<double> starts;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            TempFolder root;
            AppRun app(root);
            const long long spawned = wallMs();
            if (!startApp(app, false)) return state.SkipWithError("the page did not load");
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
    if (!startApp(first, false)) return state.SkipWithError("the page did not load");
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
    if (!startApp(app, true)) return state.SkipWithError("no engine");
    RoundTrips trips;
    for (auto _ : state) trips = pageRoundTrips(app, "{cmd:'ping'}", 1000);
    report(state, "", trips);
    state.counters["count"] = static_cast<double>(trips.each.size());
}
BENCHMARK(BM_RelayedPingPageToPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StateReplyOf400KB(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    TempFolder root;
    AppRun app(root);
    // A stand-in engine, so that both replies cost the engine the same.
    std::string big = R"({"ok":true,"result":{"alerts":[)";
    for (int i = 0; big.size() < 400 * 1024; ++i)
        big += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
               R"(,"level":"info","text":"Stage \u00b7 left connected over the network after a wake."})";
    big += "]}}";
    FakeEngine engine(app.socket, [&big](int fd, const std::string& request) {
        FakeEngine::answer(fd, request.find("big") != std::string::npos ? big : R"({"ok":true,"result":{}})");
    });
    if (!startApp(app, false)) return state.SkipWithError("the page did not load");
    RoundTrips small, large;
    for (auto _ : state) {
        small = pageRoundTrips(app, "{cmd:'small'}", 200);
        large = pageRoundTrips(app, "{cmd:'big'}", 200);
    }
    state.counters["reply_KB"] = static_cast<double>(big.size()) / 1024;
    state.counters["small_mean_ms"] = small.meanMs;
    state.counters["big_mean_ms"] = large.meanMs;
    state.counters["added_mean_ms"] = large.meanMs - small.meanMs;
    state.counters["added_p50_ms"] = percentile(large.each, 0.5) - percentile(small.each, 0.5);
    state.counters["added_p99_ms"] = percentile(large.each, 0.99) - percentile(small.each, 0.5);
}
BENCHMARK(BM_StateReplyOf400KB)->Iterations(1)->Unit(benchmark::kMillisecond);

// The app's own requests are answered on the window's main loop; with the
// engine stopped and relayed requests waiting for it, they still come at once.
void BM_MainLoopWhileTheEngineHangs(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    TempFolder root;
    AppRun app(root);
    if (!startApp(app, true)) return state.SkipWithError("no engine");
    const pid_t engine = app.enginePids().at(0);
    kill(engine, SIGSTOP);
    for (int i = 0; i < 5; ++i) app.send(800000 + i, "{cmd:'ping'}");
    RoundTrips trips;
    for (auto _ : state) trips = pageRoundTrips(app, "{cmd:'app.info'}", 500);
    kill(engine, SIGCONT);
    report(state, "", trips);
    state.counters["max_ms"] = percentile(trips.each, 1.0);
}
BENCHMARK(BM_MainLoopWhileTheEngineHangs)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
