/*
 * Writes, reads and checks the signed list of an app folder's files. makeManifest walks the folder
 * and writes one row per file with its digest; readManifest parses such a text strictly.
 * signedByQz ties the parts together: it parses the manifest, checks the signature over its exact
 * bytes with the key it names, compares that key with the build's own, and at last compares the
 * folder with the list. Both the folder listing and the manifest rows are sorted by path bytes,
 * which the comparison depends on.
 */
#include "service/update/UpdateManifest.h"

#include "host/WholeFile.h"
#include "midi/Utf8.h"
#include "service/update/UpdateFetch.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::update {

namespace {

constexpr const char* kHeader = "orvane-manifest 1";
// Far above what an app of 100,000 files lists.
constexpr size_t kLargestManifest = 32u << 20;

// Upper-case digits are refused, so keys and digests that passed can be compared as plain strings.
bool isHex64(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A relative path of ordinary names: no empty, "." or ".." part, no leading
// or trailing "/".
bool plainPath(const std::string& path) {
    if (path.empty()) return false;
    size_t start = 0;
    for (;;) {
        // Without a further "/" the part runs to the end of the text. "bin/" gives "bin" and then
        // an empty part at offset 4, which is refused.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

// The manifest cannot hold its own digest, nor that of a signature made over it. The whole
// relative path is compared, so "sub/MANIFEST" is listed like any other file.
bool reserved(const std::string& path) { return path == "MANIFEST" || path == "MANIFEST.sig"; }

// Walks the folder recursively with `prefix` as the path below `root`. It appends in readdir's
// order, so listFolder sorts afterwards, and the first failure ends the whole walk.
bool listInto(const std::string& root, const std::string& prefix, std::vector<ManifestFile>& files, std::string& what) {
    const std::string here = prefix.empty() ? root : root + "/" + prefix;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(here.c_str()), &closedir);
    if (!dir) {
        what = (prefix.empty() ? std::string("the app folder") : prefix) + " could not be read";
        return false;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        struct stat info {};
        // Without following links, a symbolic link is seen as a link and ends in the "not a
        // regular file" branch, even when its target is a regular file.
        if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            what = path + " could not be read";
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!listInto(root, path, files, what)) return false;
        } else if (S_ISREG(info.st_mode)) {
            // The digest stays empty here; makeManifest and sameFiles hash the files themselves.
            // Folders get no row of their own.
            if (!reserved(path)) files.push_back({{}, static_cast<unsigned>(info.st_mode & 0777), path});
        } else {
            what = path + " is not a regular file";
            return false;
        }
    }
    return true;
}

std::string octal(unsigned mode) {
    std::string text = "000";
    // Fills the digits from the right: 0755 gives 5, 5 and then 7.
    for (int i = 2; i >= 0; --i, mode >>= 3) text[static_cast<size_t>(i)] = static_cast<char>('0' + (mode & 7));
    return text;
}

// Needs lower-case hex digits, which readManifest has checked with isHex64, and room for half as
// many bytes: "3f" becomes 3 * 16 + 15 = 63.
bool fromHex(const std::string& hex, unsigned char* out) {
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        out[i] = static_cast<unsigned char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
    }
    return true;
}

bool verify(const std::string& keyHex, const std::string& text, const std::string& signature) {
    unsigned char key[32];
    fromHex(keyHex, key);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, sizeof key), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes the message itself, so OpenSSL wants no digest named here and takes the whole
    // text in one call.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // OpenSSL returns 1 for a match and 0 or a negative value otherwise, so the result is compared
    // with 1 rather than used as a truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

// The folder's files against the manifest's list: the same paths, modes and
// digests, nothing more.
bool sameFiles(const std::string& app, const Manifest& manifest, std::string& what) {
    // Walks two sorted lists side by side, so the first path that only one of them has is found at
    // once. With "a", "c" in the manifest and "a", "b", "c" in the folder, the second step reports
    // that "b" is not listed.
    std::vector<ManifestFile> found;
    if (!listFolder(app, found, what)) return false;
    size_t i = 0, j = 0;
    while (i < manifest.files.size() || j < found.size()) {
        if (j == found.size() || (i < manifest.files.size() && manifest.files[i].path < found[j].path)) {
            what = manifest.files[i].path + " is missing";
            return false;
        }
        if (i == manifest.files.size() || found[j].path < manifest.files[i].path) {
            what = found[j].path + " is not listed";
            return false;
        }
        if (found[j].mode != manifest.files[i].mode) {
            what = found[j].path + " has mode " + octal(found[j].mode) + ", not " + octal(manifest.files[i].mode);
            return false;
        }
        ++i;
        ++j;
    }
    // Hashing reads every file in full, so it waits until paths and modes agree. An empty digest,
    // which makeManifest takes for an unreadable file, cannot equal the 64 listed digits and is
    // reported as a change too.
    for (const ManifestFile& file : manifest.files)
        if (sha256File(app + "/" + file.path) != file.sha256) {
            what = file.path + " changed";
            return false;
        }
    return true;
}

} // namespace

