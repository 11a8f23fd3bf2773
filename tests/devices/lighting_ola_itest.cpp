// The lighting deck against OLA, an independent Art-Net and sACN node, in
// two network namespaces joined by veth (nothing leaves the machine): levels
// set with "dmx:" keys arrive in OLA's universes by both protocols, olad's
// answer to ArtPoll shows in the node list, and tshark decodes every packet
// on the wire without a warning.
#include "devices/Deck.h"
#include "support/NetNamespaces.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDeckAddress = "198.18.0.1"; // benchmark-test range, only inside the namespaces
// Serves both as the address in OLA's settings files and as the one expected in the deck's node
// list, so the two must stay the same.
constexpr const char* kOlaAddress = "198.18.0.2";

class Namespaces : public test::NamespacePair {
public:
    // The order of the commands matters: the veth pair must exist before it gets addresses, and a
    // link must be up before the kernel accepts a route through it.
    Namespaces() : NamespacePair("orv-light-", "the lighting tests need root to make network namespaces") {
        // The process id keeps the interface names of concurrent runs apart, and the short
        // prefixes keep them within Linux's limit of 15 characters.
        const std::string tag = std::to_string(getpid());
        vethA = "ola" + tag;
        const std::string vb = "olb" + tag;
        // "brd +": without a broadcast address olad's replies would go to 0.0.0.0.
        make({
            "ip -n " + a + " link add " + vethA + " type veth peer name " + vb + " netns " + b,
            "ip -n " + a + " addr add " + kDeckAddress + "/24 brd + dev " + vethA,
            "ip -n " + b + " addr add " + kOlaAddress + "/24 brd + dev " + vb,
            "ip -n " + a + " link set " + vethA + " up",
            "ip -n " + b + " link set " + vb + " up",
            // Art-Net and ArtPoll leave by 255.255.255.255, sACN by 239.255.0.0/16.
            "ip -n " + a + " route add default dev " + vethA,
            "ip -n " + a + " route add 224.0.0.0/4 dev " + vethA,
            "ip -n " + b + " route add 224.0.0.0/4 dev " + vb,
        });
    }
    std::string vethA;
};

