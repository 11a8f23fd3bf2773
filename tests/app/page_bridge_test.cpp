// What the app makes of the page's messages and what goes back to the page.
#include "app/PageBridge.h"
#include "midi/JsonReader.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

TEST(PageMessage, OnlyAnOrvaneRequestWithObjectsForPayloadAndRequestIsRead) {
    // Several of these differ from a good message in one point: another name, no name, a payload
    // that is an array, a req that is missing or is text. The last two are a whole message with
    // text after it and one that lacks its two closing braces.
    const char* ignored[] = {
        "",
        "not json",
        "[]",
        R"("orvane")",
        R"({"name":"other","payload":{"id":1,"req":{"cmd":"ping"}}})",
        R"({"payload":{"id":1,"req":{"cmd":"ping"}}})",
        R"({"name":"orvane","payload":[1]})",
        R"({"name":"orvane","payload":{"id":1}})",
        R"({"name":"orvane","payload":{"id":1,"req":"ping"}})",
        R"({"name":"orvane","payload":{"id":1,"req":{"cmd":"ping"}}} trailing)",
        R"({"name":"orvane","payload":{"id":1,"req":{"cmd":"ping"})",
    };
    for (const char* text : ignored) EXPECT_FALSE(readPageMessage(text)) << text;

    // The same shape with nothing wrong is read, which shows that the refusals above come from
    // their defects and not from the shape itself.
    const auto request = readPageMessage(R"({"name":"orvane","payload":{"id":7,"req":{"cmd":"ping"}}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 7);
    EXPECT_EQ(request->cmd, "ping");
    EXPECT_EQ(request->req, R"({"cmd":"ping"})");
}

TEST(PageMessage, TheRequestGoesToTheEngineAsThePageWroteIt) {
    // Key order, integers beyond a double's precision and escapes stay as they are.
    const std::string req =
        R"({"z":1,"cmd":"face","big":12345678901234567891,"text":"a\"\u00e9 \\","list":[{"a":[]}]})";
    // Payload comes before name and req before id, with spaces around each value. The spaces
    // around req's value must not become part of it, as the exact comparison below shows.
    const auto request =
        readPageMessage(R"( { "payload" : { "req" : )" + req + R"( , "id" : 3 } , "name" : "orvane" } )");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->req, req);
    EXPECT_EQ(request->id, 3);

    // A repeated key counts once, the last one, as the page's own JSON reader reads it.
    const auto twice = readPageMessage(R"({"name":"orvane","payload":{"req":{"cmd":"a"},"req":{"cmd":"b"}}})");
    // Both the raw text and the command must come from the last req. Taking one from each would
    // show a command other than the one passed on.
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->req, R"({"cmd":"b"})");
    EXPECT_EQ(twice->cmd, "b");

    // The request's texts are read with an escaped pair as the one character it stands for.
    const auto escaped = readPageMessage(
        R"({"name":"orvane","payload":{"id":1,"req":{"cmd":"app.openUrl","url":"https://orvane.net/\ud83c\udfb9"}}})");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->url, "https://orvane.net/\xF0\x9F\x8E\xB9");
}

TEST(PageMessage, TheIdIsA32BitNumberAndZeroWhenMissing) {
    // A number in quotes counts, a fraction is cut off (7.9 gives 7), and other types or words
    // give 0. Values out of range stop at the nearest limit instead of wrapping: 4294967297 is
    // 2^32 + 1 and would wrap to 1, but INT32_MAX is expected.
    const struct {
        const char* id;
        int32_t expected;
    } cases[] = {
        {nullptr, 0},
        {"12", 12},
        {R"("12")", 12},
        {"-5", -5},
        {"7.9", 7},
        {R"("x")", 0},
        {"true", 0},
        {"1e300", INT32_MAX},
        {"-1e300", INT32_MIN},
        {"4294967297", INT32_MAX},
    };
    for (const auto& c : cases) {
        // A null id leaves the key out altogether. The req is an empty object here, so a request
        // without a cmd is still read.
        const std::string payload = c.id ? std::string(R"({"id":)") + c.id + R"(,"req":{}})" : R"({"req":{}})";
        const auto request = readPageMessage(R"({"name":"orvane","payload":)" + payload + "}");
        ASSERT_TRUE(request) << payload;
        EXPECT_EQ(request->id, c.expected) << payload;
    }
}

