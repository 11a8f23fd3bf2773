/*
 * Checks the JSON text that keeps two numbers for each port name, and the file it is stored in.
 * uidsJson() and uidsFrom() convert between map and text, while writeUidFile() and readUidFile()
 * move the text to and from disk. Text that is not valid JSON as a whole gives an empty map, but a
 * bad entry or number inside valid JSON costs only itself.
 */
#include "host/PortIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace orvane {
namespace {

TEST(PortIdsFile, IsOneLineWithNamesInByteOrderAndNoBlanks) {
    PortUidMap uids;
    // Bytes must be compared as unsigned: 0xC3 taken as a signed char is negative and would sort
    // before "A" instead of after "Zed".
    uids["\xC3\xA9lan"] = {-5, 2147483647}; // a lead byte above every ASCII letter
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int.
    uids["Zed"] = {7, -2147483647 - 1};
    uids["A \"b\" \\c\td\x7F"] = {1, 2};
    EXPECT_EQ(uidsJson(uids), "{\"ports\":["
                              "{\"name\":\"A \\\"b\\\" \\\\c\\u0009d\x7F\",\"uidIn\":1,\"uidOut\":2},"
                              "{\"name\":\"Zed\",\"uidIn\":7,\"uidOut\":-2147483648},"
                              "{\"name\":\"\xC3\xA9lan\",\"uidIn\":-5,\"uidOut\":2147483647}"
                              "]}\n");
    EXPECT_EQ(uidsJson({}), "{\"ports\":[]}\n");
}

TEST(PortIdsFile, NamesWithQuotesBackslashesAndControlBytesReadBackUnchanged) {
    // The first name holds a backslash followed by the letter t and then a real tab, so a
    // backslash left unescaped would read back as a second tab.
    PortUidMap uids{{"q\"b\\t\tn\nu\x01", {11, -12}}, {"\xF0\x9F\x8E\xB9 keys", {13, 14}}};
    EXPECT_EQ(uidsFrom(uidsJson(uids)), uids);
}

// Numbers are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. 2147483648 is one above the
// largest int and becomes 0, neither clamped nor wrapped, and a number in quotes counts as
// missing.
TEST(PortIdsFile, ReadingKeepsWhatItCanAndNeverFails) {
    struct Case {
        const char* what;
        const char* text;
        PortUidMap want;
    } cases[] = {
        {"not JSON", "ports", {}},
        {"trailing text", "{\"ports\":[{\"name\":\"A\",\"uidIn\":1,\"uidOut\":2}]}x", {}},
        {"empty text", "", {}},
        {"ports missing", "{\"other\":[]}", {}},
        {"ports not an array", "{\"ports\":{\"name\":\"A\"}}", {}},
        {"white space around", " \r\n{\"ports\":[{\"name\":\"A\",\"uidIn\":1,\"uidOut\":2}]}\n\t", {{"A", {1, 2}}}},
        {"empty or missing name skipped", "{\"ports\":[{\"name\":\"\",\"uidIn\":1},{\"uidIn\":2},{\"name\":5}]}", {}},
        {"missing numbers are 0", "{\"ports\":[{\"name\":\"A\",\"uidOut\":\"9\"}]}", {{"A", {0, 0}}}},
        {"fractions truncated, booleans 1 and 0",
         "{\"ports\":[{\"name\":\"A\",\"uidIn\":12.9,\"uidOut\":-3.7},"
         "{\"name\":\"B\",\"uidIn\":true,\"uidOut\":false}]}",
         {{"A", {12, -3}}, {"B", {1, 0}}}},
        {"later name wins",
         "{\"ports\":[{\"name\":\"A\",\"uidIn\":1,\"uidOut\":1},{\"name\":\"A\",\"uidIn\":2,\"uidOut\":3}]}",
         {{"A", {2, 3}}}},
        {"out of range is none",
         "{\"ports\":[{\"name\":\"A\",\"uidIn\":2147483648,\"uidOut\":-1e300}]}",
         {{"A", {0, 0}}}},
    };
    for (auto& c : cases) EXPECT_EQ(uidsFrom(c.text), c.want) << c.what;
}

TEST(PortIdsFile, IsReplacedWholeThroughATemporaryFile) {
    // The process id in the folder name keeps test runs at the same time apart.
    auto dir = std::filesystem::temp_directory_path() / ("orvane-portids-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "ports-mac.json").string();
    writeUidFile(path, "old");
    writeUidFile(path, "{\"ports\":[]}\n");
    std::string text;
    ASSERT_TRUE(readUidFile(path, text));
    EXPECT_EQ(text, "{\"ports\":[]}\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    writeUidFile((dir / "missing" / "ports-mac.json").string(), "x"); // cannot be made: nothing happens
    EXPECT_FALSE(readUidFile((dir / "missing" / "ports-mac.json").string(), text));
    // The text still held the earlier content, so this shows that a failed read empties it.
    EXPECT_EQ(text, "");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvane
