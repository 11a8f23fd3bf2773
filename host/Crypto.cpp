/*
 * Hashes, authenticates, draws random bytes, compares and wipes through OpenSSL. A hash or MAC
 * takes its algorithm from a shared object fetched on first use, then feeds the pieces into a
 * context of its own, so calls share no running state. Success also requires a full 32-byte
 * result.
 */
#include "host/Crypto.h"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace orvane::crypto {
namespace {

// Frees the context on every early return as well.
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Fetched once: the provider look-up is the slow part of a small hash or MAC.
EVP_MAC* hmacAlgorithm() {
    // A failed fetch is kept too: the static stays null and every later call returns false.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}
EVP_MD* sha256Algorithm() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

} // namespace

bool sha256(std::initializer_list<Bytes> pieces, Digest& out) {
    EVP_MD* md = sha256Algorithm();
    if (md == nullptr) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1) return false;
    // Pieces join without a separator, so "ab" then "c" hashes the same as "abc"; callers that
    // need the boundaries must encode them.
    for (const Bytes& p : pieces)
        if (p.size > 0 && EVP_DigestUpdate(ctx.get(), p.data, p.size) != 1) return false;
    unsigned int written = 0;
    return EVP_DigestFinal_ex(ctx.get(), out.data(), &written) == 1 && written == out.size();
}

bool hmacSha256(Bytes key, std::initializer_list<Bytes> pieces, Digest& out) {
    EVP_MAC* mac = hmacAlgorithm();
    if (mac == nullptr) return false;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac));
    char digest[] = "SHA256";
    // Length 0 lets OpenSSL measure the string itself, and the end marker closes the list.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // OpenSSL refuses a null key pointer even for an empty key.
    static const uint8_t kNoKey = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), key.size > 0 ? key.data : &kNoKey, key.size, params) != 1) return false;
    for (const Bytes& p : pieces)
        if (p.size > 0 && EVP_MAC_update(ctx.get(), p.data, p.size) != 1) return false;
    size_t written = 0;
    return EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) == 1 && written == out.size();
}

bool randomBytes(uint8_t* out, size_t size) {
    while (size > 0) {
        // RAND_bytes takes an int count, so a 3 GiB request runs as three calls of 1 << 30 bytes.
        // If a later one fails, the earlier part of the buffer is already filled.
        const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        if (RAND_bytes(out, chunk) != 1) return false;
        out += chunk;
        size -= static_cast<size_t>(chunk);
    }
    return true;
}

// Both buffers must hold at least size bytes; a difference in length is for the caller to check
// first.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

void wipe(void* data, size_t size) { OPENSSL_cleanse(data, size); }

} // namespace orvane::crypto
