// The JSON records the interface reads and the settings file keeps: key
// orders, lenient reading with its conversions and clamps, and the naming of
// peer ends that lets routes survive a restart.
#include "midi/FrontJson.h"
#include "service/records/PeerRecords.h"
#include "service/records/RouteRecords.h"
#include "service/update/Versions.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Text that is not valid JSON gives a void value without an exception, so bad input can be fed to
// the readers like the rest.
juce::var parse(const char* text) { return juce::JSON::parse(juce::String::fromUTF8(text)); }

// Expects an object, as the member pointer is used unchecked. The names come out in the order they
// were added, which is the order the tests compare.
std::vector<std::string> recordsKeys(const juce::var& object) {
    std::vector<std::string> out;
    for (const auto& member : object.getDynamicObject()->getProperties())
        out.push_back(member.name.toString().toStdString());
    return out;
}

// A number loses its fraction and then keeps its low 8 bits: 256 is 0x100 and gives 0x00, -1 gives
// 0xFF, 2.9 gives 2. The text "7x" is read up to its first non-digit, and null counts as 0, so an
// odd element never shortens the message.
TEST(BytesRecord, ElementsGiveTheirLowEightBitsAndAnythingElseGivesNoBytes) {
    const struct {
        const char* value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"[144, 60, 100]", {0x90, 0x3C, 0x64}},
        {"[256, -1, 2.9, true, \"7x\", null]", {0x00, 0xFF, 0x02, 0x01, 0x07, 0x00}},
        {"[]", {}},
        {"\"90 3C 64\"", {}},
        {"{\"0\": 144}", {}},
        {"[1e300, -1e300]", {0xFF, 0x00}}, // saturated, never undefined
    };
    // The last case rests on saturation: 1e300 becomes the largest integer, whose low byte is
    // 0xFF, and -1e300 the smallest, whose low byte is 0x00.
    for (const auto& c : cases) EXPECT_EQ(bytesFrom(parse(c.value)), c.bytes) << c.value;
    // A null pointer with length 0 is a valid empty message and gives an empty array, not null.
    EXPECT_EQ(oneLine(bytesJson(nullptr, 0)), "[]");
    EXPECT_EQ(oneLine(bytesJson({0x90, 0x3C})), "[144, 60]");
}

TEST(PeerRecord, KeysStandInTheRecordsOrder) {
    PeerInfo peer;
    peer.id = 3;
    // Two empty paths are enough here: "paths" is the length of this list, and the first entry
    // shows the keys of a path record.
    peer.pathList.resize(2);
    // One entry per list, so that the nested records have something to show. The selection's keys
    // are compared further down.
    peer.remoteDevices.push_back({true, "Keys", "on"});
    peer.remoteSelections.push_back({"in:Keys", "asking"});
    const juce::var record = peerJson(peer);
    const std::vector<std::string> expected = {"id",
                                               "name",
                                               "address",
                                               "host",
                                               "port",
                                               "initiator",
                                               "keep",
                                               "orvane",
                                               "state",
                                               "reason",
                                               "hasLatency",
                                               "rtt",
                                               "rttMean",
                                               "rttMin",
                                               "jitter",
                                               "rtpJitter",
                                               "syncs",
                                               "packetsIn",
                                               "packetsOut",
                                               "messagesIn",
                                               "messagesOut",
                                               "bytesIn",
                                               "bytesOut",
                                               "lost",
                                               "outOfOrder",
                                               "duplicates",
                                               "recoveries",
                                               "repaired",
                                               "panics",
                                               "droppedForTest",
                                               "guardPackets",
                                               "filteredIn",
                                               "filteredOut",
                                               "probationDrops",
                                               "copiesSent",
                                               "reconnects",
                                               "laneSent",
                                               "laneResent",
                                               "laneAcked",
                                               "laneDelivered",
                                               "laneDuplicates",
                                               "laneExpired",
                                               "laneSkipped",
                                               "lanePending",
                                               "lossPct",
                                               "notesHeld",
                                               "redundancy",
                                               "copyGapMs",
                                               "reliablePcSysex",
                                               "connectedAt",
                                               "startedAt",
                                               "lastIn",
                                               "lastOut",
                                               "ssrc",
                                               "portName",
                                               "portState",
                                               "portError",
                                               "filters",
                                               "paths",
                                               "dualPath",
                                               "jitterMs",
                                               "jitterAll",
                                               "clockRegen",
                                               "deadAfterMs",
                                               "holdS",
                                               "asleep",
                                               "endedBy",
                                               "jitterPlayed",
                                               "jitterLate",
                                               "jitterDepth",
                                               "jitterSpreadMs",
                                               "clockLocked",
                                               "mtcLocked",
                                               "clockBpm",
                                               "clockErrorUs",
                                               "clockTicksIn",
                                               "clockTicksOut",
                                               "clockFilled",
                                               "mtcIn",
                                               "mtcFilled",
                                               "laneLate",
                                               "laneUncertain",
                                               "laneRestored",
                                               "laneResumed",
                                               "pathList",
                                               "allowRemote",
                                               "theyAllowUs",
                                               "remoteListAt",
                                               "remoteDevices",
                                               "remoteSelections"};
    // These are 90 keys for a peer that has sent no hello. A usable hello adds "orvaneInfo", which
    // makes the 91 that the test with two live engines counts.
    EXPECT_EQ(recordsKeys(record), expected);
    // The number is derived from the list and not stored beside it, so the two cannot disagree.
    EXPECT_EQ(static_cast<int>(record["paths"]), 2);
    EXPECT_EQ(recordsKeys(record["pathList"][0]), (std::vector<std::string>{"id", "kind", "describe", "up", "session",
                                                                            "packetsIn", "packetsOut", "lastHeard"}));
    EXPECT_EQ(recordsKeys(record["remoteSelections"][0]), (std::vector<std::string>{"key", "status"}));
    EXPECT_EQ(recordsKeys(record["filters"]), (std::vector<std::string>{"clock", "sense", "sysex", "channels"}));
}

