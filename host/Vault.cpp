/*
 * Seals texts into authenticated blobs and opens them again, under a master key that is kept in a
 * file and made on first use. Sealing and opening both load that key, derive one key for
 * encryption and another for the tag, and include the purpose in the tag, so a blob sealed for one
 * purpose is refused under another. The tag is checked before anything is decrypted. The caller's
 * blob or text is replaced only after every step has succeeded.
 */
#include "host/Vault.h"

#include "host/Crypto.h"
#include "host/SupportFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::vault {
namespace {

// Key-derivation labels. Fixed forever: every existing blob depends on them.
constexpr uint8_t kEncryptionLabel[3] = {'e', 'n', 'c'};
constexpr uint8_t kMacLabel[3] = {'m', 'a', 'c'};

constexpr size_t kIvSize = 16;
constexpr size_t kTagSize = 32;
constexpr size_t kHeader = sizeof(kMagic) + kIvSize;  // 20
// PKCS#7 pads even an empty text to a full block of 16 bytes, hence 20 + 16 + 32.
constexpr size_t kSmallest = kHeader + 16 + kTagSize; // 68

// Two threads of one process would share the temporary name.
std::mutex gKeyLock;

// Key bytes that wipe themselves however the call leaves.
struct Secret {
    std::array<uint8_t, 32> bytes{};
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// key must point to 32 bytes. The digest may itself be a derived key, so the local copy is wiped
// once it has been handed over.
bool hmac(const uint8_t* key, std::initializer_list<crypto::Bytes> chunks, uint8_t out[32]) {
    crypto::Digest digest;
    if (!crypto::hmacSha256({key, 32}, chunks, digest)) return false;
    std::memcpy(out, digest.data(), digest.size());
    crypto::wipe(digest.data(), digest.size());
    return true;
}

bool deriveKeys(const Secret& master, Secret& encryption, Secret& authentication) {
    return hmac(master.bytes.data(), {{kEncryptionLabel, sizeof kEncryptionLabel}}, encryption.bytes.data()) &&
           hmac(master.bytes.data(), {{kMacLabel, sizeof kMacLabel}}, authentication.bytes.data());
}

// The order of the chunks is part of the blob format. Sealing and opening both compute the tag
// here, so any change makes existing blobs fail.
bool computeTag(const Secret& macKey, const uint8_t* iv, const uint8_t* cipher, size_t cipherSize,
                std::string_view purpose, uint8_t tag[32]) {
    return hmac(macKey.bytes.data(),
                {{reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic},
                 {iv, kIvSize},
                 {cipher, cipherSize},
                 {reinterpret_cast<const uint8_t*>(purpose.data()), purpose.size()}},
                tag);
}

// Reads up to 32 bytes; true exactly when 32 were read.
bool readKeyFile(const std::string& path, std::array<uint8_t, 32>& key) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error leaves the count below 32, which makes the result false.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got == key.size();
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string keyPath() { return supportFolder() + "/seal.key"; }

// A new key is written in full to a temporary file and then linked to its final name, so other
// processes see either no key file or a complete one.
bool loadKey(std::array<uint8_t, 32>& key) {
    const std::string path = keyPath();
    std::lock_guard<std::mutex> hold(gKeyLock);
    // errno has a meaning only when access has failed. Any failure but ENOENT, such as a denied
    // folder, leads to reading and not to making a key, because a new key could not open the blobs
    // sealed under the old one.
    if (access(path.c_str(), F_OK) == 0 || errno != ENOENT)
        return readKeyFile(path, key); // a short or unreadable key file is never replaced

    makeSupportFolder();
    Secret fresh;
    if (!crypto::randomBytes(fresh.bytes.data(), fresh.bytes.size())) return false;
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // A temporary file left by a dead process with our id may carry another mode.
    const bool written =
        fchmod(fd, 0600) == 0 && writeAll(fd, fresh.bytes.data(), fresh.bytes.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        return false;
    }
    // The hard link succeeds for exactly one of several processes making the key.
    const bool linked = link(temporary.c_str(), path.c_str()) == 0;
    unlink(temporary.c_str());
    if (linked) {
        key = fresh.bytes;
        return true;
    }
    // The link fails when another process was first. Its key must then be used, since the one made
    // here was never stored under the final name.
    return readKeyFile(path, key);
}

bool seal(std::string_view plain, std::string_view purpose, std::vector<uint8_t>& blob) {
    Secret master, encryption, authentication;
    if (!loadKey(master.bytes) || !deriveKeys(master, encryption, authentication)) return false;

    // Padding adds 1 to 16 bytes, so this is the upper limit. A text of 5 bytes reserves 73 bytes,
    // gets 16 bytes of ciphertext and ends as a blob of 68.
    std::vector<uint8_t> out(kHeader + plain.size() + 16 + kTagSize);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    uint8_t* iv = out.data() + sizeof kMagic;
    if (!crypto::randomBytes(iv, kIvSize)) return false;

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    uint8_t* cipher = out.data() + kHeader;
    int first = 0, last = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, encryption.bytes.data(), iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &first, reinterpret_cast<const uint8_t*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + first, &last) != 1)
        return false;
    const size_t cipherSize = static_cast<size_t>(first + last);
    // Shrinking a vector does not reallocate it, so iv and cipher still point into out.
    out.resize(kHeader + cipherSize + kTagSize);
    if (!computeTag(authentication, iv, cipher, cipherSize, purpose, out.data() + kHeader + cipherSize)) return false;
    blob = std::move(out);
    return true;
}

// Both kinds of failure become false here; a caller that would replace the blob after a failure
// needs unsealChecked to tell them apart.
bool unseal(const std::vector<uint8_t>& blob, std::string_view purpose, std::string& plain) {
    return unsealChecked(blob, purpose, plain) == Unsealed::opened;
}

Unsealed unsealChecked(const std::vector<uint8_t>& blob, std::string_view purpose, std::string& plain) {
    // Checked before the key is loaded, so foreign data never causes a key file to be made. The
    // size limit also keeps the subtraction for cipherSize from wrapping: 68 bytes leave 68 - 20 -
    // 32 = 16.
    if (blob.size() < kSmallest || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0) return Unsealed::refused;
    Secret master, encryption, authentication;
    if (!loadKey(master.bytes)) return Unsealed::keyUnavailable;
    if (!deriveKeys(master, encryption, authentication)) return Unsealed::refused;

    const uint8_t* iv = blob.data() + sizeof kMagic;
    const uint8_t* cipher = blob.data() + kHeader;
    const size_t cipherSize = blob.size() - kHeader - kTagSize;
    uint8_t tag[kTagSize];
    if (!computeTag(authentication, iv, cipher, cipherSize, purpose, tag) ||
        CRYPTO_memcmp(tag, blob.data() + blob.size() - kTagSize, kTagSize) != 0)
        return Unsealed::refused;

    // EVP_DecryptUpdate may need up to one block more than its input, hence the 16 extra bytes.
    std::vector<uint8_t> buffer(cipherSize + 16);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int first = 0, last = 0;
    const bool opened =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, encryption.bytes.data(), iv) == 1 &&
        EVP_DecryptUpdate(ctx.get(), buffer.data(), &first, cipher, static_cast<int>(cipherSize)) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), buffer.data() + first, &last) == 1;
    if (opened) plain.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(first + last));
    // The buffer can hold plain text even when the final step fails, so it is wiped in both cases.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return opened ? Unsealed::opened : Unsealed::refused;
}

} // namespace orvane::vault
