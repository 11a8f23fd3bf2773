// The account client against a scripted account service on 127.0.0.1, on a
// clock the tests step: the device-code flow, renewals, sign-out and the
// sealed "account.bin".
#include "host/Vault.h"
#include "service/account/Account.h"
#include "support/TempFolder.h"
#include "support/TinyHttp.h"
#include "tests/service/account_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>

namespace orvane {
namespace {

using test::bodyOf;
using test::FakeService;
using test::TempFolder;
using test::TinyServer;

// Names come in the object's own order, so comparing the list checks the order as well. The value
// must be a JSON object.
std::vector<std::string> accountKeys(const juce::var& object) {
    std::vector<std::string> out;
    for (const auto& member : object.getDynamicObject()->getProperties())
        out.push_back(member.name.toString().toStdString());
    return out;
}

// Joins an Account to the scripted service, a file in a temporary folder and a clock that moves
// when a test adds to now. signedIn() goes through the device flow itself, so tests that use it
// begin with the refresh token "ref1" and with one device and one token request already on record.
struct AccountTest : ::testing::Test {
    void SetUp() override {
        // Whatever is looked up through XDG_DATA_HOME now lands in the temporary folder instead of
        // the user's own data.
        setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
        account.file = home / "data/account.bin";
        account.base = service.server.url("");
        account.host = "Studio Mac";
        // The clock is atomic because some tests call the account from a second thread.
        account.nowS = [this] { return now.load(); };
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // A sign-in started with this answer to the device request.
    juce::var start(const std::string& deviceAnswer) {
        service.script("/api/auth/device", 200, deviceAnswer);
        juce::var result;
        std::string error;
        EXPECT_TRUE(account.startSignIn(result, error)) << error;
        return result;
    }
    void signedIn(int expiresIn = 3600) {
        start(R"({"ok":true,"device_code":"dc","user_code":"UC"})");
        service.script("/api/auth/token", 200,
                       R"({"ok":true,"access_token":"acc1","refresh_token":"ref1","expires_in":)" +
                           std::to_string(expiresIn) + R"(,"account":{"id":"u1","name":"Ann","email":"a@x"}})");
        // An answer without an interval means 5 seconds, so this is the earliest moment at which a
        // poll is sent.
        now += 5;
        account.pollSignIn();
        ASSERT_EQ(account.refresh, "ref1");
    }

    // The account is declared last and so destroyed first, while the service and the folder it
    // uses still exist.
    TempFolder home;
    FakeService service;
    std::atomic<int64_t> now{1'700'000'000};
    Account account;
};

TEST_F(AccountTest, SignedOutTheRecordHasExactlyItsSevenKeys) {
    // The exact list also shows that signIn and signInError are left out when there is nothing to
    // report.
    EXPECT_EQ(accountKeys(account.status()),
              (std::vector<std::string>{"signedIn", "needsSignIn", "id", "name", "email", "host", "server"}));
    account.base = "https://account.example";
    EXPECT_EQ(account.status()["server"].toString(), "account.example");
    // With serviceOnly off the record shows the whole base address, scheme included, instead of
    // the bare host.
    account.serviceOnly = false;
    EXPECT_EQ(account.status()["server"].toString(), "https://account.example");
}

TEST_F(AccountTest, StartingASignInClampsTheServiceNumbersAndSendsTheHost) {
    // The interval is kept within 2 to 30 seconds and the lifetime within 60 to 1800, with 5 and
    // 600 when the answer has none. A number sent as text counts, so "7" gives 7, and values far
    // too large end at the upper limit.
    const struct {
        const char* extra;
        int64_t interval, expires;
    } cases[] = {
        {R"(,"interval":1,"expires_in":10)", 2, 60},
        {R"(,"interval":100,"expires_in":5000)", 30, 1800},
        {"", 5, 600},
        {R"(,"interval":"7","expires_in":-3)", 7, 60},
        {R"(,"interval":1e300,"expires_in":99999999999999999999)", 30, 1800},
    };
    for (const auto& c : cases) {
        const juce::var result =
            start(std::string(R"({"ok":true,"device_code":"dc","user_code":"UC","verification_uri":")") + account.base +
                  R"(/a")" + c.extra + "}");
        EXPECT_EQ(static_cast<juce::int64>(result["expires"]), now + c.expires) << c.extra;
        EXPECT_EQ(account.signIn.interval, c.interval) << c.extra;
        // The first poll is due one full interval after the start, not at once.
        EXPECT_EQ(account.signIn.nextPoll, now + c.interval) << c.extra;
        // The answer carries a single address, so urlComplete must fall back to the same page as
        // url.
        EXPECT_EQ(result["urlComplete"].toString(), result["url"].toString()) << c.extra;
    }
    // The body is compared as text, so key order and spacing matter too.
    EXPECT_EQ(bodyOf(service.requests("/api/auth/device").front()),
              R"({"client": "orvane-win", "host": "Studio Mac"})");
}

TEST_F(AccountTest, RefusedOrUnreachableStartsChangeNothing) {
    // A 200 answer without a user code is a failure as well. The service's own text is shown, from
    // "error" or "message", and cut to 400 characters; without one a general sentence takes its
    // place.
    const struct {
        int status;
        std::string body, error;
    } cases[] = {
        {200, R"({"ok":true,"device_code":"dc"})", "Signing in cannot start right now."},
        {503, R"({"error":"Down for upkeep."})", "Down for upkeep."},
        {400, R"({"message":"Bad client."})", "Bad client."},
        {200, "not json", "Signing in cannot start right now."},
        {400, R"({"error":")" + std::string(500, 'e') + "\"}", std::string(400, 'e')},
    };
    for (const auto& c : cases) {
        service.script("/api/auth/device", c.status, c.body);
        juce::var result;
        std::string error;
        EXPECT_FALSE(account.startSignIn(result, error));
        EXPECT_EQ(error, c.error);
        // A failed start must leave no device code behind, or later polls would have something to
        // ask about.
        EXPECT_TRUE(account.signIn.deviceCode.empty());
    }
    // No server is expected on this loopback port, so the connection itself fails and there is no
    // answer to take a text from.
    account.base = "http://127.0.0.1:1";
    juce::var result;
    std::string error;
    EXPECT_FALSE(account.startSignIn(result, error));
    EXPECT_EQ(error, "The account service could not be reached; check the internet connection and try again.");
}

TEST_F(AccountTest, SignInPagesOffTheMakersSiteBecomeItsSignInPage) {
    const std::string local = service.server.url("/activate?c=1");
    // The host has to match as a whole: the maker's name in the path, or at the front of a longer
    // host, is not enough. Loopback pages pass only with serviceOnly off, and a script address is
    // replaced even then.
    const struct {
        bool serviceOnly;
        std::string given, shown;
    } cases[] = {
        {true, "https://orvane.net/activate?c=1", "https://orvane.net/activate?c=1"},
        {true, "https://www.orvane.net/x", "https://www.orvane.net/x"},
        {true, "https://evil.example/orvane.net/", "https://orvane.net/activate"},
        {true, local, "https://orvane.net/activate"},
        {false, local, local},
        {false, "http://localhost:9/a", "http://localhost:9/a"},
        {false, "javascript:alert(1)", "https://orvane.net/activate"},
        {false, "https://orvane.net.evil.example/", "https://orvane.net/activate"},
    };
    for (const auto& c : cases) {
        account.serviceOnly = c.serviceOnly;
        EXPECT_EQ(account.page(c.given), c.shown) << c.given;
    }
    // Only the service itself, or loopback in test set-ups.
    account.serviceOnly = true;
    EXPECT_TRUE(account.hostAllowed(account.base + "/api/auth/token"));
    // The base ends in a port number, so an "x" straight after it begins with the right text and
    // yet names another address. A plain comparison of beginnings would let it through.
    EXPECT_FALSE(account.hostAllowed(account.base + "x/api"));
    EXPECT_FALSE(account.hostAllowed("http://127.0.0.1:9/api"));
    account.serviceOnly = false;
    EXPECT_TRUE(account.hostAllowed("http://127.0.0.1:9/api"));
    // Turning serviceOnly off admits loopback, not other private network addresses.
    EXPECT_FALSE(account.hostAllowed("http://10.0.0.1:9/api"));
}

TEST_F(AccountTest, PollsWaitTheirIntervalSlowDownAndEndAsTheServiceSays) {
    start(R"({"ok":true,"device_code":"dc","user_code":"UC","interval":5})");
    // The clock has not moved since the start, so the poll is not due and must send nothing.
    account.pollSignIn();
    EXPECT_TRUE(service.requests("/api/auth/token").empty());

    // The answers are used up in this order. The pending one leaves the interval at 5 seconds and
    // each slow_down adds 5, giving 10 and then 15. The steps of 9 + 1 and 14 + 1 seconds test the
    // last second before a poll is due and the moment it is.
    service.script("/api/auth/token", 400, R"({"code":"authorization_pending"})");
    service.script("/api/auth/token", 400, R"({"code":"slow_down"})");
    service.script("/api/auth/token", 400, R"({"code":"slow_down"})");
    now += 5;
    account.pollSignIn(); // pending
    now += 5;
    account.pollSignIn(); // slow down: 10 s
    now += 9;
    account.pollSignIn();
    EXPECT_EQ(service.requests("/api/auth/token").size(), 2u);
    now += 1;
    account.pollSignIn(); // slow down again: 15 s
    EXPECT_EQ(account.signIn.interval, 15);
    now += 14;
    account.pollSignIn();
    EXPECT_EQ(service.requests("/api/auth/token").size(), 3u);
    now += 1;
    // The script is used up by now, so this poll gets the fake service's 404. What counts here is
    // that it was sent.
    account.pollSignIn();
    EXPECT_EQ(service.requests("/api/auth/token").size(), 4u);
    EXPECT_EQ(bodyOf(service.requests("/api/auth/token").front()), R"({"grant": "device", "device_code": "dc"})");

    // The two known codes have fixed texts. An unknown code shows the service's own error, and a
    // code that is not text or an empty access token gives the general sentence.
    const struct {
        std::string body, error;
    } endings[] = {
        {R"({"code":"expired_token"})", "The sign-in code has expired. Start again."},
        {R"({"code":"access_denied"})", "Signing in was cancelled on the account web page."},
        {R"({"code":"nope","error":"Account locked."})", "Account locked."},
        {R"({"code":7})", "Signing in did not work."},
        {R"({"ok":true,"access_token":""})", "Signing in did not work."},
    };
    for (const auto& e : endings) {
        start(R"({"ok":true,"device_code":"dc","user_code":"UC"})");
        service.script("/api/auth/token", 400, e.body);
        now += 5;
        account.pollSignIn();
        const juce::var record = account.status();
        EXPECT_FALSE(record.hasProperty("signIn")) << e.body;
        EXPECT_EQ(record["signInError"].toString().toStdString(), e.error) << e.body;
        EXPECT_FALSE(static_cast<bool>(record["signedIn"]));
    }

    // A code that ran out here is not polled at all.
    start(R"({"ok":true,"device_code":"dc","user_code":"UC","expires_in":60})");
    // Counted beforehand, because the polls above are on record too.
    const size_t polls = service.requests("/api/auth/token").size();
    // One second past the 60-second lifetime, and long after the poll was due, so it is the expiry
    // that holds the request back.
    now += 61;
    account.pollSignIn();
    EXPECT_EQ(service.requests("/api/auth/token").size(), polls);
    EXPECT_EQ(account.status()["signInError"].toString(), "The sign-in code has expired. Start again.");
}

TEST_F(AccountTest, ASuccessfulPollKeepsTheSessionSealedAndACancelDuringThePollDropsIt) {
    signedIn();
    const juce::var record = account.status();
    EXPECT_TRUE(static_cast<bool>(record["signedIn"]));
    EXPECT_EQ(record["name"].toString(), "Ann");
    EXPECT_FALSE(record.hasProperty("signIn"));
    std::ifstream in(account.file, std::ios::binary);
    const std::string blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(blob.substr(0, 4), "QZS1");
    // The refresh token must not be readable in the file.
    EXPECT_EQ(blob.find("ref1"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(account.file.c_str(), &info), 0);
    // The mask removes the file type bits; what remains must let the owner alone read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second sign-in, cancelled while its poll waits at the service.
    start(R"({"ok":true,"device_code":"dc2","user_code":"UC2"})");
    service.script("/api/auth/token", 200, R"({"ok":true,"access_token":"other","refresh_token":"other"})");
    // Set before the poll starts, so its request cannot get through before the cancel.
    service.hold("/api/auth/token");
    now += 5;
    std::thread poll([&] { account.pollSignIn(); });
    service.waitArrived();
    // The cancel has to return while the poll still waits at the service. The answer then comes
    // for a sign-in that is gone, so its token "other" must not replace "ref1" from the first
    // session.
    account.cancelSignIn();
    service.release();
    poll.join();
    EXPECT_EQ(account.refresh, "ref1");
    EXPECT_FALSE(account.status().hasProperty("signIn"));
}

TEST_F(AccountTest, RenewalsFollowTheStatusOfTheAnswer) {
    signedIn(3600);
    std::string token, error;
    // A token is renewed 60 seconds before it runs out: with 3600 seconds it is still used at 3539
    // and renewed at 3540. The single token request on record is the one from signedIn().
    now += 3539;
    ASSERT_TRUE(account.ensureAccess(token, error));
    EXPECT_EQ(token, "acc1");
    EXPECT_TRUE(service.requests("/api/auth/token").size() == 1u);

    now += 1; // 3540 s after it came
    // None of the next three answers ends the session: a 503, a 429, and a 200 that lacks most of
    // its fields. Each call fails, but "ref1" is kept and sent again the next time.
    service.script("/api/auth/token", 503, R"({"error":"Busy here."})");
    EXPECT_FALSE(account.ensureAccess(token, error));
    EXPECT_EQ(error, "Busy here.");
    service.script("/api/auth/token", 429, "");
    EXPECT_FALSE(account.ensureAccess(token, error));
    EXPECT_EQ(error, "The account service is busy; Orvane will try again later.");
    service.script("/api/auth/token", 200, R"({"access_token":"x"})");
    EXPECT_FALSE(account.ensureAccess(token, error));
    EXPECT_EQ(account.refresh, "ref1");
    EXPECT_EQ(bodyOf(service.requests("/api/auth/token").back()), R"({"grant": "refresh", "refresh_token": "ref1"})");

    service.script("/api/auth/token", 200, R"({"ok":true,"access_token":"acc2","refresh_token":"ref2"})");
    ASSERT_TRUE(account.ensureAccess(token, error));
    EXPECT_EQ(token, "acc2");
    EXPECT_EQ(account.name, "Ann"); // no "account" in the answer: kept

    // The last answer gave no lifetime; after 4000 seconds its token counts as too old and a
    // renewal is tried.
    now += 4000;
    // Unlike 503 and 429, a 401 ends the session. The tokens are dropped, while the name stays so
    // that the record can still say whose sign-in is needed.
    service.script("/api/auth/token", 401, R"({"error":"revoked"})");
    EXPECT_FALSE(account.ensureAccess(token, error));
    EXPECT_EQ(error, "The sign-in has ended. Sign in again.");
    const juce::var record = account.status();
    EXPECT_FALSE(static_cast<bool>(record["signedIn"]));
    EXPECT_TRUE(static_cast<bool>(record["needsSignIn"]));
    EXPECT_EQ(record["name"].toString(), "Ann");
    EXPECT_TRUE(account.access.empty());
    // There is no refresh token left to try, so the message now asks for a sign-in instead of
    // reporting that one ended.
    EXPECT_FALSE(account.ensureAccess(token, error));
    EXPECT_EQ(error, "Sign in to your QZ account again.");

    // Kept as it ended: still signed out, still asking for a sign-in.
    Account again;
    again.file = account.file;
    again.base = account.base;
    again.load();
    EXPECT_TRUE(again.needsSignIn);
    EXPECT_TRUE(again.refresh.empty());
}

TEST_F(AccountTest, SignOutSendsTheRefreshTokenWithACleanBearerAndForgetsTheFile) {
    signedIn();
    {
        std::lock_guard lock(account.mutex);
        // A line break inside the token would end the header line early, so the space and the
        // break must be dropped, giving "abcd".
        account.access = "ab c\nd";
    }
    service.script("/api/auth/logout", 200, "{}");
    account.signOut();
    const auto posts = service.requests("/api/auth/logout");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].find("\r\nAuthorization: Bearer abcd\r\n"), std::string::npos) << posts[0];
    // The order of the headers is checked as well: Accept, Authorization, Content-Type.
    EXPECT_LT(posts[0].find("Accept: application/json"), posts[0].find("Authorization:"));
    EXPECT_LT(posts[0].find("Authorization:"), posts[0].find("Content-Type: application/json"));
    EXPECT_EQ(bodyOf(posts[0]), R"({"refresh_token": "ref1"})");
    EXPECT_FALSE(std::filesystem::exists(account.file));
    EXPECT_EQ(accountKeys(account.status()).size(), 7u);
}

TEST_F(AccountTest, AStoredSessionLoadsOnlyWhenItIsWholeSealedHereAndForThisService) {
    signedIn();
    std::ifstream in(account.file, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::vector<uint8_t> otherPurpose, otherBase, big;
    ASSERT_TRUE(vault::seal("{}", vault::kLinksPurpose, otherPurpose));
    // Sealed for the right purpose but naming another base, so it is the comparison with
    // account.base that must refuse it.
    ASSERT_TRUE(vault::seal(R"({"base":"https://else.example","refresh":"r"})", vault::kAccountPurpose, otherBase));
    ASSERT_TRUE(
        vault::seal(R"({"base":")" + account.base + R"(","refresh":"r","pad":")" + std::string(70000, 'x') + "\"}",
                    vault::kAccountPurpose, big));
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"as written", good, true},
        {"cut", good.substr(0, good.size() - 5), false},
        {"plain text", R"({"base":")" + account.base + R"(","refresh":"r"})", false},
        {"another purpose", std::string(otherPurpose.begin(), otherPurpose.end()), false},
        {"another service", std::string(otherBase.begin(), otherBase.end()), false},
        {"over 64 KiB", std::string(big.begin(), big.end()), false},
    };
    for (const auto& c : cases) {
        // The stream closes at the end of the statement, so the bytes are in the file before
        // load() reads it.
        std::ofstream(account.file, std::ios::binary | std::ios::trunc) << c.bytes;
        // A new Account for each case, so that nothing from an earlier load can pass for a result
        // of this one.
        Account loaded;
        loaded.file = account.file;
        loaded.base = account.base;
        loaded.load();
        EXPECT_EQ(loaded.refresh, c.loads ? "ref1" : "") << c.what;
        EXPECT_EQ(loaded.name, c.loads ? "Ann" : "") << c.what;
    }
}

TEST_F(AccountTest, AByteThatIsNoUtf8CostsItsCharacterInAnAnswerAndInTheFile) {
    const std::string latin1 = "\xE0", R = "\xEF\xBF\xBD"; // "\u00e0" in Latin-1, and U+FFFD
    start(R"({"ok":true,"device_code":"dc","user_code":"UC"})");
    // 0xE0 opens a three-byte UTF-8 sequence, but a plain "e" follows it. Just the bad byte may be
    // replaced; taking the next bytes along would lose the "e".
    const std::string answer = R"({"ok":true,"access_token":"acc1","refresh_token":"ref1","expires_in":3600,)"
                               R"("account":{"id":"u1","name":"Ren)" +
                               latin1 + R"(e","email":"a@x"}})";
    service.script("/api/auth/token", 200, answer);
    now += 5;
    account.pollSignIn();
    EXPECT_EQ(account.refresh, "ref1");
    EXPECT_EQ(account.name, "Ren" + R + "e");

    std::vector<uint8_t> blob;
    // In the file the bad byte stands right before the closing quote. If the quote were swallowed
    // with it, the JSON would break and the session would not load.
    ASSERT_TRUE(vault::seal(R"({"base":")" + account.base + R"(","refresh":"r","name":"Ann)" + latin1 + R"("})",
                            vault::kAccountPurpose, blob));
    std::ofstream(account.file, std::ios::binary | std::ios::trunc) << std::string(blob.begin(), blob.end());
    Account loaded;
    loaded.file = account.file;
    loaded.base = account.base;
    loaded.load();
    EXPECT_EQ(loaded.refresh, "r");
    EXPECT_EQ(loaded.name, "Ann" + R);
}

TEST_F(AccountTest, AServiceThatNeverAnswersHoldsARequestOnlyUntilTheStop) {
    // The empty reply stands for a service that takes the request and sends nothing back.
    TinyServer silent([](const std::string&) { return std::string(); });
    account.base = silent.url("");
    {
        std::lock_guard lock(account.mutex);
        // A refresh token without an access token makes ensureAccess go to the service at once.
        account.refresh = "r";
    }
    std::string token, error;
    std::thread renew([&] { EXPECT_FALSE(account.ensureAccess(token, error)); });
    while (silent.lastRequest().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Called once the request has arrived, so it has to break off a wait already under way;
    // otherwise join() would sit through that wait.
    account.stop();
    renew.join();
    // Being stopped is not a refusal by the service, so the session must stay.
    EXPECT_EQ(account.refresh, "r");
}

} // namespace
} // namespace orvane
