// The DNS-SD service against the real avahi-daemon, which the test command
// starts in a network namespace holding only lo (ORVANE_TEST_AVAHI=1).
#include "host/Mdns.h"
#include "support/Avahi.h"
#include "support/Process.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

using test::commandOutput;
using test::PublishedService;
using test::waitFor;

using Clock = std::chrono::steady_clock;

// Checks both directions of Mdns from outside the process: what it advertises is read back from
// avahi-browse output, and what it browses is compared with a service that a separate publisher
// process registers. Registration and discovery finish after the calls return, so the tests poll
// with waitFor for up to ten seconds before they look at results. Names go through unique() before
// they are registered with the daemon. The last test needs no daemon and runs its check in a child
// process whose exit code carries the result.
class MdnsAvahi : public test::OnAvahi {};

// The resolved lines ("=;if;proto;name;type;domain;host;address;port;txt") of one instance.
std::vector<std::vector<std::string>> resolvedLines(const std::string& browse, const std::string& name) {
    std::vector<std::vector<std::string>> found;
    std::istringstream lines(browse);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ';')) fields.push_back(field);
        // getline yields no field after a trailing ';', so a line with an empty txt splits into
        // nine fields, which is why nine are enough here. avahi-browse -p escapes special
        // characters such as spaces, so a name holding one would not match.
        if (fields.size() >= 9 && fields[0] == "=" && fields[3] == name) found.push_back(fields);
    }
    return found;
}

// The match is exact, including case. The result points into `list`, so it lasts only while the
// caller keeps that vector alive and unchanged; null means not found.
const Mdns::Service* find(const std::vector<Mdns::Service>& list, const std::string& name) {
    for (const auto& s : list)
        if (s.name == name) return &s;
    return nullptr;
}

TEST_F(MdnsAvahi, AnAdvertisedSessionIsListedByAvahiBrowseWithItsPort) {
    Mdns engine(L"_apple-midi._udp.local");
    const std::string name = unique("Orvane-itest");
    std::string error;
    ASSERT_TRUE(engine.advertise(name, 47123, 0, error, {{"big", std::string(300, 'b')}})) << error;
    // advertise() returning true means the request was accepted; the daemon's confirmation comes
    // later, and the name is checked after it.
    ASSERT_TRUE(waitFor([&] { return engine.advertisedOk(); }, std::chrono::seconds(10)));
    EXPECT_EQ(engine.advertisedName(), name);

    std::vector<std::vector<std::string>> lines;
    ASSERT_TRUE(waitFor(
        [&] {
            lines = resolvedLines(commandOutput("timeout 20 avahi-browse -rpt _apple-midi._udp 2>/dev/null"), name);
            return !lines.empty();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(lines[0][8], "47123");
    // "big=" takes 4 of the 255 bytes one TXT string can hold, so 251 of the 300 b's remain. The
    // closing quote in the search shows that the cut falls exactly there.
    EXPECT_NE(lines[0][9].find("\"big=" + std::string(251, 'b') + "\""), std::string::npos) << lines[0][9];

    // Withdrawn: avahi-browse no longer lists it.
    engine.withdraw();
    EXPECT_TRUE(waitFor(
        [&] {
            return resolvedLines(commandOutput("timeout 20 avahi-browse -rpt _apple-midi._udp 2>/dev/null"), name)
                .empty();
        },
        std::chrono::seconds(10)));
}

TEST_F(MdnsAvahi, AServicePublishedByAnotherProgramIsFoundResolvedAndLost) {
    Mdns engine(L"_apple-midi._udp.local");
    std::string error;
    ASSERT_TRUE(engine.browse(error)) << error;
    const std::string name = unique("Probe Box");
    PublishedService publisher({name, "_apple-midi._udp", "47125", "orvane=probe"});
    ASSERT_TRUE(publisher.running());

    const Mdns::Service* s = nullptr;
    std::vector<Mdns::Service> list;
    // The result is kept rather than asserted at once, so the timing below is printed even when
    // the wait fails. `s` points into `list`, which is not reassigned after the wait ends.
    const bool found = waitFor(
        [&] {
            publisher.poll();
            list = engine.services();
            s = find(list, name);
            return s != nullptr && s->port == 47125 && !s->addresses.empty();
        },
        std::chrono::seconds(10));
    if (publisher.established != Clock::time_point{})
        std::printf(
            "established by the daemon to resolved with an address: %lld ms\n",
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - publisher.established).count()));
    ASSERT_TRUE(found);
    EXPECT_EQ(s->generation, 1);
    EXPECT_EQ(s->txt.at("orvane"), "probe");
    EXPECT_FALSE(s->host.empty());
    // The trailing dot of the full DNS name must not reach the caller.
    EXPECT_NE(s->host.back(), '.');

    publisher.end();
    EXPECT_TRUE(waitFor([&] { return find(engine.services(), name) == nullptr; }, std::chrono::seconds(10)));
}

TEST_F(MdnsAvahi, ASecondSessionUnderTheSameNameIsRenamed) {
    Mdns first(L"_apple-midi._udp.local"), second(L"_apple-midi._udp.local");
    const std::string name = unique("Same Name");
    std::string error;
    ASSERT_TRUE(first.advertise(name, 47127, 0, error)) << error;
    // The first registration must be confirmed before the second starts; otherwise either of them
    // could be the one renamed.
    ASSERT_TRUE(waitFor([&] { return first.advertisedOk(); }, std::chrono::seconds(10)));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(second.advertise(upper, 47129, 0, error)) << error;
    ASSERT_TRUE(waitFor([&] { return second.advertisedOk(); }, std::chrono::seconds(10)));
    EXPECT_NE(second.advertisedName(), upper);
    // rfind from position 0 is a prefix test: the new name must begin with the spelling asked for,
    // followed by whatever the daemon adds.
    EXPECT_EQ(second.advertisedName().rfind(upper, 0), 0u) << second.advertisedName();
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// The bus address is read once per process, so the check runs in a fresh one.
bool withoutDaemon() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    Mdns engine(L"_apple-midi._udp.local");
    const std::string expected = "Avahi (avahi-daemon) is not available.";
    std::string advertised, browsed;
    // The && chain stops at the first failure, so if advertise() wrongly succeeds, `browsed` stays
    // empty in the message below.
    const bool ok = !engine.advertise("Nobody Hears", 5008, 0, advertised) && advertised == expected &&
                    !engine.browse(browsed) && browsed == expected;
    engine.restartBrowse();
    if (!ok) std::fprintf(stderr, "advertise: %s browse: %s\n", advertised.c_str(), browsed.c_str());
    return ok && engine.services().empty() && !engine.advertisedOk();
}

TEST(MdnsWithoutDaemon, SaysAvahiIsNotAvailableAndCallersRunOn) {
    // This style starts the test binary again for the child, so no earlier test in that process
    // has read the bus address.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(withoutDaemon() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orvane
