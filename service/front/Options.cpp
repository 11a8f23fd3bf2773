#include "service/front/Options.h"

#include "midi/TextWidth.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace orvane {

namespace {

void askFirst(Options& options, Options::Ask ask) {
    if (options.ask == Options::Ask::run) options.ask = ask;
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
    {"--port", true, [](Options& o, const std::string& v) { o.port = port16(v); }},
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
    {"--m2-port", true, [](Options& o, const std::string& v) { o.m2Port = port16(v); }},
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

uint16_t port16(const std::string& text) {
    // strtoll saturates where atoi would be undefined; the low bits are kept
    // either way.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu);
}

std::string fullPath(const std::string& path) {
    const juce::File folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    return folder.getFullPathName().toStdString();
}

} // namespace orvane
