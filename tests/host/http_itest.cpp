// Web requests against a small HTTP server on 127.0.0.1 inside the test.
#include "host/Http.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TinyHttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using test::answer;
using test::TinyServer;

// A true result means that an answer came, whatever its status. The error text is left as it was,
// so callers have to look at status to tell a 404 from success.
TEST(HttpRequest, AnErrorStatusIsAnAnswerWithItsBody) {
    TinyServer server([](const std::string&) { return answer(404, "Not Found", "no such invite"); });
    std::string body, error = "untouched";
    int32_t status = 0;
    ASSERT_TRUE(mac::httpRequest("GET", server.url("/v1/invite"), {}, "", 3000, body, status, error));
    EXPECT_EQ(status, 404);
    EXPECT_EQ(body, "no such invite");
    EXPECT_EQ(error, "untouched");
}

TEST(HttpRequest, SendsTheMethodHeadersInOrderOurUserAgentAndTheBody) {
    TinyServer server([](const std::string&) { return answer(200, "OK", "{}"); });
    std::string body, error;
    int32_t status = 0;
    // Each entry tests one rule. The caller's User-Agent gives way to our own, the header with a
    // line break is left out whole, and the two Authorization entries, which differ in case,
    // become one with the first spelling and the last value.
    const Headers headers = {{"Content-Type", "application/json"},
                             {"User-Agent", "Someone/9"},
                             {"Authorization", "Bearer one"},
                             {"X-Evil", "a\r\nInjected: yes"},
                             {"authorization", "Bearer two"}};
    ASSERT_TRUE(mac::httpRequest("POST", server.url("/v1/login"), headers, "{\"a\":1}", 3000, body, status, error));
    EXPECT_EQ(status, 200);
    const std::string request = server.lastRequest();
    // rfind with position 0 can match only at the start, so this is a "begins with" check that
    // does not search the rest of the request.
    EXPECT_EQ(request.rfind("POST /v1/login HTTP/1.1\r\n", 0), 0u) << request;
    const size_t type = request.find("Content-Type: application/json\r\n");
    const size_t auth = request.find("Authorization: Bearer two\r\n");
    const size_t agent = request.find("User-Agent: Orvane/0.1\r\n");
    ASSERT_NE(type, std::string::npos) << request;
    ASSERT_NE(auth, std::string::npos) << request;
    ASSERT_NE(agent, std::string::npos) << request;
    EXPECT_LT(type, auth);
    EXPECT_LT(auth, agent);
    EXPECT_EQ(request.find("Someone/9"), std::string::npos);
    EXPECT_EQ(request.find("Bearer one"), std::string::npos);
    EXPECT_EQ(request.find("Injected"), std::string::npos) << "a header with a line break must not split the request";
    // The body is 7 characters long and has to be the very end of the request, with nothing added
    // after it.
    EXPECT_EQ(request.substr(request.size() - 7), "{\"a\":1}");
}

TEST(HttpRequest, AnEmptyBodySendsNone) {
    TinyServer server([](const std::string&) { return answer(204, "No Content", ""); });
    // The old text must be replaced by the empty body of the 204 answer; leaving it would hand the
    // caller stale data.
    std::string body = "untouched", error;
    int32_t status = 0;
    ASSERT_TRUE(mac::httpRequest("GET", server.url("/"), {}, "", 3000, body, status, error));
    EXPECT_EQ(status, 204);
    EXPECT_EQ(body, "");
    const std::string request = server.lastRequest();
    EXPECT_EQ(request.find("Content-Length"), std::string::npos) << request;
    // The request ends with the blank line that closes the headers, so no body bytes follow.
    EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
}

TEST(HttpRequest, AddressesWithoutAHostAreNotRight) {
    // These lack a scheme, a host or both. They get a message of their own, without the reason in
    // brackets that a failed connection gives, and leave status and body alone.
    for (const char* url : {"relay", "", "http://", "://x", "not a url at all"}) {
        std::string body = "untouched", error;
        int32_t status = 7;
        EXPECT_FALSE(mac::httpRequest("GET", url, {}, "", 1000, body, status, error)) << url;
        EXPECT_EQ(error, "The relay address is not right.") << url;
        EXPECT_EQ(body, "untouched");
        EXPECT_EQ(status, 7);
    }
}

TEST(HttpRequest, UnreachableOrForbiddenAddressesCouldNotBeReached) {
    // A port that nothing listens on: bind one, then close it.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system to choose a free one; getsockname then reads back which one
    // it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    close(probe);
    // sin_port is in network byte order, so it has to be turned round before it is written as
    // text.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

    const std::string prefix = "The QZ relay could not be reached. Check the internet connection. (";
    // The other two addresses have a host but a scheme that is not allowed, and they are reported
    // in the same way as a closed port.
    for (const std::string& url : {closed, std::string("gopher://127.0.0.1/"), std::string("ftp://127.0.0.1/")}) {
        std::string body = "untouched", error;
        int32_t status = 7;
        EXPECT_FALSE(mac::httpRequest("GET", url, {}, "", 2000, body, status, error)) << url;
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        // The text is the prefix, the reason and a closing bracket, so a size above prefix + 1
        // means that the reason has at least one character.
        EXPECT_GT(error.size(), prefix.size() + 1) << "a reason is given";
        EXPECT_EQ(error.back(), ')');
        EXPECT_EQ(body, "untouched");
        // A failed request leaves the caller's status as it was, so 7 must not turn into 0.
        EXPECT_EQ(status, 7);
    }
}

