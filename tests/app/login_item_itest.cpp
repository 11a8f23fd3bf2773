// "--login-item" of the real app program, without a display, and the entry
// it writes as the desktop's own tools read it.
#include "app/LoginItem.h"
#include "app_support.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane::test {
namespace {

struct CommandRun {
    std::string out;
    int code = -1;
};

// The app with only the login item's environment: no display, no data folder.
CommandRun loginItem(const TempFolder& root, const std::vector<std::string>& args,
                     const std::string& program = appProgram()) {
    std::string command = "env -i HOME=" + root.path() + " XDG_CONFIG_HOME=" + root / "config" + " '" + program + "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    const std::string out = commandOutput(command + "; echo \"exit $?\"");
    CommandRun run;
    const size_t at = out.rfind("exit ");
    if (at == std::string::npos) return run;
    run.out = out.substr(0, at);
    run.code = std::atoi(out.c_str() + at + 5);
    return run;
}

TEST(LoginItemCommand, SwitchesDescribesAndSaysWhyItFailed) {
    TempFolder root;
    const std::string entry = root / "config/autostart/com.quazel.orvane.login.desktop";

    CommandRun run = loginItem(root, {"--login-item", "on"});
    EXPECT_EQ(run.out, "XDG autostart " + entry + " (present)\n");
    EXPECT_EQ(run.code, 0);
    std::string program = appProgram();
    char real[PATH_MAX];
    if (realpath(program.c_str(), real) != nullptr) program = real;
    EXPECT_NE(slurp(entry).find("\nExec=" + program + " --tray\n"), std::string::npos) << slurp(entry);
    const std::string valid = commandOutput("desktop-file-validate '" + entry + "' 2>&1; echo $?");
    EXPECT_EQ(valid, "0\n");

    run = loginItem(root, {"--login-item", "maybe"});
    EXPECT_EQ(run.out, "XDG autostart " + entry + " (present)\n");
    EXPECT_EQ(run.code, 0);

    for (int twice = 0; twice < 2; ++twice) {
        run = loginItem(root, {"--tray", "--login-item", "off", "--quit-all"});
        EXPECT_EQ(run.out, "XDG autostart " + entry + " (absent)\n");
        EXPECT_EQ(run.code, 0);
    }

    // An autostart folder that cannot be made.
    rmdir((root / "config/autostart").c_str());
    std::ofstream(root / "config/autostart") << "not a folder";
    run = loginItem(root, {"--login-item", "on"});
    EXPECT_EQ(run.out,
              "XDG autostart " + entry + " (absent) - The login item file could not be written: " + entry + "\n");
    EXPECT_EQ(run.code, 1);
}

// The arguments of an entry's Exec line as the desktop entry rules read
// them: the string value's escapes, then arguments split at blanks outside
// double quotes (inside them a backslash keeps the next character), then
// "%%" as "%".
std::vector<std::string> execArguments(const std::string& entry) {
    const size_t at = entry.find("\nExec=");
    std::string value;
    for (size_t i = at + 6; i < entry.size() && entry[i] != '\n'; ++i) {
        if (entry[i] == '\\' && i + 1 < entry.size()) {
            const char next = entry[++i];
            value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            value += entry[i];
        }
    }
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, any = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\' && i + 1 < value.size()) {
            arg += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !arg.empty()) args.push_back(arg);
            arg.clear();
            any = false;
        } else {
            arg += c;
        }
    }
    if (any || !arg.empty()) args.push_back(arg);
    for (auto& a : args)
        for (size_t p = a.find("%%"); p != std::string::npos; p = a.find("%%", p + 1)) a.erase(p, 1);
    return args;
}

// The entry names the very program and "--tray", whatever the program's
// path holds; the desktop's own tools accept it and start it.
TEST(LoginItemCommand, TheEntryStartsItsProgramWhateverThePathHolds) {
    const bool gio = !commandOutput("command -v gio").empty();
    TempFolder root;
    const std::vector<std::string> names = {"orvane", "Orvane App", "say \"hi\"", "100% live", "a$b`c\\d", "t'x;y"};
    for (const std::string& name : names) {
        const std::string folder = root / name;
        mkdir(folder.c_str(), 0700);
        const std::string program = folder + "/run me";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" << root / "ran.txt"
                               << "'\n";
        chmod(program.c_str(), 0755);
        unlink((root / "ran.txt").c_str());

        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        std::string error;
        ASSERT_TRUE(app::loginitem::set(true, program, error)) << error;
        unsetenv("XDG_CONFIG_HOME");
        const std::string entry = root / "config/autostart/com.quazel.orvane.login.desktop";
        EXPECT_EQ(commandOutput("desktop-file-validate '" + entry + "' 2>&1; echo $?"), "0\n") << name;
        EXPECT_EQ(execArguments(slurp(entry)), (std::vector<std::string>{program, "--tray"})) << slurp(entry);
        // GLib looks for the program before it reads "%%" as "%", so it
        // cannot start one whose path holds a "%".
        if (!gio || name.find('%') != std::string::npos) continue;
        commandOutput("gio launch '" + entry + "' 2>&1");
        EXPECT_TRUE(waitFor([&] { return !slurp(root / "ran.txt").empty(); }, 5s)) << name << "\n" << slurp(entry);
        EXPECT_EQ(slurp(root / "ran.txt"), program + "|--tray|") << slurp(entry);
    }
}

} // namespace
} // namespace orvane::test
