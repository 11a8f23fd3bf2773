// Autostart entries as the login item reads them (edited by hand, any bytes),
// and the entry it writes for any program path.
#include "app/LoginItem.h"

#include <string>
#include <vector>

namespace {

// The key of every line of an entry, in order.
std::vector<std::string> keys(const std::string& entry) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < entry.size()) {
        size_t end = entry.find('\n', start);
        if (end == std::string::npos) end = entry.size();
        const std::string line = entry.substr(start, end - start);
        out.push_back(line.substr(0, line.find('=')));
        start = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)orvane::app::loginitem::hiddenIn(text);
    // No program path adds a line or a key to the entry, or hides it.
    static const std::vector<std::string> plain = keys(orvane::app::loginitem::entryText("/usr/bin/orvane"));
    const std::string entry = orvane::app::loginitem::entryText(text);
    if (keys(entry) != plain) __builtin_trap();
    if (orvane::app::loginitem::hiddenIn(entry)) __builtin_trap();
    return 0;
}
