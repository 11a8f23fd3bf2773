// The sound engine through the engine program's API: the test devices of
// test mode, the sound settings and how they come back after a restart, the
// NDI placeholder's refusals, and the devices of a private JACK server.
#include "api_support.h"
#include "engine/engine_support.h"
#include "engine_process.h"
#include "support/Jack.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::EngineProcess;
using test::TempFolder;

// Starts a real engine process for each run and talks to it over its socket, as a client program
// would. SoundEngine owns the process and the client; a test sends "audio.set", polls the status
// until the sound engine has caught up, then checks the last record. Starting a second engine on
// the same home folder shows what was saved, so the first must have quit before. The JACK server
// registered here is needed by the second test only, which is skipped with the server's own reason
// when it cannot be used.
test::JackServer& jack =
    test::JackServer::add("orvane-sound-api-test", "the engine's sound devices are not tried.", true);

// A middle dot in UTF-8 with a space on either side. It stands between the input's and the
// output's part of an error text.
const std::string kDot = " \xC2\xB7 ";

class SoundEngine {
public:
    // Home holds both the socket and the data folder, so two engines made one after the other on
    // the same home share their settings. The port is a free one, and MIDI ports, MIDI 2.0 and
    // Bluetooth are off.
    SoundEngine(const TempFolder& home, std::vector<std::string> extra = {}) : socket(home / "engine.sock") {
        std::vector<std::string> args = {"--pipe",      socket,    "--data",
                                         home / "data", "--port",  std::to_string(test::freePair()),
                                         "--no-ports",  "--no-m2", "--no-ble"};
        args.insert(args.end(), extra.begin(), extra.end());
        process = std::make_unique<EngineProcess>(args, home.path());
        // The client is made only once the engine answers on its socket. If it never does, the
        // client stays null, which is what ready() reports; reply and ask must not be used then.
        if (process->waitReady(socket)) client = std::make_unique<Client>(socket);
    }
    // Ends the engine when a test left early through an ASSERT. After an explicit quit the client
    // is null and nothing is sent twice.
    ~SoundEngine() {
        if (client) quit();
    }
    bool ready() const { return client != nullptr; }
    // Gives the whole answer, refusals included; ask is for requests that must succeed.
    juce::var reply(const std::string& request) { return client->ask(request); }
    juce::var ask(const std::string& request) {
        const juce::var r = reply(request);
        // A refusal fails the test with the request and its error, but does not stop it: the
        // caller then gets whatever "result" holds.
        EXPECT_TRUE(static_cast<bool>(r["ok"])) << request << " -> " << r["error"].toString();
        return r["result"];
    }
    // The sound engine's status once it satisfies the test, or the last one.
    template <class Test> juce::var statusWhen(Test&& test) {
        juce::var status;
        // At most 200 looks 20 ms apart, about 4 s plus the time of the requests. Running out is
        // no failure here, so callers check the returned status again.
        for (int i = 0; i < 200; ++i) {
            status = ask(R"({"cmd":"audio"})")["status"];
            if (test(status)) break;
            std::this_thread::sleep_for(20ms);
        }
        return status;
    }
    int quit() {
        reply(R"({"cmd":"quit"})");
        // Dropped before the wait, and the sign for the destructor that the engine was already
        // told to quit.
        client.reset();
        return process->waitExit(10000);
    }

    std::string socket;
    // Declared before the client, so the client is destroyed first.
    std::unique_ptr<EngineProcess> process;
    std::unique_ptr<Client> client;
};

std::string soundText(const juce::var& value) { return value.toString().toStdString(); }