// olad refuses to run as root.
std::vector<std::string> inB(const Namespaces& ns, std::vector<std::string> command) {
    // Entering the namespace needs root, so "ip netns exec" comes first and setpriv drops to
    // nobody inside it. setpriv wants to be told what to do with the supplementary groups when it
    // changes the group, hence --clear-groups.
    std::vector<std::string> out = {
        "ip", "netns", "exec", ns.b, "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

// Joins the arguments with blanks and no quoting, so none may hold a blank or a shell character.
// Error output is merged in, which puts a tool's complaint into the text that a failed check
// prints.
std::string shell(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    return test::commandOutput(line + " 2>&1");
}

// A file that cannot be opened gives an empty string, which then fails the comparison of levels
// instead of stopping the test here.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The first levels of a universe in ola_recorder's show file: "<universe> <l1>,<l2>,...".
std::string levels(const std::string& show, int universe, int count) {
    std::istringstream lines(show);
    std::string line;
    // The blank after the number keeps universe 1 from matching the lines of universe 16.
    const std::string prefix = std::to_string(universe) + " ";
    std::string last;
    // Later lines overwrite earlier ones, so the result shows the last recorded frame and not one
    // from before the levels settled.
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) last = line.substr(prefix.size());
    std::string out;
    std::istringstream fields(last);
    std::string field;
    // Stops early when the line has fewer fields: a count of 3 turns "255,7,0,0" into "255,7,0",
    // and an absent universe gives an empty string.
    for (int i = 0; i < count && std::getline(fields, field, ','); ++i) out += (out.empty() ? "" : ",") + field;
    return out;
}

TEST(LightingWithOla, LevelsArriveByArtNetAndSacnAndOlaAnswersThePoll) {
    if (test::commandOutput("command -v olad").empty()) GTEST_SKIP() << "olad is not installed";
    Namespaces ns;
    if (!ns.ready()) GTEST_SKIP() << ns.why;

    const auto folder = std::filesystem::temp_directory_path() / ("orvane-ola-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The test runs as root but olad and its tools run as nobody, and they must read the settings
    // and write the show file here. The files made below belong to root, so they are opened up as
    // well.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    std::ofstream(folder / "ola-artnet.conf") << "enabled = true\nip = " << kOlaAddress << "\n";
    std::ofstream(folder / "ola-e131.conf") << "enabled = true\nip = " << kOlaAddress << "\n";
    for (const auto& file : std::filesystem::directory_iterator(folder))
        std::filesystem::permissions(file.path(), std::filesystem::perms::all);

    const std::string capture = (folder / "wire.pcap").string();
    // Capturing starts before olad and the deck, so their first packets are in the file too.
    const pid_t tshark =
        test::spawnQuietly({"ip", "netns", "exec", ns.a, "tshark", "-i", ns.vethA, "-w", capture, "-q"});
    // tshark writes its file's header once it captures.
    for (int i = 0; i < 100 && (!std::filesystem::exists(capture) || std::filesystem::file_size(capture) == 0); ++i)
        std::this_thread::sleep_for(100ms);
    const pid_t olad = test::spawnQuietly(inB(ns, {"olad", "-c", folder.string(), "--no-http", "-l", "1"}));
    ASSERT_GT(olad, 0);
    // An OLA tool that finds no olad listening starts one of its own, with
    // the default settings: the tools run once this one listens.
    bool listening = false;
    for (int i = 0; i < 300 && !listening; ++i) {
        // -H leaves out the header line, so the output stays empty until a socket listens on the
        // port.
        listening = !shell({"ip", "netns", "exec", ns.b, "ss", "-Hltn", "sport", "=", ":9010"}).empty();
        if (!listening) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listening) << "olad did not listen on its port 9010 within 30 s";
    std::string devices;
    // The listening port does not show that the devices are there yet, so the list is asked for
    // again, for about 10 s at least, until E1.31 appears.
    for (int i = 0; i < 100 && devices.find("E1.31") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        devices = shell(inB(ns, {"ola_dev_info"}));
    }
    // Art-Net's Port-Address follows the OLA universe's low four bits:
    // universe 16 hears Port-Address 0, the deck's first universe.
    std::string artnetDevice, sacnDevice;
    std::istringstream list(devices);
    for (std::string line; std::getline(list, line);) {
        if (line.rfind("Device ", 0) != 0) continue;
        // Takes the digits between "Device " and the colon: in "Device 5: ..." the colon is at 8,
        // so one character is read from position 7. Looking the devices up by name avoids relying
        // on fixed numbers.
        const std::string number = line.substr(7, line.find(':') - 7);
        if (line.find("ArtNet") != std::string::npos) artnetDevice = number;
        if (line.find("E1.31") != std::string::npos) sacnDevice = number;
    }
    ASSERT_FALSE(artnetDevice.empty()) << devices;
    ASSERT_FALSE(sacnDevice.empty()) << devices;
    shell(inB(ns, {"ola_patch", "--device", artnetDevice, "--port", "0", "--input", "--universe", "16"}));
    // OLA's sACN ports listen to the universe of the same number as the one they are patched to,
    // so the deck's universes 1 and 2 need a port each.
    shell(inB(ns, {"ola_patch", "--device", sacnDevice, "--port", "0", "--input", "--universe", "1"}));
    shell(inB(ns, {"ola_patch", "--device", sacnDevice, "--port", "1", "--input", "--universe", "2"}));
    const std::string show = (folder / "show.txt").string();
    const pid_t recorder =
        test::spawnQuietly(inB(ns, {"ola_recorder", "--record", show, "--universes", "1,2,16", "--duration", "10"}));
    // Gives the recorder time to register with olad before the deck sends. Together with the 2.5 s
    // loop below this stays well inside its 10 s duration.
    std::this_thread::sleep_for(500ms);

    Deck deck;
    deck.name = "Deck";
    std::string error;
    // A socket stays in the network namespace it was created in, so those opened by the settings
    // below keep working there after leave, and the rest of the test runs in its usual namespace.
    ns.enterA();
    // The order counts: the number of universes comes before a level in universe 2, and the
    // outputs are switched on last, when the levels are already in place.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"universes", "2"},
                                                                                     {"dmx:1.1", "255"},
                                                                                     {"dmx:1.2", "7"},
                                                                                     {"dmx:2.3", "99"},
                                                                                     {"artnet.on", "1"},
                                                                                     {"sacn.on", "1"}})
        EXPECT_TRUE(deck.set(key, value, error)) << key << ": " << error;
    ns.leave();
    EXPECT_EQ(deck.artnetError, "");
    // Drives the deck in real time for 2.5 s, giving poll and tick the same clock reading on each
    // pass, so that the exchange with olad can finish.
    for (const auto end = std::chrono::steady_clock::now() + 2500ms; std::chrono::steady_clock::now() < end;) {
        const uint64_t now = steadyMs();
        deck.poll(now);
        deck.tick(now);
        std::this_thread::sleep_for(5ms);
    }
    // Read while the deck is still running; the checks after stop work on this parsed copy.
    const juce::var nodes = juce::JSON::parse(juce::String::fromUTF8(deck.describe().c_str()))["artnet"]["nodes"];
    deck.stop();
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]["ip"].toString(), kOlaAddress);
    EXPECT_EQ(nodes[0]["long"].toString(), "OLA - ArtNet node");

    // The processes must end before their files are read. tshark goes last, so it also captures
    // what is sent while the others shut down.
    test::endProcess(recorder); // the show file is written as frames come
    test::endProcess(olad);
    test::endProcess(tshark);
    const std::string recorded = slurp(show);
    // Slots 1 and 2 were set to 255 and 7 and slot 3 was left at 0. Universe 16 got them by
    // Art-Net and universe 1 by sACN, so equal texts show that both protocols carry the same
    // levels.
    EXPECT_EQ(levels(recorded, 16, 3), "255,7,0") << recorded.substr(0, 300);
    EXPECT_EQ(levels(recorded, 1, 3), "255,7,0") << recorded.substr(0, 300);
    EXPECT_EQ(levels(recorded, 2, 3), "0,0,99") << recorded.substr(0, 300);

    const std::string dissect = "tshark -r " + capture + " --enable-heuristic acn -o acn.dmx_enable:TRUE";
    // wc prints "0" and a newline when the filter matches nothing, so any other text means at
    // least one such packet was seen.
    EXPECT_NE(test::commandOutput(dissect + " -Y artnet.output 2>/dev/null | wc -l"), "0\n");
    EXPECT_NE(test::commandOutput(dissect + " -Y artnet.poll 2>/dev/null | wc -l"), "0\n");
    EXPECT_NE(test::commandOutput(dissect + " -Y acn 2>/dev/null | wc -l"), "0\n");
    // Matching packets would be printed, so an empty output is the pass. Error output is dropped
    // to keep tshark's own messages out of the comparison.
    EXPECT_EQ(test::commandOutput(dissect + " -Y '_ws.expert.severity >= 6291456 || _ws.malformed' 2>/dev/null"), "");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace orvane