// Only a hello that parses to an object is shown; empty text, broken JSON and an array leave the
// key out. Parts are compared as numbers, so 0.10.0 is newer than 0.9.13, and a hello without a
// version counts as older.
TEST(PeerRecord, TheHelloOfAnotherOrvaneShowsTrimmedAndComparedWithOurVersion) {
    const struct {
        std::string info;
        const char* compared; // nullptr: no "orvaneInfo"
    } cases[] = {
        {"", nullptr},
        {"not json", nullptr},
        {"[1,2]", nullptr},
        {R"({"version":"0.9.12"})", "older"},
        {R"({"version":"0.10.0"})", "newer"},
        {R"({"version":"0.9.13"})", "same"},
        {R"({"build":"x"})", "older"},
    };
    for (const auto& c : cases) {
        PeerInfo peer;
        peer.orvaneInfo = c.info;
        const juce::var record = peerJson(peer);
        // A null in the table means that the key must be absent altogether, not present with an
        // empty value.
        if (c.compared == nullptr) {
            EXPECT_FALSE(record.hasProperty("orvaneInfo")) << c.info;
            continue;
        }
        EXPECT_EQ(record["orvaneInfo"]["compared"].toString(), c.compared) << c.info;
        // Position 8 is directly after "orvane" and before "state", so the optional key shifts the
        // later ones by one.
        EXPECT_EQ(recordsKeys(record)[8], "orvaneInfo");
    }

    // Builds 40 names of 30 characters, more and longer than the record shows. The letter runs
    // from a to z and starts again at the 27th name.
    std::string caps = "[";
    for (int i = 0; i < 40; ++i) caps += std::string(i ? "," : "") + "\"" + std::string(30, 'a' + i % 26) + "\"";
    PeerInfo peer;
    // The 100 characters for "os" are also above the limit. Text from another engine has to be cut
    // before it goes into our record.
    peer.orvaneInfo = R"({"version":"0.9.13","os":")" + std::string(100, 'L') + R"(","caps":)" + caps + "]}";
    const juce::var info = peerJson(peer)["orvaneInfo"];
    // The members keep the order of the hello, and our own "compared" is added at the end.
    EXPECT_EQ(recordsKeys(info), (std::vector<std::string>{"version", "os", "caps", "compared"}));
    EXPECT_EQ(info["os"].toString().length(), 80);
    // Of the 40 names 32 remain, and the first of them is cut from 30 characters to 24.
    ASSERT_EQ(info["caps"].size(), 32);
    EXPECT_EQ(info["caps"][0].toString(), juce::String(std::string(24, 'a')));
}

