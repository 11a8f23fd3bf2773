#include "wan/Ciphers.h"

#include "host/Crypto.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace orvane::wancrypto {
namespace {

constexpr size_t kTag = 16;
// Far beyond any datagram; keeps every length inside OpenSSL's int.
constexpr size_t kLongest = INT_MAX / 2;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Fetched once: the provider look-up costs more than sealing a datagram.
const EVP_CIPHER* aes256Gcm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

// One context per thread and direction, kept keyed: making a context and
// expanding the key for every datagram would cost a third of the time of
// sealing it, and a link seals and opens many datagrams under one key.
struct Keyed {
    CipherCtx ctx{EVP_CIPHER_CTX_new()};
    Key key{};
    bool keyed = false;
    ~Keyed() { crypto::wipe(key.data(), key.size()); } // the context wipes its own schedule

    // Ready for one message under this key and IV.
    bool start(bool encrypt, const EVP_CIPHER* cipher, const uint8_t* newKey, const uint8_t iv[12]) {
        if (!ctx || cipher == nullptr) return false;
        const bool same = keyed && crypto::sameBytes(key.data(), newKey, key.size());
        const int done =
            encrypt ? EVP_EncryptInit_ex2(ctx.get(), same ? nullptr : cipher, same ? nullptr : newKey, iv, nullptr)
                    : EVP_DecryptInit_ex2(ctx.get(), same ? nullptr : cipher, same ? nullptr : newKey, iv, nullptr);
        keyed = done == 1;
        if (keyed && !same) std::copy(newKey, newKey + key.size(), key.begin());
        return keyed;
    }
};

Keyed& context(bool encrypt) {
    thread_local Keyed sealing, opening;
    return encrypt ? sealing : opening;
}

void nonce(uint64_t counter, uint8_t iv[12]) {
    iv[0] = iv[1] = iv[2] = iv[3] = 0;
    for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
}

bool allZero(const uint8_t* bytes, size_t size) {
    uint8_t any = 0;
    for (size_t i = 0; i < size; ++i) any |= bytes[i];
    return any == 0;
}

Pkey privateKeyOf(const uint8_t privateKey[32]) {
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey, 32));
}

} // namespace

bool gcmSeal(const uint8_t key[32], uint64_t counter, const uint8_t* ad, size_t adLength, const uint8_t* plain,
             size_t length, std::vector<uint8_t>& out) {
    if (length > kLongest || adLength > kLongest) return false;
    uint8_t iv[12];
    nonce(counter, iv);
    Keyed& keyed = context(true);
    if (!keyed.start(true, aes256Gcm(), key, iv)) return false;
    EVP_CIPHER_CTX* ctx = keyed.ctx.get();
    out.resize(length + kTag);
    int written = 0;
    if (adLength > 0 && EVP_EncryptUpdate(ctx, nullptr, &written, ad, static_cast<int>(adLength)) != 1) return false;
    if (length > 0 && EVP_EncryptUpdate(ctx, out.data(), &written, plain, static_cast<int>(length)) != 1) return false;
    return EVP_EncryptFinal_ex(ctx, out.data() + length, &written) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, out.data() + length) == 1;
}

bool gcmOpen(const uint8_t key[32], uint64_t counter, const uint8_t* ad, size_t adLength, const uint8_t* sealed,
             size_t length, std::vector<uint8_t>& out) {
    const auto refuse = [&out] {
        if (!out.empty()) crypto::wipe(out.data(), out.size());
        out.clear();
        return false;
    };
    if (length < kTag || length > kLongest || adLength > kLongest) return refuse();
    const size_t plainLength = length - kTag;
    uint8_t iv[12];
    nonce(counter, iv);
    Keyed& keyed = context(false);
    if (!keyed.start(false, aes256Gcm(), key, iv)) return refuse();
    EVP_CIPHER_CTX* ctx = keyed.ctx.get();
    // The library only reads the expected tag, but asks for a writable buffer.
    uint8_t tag[kTag];
    std::copy(sealed + plainLength, sealed + length, tag);
    out.resize(plainLength);
    int written = 0;
    if (adLength > 0 && EVP_DecryptUpdate(ctx, nullptr, &written, ad, static_cast<int>(adLength)) != 1) return refuse();
    if (plainLength > 0 && EVP_DecryptUpdate(ctx, out.data(), &written, sealed, static_cast<int>(plainLength)) != 1)
        return refuse();
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1) return refuse();
    // The tag comparison inside Final takes the same time wherever it differs.
    if (EVP_DecryptFinal_ex(ctx, out.data() + plainLength, &written) != 1) return refuse();
    return true;
}

void clamp(Key& scalar) {
    scalar[0] &= 248;
    scalar[31] &= 127;
    scalar[31] |= 64;
}

bool x25519Generate(KeyPair& pair) {
    Key fresh;
    if (!crypto::randomBytes(fresh.data(), fresh.size())) return false;
    const bool made = x25519FromPrivate(fresh.data(), pair);
    crypto::wipe(fresh.data(), fresh.size());
    return made;
}

bool x25519FromPrivate(const uint8_t privateKey[32], KeyPair& pair) {
    Key clamped;
    std::copy(privateKey, privateKey + 32, clamped.begin());
    clamp(clamped);
    const Pkey key = privateKeyOf(clamped.data());
    Key publicKey;
    size_t size = publicKey.size();
    const bool made = key && EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &size) == 1 && size == 32;
    if (made) {
        pair.privateKey = clamped;
        pair.publicKey = publicKey;
    }
    crypto::wipe(clamped.data(), clamped.size());
    return made;
}

namespace {

// X25519 of a private key that OpenSSL holds and a public key. OpenSSL refuses
// a result of all zeros (a low-order public key) itself; it is checked again
// here.
bool agree(const Pkey& own, const uint8_t publicKey[32], uint8_t out[32]) {
    std::fill(out, out + 32, 0);
    const Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, publicKey, 32));
    if (!own || !peer) return false;
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    size_t size = 32;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1 ||
        EVP_PKEY_derive(ctx.get(), out, &size) != 1 || size != 32) {
        crypto::wipe(out, 32);
        return false;
    }
    return !allZero(out, 32);
}

} // namespace

bool x25519(const uint8_t privateKey[32], const uint8_t publicKey[32], uint8_t out[32]) {
    return agree(privateKeyOf(privateKey), publicKey, out);
}

bool x25519(const KeyPair& own, const uint8_t publicKey[32], uint8_t out[32]) {
    // Given both halves, OpenSSL takes the key as it stands; given the
    // private half alone, it would first work out the public half, which
    // costs as much as the agreement itself.
    Key privateKey = own.privateKey, publicHalf = own.publicKey;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, publicHalf.data(), publicHalf.size()),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, privateKey.data(), privateKey.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* made = nullptr;
    thread_local const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
    const bool ready = ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                       EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_KEYPAIR, params) == 1;
    crypto::wipe(privateKey.data(), privateKey.size());
    const Pkey key(made);
    if (!ready) {
        std::fill(out, out + 32, 0);
        return false;
    }
    return agree(key, publicKey, out);
}

} // namespace orvane::wancrypto
