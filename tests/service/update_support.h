#pragma once
// App folders, signing keys and archives for the update tests, made with the
// system's own tools (openssl, tar, Debian's python3) where they sign or pack.
#include "host/WholeFile.h"
#include "service/update/UpdateManifest.h"
#include "support/TempFolder.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string>
#include <sys/stat.h>

namespace orvane::test {

// Turns the wait status of system() into the exit code: a command that exits with 1 gives 1. One
// that a signal ended, or that could not be started, gives -1, which no exit code can be.
inline int sh(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps text for the shell in single quotes, inside which nothing is special but the quote itself.
// That one closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Makes missing parent folders and replaces a file that is there. The mode is set by chmod because
// fopen's goes through the umask, and the manifest records exact modes.
inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    ASSERT_TRUE(out) << path;
    std::fwrite(text.data(), 1, text.size(), out.get());
    chmod(path.c_str(), mode);
}

// The result of readWhole() is not looked at, since tests poll log files with this before anything
// has been written to them.
inline std::string readFile(const std::string& path) {
    std::string text;
    readWhole(path, text);
    return text;
}

// An Ed25519 key made by openssl, as a PEM file and its raw public key.
struct SigningKey {
    std::string pem;
    // The 32 raw bytes as 64 hex digits; stays empty when the key could not be made.
    std::string hex;
    explicit SigningKey(const std::string& file) : pem(file) {
        if (sh("openssl genpkey -algorithm ed25519 -out " + quoted(file) + " 2>/dev/null") != 0) return;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
        std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr),
                                                           &EVP_PKEY_free);
        unsigned char raw[32];
        // In and out: the call takes the room in raw from it and stores the length written.
        size_t length = sizeof raw;
        if (key && EVP_PKEY_get_raw_public_key(key.get(), raw, &length) == 1) hex = hexOf(raw, 32);
    }
};

// An app folder as the desktop app installs it; the app is the stand-in.
inline void makeApp(const std::string& folder, const std::string& version,
                    const std::string& id = "com.quazel.orvane") {
    const char* stub = std::getenv("ORVANE_STUB_APP");
    ASSERT_NE(stub, nullptr) << "ORVANE_STUB_APP names the stand-in app";
    std::filesystem::create_directories(folder + "/bin");
    // Keeps the stub's mode and throws when the file exists, so folder must not hold an app yet.
    std::filesystem::copy_file(stub, folder + "/bin/orvane");
    writeFile(folder + "/Info.json",
              "{\"CFBundleIdentifier\": \"" + id + "\", \"CFBundleShortVersionString\": \"" + version + "\"}");
    writeFile(folder + "/bin/orvane-engine", "#!/bin/sh\nexit 0\n", 0755);
    writeFile(folder + "/web/index.html", "<!doctype html><title>Orvane " + version + "</title>\n");
}

// All three have to give the same kind of result: a plain Ed25519 signature over the bytes of
// MANIFEST.
enum class SignWith { tool, openssl, python };

// Writes "MANIFEST" and "MANIFEST.sig" the way each signer does it.
inline void sign(const std::string& folder, const SigningKey& key, SignWith with = SignWith::tool,
                 const std::string& signer = "Quazel Releases") {
    if (with == SignWith::tool) {
        const char* tool = std::getenv("ORVANE_SIGN_TOOL");
        ASSERT_NE(tool, nullptr) << "ORVANE_SIGN_TOOL names the signing tool";
        ASSERT_EQ(
            sh(quoted(tool) + " " + quoted(folder) + " " + quoted(key.pem) + " " + quoted(signer) + " >/dev/null"), 0);
        return;
    }
    std::string manifest, what;
    ASSERT_TRUE(update::makeManifest(folder, signer, key.hex, manifest, what)) << what;
    ASSERT_TRUE(writeWhole(folder + "/MANIFEST", manifest));
    const std::string in = quoted(folder + "/MANIFEST"), out = quoted(folder + "/MANIFEST.sig");
    if (with == SignWith::openssl) {
        // -rawin hands openssl the manifest itself and not a digest of it, as Ed25519 signs the
        // whole message.
        ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -inkey " + quoted(key.pem) + " -in " + in + " -out " + out), 0);
    } else {
        // The script takes key, manifest and signature file as its arguments. It stands in single
        // quotes for the shell, so it may only use double quotes itself.
        ASSERT_EQ(sh("/usr/bin/python3 -c 'import sys\n"
                     "from cryptography.hazmat.primitives.serialization import load_pem_private_key\n"
                     "k = load_pem_private_key(open(sys.argv[1], \"rb\").read(), None)\n"
                     "open(sys.argv[3], \"wb\").write(k.sign(open(sys.argv[2], \"rb\").read()))' " +
                     quoted(key.pem) + " " + in + " " + out),
                  0);
    }
}

// Packs folder/name as ".tgz" or ".zip" (names inside start with name/).
inline void pack(const std::string& parent, const std::string& name, const std::string& archive) {
    if (archive.size() > 4 && archive.substr(archive.size() - 4) == ".zip") {
        // Runs inside parent so that the names start with name/; the archive path therefore has to
        // be absolute. Only files are added, so a zip has no entries for folders and the unpacker
        // must make them itself.
        ASSERT_EQ(sh("cd " + quoted(parent) +
                     " && /usr/bin/python3 -c 'import os, sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
                     "for d, ds, fs in os.walk(sys.argv[2]):\n"
                     "    for f in sorted(fs): z.write(os.path.join(d, f))\n"
                     "z.close()' " +
                     quoted(archive) + " " + quoted(name)),
                  0);
    } else {
        ASSERT_EQ(sh("tar -czf " + quoted(archive) + " -C " + quoted(parent) + " " + quoted(name)), 0);
    }
}

// A ".tgz" whose members a python script adds (tarfile.TarInfo lines).
inline void craftTgz(const std::string& archive, const std::string& members) {
    // TarInfo takes names and kinds that tar would not write by itself, such as "../keep.txt" or a
    // device. The members are pasted into a single-quoted script, so they must not hold single
    // quotes. Only regular files get a size and a body.
    ASSERT_EQ(sh("/usr/bin/python3 -c 'import io, sys, tarfile\n"
                 "t = tarfile.open(sys.argv[1], \"w:gz\")\n"
                 "def add(name, data=b\"x\", kind=tarfile.REGTYPE, link=\"\", mode=0o644):\n"
                 "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.mode = mode\n"
                 "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                 "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n" +
                 members + "\nt.close()' " + quoted(archive)),
              0);
}

} // namespace orvane::test
