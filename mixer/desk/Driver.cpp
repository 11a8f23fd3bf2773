/*
 * Maps a console's kind word to the object that speaks to it. isDriver() checks the word against a
 * fixed list, while make() compares it against its own chain of words and builds the match,
 * handing ownership to the caller. Both compare exactly, and neither keeps state.
 */
#include "mixer/desk/Driver.h"

#include "mixer/desk/AllenHeath.h"
#include "mixer/desk/SoundcraftUi.h"
#include "mixer/desk/Wing.h"
#include "mixer/desk/YamahaDm.h"
#include "mixer/desk/YamahaText.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace orvane::desk {

namespace {

// This list and the chain in make() must hold the same words: one found just here would pass
// isDriver() and still get a null pointer from make().
constexpr std::string_view kKinds[] = {"wing",       "ah-qu",      "ah-sq",        "ah-cq",
                                       "ah-dlive",   "ah-avantis", "yamaha-cl",    "yamaha-tf",
                                       "yamaha-dm3", "yamaha-dm7", "soundcraft-ui"};

} // namespace

bool isDriver(const std::string& kind) {
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// Related consoles share a class, and the constructor flag picks between them, as with false for
// "ah-sq" and true for "ah-cq".
std::unique_ptr<Driver> make(const std::string& kind) {
    if (kind == "wing") return std::make_unique<Wing>();
    if (kind == "ah-qu") return std::make_unique<AhQu>();
    if (kind == "ah-sq") return std::make_unique<AhSq>(false);
    if (kind == "ah-cq") return std::make_unique<AhSq>(true);
    if (kind == "ah-dlive") return std::make_unique<AhDlive>(false);
    if (kind == "ah-avantis") return std::make_unique<AhDlive>(true);
    if (kind == "yamaha-cl") return std::make_unique<YamahaText>(false);
    if (kind == "yamaha-tf") return std::make_unique<YamahaText>(true);
    if (kind == "yamaha-dm3") return std::make_unique<YamahaDm>(false);
    if (kind == "yamaha-dm7") return std::make_unique<YamahaDm>(true);
    if (kind == "soundcraft-ui") return std::make_unique<SoundcraftUi>();
    return nullptr;
}

} // namespace orvane::desk
