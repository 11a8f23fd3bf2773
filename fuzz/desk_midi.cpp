// The Allen & Heath drivers reading arbitrary console bytes: every value they
// report names an element the console has with a sane value, and cutting
// the stream in two changes nothing.
#include "mixer/desk/AllenHeath.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvane::desk;

std::unique_ptr<AhDesk> driver(uint8_t pick) {
    std::unique_ptr<AhDesk> d;
    switch (pick % 5) {
    case 0:
        d = std::make_unique<AhQu>();
        break;
    case 1:
        d = std::make_unique<AhSq>(false);
        break;
    case 2:
        d = std::make_unique<AhSq>(true);
        break;
    case 3:
        d = std::make_unique<AhDlive>(false);
        break;
    default:
        d = std::make_unique<AhDlive>(true);
        break;
    }
    d->start(0, 0, 1 + (pick >> 4)); // no address: nothing connects
    return d;
}

std::vector<std::string> midiRun(uint8_t pick, const uint8_t* data, size_t size, size_t split) {
    std::vector<std::string> heard;
    auto d = driver(pick);
    const Sizes z = d->sizes();
    d->feedback = [&](int kind, int index, int param, int sub, float value) {
        int most = 0;
        if (kind == kChannel) most = z.channels;
        if (kind == kBus) most = z.buses;
        if (kind == kDca) most = z.dcas;
        if (kind == kMain) most = 1;
        // The dLive reads every strip number it has, beyond what the surface shows.
        if (dynamic_cast<AhDlive*>(d.get()) != nullptr) most = kind == kChannel ? 128 : kind == kBus ? 62 : most;
        if (index < 1 || index > most || !d->has(kind, param) || !std::isfinite(value)) std::abort();
        if (param == kOn && value != 0.0f && value != 1.0f) std::abort();
        if (param == kPan && (value < -1.0f || value > 1.0f)) std::abort();
        if ((param == kSend) != (sub != 0)) std::abort();
        if ((param == kFader || param == kSend) && value != -1000.0f && (value < -80.0f || value > 10.0f)) std::abort();
        heard.push_back(std::to_string(kind) + " " + std::to_string(index) + " " + std::to_string(param) + " " +
                        std::to_string(sub) + " " + std::to_string(value));
    };
    d->fromDesk(data, split);
    d->fromDesk(data + split, size - split);
    return heard;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    const size_t cut = data[1];
    data += 2;
    size -= 2;
    if (midiRun(pick, data, size, 0) != midiRun(pick, data, size, cut % (size + 1))) std::abort();
    return 0;
}
