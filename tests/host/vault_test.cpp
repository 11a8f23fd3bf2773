/*
 * Checks where the support folder lies and how the vault seals text with a key file kept in it.
 * seal() makes the folder and key on first use and returns a blob bound to a purpose. unseal()
 * needs the same key and purpose, looks at the blob's form before it touches the key, and leaves
 * the output text alone when it fails. The VaultTest cases point XDG_DATA_HOME at a fresh folder,
 * so each starts without a key.
 */
#include "host/SupportFolder.h"
#include "host/Vault.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

// Each test gets its own support folder under a fresh temporary folder.
class VaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vault-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The folders data and share do not exist yet, which lets the tests see missing parents
        // being made.
        setenv("XDG_DATA_HOME", (root + "/data/share").c_str(), 1);
    }
    void TearDown() override {
        std::system(("rm -rf '" + root + "'").c_str());
        unsetenv("XDG_DATA_HOME");
    }
    // Gives the permission bits without the file type. A path that does not exist gives 0, which
    // one test uses to show that no folder was made.
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::string folder() const { return root + "/data/share/Orvane"; }
    // Leaves out names that start with a dot, among them the "." and ".." entries. A missing
    // folder gives an empty list.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder().c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::string root;
};

TEST(SupportFolder, FollowsXdgDataHomeAndFallsBackToHome) {
    // The value is copied because the environment belongs to the whole process and HOME is changed
    // below. It is put back at the end for the tests that run later.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(supportFolder(), "/xdg/Orvane");
    // The XDG rules accept only absolute paths, so a relative one is treated as if the variable
    // were not set.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(supportFolder(), "/home/someone/.local/share/Orvane");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(supportFolder(), "/home/someone/.local/share/Orvane");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(VaultTest, BlobLengthsFollowTheCipherBlocks) {
    struct Case {
        size_t plain;
        size_t blob;
    };
    // A blob is 52 fixed bytes plus the text padded to 16-byte blocks, with at least one byte of
    // padding. So 15 bytes fill one block and give 68, while 16 bytes need a second block and give
    // 84.
    for (const Case c : {Case{0, 68}, Case{1, 68}, Case{15, 68}, Case{16, 84}, Case{17, 84}, Case{4096, 4164}}) {
        const std::string plain(c.plain, 'x');
        std::vector<uint8_t> blob;
        ASSERT_TRUE(vault::seal(plain, vault::kAccountPurpose, blob)) << c.plain;
        EXPECT_EQ(blob.size(), c.blob) << c.plain;
        EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "QZS1");
        // Starting with old text shows that unseal() replaces the content, which matters most for
        // the empty plain text.
        std::string back = "stale";
        ASSERT_TRUE(vault::unseal(blob, vault::kAccountPurpose, back)) << c.plain;
        EXPECT_EQ(back, plain);
    }
}

TEST_F(VaultTest, FirstSealMakesTheKeyFileAndLeavesNoTemporaryFile) {
    std::vector<uint8_t> blob;
    ASSERT_TRUE(vault::seal("secret", vault::kLinksPurpose, blob));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(root + "/data/share"), 0700u) << "missing parents are made private too";
    EXPECT_EQ(modeOf(folder() + "/seal.key"), 0600u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"seal.key"});
    std::ifstream in(folder() + "/seal.key", std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(key.size(), 32u);

    // A second call reads the same key: the first blob still opens.
    std::vector<uint8_t> again;
    ASSERT_TRUE(vault::seal("other", vault::kLinksPurpose, again));
    std::string plain;
    EXPECT_TRUE(vault::unseal(blob, vault::kLinksPurpose, plain));
    EXPECT_EQ(plain, "secret");
}

