// The relay web API, invitations and registration against the relay
// stand-in (tests/wan/relay_standin.py), over loopback HTTP and UDP.
#include "engine/Engine.h"
#include "host/LocalAddresses.h"
#include "midi/TextWidth.h"
#include "support/RelayStandIn.h"
#include "tests/support/Wait.h"
#include "wan/LinkKeys.h"
#include "wan/Wan.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::RelayStandIn;
using test::waitFor;

// These texts are compared for equality with the error that a Wan call hands back, so a change of
// wording in the service has to be made here as well.
constexpr const char* kSignInFirst = "Sign in with your QZ account first.";
constexpr const char* kNotUnderstood = "The relay's answer was not understood.";
constexpr const char* kCheckFailed =
    "This code's key check does not match the Orvane the relay names, so Orvane did not connect. Ask for a new code.";

// The relay stand-in is a separate process: it may answer slowly on a loaded machine.
constexpr std::chrono::seconds kRelayPatience{10};

// A loopback port with nothing behind it.
uint16_t closedPort() {
    // Binding to port 0 lets the kernel choose a free port, getsockname() reads the choice back,
    // and close() gives it up, so a connection to it is refused. The number is not reserved
    // afterwards, which is why it is asked for right where it is used.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

std::string b64Key(const wancrypto::Key& key) { return b64(key.data(), key.size()); }

// Only the public half of a fresh random pair is returned and the private half is dropped. Such a
// key can be listed, pinned and compared, but nobody can complete a handshake with it.
wancrypto::Key someKey() {
    wancrypto::KeyPair pair;
    EXPECT_TRUE(wancrypto::x25519Generate(pair));
    return pair.publicKey;
}

// A sign-in answer of the relay's form with these members changed.
std::string loginAnswer(const std::string& key, const std::string& extra = "") {
    // The extra text is placed just before the closing brace, so it has to begin with a comma. A
    // member repeated there stands after the default one, which is how the bounds test replaces
    // expires and udp. The default expires lies decades ahead, so the ticket does not run out
    // during a test. Nothing is escaped: key and extra must already be valid inside JSON.
    return "{\"ok\":true,\"ticket\":\"tk-scripted\",\"key\":\"" + key +
           "\",\"expires\":4000000000,\"account\":{\"id\":\"a1\",\"name\":\"Alice\"},\"udp\":{\"port\":9}" + extra +
           "}";
}

// Each test gets its own relay process, its own folder and a service that is started but signed
// out. Sign-in is left to the test, so that it can look at the traffic before it or script the
// answer to it.
class RelayWeb : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp() at once and leaves every member null or empty. GoogleTest
        // still runs TearDown() then, which therefore has to cope with that.
        if (!RelayStandIn::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        standIn = std::make_unique<RelayStandIn>(standInArgs());
        ASSERT_TRUE(standIn->ready());
        // The process id and the test's name keep test runs that go on side by side on one
        // computer out of each other's state files.
        folder =
            std::filesystem::temp_directory_path() / ("wan-relay-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        EngineConfig quiet;
        quiet.advertise = quiet.browse = quiet.virtualPorts = quiet.localMidi = quiet.systemNotices = false;
        engine = std::make_unique<Engine>(quiet);
        wan = started(standIn->url());
    }
    void TearDown() override {
        // The service goes first, because its state file lies in the folder that is removed next.
        // After a skipped SetUp() wan is null and the folder path empty; the error_code form of
        // remove_all() reports failure without throwing, so neither case disturbs the result.
        wan.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // SetUp() calls this, not a constructor, so the override of a derived fixture is already in
    // effect when the process is launched.
    virtual std::vector<std::string> standInArgs() { return {}; }

    // Makes a further service on the same engine. A second one in the same test needs another file
    // name, or both would keep their state in one file. A failed start is recorded with its
    // reason, but the service is returned all the same.
    std::unique_ptr<Wan> started(const std::string& relay, const std::string& file = "wan.json") {
        WanConfig c;
        c.relay = relay;
        c.name = "Desk";
        c.bind = "127.0.0.1";
        c.seal = false;
        c.stateFile = widen((folder / file).string());
        auto w = std::make_unique<Wan>(engine.get(), c);
        std::string reason;
        EXPECT_TRUE(w->start(reason)) << reason;
        return w;
    }
    // Signs in and, unless the relay will not answer, waits for the
    // device-list refresh that its first answer starts, so that the refresh
    // does not cross the test's own requests.
    void signIn(const std::string& token = "alice", bool relayAnswers = true) {
        // An ASSERT in a helper leaves only the helper, not the test that called it; the test goes
        // on with the failure recorded.
        std::string error;
        ASSERT_TRUE(wan->signIn(token, error)) << error;
        if (relayAnswers) {
            // Both conditions are needed. That no refresh is running is also true in the moment
            // before the first one begins, and a time stamp alone does not rule out that one is
            // under way now.
            ASSERT_TRUE(
                waitFor([&] { return locked<bool>([&] { return wan->lastRefreshUs != 0 && !wan->refreshing; }); },
                        kRelayPatience));
        }
    }
    // The service's own threads change these members, so they are read with its mutex held and
    // handed back by value as T. The callbacks touch members and find() directly; they should not
    // call status() or another public call that may want the same mutex.
    template <typename T> T locked(const std::function<T()>& read) {
        std::lock_guard hold(wan->mutex);
        return read();
    }
    std::string ticket() {
        return locked<std::string>([&] { return wan->ticket; });
    }
    // Taking the alerts empties the engine's list, so each call gives only what was raised since
    // the one before. The restart test counts on this to show that something was reported once.
    std::vector<std::string> alerts() {
        std::vector<std::string> texts;
        for (const Alert& a : engine->takeAlerts()) texts.push_back(a.text);
        return texts;
    }
    // A device of that account made at the stand-in; its ticket.
    std::string otherDevice(const std::string& token, const std::string& id, const std::string& name,
                            const std::string& key) {
        // The JSON is joined by hand without escaping, so no argument may hold a double quote or a
        // backslash. An apostrophe, as in "Bob's rig", does no harm.
        return standIn
            ->control("POST", "/device",
                      "{\"token\":\"" + token + "\",\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"key\":\"" + key +
                          "\"}")["ticket"]
            .asText();
    }
    // A web request to the stand-in as another device would make it.
    wanjson::V asDevice(const std::string& otherTicket, const std::string& method, const std::string& path,
                        const std::string& body) {
        std::string reply, error;
        int32_t status = 0;
        // Result, status and error are not looked at here. The caller judges by the parsed reply,
        // for instance by whether the code in it has eight characters.
        mac::httpRequest(method, standIn->url() + path, {{"Authorization", "Ticket " + otherTicket}}, body, 10000,
                         reply, status, error);
        return wanjson::parse(reply);
    }

    // Members are destroyed in reverse order, so the service goes before the engine whose raw
    // pointer it was given, and the relay process goes last. Keep wan below engine.
    std::unique_ptr<RelayStandIn> standIn;
    std::filesystem::path folder;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Wan> wan;
};

// The body is compared as one whole string, so the order of the members, the missing spaces and
// the explicit null for the place all count, not just the values.
TEST_F(RelayWeb, SignInSendsTheOneLineBodyRegistersAsTheRelayExpectsAndComesUp) {
    signIn();
    const auto logins = standIn->requests("/v1/login");
    ASSERT_EQ(logins.size(), 1u);
    const WanStatus status = wan->status();
    const std::string key = b64Key(locked<wancrypto::Key>([&] { return wan->keys.publicKey; }));
    EXPECT_EQ(logins[0]["body"].asText(), "{\"token\":\"alice\",\"device\":{\"id\":\"" + status.device +
                                              "\",\"name\":\"Desk\",\"key\":\"" + key + "\"},\"place\":null}");
    // No ticket exists before the first sign-in, so this request is expected to carry no
    // Authorization header.
    EXPECT_EQ(logins[0]["headers"]["Authorization"].type, 0);
    EXPECT_EQ(logins[0]["method"].asText(), "POST");
    EXPECT_EQ(logins[0]["headers"]["Content-Type"].asText(), "application/json");
    EXPECT_EQ(logins[0]["headers"]["Accept"].asText(), "application/json");
    EXPECT_TRUE(status.signedIn);
    EXPECT_EQ(status.account, "Account alice");
    EXPECT_TRUE(status.selfGeo.valid);
    EXPECT_EQ(status.selfGeo.city, "Loopback");

    // signIn() returns after web requests only. The relay counts as up once a datagram has been
    // acknowledged, which happens later on its own, so this has to be waited for.
    ASSERT_TRUE(waitFor([&] { return wan->status().relayUp; }, kRelayPatience));
    // Nothing translates addresses on the loopback, so the address the relay sees must be the
    // bound address with the service's own UDP port.
    const std::string publicAddress = "127.0.0.1:" + std::to_string(wan->localPort);
    EXPECT_EQ(wan->status().publicAddress, publicAddress);
    const auto registrations = standIn->datagrams(1);
    ASSERT_FALSE(registrations.empty());
    // The relay's side builds a registration from the same ticket, address and sequence number 1,
    // the first after a sign-in. Equal hex means that two separate implementations agree on the
    // layout and on the tag, byte for byte.
    const wanjson::V built = standIn->control(
        "POST", "/build", "{\"ticket\":\"" + ticket() + "\",\"seq\":1,\"addrs\":[\"" + publicAddress + "\"]}");
    EXPECT_EQ(registrations[0], built["hex"].asText());

    // The place set while signed out goes with the next sign-in.
    wan->signOut();
    std::string error;
    EXPECT_TRUE(wan->setPlace("hidden", {}, error)) << error;
    EXPECT_TRUE(standIn->requests("/v1/place").empty());
    signIn();
    const auto again = standIn->requests("/v1/login");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[1]["body"].asText().find(",\"place\":\"hidden\"}"), std::string::npos) << again[1]["body"].asText();
}

TEST_F(RelayWeb, AuthorisedCallsCarryTheTicketAndNothingGoesOutWhileSignedOut) {
    std::vector<WanDevice> mine, shared;
    std::string error, code, device;
    uint64_t expires = 0;
    // The same four calls are made twice: signed out, where each must fail with the same words and
    // send nothing, and signed in, where each must carry the ticket.
    const std::vector<std::function<bool()>> calls = {
        [&] { return wan->devices(mine, shared, error); },
        [&] { return wan->createInvite(code, expires, error); },
        [&] { return wan->acceptInvite("7KQ2M4R9", device, error); },
        [&] { return wan->removeShared("sh-1", error); },
    };
    for (const auto& call : calls) {
        // Cleared before each call, so that the words left by the previous one cannot satisfy the
        // comparison.
        error.clear();
        EXPECT_FALSE(call());
        EXPECT_EQ(error, kSignInFirst);
    }
    EXPECT_TRUE(standIn->received()["http"].items.empty());

    signIn();
    EXPECT_TRUE(wan->setPlace("auto", {}, error)) << error;
    // The results are ignored, because the code and the sharing id are made up and may well be
    // refused. Only the requests that went out matter here.
    for (const auto& call : calls) call();
    // Sign-in, the refresh's two lists, place, two lists, invite, accept, unshare.
    const auto requests = standIn->received()["http"].items;
    // That is 1 + 2 + 1 + 2 + 1 + 1 + 1 = 9. The count is exact only because signIn() waited for
    // the refresh to end. The loop below starts at 1, since request 0 is the sign-in and has no
    // ticket yet.
    ASSERT_EQ(requests.size(), 9u);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i]["headers"]["Authorization"].asText(), "Ticket " + ticket())
            << requests[i]["path"].asText();
}