TEST(SoundApi, TestModePlaysTheTestDevicesAndARestartBringsTheChoiceBack) {
    TempFolder home;
    {
        SoundEngine engine(home, {"--test"});
        ASSERT_TRUE(engine.ready());
        engine.ask(R"({"cmd":"audio.set","input":"test:tone:440","output":"test:null:50","enabled":true,)"
                   R"("talkInput":"test:tone:300"})");
        // "running" alone is too early, since the meter may not have seen the tone yet: the peak
        // has to come within half a dB of -20. The size is checked before the first channel is
        // read.
        const juce::var s = engine.statusWhen([](const juce::var& s) {
            return static_cast<bool>(s["running"]) && s["in"].size() == 2 &&
                   static_cast<double>(s["in"][0]["peak"]) > -20.5;
        });
        EXPECT_TRUE(static_cast<bool>(s["running"]));
        EXPECT_EQ(soundText(s["inputName"]), "Test tone (440 Hz, -20 dBFS, channel 1)");
        EXPECT_EQ(soundText(s["outputName"]), "Silent test output (50 ppm)");
        EXPECT_EQ(soundText(s["talkName"]), "Test talkback tone (300 Hz, -20 dBFS)");
        EXPECT_EQ(static_cast<int>(s["inChannels"]), 2);
        EXPECT_EQ(static_cast<int>(s["outChannels"]), 2);
        EXPECT_EQ(static_cast<int>(s["sampleRate"]), 48000);
        EXPECT_NEAR(static_cast<double>(s["in"][0]["peak"]), -20, 0.1);
        // The tone is on channel 1 only, so the second channel shows the meter's value for
        // silence.
        EXPECT_EQ(static_cast<double>(s["in"][1]["peak"]), -120);
        EXPECT_EQ(soundText(s["error"]), "");

        // The tone held to its range; "devices" only when asked.
        engine.ask(R"({"cmd":"audio.set","tone":{"on":true,"hz":5,"db":10,"mask":1}})");
        const juce::var record = engine.ask(R"({"cmd":"audio"})");
        EXPECT_FALSE(record.hasProperty("devices"));
        EXPECT_TRUE(record.hasProperty("ndi"));
        const juce::var tone = record["status"]["tone"];
        EXPECT_TRUE(static_cast<bool>(tone["on"]));
        EXPECT_EQ(static_cast<double>(tone["hz"]), 20);
        EXPECT_EQ(static_cast<double>(tone["db"]), 0);
        EXPECT_EQ(static_cast<int>(tone["mask"]), 1);

        // NDI is not on this computer: sending is refused with its reason,
        // a name alone is kept.
        const juce::var refused = engine.reply(R"({"cmd":"audio.set","ndiSend":true})");
        EXPECT_FALSE(static_cast<bool>(refused["ok"]));
        // The refusal and the record's "why" must be the same text, whatever the reason is.
        EXPECT_EQ(soundText(refused["error"]), soundText(engine.ask(R"({"cmd":"audio"})")["ndi"]["why"]));
        engine.ask(R"({"cmd":"audio.set","ndiName":"Stage left"})");
        const juce::var ndi = engine.ask(R"({"cmd":"audio"})")["ndi"];
        EXPECT_EQ(soundText(ndi["name"]), "Stage left");
        EXPECT_FALSE(static_cast<bool>(ndi["sending"]));
        EXPECT_FALSE(static_cast<bool>(ndi["available"]));

        // Sound to other Orvanes needs one that is connected.
        const juce::var sends = engine.reply(R"({"cmd":"audio.set","send":{"peer":1,"on":true}})");
        EXPECT_FALSE(static_cast<bool>(sends["ok"]));
        EXPECT_EQ(soundText(sends["error"]), "Sound goes to a connected Orvane only.");
        // A clean exit, before the second engine opens the same data folder.
        EXPECT_EQ(engine.quit(), 0);
    }
    SoundEngine engine(home, {"--test"});
    ASSERT_TRUE(engine.ready());
    // Nothing is set this time: the devices and "enabled" can only come from the saved settings.
    const juce::var s = engine.statusWhen([](const juce::var& s) { return static_cast<bool>(s["running"]); });
    EXPECT_TRUE(static_cast<bool>(s["enabled"]));
    EXPECT_TRUE(static_cast<bool>(s["running"]));
    EXPECT_EQ(soundText(s["input"]), "test:tone:440");
    EXPECT_EQ(soundText(s["output"]), "test:null:50");
    EXPECT_EQ(soundText(s["talkInput"]), "test:tone:300");
    EXPECT_EQ(soundText(engine.ask(R"({"cmd":"audio"})")["ndi"]["name"]), "Stage left");
}

TEST(SoundApi, OnAJackServerItsDevicesAreListedAndTestIdentifiersAreNotFound) {
    if (!jack.skipWhy().empty()) GTEST_SKIP() << jack.skipWhy();
    TempFolder home;
    // Test identifiers outside test mode name devices this computer doesn't
    // have, as a set-up saved where other devices were does.
    std::filesystem::create_directories(home / "data");
    // Written before the engine starts, so it is read as a saved set-up and does not pass the
    // check that "audio.set" makes on its devices.
    std::ofstream(home / "data/engine.json")
        << R"({"audio":{"input":"test:tone:440","output":"test:null:50","enabled":true}})";
    SoundEngine engine(home);
    ASSERT_TRUE(engine.ready());
    const juce::var devices = engine.ask(R"({"cmd":"audio","devices":true})")["devices"];
    // JACK's "system" is listed twice under one id, first as input and then as output; only the
    // "output" member tells them apart.
    ASSERT_EQ(devices.size(), 2) << juce::JSON::toString(devices, true);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(soundText(devices[i]["id"]), "system");
        EXPECT_EQ(soundText(devices[i]["name"]), "system");
        EXPECT_EQ(static_cast<bool>(devices[i]["output"]), i == 1);
        EXPECT_TRUE(static_cast<bool>(devices[i]["isDefault"]));
        EXPECT_FALSE(static_cast<bool>(devices[i]["loopback"]));
        EXPECT_EQ(static_cast<int>(devices[i]["channels"]), 2);
    }

    // The API takes only devices that are there.
    EXPECT_EQ(engine.reply(R"({"cmd":"audio.set","output":"test:null:51"})")["error"].toString(),
              "\"output\" takes a sound output's id from the device list.");
    // Both sides are missing, and both are named in one text.
    const std::string notFound = "Input: not found (unplugged?)" + kDot + "Output: not found (unplugged?)";
    const juce::var s = engine.statusWhen([&](const juce::var& s) { return soundText(s["error"]) == notFound; });
    EXPECT_EQ(soundText(s["error"]), notFound);
    EXPECT_FALSE(static_cast<bool>(s["running"]));

    // The engine recovers without a restart. "default" is no id from the list, yet it is accepted
    // and leads to "system", as the output's name shows below.
    engine.ask(R"({"cmd":"audio.set","input":"system","output":"default"})");
    const juce::var playing = engine.statusWhen([](const juce::var& s) { return static_cast<bool>(s["running"]); });
    EXPECT_TRUE(static_cast<bool>(playing["running"])) << soundText(playing["error"]);
    EXPECT_EQ(soundText(playing["outputName"]), "system");
    EXPECT_EQ(static_cast<int>(playing["outChannels"]), 2);
}

} // namespace
} // namespace orvane
