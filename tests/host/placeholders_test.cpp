/*
 * Checks the Bluetooth helpers, which convert signal strength and addresses, and the Bluetooth
 * MIDI and NDI placeholders, which accept calls but do nothing. The placeholder tests go through a
 * usual sequence of calls and expect empty lists, no callbacks and a text that gives the reason.
 */
#include "host/BleMidi.h"
#include "host/Ndi.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

TEST(BluetoothHelpers, RssiTurnsIntoSignalBarsAtTheBandEdges) {
    // The values sit on both sides of each band edge: -81 still gives 1 bar and -80 gives 2.
    // Readings beyond the outer bands stay at 0 or 4.
    const std::pair<int32_t, int32_t> cases[] = {{-1000, 0}, {-127, 0}, {-126, 1}, {-81, 1}, {-80, 2}, {-71, 2},
                                                 {-70, 3},   {-61, 3},  {-60, 4},  {0, 4},   {30, 4}};
    for (auto [rssi, bars] : cases) EXPECT_EQ(barsFromRssi(rssi), bars) << rssi;
}

TEST(BluetoothHelpers, AddressTextIsUpperCaseHexOfTheLow48Bits) {
    EXPECT_EQ(bleAddressText(0), "00:00:00:00:00:00");
    EXPECT_EQ(bleAddressText(0x001A7DDA7113), "00:1A:7D:DA:71:13");
    // The top 16 bits, here FFFF, are dropped, so the text is the same as for the plain 48-bit
    // value.
    EXPECT_EQ(bleAddressText(0xFFFF001A7DDA7113), "00:1A:7D:DA:71:13");
}

TEST(BluetoothHelpers, AddressIsReadFromEveryAcceptedSpelling) {
    // A result of 0 stands for text that is not an address, so callers must treat 0 as no address.
    const std::pair<const char*, uint64_t> cases[] = {
        {"00:1A:7D:DA:71:13", 0x001A7DDA7113},
        {"00-1a-7d-da-71-13", 0x001A7DDA7113},
        {"001A7DDA7113", 0x001A7DDA7113},
        {"ble:001A7DDA7113", 0x001A7DDA7113},
        {"FF:FF:FF:FF:FF:FF", 0xFFFFFFFFFFFF},
        {"", 0},
        {"ble:", 0},
        {"001A7DDA711", 0},          // 11 digits
        {"001A7DDA71131", 0},        // 13 digits
        {"00112233445566778899", 0}, // far too many: must not wrap into a valid value
        {"00:1A:7D:DA:71:1G", 0},
        {"BLE:001A7DDA7113", 0}, // the prefix is only dropped in lower case
        {"00 1A 7D DA 71 13", 0},
    };
    for (auto [text, address] : cases) EXPECT_EQ(bleAddressFrom(text), address) << text;
}

TEST(BluetoothPlaceholder, ReportsNotAvailableAndDoesNothing) {
    int calls = 0;
    // Both callbacks raise the same counter, so one check at the end shows that neither ran, even
    // with the fake flag set and test calls made.
    BleMidi ble([&](const std::string&, const uint8_t*, size_t) { ++calls; },
                [&](const std::string&, const std::string&, bool) { ++calls; }, true);
    EXPECT_TRUE(ble.fake());
    ble.setScanning(true);
    EXPECT_FALSE(ble.scanning());
    ble.testAdd("00:1A:7D:DA:71:13", "Keys", -50);
    const uint8_t note[] = {0x90, 60, 100};
    ble.testPlay("00:1A:7D:DA:71:13", note, sizeof note);
    ble.pair("00:1A:7D:DA:71:13");
    ble.connect("00:1A:7D:DA:71:13");
    EXPECT_FALSE(ble.send("00:1A:7D:DA:71:13", note, sizeof note));
    EXPECT_TRUE(ble.devices().empty());
    EXPECT_EQ(calls, 0);

    const BleMidi::Adapter a = ble.adapter();
    EXPECT_TRUE(a.known);
    EXPECT_FALSE(a.present || a.lowEnergy || a.on);
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.error, "Bluetooth MIDI is not on this computer yet.");
}

TEST(NdiPlaceholder, IsOneObjectThatSaysWhyItIsNotAvailable) {
    Ndi* seen[4] = {};
    std::thread threads[4];
    // The index is captured by value because the loop changes it while threads start. Each thread
    // writes its own slot, and join() makes the writes visible before they are compared, so no
    // lock is needed.
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&seen, i] { seen[i] = &Ndi::get(); });
    for (auto& t : threads) t.join();
    for (Ndi* n : seen) EXPECT_EQ(n, seen[0]);

    Ndi& ndi = Ndi::get();
    EXPECT_FALSE(ndi.available());
    EXPECT_EQ(ndi.why(), "NDI is not on this computer yet (the NDI SDK is licensed separately).");
    EXPECT_TRUE(ndi.sources().empty());
    EXPECT_EQ(ndi.libraryPath(), "");

    Ndi::Sender sender("Stage");
    const float block[4] = {};
    sender.send(block, 2, 2);
    EXPECT_EQ(sender.connections(), 0);

    bool called = false;
    {
        // The inner block destroys the receiver before the flag is checked, so a callback during
        // its teardown would be noticed too.
        Ndi::Receiver receiver("Stage", [&](const float*, int, int) { called = true; });
        receiver.run("Stage");
        EXPECT_EQ(receiver.framesReceived.load(), 0);
    }
    EXPECT_FALSE(called);
    const uint64_t a = Ndi::Receiver::GetTickCount64Safe();
    // Equal values are allowed, since both calls can fall in the same tick.
    EXPECT_GE(Ndi::Receiver::GetTickCount64Safe(), a);
}

} // namespace
} // namespace orvane