TEST(PageMessage, ARelayWaitsAMinuteOrTheRequestsOwnTimePlusTenSecondsUpToTenMinutes) {
    // The wait is timeoutMs plus 10,000, held between 60,000 and 600,000. 20,000 gives 30,000 and
    // is raised to 60,000; 55,000 gives 65,000; 1e12 is cut to 600,000. A negative or quoted
    // timeoutMs leaves the minute, and waitMs in the request adds nothing.
    const struct {
        const char* req;
        uint32_t waitMs;
    } cases[] = {
        {R"({"cmd":"addRoute"})", 60'000},
        {R"({"cmd":"peerRemote","timeoutMs":20000})", 60'000},
        {R"({"cmd":"peerRemote","timeoutMs":55000})", 65'000},
        {R"({"cmd":"scanDesks","waitMs":3000,"timeoutMs":90000})", 100'000},
        {R"({"cmd":"peerRemote","timeoutMs":1e12})", 600'000},
        {R"({"cmd":"peerRemote","timeoutMs":-90000})", 60'000},
        {R"({"cmd":"peerRemote","timeoutMs":"90000"})", 60'000},
    };
    for (const auto& c : cases) {
        const auto request =
            readPageMessage(std::string(R"({"name":"orvane","payload":{"id":1,"req":)") + c.req + "}}");
        ASSERT_TRUE(request) << c.req;
        EXPECT_EQ(request->waitMs, c.waitMs) << c.req;
    }
}

TEST(OpenUrl, OnlyTheMakersSiteAndPortsOfThisComputerOpen) {
    // The host must match as a whole, so orvane.net.example.com is refused although it begins with
    // an allowed address. Local addresses need a port, the scheme is compared in lower case, and a
    // space, quote, angle bracket, bar, backslash or line break refuses the address wherever it
    // stands.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://orvane.net/help", true},
        {"https://www.orvane.net/", true},
        {"http://localhost:8080/x", true},
        {"http://127.0.0.1:9/", true},
        {"http://localhost", false},
        {"http://localhost/x", false},
        {"https://orvane.net.example.com/", false},
        {"http://orvane.net/", false},
        {"HTTPS://orvane.net/", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https://orvane.net/a b", false},
        {"https://orvane.net/a\"b", false},
        {"https://orvane.net/<b>", false},
        {"https://orvane.net/a|b", false},
        {"https://orvane.net/a\\b", false},
        {"https://orvane.net/a\rb", false},
        {"https://orvane.net/a\nb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(urlAllowed(c.url), c.allowed) << c.url;
}

TEST(Reply, CarriesTheEngineTextUnchangedAndDropsTextThatIsNotUtf8) {
    // The engine's text has escaped quotes, a two-byte character and a raw tab. It travels as a
    // string inside the reply, so it must be escaped once more and come out of the parser byte for
    // byte.
    const std::string engine =
        "{\"ok\": true, \"result\": {\"name\": \"Stage \xc2\xb7 \\\"A\\\"\\n\", \"tab\": \"\t\"}}";
    const jr::V record = jr::parse(replyRecord(-3, true, engine, ""));
    EXPECT_EQ(record["id"].number, -3);
    EXPECT_TRUE(record["ok"].boolean);
    EXPECT_EQ(record["body"].string, engine);
    EXPECT_EQ(record["error"].string, "");

    // In turn: a byte that never occurs in UTF-8, a lead byte with nothing after it, an encoded
    // surrogate half, and a NUL in the middle. The last needs its length given, or the string
    // would end at "a".
    for (const std::string& bad : std::vector<std::string>{"\xff", "ok \xc3", "\xed\xa0\x80", std::string("a\0b", 3)}) {
        const jr::V failed = jr::parse(replyRecord(1, true, bad, "engine"));
        // The body remains a string, only empty, and the error text beside it still gets through.
        EXPECT_EQ(failed["body"].type, jr::V::String);
        EXPECT_EQ(failed["body"].string, "");
        EXPECT_EQ(failed["error"].string, "engine");
    }
}

TEST(AppInfo, NamesTheAppsVersionStartsDataFolderAndPlatform) {
    const jr::V info = jr::parse(appInfo(2, "/home/\xff/Orvane"));
    EXPECT_EQ(info["version"].string, ORVANE_VERSION);
    EXPECT_EQ(info["engineStarts"].number, 2);
    // Here the bad byte is replaced by U+FFFD (EF BF BD) and the rest of the path is kept, unlike
    // a reply body, which is dropped whole.
    EXPECT_EQ(info["dataDir"].string, "/home/\xef\xbf\xbd/Orvane");
    EXPECT_EQ(info["platform"].string, "linux");
}

} // namespace
} // namespace orvane::app