TEST(HttpRequest, ASilentServerNeverHoldsTheCallerPastTheTimeOutAndThreeSeconds) {
    TinyServer server([](const std::string&) { return std::string(); });
    // Two time-outs show that the limit follows the argument: 300 ms must end within 3300 ms and
    // 1200 ms within 4200 ms.
    for (int32_t timeout : {300, 1200}) {
        std::string body, error;
        int32_t status = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mac::httpRequest("GET", server.url("/slow"), {}, "", timeout, body, status, error));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(timeout + 3000)) << timeout << " " << error;
        EXPECT_EQ(error.rfind("The QZ relay could not be reached. Check the internet connection. (", 0), 0u) << error;
    }
}

// A body of n bytes sent without a length, so only the receiving side can
// tell that it is too long.
std::string unannounced(size_t n) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(n, 'x'); }

// The length 5 is that of the body "moved"; the two have to be changed together.
std::string redirect(const std::string& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
}

// A body over the maximum is not a failure: httpFetch returns true with status 200 and sets
// tooLarge, so a caller that checks only the result would take a cut-off body for a whole one.
TEST(HttpFetch, StopsAtTheMaximumWhetherTheLengthIsAnnouncedOrNot) {
    TinyServer announced([](const std::string&) { return answer(200, "OK", std::string(70000, 'x')); });
    // 3 << 20 is 3145728 bytes, far above the maximum of 65536, so the fetch has to notice the
    // excess while the body is still coming in.
    TinyServer silent([](const std::string&) { return unannounced(3 << 20); });
    for (const std::string& url : {announced.url("/list"), silent.url("/list")}) {
        mac::HttpFetch how;
        how.maxBytes = 65536;
        mac::HttpAnswer got;
        std::string error;
        ASSERT_TRUE(mac::httpFetch(url, how, 3000, got, error)) << error;
        EXPECT_EQ(got.status, 200);
        EXPECT_TRUE(got.tooLarge) << url;
        EXPECT_LE(got.body.size(), 65536u) << "nothing past the maximum is kept";
    }
    // The maximum itself is allowed: 65536 bytes arrive whole and tooLarge stays false. This
    // guards against an off-by-one in the size check.
    TinyServer exact([](const std::string&) { return unannounced(65536); });
    mac::HttpFetch how;
    how.maxBytes = 65536;
    mac::HttpAnswer got;
    std::string error;
    ASSERT_TRUE(mac::httpFetch(exact.url("/"), how, 3000, got, error)) << error;
    EXPECT_FALSE(got.tooLarge);
    EXPECT_EQ(got.body.size(), 65536u);
}

TEST(HttpFetch, FollowsRedirectsOnlyToHttpsOrWithinThisComputer) {
    TinyServer target([](const std::string&) { return answer(200, "OK", "the list"); });
    const std::string port = target.url("").substr(std::string("http://127.0.0.1:").size());
    struct Case {
        std::string to;
        bool followed;
    };
    const Case cases[] = {
        {target.url("/list"), true},                   // 127.0.0.1 to 127.0.0.1
        {"http://localhost:" + port + "/list", false}, // plain http to another host name
        {"http://127.0.0.2:" + port + "/list", false}, // another address
        {"ftp://127.0.0.1:" + port + "/list", false},  // not the web
    };
    for (const Case& c : cases) {
        // A new server for each case, as it captures c by reference and must be gone before the
        // loop moves on.
        TinyServer first([&c](const std::string&) { return redirect(c.to); });
        mac::HttpFetch how;
        how.maxBytes = 1000;
        mac::HttpAnswer got;
        std::string error;
        const bool ok = mac::httpFetch(first.url("/"), how, 3000, got, error);
        // A redirect that is not followed may end as a failure or as an answer other than the
        // list. Both count as not followed, which is why the three conditions are joined before
        // the comparison.
        EXPECT_EQ(ok && got.status == 200 && got.body == "the list", c.followed) << c.to << " " << error;
        // The flag is expected only for refused plain http targets; the ftp case is refused too,
        // but nothing is asserted about its flag.
        if (!c.followed && c.to.rfind("http:", 0) == 0) {
            EXPECT_TRUE(got.insecureRedirect) << c.to;
        }
    }
}

TEST(HttpFetch, StreamsTheBodyIntoTheFileAndEndsAtTheCancelFlag) {
    test::TempFolder folder;
    TinyServer server([](const std::string&) { return answer(200, "OK", std::string(200000, 'z')); });
    mac::HttpFetch how;
    // 1 << 20 is 1048576 bytes, well above the 200000 sent, so the limit does not cut the file
    // short.
    how.maxBytes = 1 << 20;
    how.file = folder / "download.part";
    mac::HttpAnswer got;
    std::string error;
    ASSERT_TRUE(mac::httpFetch(server.url("/a.tgz"), how, 3000, got, error)) << error;
    // With how.file set the bytes go to the file and body stays empty, so a large download is not
    // also kept in memory.
    EXPECT_EQ(got.body, "");
    std::ifstream in(how.file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(200000, 'z'));

    // A server that answers nothing: the flag ends the wait, not the time-out.
    TinyServer silent([](const std::string&) { return std::string(); });
    // Shared by pointer with the fetch and by reference with the thread, so it has to outlive
    // both; the join below sees to the thread.
    std::atomic<bool> cancel{false};
    how.cancel = &cancel;
    std::thread later([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_FALSE(mac::httpFetch(silent.url("/a.tgz"), how, 60000, got, error));
    later.join();
    EXPECT_EQ(error, "cancelled");
    // The flag is set after about 200 ms and the time-out is 60 s, so 30 s tells the two apart
    // even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "far below the time-out";
}

} // namespace
} // namespace orvane
