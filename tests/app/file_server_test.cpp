// Which file an "orvane:" address names, and what is sent for it.
#include "app/FileServer.h"
#include "fake_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace orvane::app {
namespace {

// Checks how an address becomes a file path, which content type goes with a path and what can be
// read. webFile() decodes and resolves the address and gives no file when the result leaves the
// root or holds a zero byte. A folder can still pass there, and readWebFile() is what turns it
// down.
TEST(WebFile, AnAddressNamesAFileInsideTheInterfaceFolderOnly) {
    const std::string root = "/opt/orvane/web";
    // Escapes are decoded before steps are resolved, so "..%2F" climbs like "../", while a
    // malformed "%zz" stays as written. "/../web2/secret" leads to /opt/orvane/web2/secret, which
    // begins with the root's own letters, so a plain prefix comparison would accept it.
    const struct {
        const char* path;
        const char* file; // nullptr: refused
    } cases[] = {
        {"", "/opt/orvane/web/index.html"},
        {"/", "/opt/orvane/web/index.html"},
        {"/app.js", "/opt/orvane/web/app.js"},
        {"//img//./x.png", "/opt/orvane/web/img/x.png"},
        {"/img/../style.css", "/opt/orvane/web/style.css"},
        {"/a%20b.css", "/opt/orvane/web/a b.css"},
        {"/100%", "/opt/orvane/web/100%"},
        {"/%zz", "/opt/orvane/web/%zz"},
        {"/sub/..", "/opt/orvane/web"}, // the folder itself: found here, refused when read
        {"/..", nullptr},
        {"/../web2/secret", nullptr},
        {"/..%2Fweb2%2Fsecret", nullptr},
        {"/..%2f..%2fetc%2fpasswd", nullptr},
        {"/%2e%2e/%2e%2e/etc/passwd", nullptr},
        {"/index.html%00.png", nullptr},
        {"/%00", nullptr},
    };
    for (const auto& c : cases) {
        const auto file = webFile(root, c.path);
        if (c.file == nullptr)
            EXPECT_FALSE(file) << c.path << " -> " << file.value_or("");
        else
            EXPECT_EQ(file.value_or("(refused)"), c.file) << c.path;
    }
}

TEST(WebFile, TheTypeComesFromTheExtensionInAnyCase) {
    // Only a dot in the last name counts: "/w/v1.2/README" has no extension and gets the fallback
    // type.
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/w/index.html", "text/html"},
        {"/w/X.PNG", "image/png"},
        {"/w/app.Js", "text/javascript"},
        {"/w/style.css", "text/css"},
        {"/w/a.json", "application/json"},
        {"/w/i.svg", "image/svg+xml"},
        {"/w/f.woff2", "font/woff2"},
        {"/w/README", "application/octet-stream"},
        {"/w/v1.2/README", "application/octet-stream"},
        {"/w/x.txt", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(contentType(c.path), c.type) << c.path;
}

TEST(WebFile, OnlyAWholeRegularFileIsRead) {
    test::TempFolder folder;
    const std::string file = folder / "a.bin";
    // The explicit length keeps the zero byte, which would otherwise end the literal: 200000 + 4 =
    // 200004.
    std::ofstream(file, std::ios::binary) << std::string(200000, 'x') << std::string("\0end", 4);
    std::string bytes;
    EXPECT_TRUE(readWebFile(file, bytes));
    EXPECT_EQ(bytes.size(), 200004u);
    EXPECT_FALSE(readWebFile(folder.path(), bytes));
    EXPECT_FALSE(readWebFile(folder / "missing", bytes));
    // A failed read must not leave the 200004 bytes of the earlier one behind.
    EXPECT_TRUE(bytes.empty());
}

TEST(NormalPath, ResolvesStepsWithoutLookingAtTheDisk) {
    // The "." and the empty step drop out, ".." takes "c" away, and the closing slash goes. At the
    // root ".." has nothing to remove and is ignored.
    EXPECT_EQ(normalPath("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(normalPath("/../../x"), "/x");
    EXPECT_EQ(normalPath("//"), "/");
}

} // namespace
} // namespace orvane::app
