/*
 * Turns the command line and two environment variables into one Options record. readOptions
 * matches each argument against a table that says whether a value follows, and apply stores the
 * result by name, so a new option needs an entry in both places. readEnvironment writes over what
 * the command line gave, so it has to run after readOptions.
 */
#include "service/Options.h"

#include "midi/TextWidth.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cerrno>

namespace orvane {

namespace {

enum class Takes { nothing, value };

struct OptionName {
    const char* name;
    Takes takes;
};

// Every option the engine knows; anything else is skipped.
constexpr OptionName kOptions[] = {
    {"--pipe", Takes::value},     {"--data", Takes::value},     {"--port", Takes::value},
    {"--bind", Takes::value},     {"--name", Takes::value},     {"--no-ports", Takes::nothing},
    {"--test", Takes::nothing},   {"--path-bind", Takes::value}, {"--tapfile", Takes::value},
    {"--relay", Takes::value},    {"--wan-bind", Takes::value}, {"--no-ble", Takes::nothing},
    {"--ble-fake", Takes::nothing}, {"--no-m2", Takes::nothing}, {"--m2-port", Takes::value},
};

// An empty folder for "--data" stays empty, because fullPath would turn it into the working
// directory and the caller's test for an empty folder, which keeps the default one, would fail.
void apply(Options& options, const std::string& name, const std::string& value) {
    if (name == "--pipe") options.pipe = widen(value);
    else if (name == "--data") options.data = value.empty() ? std::string() : fullPath(value);
    else if (name == "--port") options.port = port16(value);
    else if (name == "--bind") options.bind = value;
    else if (name == "--name") options.name = value;
    else if (name == "--no-ports") options.virtualPorts = false;
    else if (name == "--test") options.test = true;
    else if (name == "--path-bind") options.pathBinds.push_back(value);
    else if (name == "--tapfile") options.tapFile = value;
    else if (name == "--relay") {
        options.relay = value;
        options.relayGiven = true;
    } else if (name == "--wan-bind") options.wanBind = value;
    else if (name == "--no-ble") options.ble = false;
    else if (name == "--ble-fake") options.bleFake = true;
    else if (name == "--no-m2") options.m2 = false;
    else if (name == "--m2-port") options.m2Port = port16(value);
}

} // namespace

// Counts only directly after the program name; further along, the same word is no update request.
bool isApplyUpdate(const std::vector<std::string>& args) { return args.size() > 1 && args[1] == "--apply-update"; }

Options readOptions(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 1; i < args.size(); ++i) {
        for (const auto& option : kOptions) {
            if (args[i] != option.name) continue;
            std::string value;
            // The next argument is taken whatever it looks like: "--name --test" names the session
            // "--test" and leaves test mode off. At the end of the line the value stays empty.
            if (option.takes == Takes::value && i + 1 < args.size()) value = args[++i];
            apply(options, option.name, value);
            // The index may now stand on the value, which must not be matched against the
            // remaining names.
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

// Text that starts with no number gives 0, and large numbers wrap: "70544" gives 70544 - 65536 =
// 5008.
uint16_t port16(const std::string& text) {
    // strtoll saturates where atoi would be undefined; the low bits are kept
    // either way.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu);
}

// An absolute path stands as it is; a relative one is resolved now, so a later change of working
// directory does not move it.
std::string fullPath(const std::string& path) {
    const juce::File folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    return folder.getFullPathName().toStdString();
}

} // namespace orvane
