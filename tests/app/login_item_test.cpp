// The login item's autostart entry: where it lives, how a hand-edited one
// is read, and switching it on and off.
#include "app/LoginItem.h"
#include "app_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace orvane::app {
namespace {

using test::TempFolder;

// XDG_CONFIG_HOME pointed at a folder of the test's own for its lifetime.
struct ConfigHome {
    explicit ConfigHome(const std::string& path) {
        const char* was = std::getenv("XDG_CONFIG_HOME");
        if (was != nullptr) before = was;
        had = was != nullptr;
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome() {
        if (had)
            setenv("XDG_CONFIG_HOME", before.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    std::string before;
    bool had = false;
};

TEST(LoginItem, AHandEditedEntryIsHiddenOnlyByHiddenTrueInItsOwnGroup) {
    const struct {
        const char* text;
        bool hidden;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=orvane --tray\n", false},
        {"[Desktop Entry]\nHidden=true\n", true},
        {"[Desktop Entry]\nHidden = true \r\n", true},
        {"[Desktop Entry]\nHidden=false\n", false},
        {"[Desktop Entry]\nHidden=True\n", false}, // booleans are lower case
        {"[Desktop Entry]\n# Hidden=true\n", false},
        {"[Desktop Entry]\nHidden[de]=true\n", false},
        {"[Desktop Entry]\nX-Hidden=true\n", false},
        {"[Desktop Action off]\nHidden=true\n", false},
        {"[Desktop Entry]\nName=Orvane\n[Other]\nHidden=true\n", false},
        {"[Desktop Entry]\nbroken line\n=\nHidden=true\n", true},
        {"[Desktop Entry]\nHidden=true\nHidden=false\n", false},
        {"Hidden=true\n[Desktop Entry]\nName=x\n", false},
        {"[Desktop Entry]\nHidden=true", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(loginitem::hiddenIn(c.text), c.hidden) << c.text;
}

TEST(LoginItem, SwitchesByWritingAndRemovingTheEntry) {
    TempFolder folder;
    ConfigHome config(folder / "config");
    const std::string path = folder / "config/autostart/com.quazel.orvane.login.desktop";
    EXPECT_EQ(loginitem::entryPath(), path);
    EXPECT_FALSE(loginitem::isOn());
    EXPECT_EQ(loginitem::how(), "XDG autostart " + path + " (absent)");

    std::string error;
    ASSERT_TRUE(loginitem::set(true, "/opt/orvane/bin/orvane", error)) << error;
    EXPECT_TRUE(loginitem::isOn());
    EXPECT_EQ(loginitem::how(), "XDG autostart " + path + " (present)");
    EXPECT_EQ(test::slurp(path),
              "[Desktop Entry]\nType=Application\nName=Orvane\nExec=/opt/orvane/bin/orvane --tray\n");

    // Marked hidden by hand: there but off, described as off, and switching
    // on again mends it.
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n";
    EXPECT_FALSE(loginitem::isOn());
    EXPECT_EQ(loginitem::how(), "XDG autostart " + path + " (absent)");
    ASSERT_TRUE(loginitem::set(true, "/opt/orvane/bin/orvane", error)) << error;
    EXPECT_TRUE(loginitem::isOn());

    ASSERT_TRUE(loginitem::set(false, "", error)) << error;
    EXPECT_FALSE(loginitem::isOn());
    EXPECT_TRUE(loginitem::set(false, "", error)) << "an entry already gone is off";
    EXPECT_TRUE(error.empty()) << error;
}

TEST(LoginItem, RefusesWithTheFilesPathWhenItCannotWriteRemoveOrTellTheProgram) {
    TempFolder folder;
    ConfigHome config(folder / "config");
    const std::string path = loginitem::entryPath();
    std::string error;

    // Without its program the entry would start nothing at login.
    EXPECT_FALSE(loginitem::set(true, "", error));
    EXPECT_EQ(error, "The login item file could not be written: " + path);
    EXPECT_FALSE(loginitem::isOn());

    // An entry path that is a folder cannot be removed; a config folder
    // that is a file holds no autostart folder (whoever runs the test).
    mkdir((folder / "config").c_str(), 0700);
    mkdir((folder / "config/autostart").c_str(), 0700);
    mkdir(path.c_str(), 0700);
    std::ofstream(path + "/keep") << "x";
    error.clear();
    EXPECT_FALSE(loginitem::set(false, "", error));
    EXPECT_EQ(error, "The login item file could not be removed: " + path);

    TempFolder other;
    ConfigHome fileConfig(other / "config");
    std::ofstream(other / "config") << "x";
    error.clear();
    EXPECT_FALSE(loginitem::set(true, "/usr/bin/orvane", error));
    EXPECT_EQ(error, "The login item file could not be written: " + loginitem::entryPath());
}

} // namespace
} // namespace orvane::app
