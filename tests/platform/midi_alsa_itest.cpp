// The ALSA sequencer backend on this computer's sequencer. Machines without
// one (no /dev/snd/seq) skip, saying so.
#include "platform/midi/MidiSystem.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace orvane::midisys {
namespace {

using test::waitFor;

TEST(AlsaMidi, OwnSourceIsListedAndWhatItSendsReachesAConnectedInputPort) {
    int status = 0;
    // A null result means there is no backend to test; status then carries the code shown in the
    // skip message.
    std::unique_ptr<MidiSystem> alsa = openAlsa(status);
    if (!alsa)
        GTEST_SKIP() << "No ALSA sequencer here (snd_seq_open gave " << status << "): the ALSA backend is not tried.";
    ASSERT_EQ(alsa->start("Orvane test"), kOk);
    EXPECT_STREQ(alsa->name(), "ALSA");

    Ref source = 0, destination = 0, in = 0, out = 0;
    // The name holds a two-byte UTF-8 character, and getString must give back exactly these bytes.
    ASSERT_EQ(alsa->createSource("Orvane \xC2\xB7 Test", source), kOk);
    ASSERT_EQ(alsa->createDestination("Orvane \xC2\xB7 Test", nullptr, destination), kOk);
    std::vector<Ref> sources = alsa->sources();
    EXPECT_NE(std::find(sources.begin(), sources.end(), source), sources.end());
    std::vector<Ref> destinations = alsa->destinations();
    EXPECT_NE(std::find(destinations.begin(), destinations.end(), destination), destinations.end());
    std::string name;
    EXPECT_EQ(alsa->getString(source, Property::DisplayName, name), kOk);
    EXPECT_EQ(name, "Orvane \xC2\xB7 Test");
    int32_t uid = 0;
    ASSERT_EQ(alsa->getInteger(source, Property::UniqueId, uid), kOk);
    // The destination asks for the id the source already has. It must be refused, and the id must
    // still lead to the source afterwards.
    EXPECT_EQ(alsa->setInteger(destination, Property::UniqueId, uid), kIdNotUnique);
    EXPECT_EQ(alsa->findByUniqueId(uid), source);

    // The packet callback may run on a thread of the backend, so got and seen are used under this
    // lock.
    std::mutex lock;
    std::vector<std::vector<uint8_t>> got;
    // Its address is what counts: the callback must receive the same pointer that connectSource
    // was given.
    int marker = 7;
    void* seen = nullptr;
    ASSERT_EQ(alsa->createInputPort(
                  "Orvane devices in",
                  [&](PacketList packets, void* ref) {
                      std::lock_guard guard(lock);
                      seen = ref;
                      for (auto& p : packets) got.emplace_back(p.data, p.data + p.length);
                  },
                  in),
              kOk);
    ASSERT_EQ(alsa->createOutputPort("Orvane devices out", out), kOk);
    ASSERT_EQ(alsa->connectSource(in, source, &marker), kOk);
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    ASSERT_EQ(alsa->received(source, note, sizeof note), kOk);
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    ASSERT_EQ(alsa->received(source, sysex, sizeof sysex), kOk);
    // Delivery is not immediate, so the test waits. Asserting two packets here also makes got[0]
    // and got[1] valid below.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(lock);
        return got.size() >= 2;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(got[0], std::vector<uint8_t>(note, note + 3));
        EXPECT_EQ(got[1], std::vector<uint8_t>(sysex, sysex + 6));
        EXPECT_EQ(seen, &marker);
    }
    // Just the return code is checked; nothing here observes the note at the destination.
    EXPECT_EQ(alsa->send(out, destination, note, sizeof note), kOk);
    EXPECT_EQ(alsa->disconnectSource(in, source), kOk);
    // The callback refers to lock, got and seen, which are declared after alsa and so destroyed
    // before it. The port goes while they still exist.
    EXPECT_EQ(alsa->disposePort(in), kOk);
    EXPECT_EQ(alsa->disposePort(out), kOk);
    EXPECT_EQ(alsa->disposeEndpoint(source), kOk);
    EXPECT_EQ(alsa->disposeEndpoint(destination), kOk);
    sources = alsa->sources();
    EXPECT_EQ(std::find(sources.begin(), sources.end(), source), sources.end());
}

} // namespace
} // namespace orvane::midisys