TEST_F(VaultTest, EveryFlippedByteMakesUnsealFail) {
    std::vector<uint8_t> blob;
    ASSERT_TRUE(vault::seal("seventeen bytes!!", vault::kAccountPurpose, blob));
    // The loop covers the whole blob, from the four-byte mark at the front to the last byte, so no
    // part can change unnoticed. The text is 17 bytes long, which makes two cipher blocks.
    for (size_t i = 0; i < blob.size(); ++i) {
        std::vector<uint8_t> bad = blob;
        bad[i] ^= 0x01;
        std::string plain = "untouched";
        EXPECT_FALSE(vault::unseal(bad, vault::kAccountPurpose, plain)) << "byte " << i;
        EXPECT_EQ(plain, "untouched");
    }
}

TEST_F(VaultTest, ShortBlobsAndForeignPurposesAreRefused) {
    std::vector<uint8_t> account, links;
    ASSERT_TRUE(vault::seal("a", vault::kAccountPurpose, account));
    ASSERT_TRUE(vault::seal("a", vault::kLinksPurpose, links));
    std::string plain = "untouched";
    // Both blobs hold the same text under the same key, so the purpose alone decides that they do
    // not open here.
    EXPECT_FALSE(vault::unseal(account, vault::kLinksPurpose, plain));
    EXPECT_FALSE(vault::unseal(links, vault::kAccountPurpose, plain));
    EXPECT_FALSE(vault::unseal(account, "", plain));
    // The blob for one letter is 68 bytes, the shortest there is, so this one is 67 and below the
    // minimum. The longer one further down is 69, which does not end on a cipher block.
    EXPECT_FALSE(vault::unseal({account.begin(), account.end() - 1}, vault::kAccountPurpose, plain));
    std::vector<uint8_t> longer = account;
    longer.push_back(0);
    EXPECT_FALSE(vault::unseal(longer, vault::kAccountPurpose, plain));
    EXPECT_FALSE(vault::unseal({}, vault::kAccountPurpose, plain));
    EXPECT_EQ(plain, "untouched");
}

TEST_F(VaultTest, BadBlobsAreRefusedBeforeTheKeyFileIsTouched) {
    std::string plain;
    EXPECT_FALSE(vault::unseal(std::vector<uint8_t>(67, 0), "p", plain));
    // 100 bytes is a possible length, 52 fixed and three blocks of 16, so this blob passes on
    // length and is refused for its mark.
    std::vector<uint8_t> wrongMagic(100, 0);
    EXPECT_FALSE(vault::unseal(wrongMagic, "p", plain));
    EXPECT_EQ(modeOf(folder()), 0u) << "no folder, no key made";
}

// Something fresh goes into each seal, so two blobs must never be compared to find out whether
// their texts are equal.
TEST_F(VaultTest, SealingTheSameTextTwiceGivesDifferentBlobs) {
    std::vector<uint8_t> one, two;
    ASSERT_TRUE(vault::seal("same", "p", one));
    ASSERT_TRUE(vault::seal("same", "p", two));
    EXPECT_NE(one, two);
}

TEST_F(VaultTest, AShortKeyFileFailsAndIsNotReplaced) {
    // The folder has to exist first, as an ofstream does not make missing folders.
    ASSERT_TRUE(makeSupportFolder());
    { std::ofstream(folder() + "/seal.key", std::ios::binary) << std::string(31, 'k'); }
    // Filled beforehand to show that a failed seal leaves the caller's blob as it was.
    std::vector<uint8_t> blob = {1, 2, 3};
    EXPECT_FALSE(vault::seal("x", "p", blob));
    EXPECT_EQ(blob, (std::vector<uint8_t>{1, 2, 3}));
    std::ifstream in(folder() + "/seal.key", std::ios::binary);
    // The key file must stay as found even when it is one byte short, since a new key written over
    // an existing one would make blobs sealed earlier impossible to open.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), std::string(31, 'k'));
}

