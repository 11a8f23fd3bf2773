// The host's address book: answers at once with what it knows, looks names
// up in the background, and says at once when it knows none.
#include "devices/AddressBook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvane {
namespace {

// Asks until the book knows an address for the name (or gives up).
uint32_t settled(AddressBook& book, const std::string& host) {
    for (int i = 0; i < 500; ++i) {
        if (const uint32_t ip = book.address(host)) return ip;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

TEST(AddressBook, LiteralsAreAnsweredAtOnceAndNamesInTheBackground) {
    AddressBook book;
    EXPECT_EQ(book.address("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(book.address("broadcast"), 0xFFFFFFFFu);
    EXPECT_EQ(book.address(""), 0u);
    EXPECT_FALSE(AddressBook::isName("127.0.0.1"));
    EXPECT_TRUE(AddressBook::isName("localhost"));
    // "localhost" comes from the hosts file: no query leaves the machine.
    EXPECT_EQ(settled(book, "localhost"), 0x7F000001u);
    AddressBook primed;
    primed.prime("localhost", 5000);
    EXPECT_EQ(primed.address("localhost"), 0x7F000001u);
}

} // namespace
} // namespace orvane