bool listFolder(const std::string& folder, std::vector<ManifestFile>& files, std::string& what) {
    files.clear();
    if (!listInto(folder, "", files, what)) return false;
    // readdir promises no order. readManifest demands rising paths and sameFiles compares in step,
    // so both need this same byte order.
    std::sort(files.begin(), files.end(), [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
    return true;
}

bool makeManifest(const std::string& folder, const std::string& signer, const std::string& key, std::string& text,
                  std::string& what) {
    std::vector<ManifestFile> files;
    if (!listFolder(folder, files, what)) return false;
    // From here on `text` is being filled, so after a false return it can hold the header and some
    // of the rows.
    text = std::string(kHeader) + "\nsigner " + signer + "\nkey " + key + "\n";
    for (const ManifestFile& file : files) {
        const std::string digest = sha256File(folder + "/" + file.path);
        if (digest.empty()) {
            what = file.path + " could not be read";
            return false;
        }
        text += digest + " " + octal(file.mode) + " " + file.path + "\n";
    }
    return true;
}

bool readManifest(const std::string& text, Manifest& manifest, std::string& what) {
    // Set up front so that each plain `return false` below carries it. It stays set on success
    // too, so only the return value tells the outcome.
    what = "the manifest is not right";
    // The required final newline lets the search for a row's end succeed for every row.
    if (text.empty() || text.back() != '\n' || text.find('\r') != std::string::npos ||
        text.find('\0') != std::string::npos || !isCleanUtf8(text))
        return false;
    Manifest read;
    size_t start = 0, line = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        ++line;
        if (line == 1) {
            if (row != kHeader) return false;
        } else if (line == 2) {
            if (row.rfind("signer ", 0) != 0 || row.size() == 7) return false;
            read.signer = row.substr(7);
        } else if (line == 3) {
            if (row.rfind("key ", 0) != 0 || !isHex64(row.substr(4))) return false;
            read.key = row.substr(4);
        } else {
            // digest, blank, three octal digits, blank, path
            if (row.size() < 64 + 1 + 3 + 2 || row[64] != ' ' || row[68] != ' ') return false;
            ManifestFile file;
            file.sha256 = row.substr(0, 64);
            if (!isHex64(file.sha256)) return false;
            for (size_t k = 65; k < 68; ++k) {
                if (row[k] < '0' || row[k] > '7') return false;
                // "755" grows as 7, 61, 493, which is 0755.
                file.mode = file.mode * 8 + static_cast<unsigned>(row[k] - '0');
            }
            file.path = row.substr(69);
            if (!plainPath(file.path) || reserved(file.path)) return false;
            // Sorted by path bytes, each once.
            if (!read.files.empty() && !(read.files.back().path < file.path)) return false;
            read.files.push_back(std::move(file));
        }
    }
    // The three head rows are required; a manifest without file rows still reads well.
    if (line < 3) return false;
    manifest = std::move(read);
    return true;
}

std::string signerDescription(const Manifest& manifest) {
    return manifest.signer + " (key " + manifest.key.substr(0, 16) + ")";
}

bool signedByQz(const std::string& app, const std::string& trustedKey, std::string& signer, std::string& error) {
    // Returns false so that a check can set the text and leave in one statement.
    const auto invalid = [&error](const std::string& what) {
        error = "The update's signature is not valid (" + what + "). Refused.";
        return false;
    };
    struct stat info {};
    // Any other failure of lstat leaves `info` zeroed, so the test for a regular file below fails
    // and gives the message about opening.
    if (lstat((app + "/MANIFEST").c_str(), &info) != 0 && errno == ENOENT) {
        error = "The update is not signed. Refused.";
        return false;
    }
    std::string text;
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kLargestManifest) ||
        readWhole(app + "/MANIFEST", text) != FileRead::read) {
        error = "The update's app could not be opened for checking.";
        return false;
    }
    std::string signature;
    const FileRead sig = readWhole(app + "/MANIFEST.sig", signature);
    if (sig == FileRead::missing) {
        error = "The update is only ad-hoc signed, not signed by Quazel (update key). Refused.";
        return false;
    }
    Manifest manifest;
    std::string what;
    if (!readManifest(text, manifest, what)) return invalid(what);
    // Set before the signature is checked, so the caller can have a name even when the result is
    // false. Until then it is only what the manifest says of itself.
    signer = signerDescription(manifest);
    if (sig != FileRead::read || signature.size() != 64) return invalid("MANIFEST.sig is not a signature");
    // This proves only that the holder of the named key signed the text; whose key it is gets
    // decided by the comparison with `trusted` below.
    if (!verify(manifest.key, text, signature)) return invalid("the signature does not match the manifest");
    // The manifest's key is lower case by then, so a build key given in upper case has to be
    // folded before the two are compared.
    std::string trusted = trustedKey;
    for (char& c : trusted)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (trusted.empty()) {
        error = "This Linux build has no Quazel update key (QZ_UPDATE_KEY is not set), so no update can be verified. "
                "Refused.";
        return false;
    }
    if (trusted != manifest.key) {
        error =
            "The update is signed by \"" + signer + "\", not by Quazel (key " + trusted.substr(0, 16) + "). Refused.";
        return false;
    }
    // Comes last because the list means something only once its signature and key are accepted,
    // and because it hashes the whole app.
    if (!sameFiles(app, manifest, what)) return invalid(what);
    return true;
}

} // namespace orvane::update
