#include "service/front/Options.h"

#include "midi/TextWidth.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace orvane {

namespace {

void askFirst(Options& options, Options::Ask ask) {
    if (options.ask == Options::Ask::run) options.ask = ask;
}

// The session's data port is the one after it, so the last port cannot be
// a session port; a port that is no number or out of range is no port at
// all, rather than one of its low bits.
void sessionPort(Options& o, const std::string& v) {
    o.portRefusal.clear();
    if (!portNumber(v, 1, 65534, o.port))
        o.portRefusal =
            "--port takes a whole number from 1 to 65534 (the data port is the one after it), not \"" + v + "\".";
}

void m2Port(Options& o, const std::string& v) {
    o.m2PortRefusal.clear();
    if (!portNumber(v, 1, 65535, o.m2Port))
        o.m2PortRefusal = "--m2-port takes a whole number from 1 to 65535, not \"" + v + "\".";
}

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
    {"--port", true, sessionPort},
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
    {"--m2-port", true, m2Port},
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
    return options.portRefusal.empty() ? options.m2PortRefusal : options.portRefusal;
}

bool portNumber(const std::string& text, uint16_t lowest, uint16_t highest, uint16_t& port) {
    if (text.empty()) return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > highest) return false;
    }
    if (value < lowest || value > highest) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

std::string fullPath(const std::string& path) {
    const juce::File folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    return folder.getFullPathName().toStdString();
}

} // namespace orvane
