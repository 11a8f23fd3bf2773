#include "app/LoginItem.h"

#include "host/SupportFolder.h"
#include "host/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace orvane::app::loginitem {

namespace {

std::string configFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

std::string autostartFolder() { return configFolder() + "/autostart"; }

// One argument of an Exec line: quoted when it holds a reserved character,
// with the four characters that stay special inside quotes escaped, and "%"
// doubled so that it is no field code.
std::string execArgument(const std::string& arg) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    if (arg.find_first_of(reserved) == std::string::npos && !arg.empty()) {
        out = arg;
    } else {
        out = "\"";
        for (char c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    std::string doubled;
    for (char c : out) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    return doubled;
}

// A string value of a desktop entry: backslashes and control characters escaped.
std::string entryValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string entryPath() { return autostartFolder() + "/com.quazel.orvane.login.desktop"; }

std::string entryText(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane\n"
           "Exec=" +
           entryValue(execArgument(program) + " --tray") + "\n";
}

bool hiddenIn(const std::string& text) {
    bool inEntry = false, hidden = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string bare = trimmed(line);
        if (bare.empty() || bare[0] == '#') continue;
        if (bare[0] == '[') {
            inEntry = bare == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        // A key given twice: the later one holds.
        if (trimmed(line.substr(0, equals)) == "Hidden") hidden = trimmed(line.substr(equals + 1)) == "true";
    }
    return hidden;
}

bool isOn() {
    std::string text;
    switch (readWhole(entryPath(), text)) {
    case FileRead::missing:
        return false;
    case FileRead::unreadable:
        return access(entryPath().c_str(), F_OK) == 0;
    case FileRead::read:
        break;
    }
    return !hiddenIn(text);
}

bool set(bool on, const std::string& program, std::string& error) {
    const std::string path = entryPath();
    if (on) {
        makeFolder(autostartFolder());
        // An entry with no program would start nothing at login.
        if (program.empty() || !writeWhole(path, entryText(program))) {
            error = "The login item file could not be written: " + path;
            return false;
        }
        return true;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "The login item file could not be removed: " + path;
        return false;
    }
    return true;
}

std::string how() {
    // An entry that says Hidden=true counts as deleted for autostart, so it
    // is described as the switch reads it.
    return "XDG autostart " + entryPath() + (isOn() ? " (present)" : " (absent)");
}

} // namespace orvane::app::loginitem