TEST(PeerRecord, ANewHelloReplacesEverythingTheOldOneSaid) {
    PeerInfo peer;
    peer.orvaneInfo = R"({"version":"0.9.12","net":"wifi","caps":["lane"]})";
    // The network kind can be read from the hello without building a record. The lines below check
    // that this answer changes along with the record.
    EXPECT_EQ(peer.orvaneInfo.net(), "wifi");
    // Assigning replaces the whole hello. If it were merged, "version", "net" and "caps" of the
    // first one would still show next to "build".
    peer.orvaneInfo = R"({"build":"x"})";
    EXPECT_EQ(recordsKeys(peerJson(peer)["orvaneInfo"]), (std::vector<std::string>{"build", "compared"}));
    EXPECT_EQ(peer.orvaneInfo.net(), "");
    // Clearing takes the peer back to having said nothing, so the key disappears instead of
    // holding an empty object.
    peer.orvaneInfo.clear();
    EXPECT_FALSE(peerJson(peer).hasProperty("orvaneInfo"));
}

TEST(TraceRecord, KeepsTheWholeMessageInAndCutsEachStepToSixteenBytes) {
    Trace trace;
    trace.id = 7;
    trace.from = "peer:1";
    // Twenty bytes are more than the 16 that a step shows, so the cut becomes visible.
    trace.in.assign(20, 0xF0);
    // One step of each outcome: the counters in the record are compared with these two calls.
    trace.add("route #1", "delivered", trace.in, TraceStep::delivered);
    trace.add("route #2", "dropped", trace.in, TraceStep::dropped);
    const juce::var record = traceJson(trace);
    EXPECT_EQ(recordsKeys(record),
              (std::vector<std::string>{"id", "t", "from", "in", "delivered", "dropped", "waiting", "steps"}));
    // The message as it came in keeps its 20 bytes, while the steps repeat only the first 16 of
    // it.
    EXPECT_EQ(record["in"].size(), 20);
    EXPECT_EQ(record["steps"][0]["bytes"].size(), 16);
    EXPECT_EQ(recordsKeys(record["steps"][0]), (std::vector<std::string>{"where", "what", "state", "bytes"}));
    // Each counter goes up by the state given to add(), not by the text "delivered" or "dropped"
    // passed next to it.
    EXPECT_EQ(static_cast<int>(record["delivered"]), 1);
    EXPECT_EQ(static_cast<int>(record["dropped"]), 1);
}

// The sample is a bare array, so a reader knows a value by its position alone: 1.5 for kbIn stands
// fourth and 4 for thinned last. A new or moved value would shift the meaning of those after it.
TEST(TrafficSample, IsAlwaysElevenNumbers) {
    TrafficSample sample;
    // This time does not fit in 32 bits, so a narrower conversion on the way to the text would
    // show at once.
    sample.t = 1'700'000'000'000;
    sample.kbIn = 1.5f;
    sample.thinned = 4;
    // Floating values keep their decimal point even when zero, and counts are written without one.
    EXPECT_EQ(oneLine(sampleJson(sample)), "[1700000000000, 0.0, 0.0, 1.5, 0.0, 0, 0, 0, 0, 0, 4]");
    // A sample with nothing in it still has its full length; zeros are not left out.
    EXPECT_EQ(sampleJson(TrafficSample{}).size(), 11);
}

// Channels are a mask of 16 bits, and a missing one lets everything through as 0xFFFF. Larger
// numbers keep their low 16 bits: 131073 is 0x20001 and gives 0x0001, -1 gives 0xFFFF. A given 0
// is respected and not taken for missing.
TEST(FiltersRecord, NothingIsFilteredUnlessAnObjectSaysSo) {
    const struct {
        const char* value;
        bool clock, sense, sysex;
        uint16_t channels;
    } cases[] = {
        {"7", false, false, false, 0xFFFF},
        {"null", false, false, false, 0xFFFF},
        {R"({"clock":true,"channels":-1})", true, false, false, 0xFFFF},
        {R"({"sense":1,"sysex":"yes","channels":131073})", false, true, true, 0x0001},
        {R"({"channels":0})", false, false, false, 0},
    };
    for (const auto& c : cases) {
        // A value that is not an object, such as 7 or null, is read as no filters at all instead
        // of being refused.
        const Filters f = filtersFrom(parse(c.value));
        EXPECT_EQ(f.clock, c.clock) << c.value;
        EXPECT_EQ(f.sense, c.sense) << c.value;
        EXPECT_EQ(f.sysex, c.sysex) << c.value;
        EXPECT_EQ(f.channels, c.channels) << c.value;
    }
}

