// The app's menus as the user reads them: titles, order, separators and
// Ctrl keys ("^" + key; "^Z" is Ctrl+Shift+Z), and which items carry the
// login item's check mark ("[x]").
#include "app/Menus.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

// Flattens a menu to one string per entry, so a single comparison covers titles, order,
// separators, keys and check marks. An entry titled "Hide Orvane" with key "h" and no check
// becomes "Hide Orvane ^h".
std::vector<std::string> shown(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const MenuEntry& entry : entries) {
        // A separator gives "-" whatever else it holds, and the rest of the loop body is skipped
        // for it.
        if (entry.separator) {
            out.push_back("-");
            continue;
        }
        // Both conditionals need their parentheses: ?: binds looser than +, so without them the
        // title would be swallowed into the condition.
        out.push_back(entry.title + (entry.key.empty() ? "" : " ^" + entry.key) + (entry.check ? " [x]" : ""));
    }
    return out;
}

TEST(Menus, TheMenuBarHoldsTheAppEditAndWindowMenusInTheirOrder) {
    const std::vector<Menu> menus = mainMenu();
    // This has to stop the test when it fails, since menus[0] to menus[2] are indexed below
    // without another check.
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0].title, "Orvane");
    EXPECT_EQ(shown(menus[0].entries),
              (std::vector<std::string>{"About Orvane", "-", "-", "Open at Login [x]", "-", "Hide Orvane ^h", "-",
                                        "Quit Orvane (connections stay up) ^q",
                                        "Quit and Stop the Engine (every connection ends)"}));
    EXPECT_EQ(menus[1].title, "Edit");
    EXPECT_EQ(shown(menus[1].entries),
              (std::vector<std::string>{"Undo ^z", "Redo ^Z", "-", "Cut ^x", "Copy ^c", "Paste ^v", "Select All ^a"}));
    EXPECT_EQ(menus[2].title, "Window");
    EXPECT_EQ(shown(menus[2].entries), (std::vector<std::string>{"Minimize ^m", "Close ^w", "Reload ^r"}));
}

// A key on a tray entry would add " ^" and the key to its string, so the bare titles expected here
// also prove that no entry has one.
TEST(Menus, TheTrayMenuHasNoKeysAndTheSecondQuitInSentenceCase) {
    EXPECT_EQ(shown(trayMenu()),
              (std::vector<std::string>{"Open Orvane", "Open at Login [x]", "-", "Quit Orvane (connections stay up)",
                                        "Quit and stop the engine (every connection ends)"}));
}

// Both quit items of each menu end differently: the app only, or with the engine.
TEST(Menus, EachQuitItemDoesItsOwnQuit) {
    // Finds the first entry with exactly this title. A title that is not there records a failure
    // and returns Command::open, which is neither quit command, so the caller's comparison fails
    // as well.
    const auto commandOf = [](const std::vector<MenuEntry>& entries, const std::string& title) {
        for (const auto& entry : entries)
            if (entry.title == title) return entry.command;
        ADD_FAILURE() << title;
        return Command::open;
    };
    // Plain auto copies the entries, so they stay valid after the value mainMenu() returned is
    // gone.
    const auto app = mainMenu()[0].entries;
    EXPECT_EQ(commandOf(app, "Quit Orvane (connections stay up)"), Command::quitApp);
    EXPECT_EQ(commandOf(app, "Quit and Stop the Engine (every connection ends)"), Command::quitAll);
    EXPECT_EQ(commandOf(trayMenu(), "Quit Orvane (connections stay up)"), Command::quitApp);
    EXPECT_EQ(commandOf(trayMenu(), "Quit and stop the engine (every connection ends)"), Command::quitAll);
}

} // namespace
} // namespace orvane::app
