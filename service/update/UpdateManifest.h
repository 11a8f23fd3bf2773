#pragma once
// The signature of an update: "MANIFEST" in the app folder lists every file
// with its SHA-256 and permission bits and names the signer's Ed25519 key;
// "MANIFEST.sig" is the key's signature of "MANIFEST".
#include <string>
#include <vector>

namespace orvane::update {

struct ManifestFile {
    std::string sha256; // 64 lower-case hex digits
    unsigned mode = 0;  // permission bits, 0 to 0777
    std::string path;   // relative, "/" between folders
};

struct Manifest {
    std::string signer;
    std::string key; // the raw public key, 64 lower-case hex digits
    std::vector<ManifestFile> files;
};

// Every file of the folder as the manifest lists it (without digests),
// sorted by path bytes, "MANIFEST" and "MANIFEST.sig" left out. False with
// `what` for anything other than regular files and folders.
bool listFolder(const std::string& folder, std::vector<ManifestFile>& files, std::string& what);

// The manifest's text for the folder's files (digests filled in here).
// False with `what` when the folder cannot be listed or a file read.
bool makeManifest(const std::string& folder, const std::string& signer, const std::string& key, std::string& text,
                  std::string& what);

// Reads a manifest's text; false with `what` when it is not right.
bool readManifest(const std::string& text, Manifest& manifest, std::string& what);

// The signer as the user reads it: the name and the key's first 16 digits.
std::string signerDescription(const Manifest& manifest);

// Checks the app folder's signature against the trusted key (64 hex digits,
// empty when the build has none). `signer` is set as soon as the manifest
// could be read; false with the user's text in `error`.
bool signedByQz(const std::string& app, const std::string& trustedKey, std::string& signer, std::string& error);

} // namespace orvane::update