TEST(IpMidiRecord, ReadsOnlyWhatIsPresentOverItsBaseWithThePortHeld) {
    IpMidiConfig base = ipMidiDefaults();
    // Ports that differ from the defaults show whether a missing "ports" keeps what the base
    // holds.
    base.ports = {3, 4};
    // A missing member keeps the base value, so {} leaves the ports 3 and 4, but a present empty
    // list clears them. The base port is held between 1 and 65500: 0 becomes 1 and 70000 becomes
    // 65500. Port entries are converted one by one, "2" to 2 and 20.7 to 20.
    const struct {
        const char* record;
        uint16_t basePort;
        std::vector<int32_t> ports;
    } cases[] = {
        {"{}", 21928, {3, 4}},
        {R"({"basePort":0})", 1, {3, 4}},
        {R"({"basePort":70000,"ports":[]})", 65500, {}},
        {R"({"ports":[1,"2",20.7]})", 21928, {1, 2, 20}},
        {"[1]", 21928, {3, 4}},
    };
    for (const auto& c : cases) {
        // The base goes in as a second argument and is the same for each case, so no case sees the
        // changes of another.
        const IpMidiConfig settings = ipMidiFrom(parse(c.record), base);
        EXPECT_EQ(settings.basePort, c.basePort) << c.record;
        EXPECT_EQ(settings.ports, c.ports) << c.record;
        EXPECT_EQ(settings.group, "225.0.0.37") << c.record;
    }
    EXPECT_EQ(recordsKeys(ipMidiJson(base)),
              (std::vector<std::string>{"on", "iface", "loopback", "ttl", "group", "basePort", "ports"}));
}

TEST(OscRecord, MissingMembersTakeTheirDefaultsAndPortsAndHostAreHeld) {
    // The joined string is a temporary that lives until the end of this statement, so its c_str()
    // is good for the whole parse.
    const juce::var record = parse(
        (R"({"id":"desk","listenPort":-4,"sendPort":99999,"sendHost":")" + std::string(300, 'h') +
         R"(","map":[{"address":"/fader/1"},{"address":"/x","kind":"note","ch":2,"num":60,"lo":1e300,"way":"in"}]})")
            .c_str());
    const OscConfig settings = oscFrom(record);
    EXPECT_EQ(settings.id, "desk");
    // -4 is held at 0, and 99999 below at 65535, the highest port number there is.
    EXPECT_EQ(settings.listenPort, 0);
    EXPECT_EQ(settings.sendPort, 65535);
    // The host had 300 characters and is cut, not refused.
    EXPECT_EQ(settings.sendHost.size(), 255u);
    EXPECT_TRUE(settings.generic);
    ASSERT_EQ(settings.map.size(), 2u);
    // The first entry gives nothing but an address, so its other members show the defaults: a
    // controller on channel 1, both ways, with 1.0 as the upper end.
    EXPECT_EQ(settings.map[0].kind, "cc");
    EXPECT_EQ(settings.map[0].way, "both");
    EXPECT_EQ(settings.map[0].ch, 1);
    EXPECT_EQ(settings.map[0].hi, 1.0f);
    EXPECT_EQ(settings.map[1].num, 60);
    EXPECT_TRUE(std::isinf(settings.map[1].lo)); // beyond a float: written as null, never undefined

    const juce::var back = oscJson(settings);
    EXPECT_EQ(recordsKeys(back),
              (std::vector<std::string>{"id", "name", "listenPort", "sendHost", "sendPort", "generic", "map"}));
    EXPECT_EQ(recordsKeys(back["map"][0]),
              (std::vector<std::string>{"address", "kind", "ch", "num", "lo", "hi", "way"}));
    // JSON has no notation for infinity. Parsing the text again proves that the infinite "lo" did
    // not make the record unreadable.
    EXPECT_TRUE(juce::JSON::parse(oneLine(back)).isObject());
}

