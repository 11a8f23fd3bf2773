// The desktop app under its own Xvfb: start to a loaded page, a second start
// for the same socket, page-to-page round trips through the bridge (engine
// requests and the app's own), what a 400 KB reply adds, and whether the
// window's main loop ever waits for a hung engine.
#include "bench/Percentile.h"
#include "tests/app/app_support.h"
#include "tests/app/tray_stand_in.h"
#include "tests/app/x_keys.h"
#include "tests/service/engine_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

namespace {

using orvane::bench::percentile;
using namespace orvane::test;
using orvane::jr::V;

// The programs lie in <build>/bin, the bench in <build>/bench.
void findBuild() {
    setenv("ORVANE_SOURCE_DIR", ORVANE_SOURCE_DIR, 0);
    if (std::getenv("ORVANE_BUILD_DIR") != nullptr) return;
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    setenv("ORVANE_BUILD_DIR", build.c_str(), 1);
}

// One Xvfb for the whole program.
OwnDisplay& display() {
    findBuild();
    static OwnDisplay shared;
    return shared;
}

long long wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The log line's own time, in ms since 1970 (local time); of its last
// occurrence when asked.
long long loggedMs(const std::string& log, const std::string& text, bool last = false) {
    const size_t at = last ? log.rfind(text) : log.find(text);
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

// A bare WebKitGTK window started the same way, to its page loaded: ms,
// or -1 when it never said so.
double bareWindowStart() {
    TempFolder root;
    const std::string home = root.path();
    const std::string command = "env HOME=" + home + " XDG_DATA_HOME=" + home + "/share XDG_CONFIG_HOME=" + home +
                                "/config XDG_CACHE_HOME=" + home + "/cache DISPLAY=" + testDisplay() +
                                " NO_AT_BRIDGE=1 timeout 30 " BARE_WEBVIEW_PROGRAM;
    const long long spawned = wallMs();
    const std::string said = commandOutput(command);
    long long at = 0;
    if (sscanf(said.c_str(), "loaded %lld", &at) != 1) return -1;
    return static_cast<double>(at - spawned);
}

// Runs of the app and of the bare window alternate, so that both meet the same load.
void BM_AppStartToFaceLoaded(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    std::vector<double> starts, bare;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            const double floor = bareWindowStart();
            if (floor < 0) return state.SkipWithError("the bare window did not load its page");
            bare.push_back(floor);
            TempFolder root;
            AppRun app(root);
            const long long spawned = wallMs();
            if (!startApp(app, false)) return state.SkipWithError("the page did not load");
            starts.push_back(static_cast<double>(loggedMs(app.log(), "face loaded") - spawned));
        }
    }
    state.counters["p50_ms"] = percentile(starts, 0.5);
    state.counters["max_ms"] = percentile(starts, 1.0);
    state.counters["bare_p50_ms"] = percentile(bare, 0.5);
    state.counters["bare_max_ms"] = percentile(bare, 1.0);
    state.counters["p50_ratio"] = percentile(starts, 0.5) / std::max(1.0, percentile(bare, 0.5));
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

// A menu action, from its key typed into the window to the action's log line:
// Ctrl+W hides the window (a second start shows it again between runs).
void BM_MenuKeyToAction(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    if (commandOutput("command -v xdotool").empty()) return state.SkipWithError("no xdotool");
    TempFolder root;
    AppRun app(root);
    if (!startApp(app, false)) return state.SkipWithError("the page did not load");
    const std::string window = windowOf("Orvane bench");
    std::vector<double> took;
    for (auto _ : state) {
        for (int run = 1; run <= 10; ++run) {
            commandOutput("DISPLAY=" + testDisplay() + " xdotool windowfocus --sync " + window);
            const long long typed = wallMs();
            commandOutput("DISPLAY=" + testDisplay() + " xdotool key ctrl+w");
            if (!app.waitLog("window hidden", static_cast<size_t>(run), 10s))
                return state.SkipWithError("the window was not hidden");
            took.push_back(static_cast<double>(loggedMs(app.log(), "window hidden", true) - typed));
            AppRun second(root);
            second.start({}, {"ORVANE_ENGINE=/nonexistent"});
            second.waitExit(10s);
            waitFor([] { return visible("Orvane bench"); }, 10s);
        }
    }
    // What of it is xdotool's own start and its talk with the X server.
    std::vector<double> tool;
    for (int run = 0; run < 10; ++run) {
        const long long started = wallMs();
        commandOutput("DISPLAY=" + testDisplay() + " xdotool getmouselocation");
        tool.push_back(static_cast<double>(wallMs() - started));
    }
    state.counters["p50_ms"] = percentile(took, 0.5);
    state.counters["max_ms"] = percentile(took, 1.0);
    state.counters["xdotool_p50_ms"] = percentile(tool, 0.5);
}
BENCHMARK(BM_MenuKeyToAction)->Iterations(1)->Unit(benchmark::kMillisecond);

// A tray action, from the tray host's click to the action's log line: "Open
// at Login" switches the login item.
void BM_TrayClickToAction(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    if (commandOutput("command -v dbus-daemon").empty()) return state.SkipWithError("no dbus-daemon");
    TempFolder root;
    SessionBus bus(root);
    Watcher watcher;
    if (watcher.await("ready") != "ready") return state.SkipWithError("the tray stand-in did not start");
    AppRun app(root);
    app.engineArgs.clear();
    app.start({}, {"ORVANE_TITLE=Orvane bench", "ORVANE_ENGINE=/nonexistent", "ORVANE_NO_TRAY",
                   "DBUS_SESSION_BUS_ADDRESS=" + bus.address});
    if (watcher.await("registered") != "registered" || !app.waitLog("face loaded", 1, 30s))
        return state.SkipWithError("the tray item did not register");
    std::vector<double> took;
    for (auto _ : state) {
        for (int run = 1; run <= 10; ++run) {
            const long long clicked = wallMs();
            watcher.ask("click Open at Login", "clicked");
            if (!app.waitLog("open at login ", static_cast<size_t>(run), 10s))
                return state.SkipWithError("the login item did not switch");
            took.push_back(static_cast<double>(loggedMs(app.log(), "open at login ", true) - clicked));
        }
    }
    state.counters["p50_ms"] = percentile(took, 0.5);
    state.counters["max_ms"] = percentile(took, 1.0);
}
BENCHMARK(BM_TrayClickToAction)->Iterations(1)->Unit(benchmark::kMillisecond);

// "Quit and stop the engine" with no engine answering: from its log line to
// the app's end.
void BM_QuitAllWithoutAnEngine(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    std::vector<double> took;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            TempFolder root;
            AppRun app(root);
            if (!startApp(app, false)) return state.SkipWithError("the page did not load");
            std::ofstream(app.home + "/app-test.quitall");
            if (app.waitExit(20s) != 0) return state.SkipWithError("the app did not end");
            took.push_back(static_cast<double>(wallMs() - loggedMs(app.log(), "quit with the engine (menu)")));
        }
    }
    state.counters["p50_ms"] = percentile(took, 0.5);
    state.counters["max_ms"] = percentile(took, 1.0);
}
BENCHMARK(BM_QuitAllWithoutAnEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

// The page draws, in every view, a state of 64 peers, 256 routes, 8 hosted
// devices (one of them open: a lighting deck) and a show of 200 cues, one
// peer, one route, the current cue and a group level changed each time,
// layout included; then the same state once more, counting the changes the
// page's tree saw (none is the aim). The same again for the Show, Spaces and
// Devices views alone, with the show's 200 cues on screen.
void BM_PageDrawsABigState(benchmark::State& state) {
    if (!display().ready()) return state.SkipWithError("no Xvfb");
    TempFolder root;
    AppRun app(root);
    if (!startApp(app, false)) return state.SkipWithError("the page did not load");
    // The page's modules run after the load is reported.
    if (app.jsUntil("typeof window.orvaneRender", [](const std::string& r) { return r == "function"; }) != "function")
        return state.SkipWithError("the page's script did not start");
    V result;
    for (auto _ : state)
        result = orvane::jr::parse(app.js(
            "(function(){var peers=[],routes=[],ends=[],times=[],cues=[],devices=[],groups=[],playbacks=[],palette=[];"
            "for(var i=0;i<64;i++){peers.push({id:i+1,name:'Stage box '+i,address:'127.0.0.1',port:5004+2*i,"
            "state:'connected',hasLatency:true,rtt:1.5,lossPct:0});ends.push({id:'peer:'+(i+1),name:'Stage box '+i});}"
            "for(var j=0;j<256;j++)routes.push({id:j+1,from:'peer:'+(j%64+1),to:'peer:'+((j+1)%64+1),enabled:true,"
            "passed:0,rules:[{kind:'transpose',amount:2,describe:'transpose +2'}]});"
            "for(var c=0;c<200;c++)cues.push({name:'Cue '+(c+1),scene:0,announce:'',midi:3});"
            "for(var d=0;d<8;d++)devices.push({id:'deck-'+(d+1),kind:'deck',name:'Deck '+(d+1)});"
            "for(var g=0;g<8;g++){groups.push({n:g+1,name:'Group '+(g+1),level:0,members:'',color:0,count:0,rgb:'',"
            "fixtures:0,colorNow:0});playbacks.push({n:g+1,cue:0,level:0,flash:false,color:0,cueName:''});}"
            "for(var p=0;p<12;p++)palette.push({n:p+1,name:'Colour '+(p+1),color:p<6?'#ffc489':''});"
            "var deck={id:'deck-1',kind:'deck',name:'Deck 1',universes:1,gm:1,blackout:false,current:0,fading:false,"
            "fadeProgress:1,defaultFade:2,cues:[],paused:false,loaded:0,pbBank:0,palette:palette,msc:{on:true,id:1},"
            "tc:{on:false,time:'',rate:'25',next:0,nextAt:''},groups:groups,playbacks:playbacks,artnet:{on:false},"
            "sacn:{on:false},control:{learn:'',last:'',in:0,out:0,mappings:[]}};"
            "var live={showOn:true,showSince:0,showBy:'Bench',current:0,cueAt:0,cueBy:'',timers:[],"
            "reh:{leader:'',bpm:120,beats:4,playing:false,elapsedMs:0,song:0}};"
            "var space={id:'church-1',name:'Bench',kind:'church',role:'owner',pending:false,locked:false,"
            "blockChanges:false,budgetMs:80,hasPin:false,scheduler:'Bench',sites:['Main'],devices:[],shared:[],"
            "members:[{orvane:'Bench',person:'Ann',site:'Main',role:'owner',self:true,online:true,state:'self'}],"
            "schedule:[],scenes:[],order:cues,setlist:[],live:live,sentAnn:[],log:[]};"
            "var s={engine:{name:'Bench',version:'1'},peers:peers,routes:routes,endpoints:ends,discovered:[],alerts:[],"
            "spaces:{self:'Bench',person:'Ann',now:1,templates:[],spaces:[space],banners:[],outbox:[]}};"
            "var records={'devices:list':{ok:true,result:devices},'devices:one':{ok:true,result:deck}};"
            "window.orvaneRender(s,records);"
            "for(var k=0;k<100;k++){peers[k%64].rtt=k;routes[k%256].passed=k;live.current=k%200;"
            "groups[k%8].level=(k%100)/100;var t=performance.now();"
            "window.orvaneRender(s,records);void document.body.offsetHeight;times.push(performance.now()-t);}"
            "var again=window.orvaneRender(s,records);times.sort(function(a,b){return a-b;});"
            // The Show, Spaces and Devices views alone, with Show on screen.
            "var mine=['show','spaces','devices'],own=[];window.orvaneApp.show('show');"
            "for(var m=0;m<100;m++){live.current=(m+7)%200;groups[m%8].level=(m%50)/100;var u=performance.now();"
            "window.orvaneRender(s,records,mine);void document.body.offsetHeight;own.push(performance.now()-u);}"
            "var ownAgain=window.orvaneRender(s,records,mine);own.sort(function(a,b){return a-b;});"
            "return JSON.stringify({p50:times[49],p95:times[94],max:times[99],again:again,"
            "showP50:own[49],showP95:own[94],showAgain:ownAgain});})()",
            120s));
    if (result.type != orvane::jr::V::Object) return state.SkipWithError("the page could not draw the state");
    state.counters["p50_ms"] = result["p50"].number;
    state.counters["p95_ms"] = result["p95"].number;
    state.counters["max_ms"] = result["max"].number;
    state.counters["unchanged_changes"] = result["again"].number;
    state.counters["show_views_p50_ms"] = result["showP50"].number;
    state.counters["show_views_p95_ms"] = result["showP95"].number;
    state.counters["show_views_unchanged_changes"] = result["showAgain"].number;
}
BENCHMARK(BM_PageDrawsABigState)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