TEST_F(RelayWeb, RefusalsAndAnswersThatAreNotUnderstoodGiveTheirWordsAndKeepTheTicket) {
    signIn();
    const std::string kept = ticket();
    const std::string key32 = b64Key(someKey());
    // 31 and 33 bytes encode to perfectly good base64, so it is the length of the decoded key, one
    // byte off 32 either way, that has to be noticed.
    const std::string key31 = b64(std::vector<uint8_t>(31, 7).data(), 31);
    const std::string key33 = b64(std::vector<uint8_t>(33, 7).data(), 33);
    // Apart from its size this answer is in order: whole JSON, a good key and a ticket. Only the
    // length can make it fail.
    const std::string twoMiB = loginAnswer(key32, ",\"pad\":\"" + std::string(2 * 1048576, 'x') + "\"");
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // The answer is judged in two steps. If ok does not count as true, the relay's own error text
    // is given, or its status number when there is no such text. If ok passes, ticket and key must
    // have the right form. The text "yes" does not count as true but the number 1 does, so the
    // last case gets as far as its key, a list, and ends in the other message.
    const std::vector<Case> cases = {
        {200, "{\"ok\":false}", "The QZ relay answered 200."},
        {401, "{\"ok\":false,\"error\":\"That token has expired.\"}", "That token has expired."},
        {503, "<html>busy</html>", "The QZ relay answered 503."},
        {200, "not JSON", "The QZ relay answered 200."},
        {200, "{\"ok\":\"yes\"}", "The QZ relay answered 200."},
        {200, twoMiB, "The QZ relay answered 200."}, // cut to 1 MiB, no longer whole JSON
        {200, loginAnswer(key31), kNotUnderstood},
        {200, loginAnswer(key33), kNotUnderstood},
        {200, "{\"ok\":true,\"ticket\":5,\"key\":\"" + key32 + "\"}", kNotUnderstood},
        {200, "{\"ok\":1,\"ticket\":\"tk\",\"key\":[1,2]}", kNotUnderstood},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters, so that a failure does not print the body of 2 MiB.
        SCOPED_TRACE(c.body.substr(0, 80));
        standIn->answer("POST", "/v1/login", c.status, c.body, 0, 1);
        std::string error;
        EXPECT_FALSE(wan->signIn("alice", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ticket(), kept);
    }
    // A refusal is shown in the status; an answer not understood is not.
    EXPECT_EQ(wan->status().error, "The QZ relay answered 200.");

    auto unreachable = started("http://127.0.0.1:" + std::to_string(closedPort()), "other.json");
    std::string error;
    EXPECT_FALSE(unreachable->signIn("alice", error));
    EXPECT_EQ(error, "The QZ relay could not be reached. Check the internet connection.");
}

TEST_F(RelayWeb, NumbersFromTheSignInAreBoundedNeverWrapped) {
    const std::string key = b64Key(someKey());
    struct Case {
        std::string extra;
        int regEveryMs;
        uint64_t expires;
        uint16_t port;
    };
    // The interval comes in seconds and is kept in milliseconds between 200 and 86400000, one day.
    // So 0.0004 s, less than a millisecond, is raised to 200 and 0.5 s gives 500, while 1e30, but
    // also 0 and -3, end at the day. An expiry of -5 becomes 0 and 1e300 the largest 64-bit
    // number; true reads as 1. Port 70000 stops at 65535, -1 at 0, and a port given as text reads
    // as 0.
    const std::vector<Case> cases = {
        {",\"regEvery\":0.0004", 200, 4000000000u, 9},
        {",\"regEvery\":0.5", 500, 4000000000u, 9},
        {",\"regEvery\":1e30", 86400000, 4000000000u, 9},
        {",\"regEvery\":-3,\"expires\":-5,\"udp\":{\"port\":70000}", 86400000, 0, 65535},
        {",\"regEvery\":0,\"expires\":1e300,\"udp\":{\"port\":-1}", 86400000, UINT64_MAX, 0},
        {",\"regEvery\":90,\"expires\":true,\"udp\":{\"port\":\"9\"}", 90000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // The later member of a repeated key counts.
        standIn->answer("POST", "/v1/login", 200, loginAnswer(key, c.extra), 0, 1);
        // The scripted ticket was not given out by the relay process, so no successful device-list
        // refresh is waited for.
        signIn("alice", false);
        // Held to the end of the loop body and released before the next signIn() needs the service
        // again.
        std::lock_guard hold(wan->mutex);
        EXPECT_EQ(wan->regEveryMs, c.regEveryMs);
        EXPECT_EQ(wan->ticketExpires, c.expires);
        EXPECT_EQ(wan->relayPort, c.port);
    }
}

TEST_F(RelayWeb, APlaceIsCheckedKeptAndToldToTheRelay) {
    signIn();
    const auto place = [](const std::string& city, double lat, double lon) {
        WanGeo geo;
        geo.city = city;
        geo.cc = "NO";
        geo.lat = lat;
        geo.lon = lon;
        return geo;
    };
    std::string error;
    // Each entry breaks a single rule: latitude past 90 either way, longitude past 180, an empty
    // city, an unknown mode. None of them may change the saved mode or reach the relay, which is
    // checked after the loop.
    for (const auto& [mode, geo] : std::vector<std::pair<std::string, WanGeo>>{
             {"city", place("Oslo", 90.5, 10)},
             {"city", place("Oslo", -90.5, 10)},
             {"city", place("Oslo", 10, 180.5)},
             {"city", place("", 10, 10)},
             {"moon", place("Oslo", 10, 10)},
         }) {
        error.clear();
        EXPECT_FALSE(wan->setPlace(mode, geo, error));
        EXPECT_EQ(error, "That place was not understood.");
    }
    EXPECT_EQ(wan->status().place, "auto");
    EXPECT_TRUE(standIn->requests("/v1/place").empty());

    // The limits themselves are allowed, here 90 and -180. The body below shows that both
    // coordinates are sent with four decimals.
    ASSERT_TRUE(wan->setPlace("city", place("Oslo", 90, -180), error)) << error;
    const auto told = standIn->requests("/v1/place");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["body"].asText(),
              "{\"place\":{\"city\":\"Oslo\",\"cc\":\"NO\",\"lat\":90.0000,\"lon\":-180.0000}}");
    const WanStatus status = wan->status();
    EXPECT_EQ(status.place, "city");
    EXPECT_TRUE(status.placeGeo.chosen);
    // The chosen place must also stand under this device's own id. Indexing makes an empty entry
    // if there is none, and the comparison of the city would then fail.
    const WanGeo kept = locked<WanGeo>([&] { return wan->geos[wan->deviceId]; });
    EXPECT_EQ(kept.city, "Oslo");
    EXPECT_TRUE(kept.chosen);

    // A relay that refuses leaves the new mode saved.
    standIn->answer("POST", "/v1/place", 500, "{}", 0, 1);
    EXPECT_FALSE(wan->setPlace("hidden", {}, error));
    EXPECT_EQ(error, "The QZ relay answered 500.");
    EXPECT_EQ(wan->status().place, "hidden");
}

TEST_F(RelayWeb, TheDeviceListsNameThisComputerTheAccountsDevicesAndSharedOnes) {
    signIn();
    // The list is read from the relay, and desk.online is checked below, so the registration has
    // to have gone through first.
    ASSERT_TRUE(waitFor([&] { return wan->status().relayUp; }, kRelayPatience));
    const wancrypto::Key studioKey = someKey();
    otherDevice("alice", "tstudio", "Studio", b64Key(studioKey));
    // Bob's device lists a key that is no key; its invitation is still made.
    const std::string bob = otherDevice("bob", "tbob", "Bob's rig", "AAAA");
    const std::string code = asDevice(bob, "POST", "/v1/invites", "{}")["code"].asText();
    ASSERT_EQ(code.size(), 8u);
    std::string device, error;
    // "AAAA" is valid base64 but decodes to three bytes, not a key of 32. This side therefore
    // refuses and makes no link, although the relay has already recorded the sharing. That is why
    // Bob's device still turns up among the shared ones further down.
    EXPECT_FALSE(wan->acceptInvite(code, device, error));
    EXPECT_EQ(error, kNotUnderstood);
    EXPECT_EQ(locked<Wan::Link*>([&] { return wan->find("tbob"); }), nullptr);

    std::vector<WanDevice> mine, shared;
    ASSERT_TRUE(wan->devices(mine, shared, error)) << error;
    ASSERT_EQ(mine.size(), 2u);
    const std::string self = wan->status().device;
    // The order in which the relay lists devices is not relied on; this device is picked out by
    // its id.
    const auto& desk = mine[0].id == self ? mine[0] : mine[1];
    const auto& studio = mine[0].id == self ? mine[1] : mine[0];
    EXPECT_TRUE(desk.thisDevice);
    EXPECT_TRUE(desk.online);
    EXPECT_GT(desk.lastSeen, 0u);
    EXPECT_EQ(desk.fingerprint, wan->status().fingerprint);
    EXPECT_EQ(studio.id, "tstudio");
    EXPECT_FALSE(studio.thisDevice);
    // Worked out here from the key that was registered, not taken from the list.
    EXPECT_EQ(studio.fingerprint, wancrypto::fingerprint(studioKey.data()));
    EXPECT_EQ(studio.accountName, "");
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].id, "tbob");
    // A listed key that cannot be used costs the device its fingerprint, not its place in the
    // list.
    EXPECT_EQ(shared[0].fingerprint, "");
    EXPECT_EQ(shared[0].accountName, "Account bob");
    EXPECT_EQ(shared[0].link.rfind("sh-", 0), 0u);
    EXPECT_TRUE(locked<bool>([&] { return wan->geos.count("tstudio") == 1 && wan->geos.count("tbob") == 1; }));

    // Ending the sharing takes it off the list.
    ASSERT_TRUE(wan->removeShared(shared[0].link, error)) << error;
    ASSERT_TRUE(wan->devices(mine, shared, error)) << error;
    EXPECT_TRUE(shared.empty());
    EXPECT_FALSE(wan->removeShared("sh-gone", error));
    EXPECT_EQ(error, "That sharing is not known.");
}