TEST(RouteRecord, WritesEveryMemberAndReadsBackTheSameRoute) {
    Route route;
    route.id = 9;
    route.from = "midiin:Keys";
    route.to = "peer:2";
    // The lane, priority and enabled values differ from what a missing member would give, namely
    // "auto", 1 and true. A member lost on the way would therefore show.
    route.lane = "reliable";
    route.priority = 0;
    route.rateLimit = 50;
    route.thin = false;
    route.enabled = false;
    Rule transpose;
    transpose.kind = Rule::Kind::transpose;
    transpose.amount = -12;
    // The transposing rule does not take its meaning from the amount alone: its lower bound is set
    // too and has to come back.
    transpose.lo = 10;
    Rule osc;
    osc.kind = Rule::Kind::toOsc;
    osc.text = "/a";
    osc.fLo = -2.5f;
    // One changed entry is enough to show that the map is carried along, even in a rule of another
    // kind.
    osc.map[0] = 5;
    route.rules = {transpose, osc};

    const juce::var record = routeJson(route);
    EXPECT_EQ(recordsKeys(record),
              (std::vector<std::string>{"id", "from", "to", "enabled", "automatic", "lane", "remoteOwner", "tripped",
                                        "passed", "dropped", "priority", "rateLimit", "thin", "thinned", "held",
                                        "overflow", "delayed", "rules"}));
    // A rule is written with its full set of members whatever its kind, so a reader finds the same
    // keys in each one. "describe" is text for the interface and stands last.
    EXPECT_EQ(recordsKeys(record["rules"][0]),
              (std::vector<std::string>{"kind",           "types", "channels", "clock",   "sense", "sysex",
                                        "filterChannels", "map",   "amount",   "lo",      "hi",    "ccFrom",
                                        "ccTo",           "inLo",  "inHi",     "outLo",   "outHi", "curve",
                                        "text",           "fLo",   "fHi",      "describe"}));
    EXPECT_EQ(record["rules"][0]["kind"].toString(), "transpose");

    // The route goes through real text and back, so what JSON cannot express would be lost here as
    // it would be in the settings.
    Route back;
    std::string error;
    ASSERT_TRUE(routeFrom(juce::JSON::parse(oneLine(record)), back, error));
    EXPECT_EQ(back.id, 0); // the table numbers a route
    EXPECT_EQ(back.from, route.from);
    EXPECT_EQ(back.to, route.to);
    EXPECT_EQ(back.lane, "reliable");
    // Zero is a valid priority and must not be mistaken for a missing one, which would read as 1.
    EXPECT_EQ(back.priority, 0);
    EXPECT_EQ(back.rateLimit, 50);
    EXPECT_FALSE(back.thin);
    EXPECT_FALSE(back.enabled);
    // The size is checked first, because the lines below index into the rules. Their order is part
    // of the route and stays as it was.
    ASSERT_EQ(back.rules.size(), 2u);
    EXPECT_EQ(back.rules[0].amount, -12);
    EXPECT_EQ(back.rules[0].lo, 10);
    EXPECT_EQ(back.rules[1].text, "/a");
    EXPECT_EQ(back.rules[1].fLo, -2.5f);
    EXPECT_EQ(back.rules[1].map[0], 5);
}

TEST(RouteRecord, ReadingIsLenientButAnUnknownRuleKindFailsTheRecord) {
    // Route and error are reset before each reading, so a result cannot come from the case before
    // it.
    const auto read = [](const char* text, Route& route, std::string& error) {
        route = Route{};
        error.clear();
        return routeFrom(parse(text), route, error);
    };
    Route r;
    std::string error;
    // Ends are enough for a route. An absent rule list means no rules, and the route is enabled.
    EXPECT_TRUE(read(R"({"from":"a:1","to":"b:2"})", r, error));
    EXPECT_TRUE(r.rules.empty());
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.lane, "auto");
    EXPECT_EQ(r.priority, 1);

    // A negative rate limit is held at 0, while the priority passes through unchanged. The short
    // map fills only its first three places.
    EXPECT_TRUE(read(R"({"rateLimit":-5,"priority":3,"rules":[{"kind":"channelMap","map":[3,17,-1]}]})", r, error));
    EXPECT_EQ(r.rateLimit, 0);
    EXPECT_EQ(r.priority, 3); // refused later, by the route table
    // Entries keep their low four bits: 17 is 0x11 and gives 1, -1 gives 15. The 13 places that
    // were not given stay as they are, so 3 maps to 3 and 15 to 15.
    const std::array<uint8_t, 16> map = {3, 1, 15, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(r.rules[0].map, map);

    // A velocity curve starts its output at 1 when nothing is said, but an explicit 0 is kept. The
    // channels 131071 are 0x1FFFF, of which the low 16 bits remain.
    EXPECT_TRUE(read(R"({"rules":[{"kind":"velocityCurve"},{"kind":"velocityCurve","outLo":0},
                                  {"kind":"allow","channels":131071,"types":3}]})",
                     r, error));
    EXPECT_EQ(r.rules[0].outLo, 1);
    EXPECT_EQ(r.rules[1].outLo, 0);
    EXPECT_EQ(r.rules[2].match.channels, 0xFFFF);
    EXPECT_EQ(r.rules[2].match.types, 3u);

    // The kind is compared with its exact case, a missing one counts as empty text, and the number
    // 7 is turned into text for the message. In the last case a good first rule does not save the
    // record.
    const struct {
        const char* record;
        const char* error;
    } refused[] = {
        {R"({"rules":[{"kind":"Transpose"}]})", "Unknown rule \"Transpose\"."},
        {R"({"rules":[{"amount":3}]})", "Unknown rule \"\"."},
        {R"({"rules":[{"kind":"allow"},{"kind":7}]})", "Unknown rule \"7\"."},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(read(c.record, r, error)) << c.record;
        EXPECT_EQ(error, c.error);
    }
}

