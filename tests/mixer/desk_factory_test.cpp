// The eleven console kinds: which driver each word makes and what it tells
// the mixer surface before it is started.
#include "mixer/desk/AllenHeath.h"
#include "mixer/desk/SoundcraftUi.h"
#include "mixer/desk/Wing.h"
#include "mixer/desk/YamahaDm.h"
#include "mixer/desk/YamahaText.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::desk;

// The parameter codes `has` answers for kinds 0 to 7, as "0,1,2,4|0,1|..."
std::string hasTable(const Driver& d) {
    // Eight cells with seven bars between them; a kind without parameters leaves its cell empty.
    // "0,1,2,4|||0,1||0,1|0,1|" therefore gives the Qu strips four codes, buses, DCAs and main two
    // each, and the rest none.
    std::string out;
    for (int kind = 0; kind <= 7; ++kind) {
        if (kind > 0) out += "|";
        std::string codes;
        // Asking past 9, the highest code in the table, makes an unexpected yes for 10 show up as
        // well.
        for (int param = 0; param <= 10; ++param)
            if (d.has(kind, param)) codes += (codes.empty() ? "" : ",") + std::to_string(param);
        out += codes;
    }
    return out;
}

// The seven counts in a fixed order, so that one string comparison checks them all: "32 0 0 7 0 4
// 7" is 32 channels, 7 buses, 4 DCAs and 7 sends.
std::string sizesText(const Sizes& z) {
    return std::to_string(z.channels) + " " + std::to_string(z.auxIns) + " " + std::to_string(z.fxReturns) + " " +
           std::to_string(z.buses) + " " + std::to_string(z.matrices) + " " + std::to_string(z.dcas) + " " +
           std::to_string(z.sends);
}

// Turns a class into a plain function pointer that a table row can hold. A null driver gives
// false.
template <typename T> bool is(const Driver* d) { return dynamic_cast<const T*>(d) != nullptr; }

// These counts are what the driver tells the surface, not the limit of what it accepts: the dLive
// row says 64 channels, while the Allen & Heath tests have strip 128 reported.
TEST(DeskFactory, EachKindWordMakesItsDriverWithItsFacts) {
    struct Case {
        const char* word;
        bool (*cls)(const Driver*);
        int variant; // -1: none; else the cq, avantis, tf or dm7 flag
        uint16_t port;
        const char* sizes;
        bool db;
        const char* has; // kinds 0 to 7: channel | aux | fx | bus | matrix | dca | main | mono
    } cases[] = {
        {"wing", is<Wing>, -1, 2223, "40 8 0 16 0 16 16", true, "0,1,2,4|0,1||0,1||0,1|0,1|"},
        {"ah-qu", is<AhQu>, -1, 51325, "32 0 0 7 0 4 7", true, "0,1,2,4|||0,1||0,1|0,1|"},
        {"ah-sq", is<AhSq>, 0, 51325, "48 0 0 12 0 8 0", true, "0,1,2|||0||0,1|0,1|"},
        {"ah-cq", is<AhSq>, 1, 51325, "16 0 0 6 0 4 0", true, "0,1,2|||0||0,1|0,1|"},
        {"ah-dlive", is<AhDlive>, 0, 51325, "64 0 0 16 0 24 16", true, "0,1,4,9|||0,1||0,1|0,1|"},
        {"ah-avantis", is<AhDlive>, 1, 51325, "64 0 0 16 0 16 16", true, "0,1,4,9|||0,1||0,1|0,1|"},
        {"yamaha-cl", is<YamahaText>, 0, 49280, "72 0 0 0 0 0 0", true, "0,1,2|||||||"},
        {"yamaha-tf", is<YamahaText>, 1, 49280, "40 0 0 0 0 0 0", true, "0,1,2|||||||"},
        {"yamaha-dm3", is<YamahaDm>, 0, 49900, "16 0 0 0 0 0 0", true, "0,1,2|||||||"},
        {"yamaha-dm7", is<YamahaDm>, 1, 49900, "72 0 0 0 0 24 0", true, "0,1,2,9|||||0,1||"},
        {"soundcraft-ui", is<SoundcraftUi>, -1, 80, "24 0 4 10 0 6 10", false, "0,1,2,4||0,1|0,1||0,1|0|"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.word);
        EXPECT_TRUE(isDriver(k.word));
        const auto d = make(k.word);
        // Must stop the test here, since the checks below go through the pointer.
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(k.cls(d.get()));
        EXPECT_EQ(d->defaultPort(), k.port);
        EXPECT_EQ(sizesText(d->sizes()), k.sizes);
        EXPECT_EQ(d->dbFaders(), k.db);
        EXPECT_EQ(hasTable(*d), k.has);
        EXPECT_EQ(d->state, "connecting");
        EXPECT_EQ(d->detail, "");
        EXPECT_EQ(d->sent, 0u);
        EXPECT_EQ(d->received, 0u);
        std::vector<unsigned long> fds;
        d->sockets(fds);
        // Making a driver opens no socket; that waits for start().
        EXPECT_TRUE(fds.empty());
        // Stays -1 unless one of the casts finds a class that has a flag, which then becomes 0 or
        // 1. Two words that share a class, such as ah-sq and ah-cq, are told apart by this alone.
        int variant = -1;
        if (auto* sq = dynamic_cast<AhSq*>(d.get())) variant = sq->cq;
        if (auto* dl = dynamic_cast<AhDlive*>(d.get())) {
            variant = dl->avantis;
            EXPECT_EQ(dl->baseChannel, 11); // MIDI channel 12 until started
        }
        if (auto* y = dynamic_cast<YamahaText*>(d.get())) variant = y->tf;
        if (auto* y = dynamic_cast<YamahaDm*>(d.get())) variant = y->dm7;
        EXPECT_EQ(variant, k.variant);
    }
}

// The match is exact: capitals, a trailing blank or an empty word are refused, and isDriver() and
// make() must agree on it.
TEST(DeskFactory, OtherWordsMakeNothing) {
    for (const char* word : {"Wing", "", "x32", "xair", "ylume", "wing ", "AH-QU"}) {
        EXPECT_FALSE(isDriver(word)) << word;
        EXPECT_EQ(make(word), nullptr) << word;
    }
}

} // namespace
