#include "app/WindowPlan.h"

#include <algorithm>

namespace orvane::app {

namespace {

constexpr WindowSize kLargestStart{1280, 800};
// Screen area left for the desktop around the window.
constexpr int kMarginWidth = 40;
constexpr int kMarginHeight = 60;
// X11 refuses a window side above this and ends the program that asks.
constexpr long kLargestSide = 32767;

// The whole number at the start of text (digits only); -1 when none or too large.
long leadingNumber(const std::string& text, size_t at) {
    long value = -1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = (value < 0 ? 0 : value) * 10 + (text[at] - '0');
        if (value > kLargestSide) return -1;
    }
    return value;
}

} // namespace

WindowSize contentSize(const std::string& setting, std::optional<WindowSize> usable) {
    const size_t x = setting.find('x');
    if (x != std::string::npos) {
        const long width = leadingNumber(setting, 0);
        const long height = leadingNumber(setting, x + 1);
        if (width >= kSmallestWindow.width && height >= kSmallestWindow.height)
            return {static_cast<int>(width), static_cast<int>(height)};
    }
    if (!usable) return kSmallestWindow;
    return {std::clamp(usable->width - kMarginWidth, kSmallestWindow.width, kLargestStart.width),
            std::clamp(usable->height - kMarginHeight, kSmallestWindow.height, kLargestStart.height)};
}

std::string startUrl(const std::string& theme, const std::string& screen, const std::string& view) {
    std::string query;
    const auto add = [&query](const char* key, const std::string& value) {
        if (value.empty()) return;
        if (!query.empty()) query += '&';
        query += key;
        query += value;
    };
    add("theme=", theme);
    add("s=", screen);
    add("v=", view);
    std::string url = "orvane://app/index.html";
    if (!query.empty()) url += "?" + query;
    return url;
}

} // namespace orvane::app