TEST_F(VaultTest, AKeyThatCannotBeReadIsToldFromABlobThatDoesNotOpen) {
    std::vector<uint8_t> blob;
    ASSERT_TRUE(vault::seal("secret", vault::kLinksPurpose, blob));
    std::ifstream in(folder() + "/seal.key", std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> changed = blob;
    // Byte 30 lies behind the four-byte mark, so the blob still looks right at the front and is
    // refused by a later check.
    changed[30] ^= 1;
    std::string plain = "untouched";
    EXPECT_EQ(vault::unsealChecked(changed, vault::kLinksPurpose, plain), vault::Unsealed::refused);
    EXPECT_EQ(vault::unsealChecked({1, 2}, vault::kLinksPurpose, plain), vault::Unsealed::refused);
    EXPECT_EQ(vault::unsealChecked(blob, vault::kAccountPurpose, plain), vault::Unsealed::refused);

    { std::ofstream(folder() + "/seal.key", std::ios::binary) << key.substr(0, 20); }
    // The blob itself is good here, and only the key file is cut to 20 bytes. A caller can thus
    // keep the blob instead of taking it for damaged.
    EXPECT_EQ(vault::unsealChecked(blob, vault::kLinksPurpose, plain), vault::Unsealed::keyUnavailable);
    EXPECT_EQ(plain, "untouched");

    { std::ofstream(folder() + "/seal.key", std::ios::binary) << key; }
    // With the key back in place the same blob opens, which also shows that the failed key load is
    // not remembered.
    EXPECT_EQ(vault::unsealChecked(blob, vault::kLinksPurpose, plain), vault::Unsealed::opened);
    EXPECT_EQ(plain, "secret");
}

TEST_F(VaultTest, OnlyTheFirst32BytesOfALongerKeyFileCount) {
    ASSERT_TRUE(makeSupportFolder());
    { std::ofstream(folder() + "/seal.key", std::ios::binary) << std::string(32, 'k') << "tail"; }
    std::vector<uint8_t> blob;
    ASSERT_TRUE(vault::seal("x", "p", blob));
    { std::ofstream(folder() + "/seal.key", std::ios::binary) << std::string(32, 'k') << "other tail"; }
    std::string plain;
    EXPECT_TRUE(vault::unseal(blob, "p", plain));
}

// Eight processes wait at a pipe and then load the key together in an empty folder. Whichever
// makes the file first, all must end up with its key, since a process that kept another key would
// seal blobs that nobody could open later.
TEST_F(VaultTest, ProcessesMakingTheKeyAtOnceEndWithOneKey) {
    constexpr int kProcesses = 8;
    int gate[2], results[2];
    ASSERT_EQ(pipe(gate), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A read on the gate ends only when every copy of its write end is closed, so each
            // child must close the one it inherited.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1); // released together when the parent closes the gate
            std::array<uint8_t, 32> key{};
            const bool ok = vault::loadKey(key);
            // One byte for success and 32 for the key. At 33 bytes the record is far below the
            // size up to which pipe writes stay whole, so records of different children cannot
            // mix.
            uint8_t record[33] = {static_cast<uint8_t>(ok)};
            std::copy(key.begin(), key.end(), record + 1);
            (void)!write(results[1], record, sizeof record);
            // Leaves at once, so the child neither flushes output buffers copied from the parent
            // nor goes on into the rest of the test and TearDown(), which would delete the shared
            // folder.
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    // The parent must close its own write end, otherwise the reading loop below would wait forever
    // after the last child has ended.
    close(results[1]);
    std::vector<std::array<uint8_t, 33>> seen;
    std::array<uint8_t, 33> record{};
    while (read(results[0], record.data(), record.size()) == static_cast<ssize_t>(record.size()))
        seen.push_back(record);
    close(results[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);

    ASSERT_EQ(seen.size(), static_cast<size_t>(kProcesses));
    std::ifstream in(folder() + "/seal.key", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(file.size(), 32u);
    for (const auto& r : seen) {
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(std::string(r.begin() + 1, r.end()), file);
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"seal.key"});
}

} // namespace
} // namespace orvane
