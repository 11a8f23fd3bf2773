/*
 * Turns the command line and two environment variables into an Options record. readOptions looks
 * each argument up in the kOptions table, and the matching row's function stores the value. A bad
 * port doesn't stop the parse: its refusal sentence is kept in the record for optionsRefusal to
 * hand out. readEnvironment overwrites what is already there, so it has to run after readOptions
 * for the environment to win.
 */
#include "service/front/Options.h"

#include "midi/TextWidth.h"
#include "midi/Values.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace orvane {

namespace {

void askFirst(Options& options, Options::Ask ask) {
    if (options.ask == Options::Ask::run) options.ask = ask;
}

// A port that is no number or out of its range is no port at all, rather
// than one of its low bits; the last value given counts, also for this.
void portOption(const std::string& option, const std::string& value, uint64_t highest, uint16_t& port,
                std::string& refusal, const std::string& note = {}) {
    // Clearing first lets a later good value cancel an earlier refusal: "--port" 70000, then 6000,
    // ends with port 6000 and no refusal. In the other order the port is still 6000 but the
    // refusal is set, so the port alone doesn't show whether the options can be used.
    refusal.clear();
    uint64_t number = 0;
    if (decimalNumber(value, 1, highest, number))
        port = static_cast<uint16_t>(number);
    else
        refusal =
            option + " takes a whole number from 1 to " + std::to_string(highest) + note + ", not \"" + value + "\".";
}

// The rows' lambdas capture nothing, so they convert to plain function pointers and the table can
// be constexpr.
struct OptionName {
    const char* name;
    bool takesValue;
    void (*apply)(Options& options, const std::string& value);
};

// Every option the engine knows; anything else is skipped.
constexpr OptionName kOptions[] = {
    {"--pipe", true, [](Options& o, const std::string& v) { o.pipe = widen(v); }},
    // No value names no folder, so the default stays.
    {"--data", true, [](Options& o, const std::string& v) { o.data = v.empty() ? std::string() : fullPath(v); }},
    // The session's data port is the one after it, so the last port cannot be a session port.
    {"--port", true,
     [](Options& o, const std::string& v) {
         portOption("--port", v, 65534, o.port, o.portRefusal, " (the data port is the one after it)");
     }},
    {"--bind", true, [](Options& o, const std::string& v) { o.bind = v; }},
    {"--name", true, [](Options& o, const std::string& v) { o.name = v; }},
    {"--no-ports", false, [](Options& o, const std::string&) { o.virtualPorts = false; }},
    {"--test", false, [](Options& o, const std::string&) { o.test = true; }},
    {"--path-bind", true, [](Options& o, const std::string& v) { o.pathBinds.push_back(v); }},
    {"--tapfile", true, [](Options& o, const std::string& v) { o.tapFile = v; }},
    {"--relay", true,
     [](Options& o, const std::string& v) {
         o.relay = v;
         o.relayGiven = true;
     }},
    {"--wan-bind", true, [](Options& o, const std::string& v) { o.wanBind = v; }},
    {"--no-ble", false, [](Options& o, const std::string&) { o.ble = false; }},
    {"--ble-fake", false, [](Options& o, const std::string&) { o.bleFake = true; }},
    {"--no-m2", false, [](Options& o, const std::string&) { o.m2 = false; }},
    {"--m2-port", true,
     [](Options& o, const std::string& v) { portOption("--m2-port", v, 65535, o.m2Port, o.m2PortRefusal); }},
    {"--help", false, [](Options& o, const std::string&) { askFirst(o, Options::Ask::help); }},
    {"-h", false, [](Options& o, const std::string&) { askFirst(o, Options::Ask::help); }},
    {"--version", false, [](Options& o, const std::string&) { askFirst(o, Options::Ask::version); }},
};

} // namespace

bool isApplyUpdate(const std::vector<std::string>& args) { return args.size() > 1 && args[1] == "--apply-update"; }

Options readOptions(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 1; i < args.size(); ++i) {
        for (const auto& option : kOptions) {
            if (args[i] != option.name) continue;
            std::string value;
            if (option.takesValue && i + 1 < args.size()) value = args[++i];
            option.apply(options, value);
            // Needed once a value was taken: i then points at that value, and the remaining rows
            // would be compared with it, so "--pipe --test" would also turn test mode on.
            break;
        }
    }
    return options;
}

void readEnvironment(Options& options) {
    if (const char* pipe = std::getenv("ORVANE_PIPE")) options.pipe = widen(pipe);
    if (const char* relay = std::getenv("ORVANE_RELAY")) {
        options.relay = relay;
        options.relayGiven = true;
    }
}

std::string optionsRefusal(const Options& options) {
    // A "--port" refusal goes before an "--m2-port" one, whichever was given first.
    return options.portRefusal.empty() ? options.m2PortRefusal : options.portRefusal;
}

std::string fullPath(const std::string& path) {
    // getChildFile returns an absolute path as it is. An empty path would give the working folder
    // itself, which is why "--data" tests for it before calling.
    const juce::File folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    return folder.getFullPathName().toStdString();
}

} // namespace orvane