TEST_F(RelayWeb, InvitationCodesAreReadForgivinglyAndTheKeyCheckDecidesWhatIsKept) {
    signIn();
    std::string code, error, device;
    uint64_t expires = 0;
    ASSERT_TRUE(wan->createInvite(code, expires, error)) << error;
    const std::string check = wan->status().fingerprint.substr(0, 4);
    // Eight characters from digits and capitals without I, L, O and U, then a hyphen and the first
    // four characters of this device's fingerprint as the key check.
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-HJKMNP-TV-Z]{8}-" + check))) << code;
    EXPECT_GT(expires, static_cast<uint64_t>(std::time(nullptr)));

    // Malformed codes are refused before any request.
    for (const char* typed : {"7KQ2M4R", "7KQ2M4R9X", "7KQ2M4R9XT", "7KQ2M4R9XT3", "7KQ2M4R9XT3F4", "-- --"}) {
        // Without separators these have 7, 9, 10, 11, 13 and 0 characters. Only 8, a code alone,
        // or 12, a code with its key check, is accepted.
        EXPECT_FALSE(wan->acceptInvite(typed, device, error)) << typed;
        EXPECT_EQ(error, "An invitation code looks like 7KQ2-M4R9-XT3F.");
    }
    EXPECT_TRUE(standIn->requests("/v1/invites/accept").empty());

    // The relay names Stage, whose key check is not XT3F. Stage is known at
    // the relay but not online, so the connect requests of a wanted link
    // leave it waiting.
    const wancrypto::Key stageKey = someKey();
    otherDevice("alice", "tstage", "Stage", b64Key(stageKey));
    std::string stageCheck = wancrypto::keyCheck(stageKey.data());
    // The key is random, so its check could by chance be XT3F. The test stops here then, because
    // the refusals expected below would not come.
    ASSERT_NE(stageCheck, "XT3F");
    // Scripts the answer to an accept request, so it is called before each acceptInvite() that
    // should reach the relay. The answer does not depend on the code, which lets the test use
    // invented ones.
    const auto relayNames = [&](const std::string& id, const std::string& key, bool sameAccount) {
        standIn->answer(
            "POST", "/v1/invites/accept", 200,
            "{\"ok\":true,\"link\":{\"id\":\"sh-9\",\"sameAccount\":" + std::string(sameAccount ? "true" : "false") +
                ",\"device\":{\"id\":\"" + id + "\",\"name\":\"Stage\",\"key\":\"" + key + "\"}}}",
            0, 1);
    };
    for (const char* typed : {"7kq2-m4r9-xt3f", "7KQ2 M4R9 XT3F", "7KQ2M4R9XT3F"}) {
        relayNames("tstage", b64Key(stageKey), false);
        EXPECT_FALSE(wan->acceptInvite(typed, device, error)) << typed;
        EXPECT_EQ(error, kCheckFailed);
        // The code goes out in capitals, without separators and without the last four characters.
        // The key check stays on this side, where it is compared with the key that the relay
        // names.
        EXPECT_EQ(standIn->requests("/v1/invites/accept").back()["body"].asText(), "{\"code\":\"7KQ2M4R9\"}");
    }
    EXPECT_EQ(locked<Wan::Link*>([&] { return wan->find("tstage"); }), nullptr);

    // O, I and L count as 0, 1 and 1 in both parts.
    std::string typedCheck = stageCheck;
    // Turns 0 into a small o and 1 into a capital I, so case and look-alikes are tried together. A
    // check that holds neither digit is typed unchanged. In the first part IOLO must be read as
    // 1010.
    for (char& c : typedCheck) c = c == '0' ? 'o' : c == '1' ? 'I' : c;
    relayNames("tstage", b64Key(stageKey), false);
    ASSERT_TRUE(wan->acceptInvite("IOLO abcd " + typedCheck, device, error)) << error;
    EXPECT_EQ(standIn->requests("/v1/invites/accept").back()["body"].asText(), "{\"code\":\"1010ABCD\"}");
    EXPECT_EQ(device, "tstage");
    {
        // The block ends the lock before the next acceptInvite(), which has to work on the same
        // links.
        std::lock_guard hold(wan->mutex);
        const Wan::Link& link = *wan->find("tstage");
        EXPECT_EQ(link.name, "Stage");
        EXPECT_TRUE(link.wanted);
        EXPECT_TRUE(link.viaInvite);
        EXPECT_TRUE(link.pinned);
        EXPECT_EQ(link.pin, stageKey);
        EXPECT_EQ(link.check, stageCheck);
        EXPECT_EQ(link.state, "waiting");
    }

    // Eight characters pin nothing; a link under way keeps its state.
    {
        std::lock_guard hold(wan->mutex);
        wan->find("tstage")->state = "up";
    }
    relayNames("tstage", b64Key(someKey()), true);
    ASSERT_TRUE(wan->acceptInvite("7KQ2-M4R9", device, error)) << error;
    {
        std::lock_guard hold(wan->mutex);
        const Wan::Link& link = *wan->find("tstage");
        // The relay named a different, fresh key this time. The pin from the full code must
        // outlast that, while the check of the earlier code is cleared.
        EXPECT_EQ(link.pin, stageKey);
        EXPECT_EQ(link.check, "");
        EXPECT_FALSE(link.viaInvite);
        EXPECT_EQ(link.state, "up");
    }

    // A relay that names no device, or this one, leaves nothing behind.
    relayNames("", b64Key(stageKey), false);
    EXPECT_FALSE(wan->acceptInvite("7KQ2-M4R9", device, error));
    EXPECT_EQ(error, kNotUnderstood);
    // Id and key are read under one lock, so they belong together.
    const auto own = locked<std::pair<std::string, wancrypto::Key>>(
        [&] { return std::make_pair(wan->deviceId, wan->keys.publicKey); });
    relayNames(own.first, b64Key(own.second), false);
    // The check typed here fits this device's own key, so the key comparison cannot be what
    // refuses the code. It must be the device id that is recognised.
    EXPECT_FALSE(wan->acceptInvite("7KQ2-M4R9-" + check, device, error));
    EXPECT_EQ(error, "That is this computer.");
    EXPECT_EQ(locked<size_t>([&] { return wan->links.size(); }), 1u);

    // A sharing's id is one path segment.
    wan->removeShared("a/b c", error);
    const auto removed = standIn->received()["http"].items.back();
    EXPECT_EQ(removed["method"].asText(), "DELETE");
    EXPECT_EQ(removed["path"].asText(), "/v1/links/a%2Fb%20c");
}

