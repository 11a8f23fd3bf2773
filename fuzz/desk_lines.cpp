// The Yamaha CL/TF line reader on arbitrary console bytes: reports are
// channel values with sane numbers, and cutting the stream changes nothing.
#include "mixer/desk/YamahaText.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace orvane::desk;

// Feeds the bytes to a fresh reader in two pieces and returns its reports as text, in order, so
// that two runs compare with !=. The split must not exceed size.
std::vector<std::string> linesRun(bool tf, const uint8_t* data, size_t size, size_t split) {
    std::vector<std::string> heard;
    YamahaText d(tf);
    d.feedback = [&](int kind, int index, int param, int sub, float value) {
        // NaN would pass both pan comparisons below, so isfinite has to catch it.
        if (kind != kChannel || index < 1 || sub != 0 || !std::isfinite(value)) std::abort();
        if (param == kOn && value != 0.0f && value != 1.0f) std::abort();
        if (param == kPan && (value < -1.0f || value > 1.0f)) std::abort();
        if (param != kFader && param != kOn && param != kPan) std::abort();
        heard.push_back(std::to_string(index) + " " + std::to_string(param) + " " + std::to_string(value));
    };
    d.fromDesk(data, split);
    d.fromDesk(data + split, size - split);
    if (d.line.size() > YamahaText::kMaxLine) std::abort();
    return heard;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool tf = data[0] & 1;
    const size_t cut = data[1];
    data += 2;
    size -= 2;
    // A split of 0 hands over everything in the second call. The modulus keeps the other cut
    // within 0 to size, even with no bytes left: 10 bytes and cut 25 give 25 % 11 = 3, pieces of 3
    // and 7.
    if (linesRun(tf, data, size, 0) != linesRun(tf, data, size, cut % (size + 1))) std::abort();
    return 0;
}
