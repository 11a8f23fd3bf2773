// The spaces' reader against an independent one: for valid JSON it must
// give the tree that jq gives. Each document and the reader's rendering of
// it go to one jq run, which compares them value by value.
#include "spaces_support.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace orvane {
namespace {

// Random valid JSON: every kind of value, blanks between tokens, escapes of
// every form and raw UTF-8, without repeated keys (jq keeps the last of
// those, this reader the first).
class Maker {
public:
    // The seed alone fixes every document, because mt19937 gives the same sequence with every
    // standard library and pick() uses no library distribution. A failing index can therefore be
    // reproduced.
    explicit Maker(uint32_t seed) : draw(seed) {}

    std::string document() {
        std::string out;
        value(out, 0);
        return out;
    }

private:
    // Gives 0 to n - 1. n must be above zero, since the remainder by zero is undefined.
    int pick(int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); }

    void blanks(std::string& out) {
        static const char kBlanks[] = " \t\r\n";
        // Adds none, one or two blanks. The array has a fifth element, the terminating NUL, which
        // pick(4) cannot reach; a NUL between tokens would not be valid JSON.
        for (int n = pick(3); n > 0; --n) out += kBlanks[pick(4)];
    }

    // Each piece is valid inside a JSON string on its own, so they can be joined in any order. A
    // surrogate pair is one piece, so no half of it ever stands alone, and a quote or backslash
    // occurs only in escaped form. The braces, commas and colons are there to catch a reader that
    // takes them for structure inside a string.
    void text(std::string& out) {
        static const char* const kPieces[] = {"a",
                                              "Stage",
                                              " ",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "\\b",
                                              "\\f",
                                              "\\n",
                                              "\\r",
                                              "\\t",
                                              "\\u0000",
                                              "\\u001f",
                                              "\\u00e9",
                                              "\\u00E9",
                                              "\\u20ac",
                                              "\\ud83d\\ude00",
                                              "\\uD834\\uDD1E",
                                              "\xC3\xA9",
                                              "\xE2\x80\xBA",
                                              "\xF0\x9F\x8E\xB9",
                                              "\x7f",
                                              "0",
                                              "{",
                                              "]",
                                              ",",
                                              ":"};
        out += '"';
        for (int n = pick(8); n > 0; --n) out += kPieces[pick(sizeof kPieces / sizeof *kPieces)];
        out += '"';
    }

    void number(std::string& out) {
        static const char* const kNumbers[] = {"0",
                                               "-0",
                                               "1",
                                               "-1",
                                               "42",
                                               "2147483648",
                                               "-9223372036854775808",
                                               "12345678901234567890",
                                               "0.5",
                                               "-0.125",
                                               "3.14159265358979",
                                               "1e3",
                                               "1E-7",
                                               "-2.5e+300",
                                               "6.02214076e23",
                                               "1e-320",
                                               "0.1"};
        if (pick(2) == 0) {
            out += kNumbers[pick(sizeof kNumbers / sizeof *kNumbers)];
        } else {
            // Widened to 64 bits before subtracting, so that small draws go negative instead of
            // wrapping: 0 gives -2147483647 and 4294967295 gives 2147483648, one past the range of
            // int32_t.
            out += std::to_string(static_cast<int64_t>(draw()) - 0x7FFFFFFF);
            // The fraction is not padded: a draw of 7 gives ".7", not ".007". It has at least one
            // digit, as JSON demands after the point.
            if (pick(2) == 0) out += "." + std::to_string(draw() % 1000);
        }
    }

    void value(std::string& out, int depth) {
        blanks(out);
        // Kinds 5 and 6 are the containers. Below depth 5 only 0 to 4 can come up, which ends the
        // recursion: the deepest values are scalars at depth 6, far from the reader's own limit on
        // nesting.
        const int kind = depth > 5 ? pick(5) : pick(7);
        switch (kind) {
        case 0:
            out += "null";
            break;
        case 1:
            out += pick(2) ? "true" : "false";
            break;
        case 2:
        case 3:
            number(out);
            break;
        case 4:
            text(out);
            break;
        case 5: {
            out += '[';
            const int n = pick(5);
            for (int i = 0; i < n; ++i) {
                if (i) out += ',';
                value(out, depth + 1);
            }
            blanks(out);
            out += ']';
            break;
        }
        default: {
            out += '{';
            const int n = pick(5);
            for (int i = 0; i < n; ++i) {
                if (i) out += ',';
                blanks(out);
                std::string key;
                text(key);
                // text() returns the key with its quotes, so the closing one is cut off and put
                // back after the suffix: "a" as member 2 becomes "a#2". The index differs for each
                // member of the object, so equal random texts still make different keys.
                out += key.substr(0, key.size() - 1) + "#" + std::to_string(i) + "\""; // never twice
                blanks(out);
                out += ':';
                value(out, depth + 1);
            }
            blanks(out);
            out += '}';
            break;
        }
        }
        blanks(out);
    }

    std::mt19937 draw;
};

TEST(SpaceReaderAgainstJq, GivesTheSameTreeForValidJson) {
    if (test::commandOutput("command -v jq").empty()) GTEST_SKIP() << "jq is not installed";
    std::vector<std::string> documents = {
        R"({"version":1,"person":"Ana","spaces":[{"id":"church-0a3f9c12","members":[{"orvane":"Stage Mac"}]}]})",
        "[]",
        "{}",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
        R"(" \u00e9\u0000\ud83d\ude00 ")",
        "-0.0",
        "1.7976931348623157e308",
        "5e-324",
        "true",
        "null",
    };
    Maker maker(20240531);
    for (int i = 0; i < 1500; ++i) documents.push_back(maker.document());

    // A writable array, not a pointer to a literal, because mkstemp puts the chosen name in place
    // of the X's.
    char name[] = "/tmp/orvane-sj-jq-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before jq
        // opens it.
        std::ofstream file(name, std::ios::binary);
        for (const auto& document : documents) {
            // Writes two JSON texts per document, the original at an even position and the
            // rendering after it. The filter below steps by two over these pairs, so positions 6
            // and 7 are reported as document 3.
            const sj::V tree = sj::parse(document);
            file << document << "\n" << test::render(tree) << "\n";
        }
    }
    // The numbers of the documents whose two values differ.
    const std::string differing = test::commandOutput(
        std::string("jq -n -c '[inputs] as $all | [range(0; $all | length; 2) | select($all[.] != $all[. + 1]) | . / "
                    "2]' ") +
        name + " 2>&1");
    // Removed before the assertion, which would leave the function on failure and the file behind.
    std::remove(name);
    // jq's error output is merged into its result, so a text that jq cannot read fails here too
    // instead of passing unnoticed.
    ASSERT_EQ(differing, "[]\n");
}

} // namespace
} // namespace orvane