TEST(RouteNames, PeerEndsAreStoredByNameAndResolvedToThisRunsNumbers) {
    // Turns this run's numbers into names. The second name holds "@" and ":" itself, so it tests
    // that only the first separator splits an end.
    const PeerNames names = {{2, "Stage"}, {5, "a@b:c"}};
    const struct {
        std::string endpoint, named;
    } naming[] = {
        {"midiin:Keys", "midiin:Keys"},
        {"osc:desk", "osc:desk"},
        {"ipmidi:3", "ipmidi:3"},
        {"port:2", "port@Stage"},
        {"peer:5", "peer@a@b:c"},
        {"peer:9", ""},
        {"peer", ""},
        {"peer:x", ""},
        {"tport:x", "tport:x"},
    };
    // Peer ends that cannot be named, because the number is unknown, missing or not a number, give
    // an empty result. Other ends pass unchanged, and "tport:x" shows that the part before the
    // colon must match as a whole.
    for (const auto& c : naming) EXPECT_EQ(nameEnd(c.endpoint, names), c.named) << c.endpoint;

    // The same two names under new numbers, as after a restart: what was stored from "port:2" now
    // has to become "port:12".
    const PeerIds ids = {{"Stage", 12}, {"a@b:c", 13}};
    // A name without a peer fails. So does "peer:3": a bare number belongs to an earlier run and
    // could now point to somebody else.
    const struct {
        std::string named;
        bool resolved;
        std::string endpoint;
    } resolving[] = {
        {"port@Stage", true, "port:12"}, {"peer@a@b:c", true, "peer:13"}, {"midiout:Keys", true, "midiout:Keys"},
        {"peer@Gone", false, ""},        {"peer:3", false, ""},
    };
    for (const auto& c : resolving) {
        std::string endpoint;
        EXPECT_EQ(resolveEnd(c.named, ids, endpoint), c.resolved) << c.named;
        // The endpoint is compared only after success; what a failed call leaves in it is not part
        // of the agreement.
        if (c.resolved) {
            EXPECT_EQ(endpoint, c.endpoint);
        }
    }
}

// Parts are numbers and not text, so 1.10 comes after 1.9. A missing or empty part counts as 0,
// which makes 1.2 equal to 1.2.0 and "1..2" equal to 1.0.2.
TEST(Versions, AreComparedPartByPartAsNumbers) {
    const struct {
        const char *a, *b;
        int order;
    } cases[] = {
        {"0.9.12", "0.9.13", -1}, {"0.10.0", "0.9.13", 1}, {"1.2", "1.2.0", 0},  {"1.10", "1.9", 1},
        {"2.0 beta", "2.0", 0},   {"", "0.9.13", -1},      {"1..2", "1.0.2", 0}, {"x.1", "0.1", 0},
    };
    // Text after the digits is ignored, so "2.0 beta" equals 2.0, and a part without digits is 0,
    // as in "x.1". The result is exactly -1, 0 or 1, not just a sign.
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
}

} // namespace
} // namespace orvane