// The relay announces 0.3 s instead of a long interval, because this test waits in real time.
// Silence is noticed after 2 x 0.3 + 3 = 3.6 s; at 15 s it would take 33 s.
class RelayRestart : public RelayWeb {
    std::vector<std::string> standInArgs() override { return {"--reg-every", "0.3"}; }
};

TEST_F(RelayRestart, ARelayThatRestartsIsNoticedOnceAndOneThatFallsSilentOnce) {
    signIn();
    ASSERT_TRUE(waitFor([&] { return wan->status().relayUp; }, kRelayPatience));
    EXPECT_EQ(locked<int>([&] { return wan->regEveryMs; }), 300);
    standIn->control("POST", "/restart");
    ASSERT_TRUE(waitFor([&] { return wan->status().relayRestarts == 1; }, kRelayPatience));
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // two more registrations
    EXPECT_EQ(alerts(), std::vector<std::string>{"The QZ relay restarted; every internet link carries on."});

    // 2 x 300 ms + 3 s of silence.
    standIn->control("POST", "/config", "{\"ack\":false}");
    ASSERT_TRUE(waitFor([&] { return !wan->status().relayUp; }, kRelayPatience));
    // Long enough for another round of registration, which would add a second alert if the silence
    // were reported each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(alerts(), std::vector<std::string>{"The QZ relay is not answering; direct links carry on."});

    // An expired ticket: notice 5 from the relay, then no more registrations.
    standIn->control("POST", "/config", "{\"ack\":true}");
    // The relay has to be up again first, or the last check of this test would hold without the
    // notice having done anything.
    ASSERT_TRUE(waitFor([&] { return wan->status().relayUp; }, kRelayPatience));
    standIn->control("POST", "/config", "{\"expire\":\"" + wan->status().device + "\"}");
    // This is the text of the relay's notice. An expiry that the service finds by its own clock
    // reads differently, "Sign in again: the relay ticket has expired."
    ASSERT_TRUE(waitFor([&] { return wan->status().error == "The relay ticket has expired."; }, kRelayPatience));
    EXPECT_FALSE(wan->status().relayUp);
}

} // namespace
} // namespace orvane
