#pragma once
// The sealed store: secrets at rest, encrypted and authenticated under the
// user's master key in "seal.key" in the support folder.
//
// Blob: "QZS1" | 16-byte IV | AES-256-CBC ciphertext (PKCS#7) | HMAC-SHA256 tag
// over magic, IV, ciphertext and the purpose label. The encryption and MAC
// keys are derived from the master key for every call.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::vault {

inline constexpr char kMagic[4] = {'Q', 'Z', 'S', '1'};

// The callers' purpose labels. Fixed forever: blobs depend on them.
inline constexpr std::string_view kAccountPurpose = "orvane.account.bin"; // "account.bin"
inline constexpr std::string_view kLinksPurpose = "orvane.wan.json.key";  // keys in "wan.json"

// Seals `plain` under `purpose`. On success the blob replaces `blob`'s former
// content; on failure `blob` is untouched.
bool seal(std::string_view plain, std::string_view purpose, std::vector<uint8_t>& blob);

// Checks and opens a blob sealed under the same purpose. On success the plain
// text replaces `plain`; on failure `plain` is untouched.
bool unseal(const std::vector<uint8_t>& blob, std::string_view purpose, std::string& plain);

enum class Unsealed {
    opened,
    keyUnavailable, // the master key can be neither read whole nor made: the blob may be fine
    refused,        // not a blob, or not one this key and purpose sealed
};
// unseal, telling a master key that cannot be read from a blob that does not
// open, so that a caller never replaces a secret only because of the first.
Unsealed unsealChecked(const std::vector<uint8_t>& blob, std::string_view purpose, std::string& plain);

// Reads the master key, making "seal.key" first when it cannot be opened.
// Internal to seal and unseal.
bool loadKey(std::array<uint8_t, 32>& key);

// The key file's path: the support folder and "/seal.key".
std::string keyPath();

} // namespace orvane::vault
