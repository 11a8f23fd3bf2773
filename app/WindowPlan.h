#pragma once
// How the window starts: its content size and the page's start address.
#include <optional>
#include <string>

namespace orvane::app {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize kSmallestWindow{1024, 700};

// ORVANE_WINDOW ("1400x900") when its width is at least 1024 and its height
// at least 700 (and neither above what X11 can make); else the usable screen
// area less 40 x 60, kept within 1024 x 700 and 1280 x 800; 1024 x 700 with
// no screen.
WindowSize contentSize(const std::string& setting, std::optional<WindowSize> usable);

// "orvane://app/index.html", with "?" and the query made of theme, screen
// and view ("theme=", "s=", "v=") for those that are set (not empty), values
// as they stand.
std::string startUrl(const std::string& theme, const std::string& screen, const std::string& view);

} // namespace orvane::app
