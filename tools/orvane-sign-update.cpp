// Signs an app folder for release: writes its "MANIFEST" (every file with
// its SHA-256 and permission bits, and the signer's public key) and
// "MANIFEST.sig", the Ed25519 signature of "MANIFEST" with the PEM key.
//
//   orvane-sign-update <app folder> <Ed25519 private key, PEM> <signer name>
#include "host/WholeFile.h"
#include "service/update/UpdateManifest.h"
#include "wan/WanText.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string>

namespace {

// Returning 1 lets main print the reason and set the exit code in a single return statement.
int fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: orvane-sign-update <app folder> <private key PEM> <signer name>");
    const std::string folder = argv[1], signer = argv[3];
    // An empty name and one holding either half of a CR LF pair are refused before the key file is
    // opened.
    if (signer.empty() || signer.find_first_of("\r\n") != std::string::npos)
        return fail("The signer name must be one line of text.");
    // The deleter closes the file on whichever return is taken and is not called when fopen gave
    // null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pem(std::fopen(argv[2], "rb"), &std::fclose);
    if (!pem) return fail(std::string("The key file could not be opened: ") + argv[2]);
    // With no callback and no user data, OpenSSL asks for the passphrase on the terminal if the
    // key is encrypted.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(pem.get(), nullptr, nullptr, nullptr),
                                                       &EVP_PKEY_free);
    // The type is checked first because the buffers below have the fixed Ed25519 sizes, 32 bytes
    // for the public key and 64 for the signature.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return fail("The key is not an Ed25519 private key.");
    unsigned char raw[32];
    size_t rawLength = sizeof raw;
    // rawLength goes in as the room in the buffer and comes out as the length written.
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &rawLength) != 1 || rawLength != 32)
        return fail("The public key could not be taken from the private key.");

    std::string manifest, what;
    if (!orvane::update::makeManifest(folder, signer, orvane::hexOf(raw, 32), manifest, what))
        return fail("The app folder could not be listed: " + what + ".");
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t signatureLength = sizeof signature;
    // Ed25519 takes no separate digest, hence the null digest type, and OpenSSL signs the whole
    // message in one call rather than in pieces.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &signatureLength, reinterpret_cast<const unsigned char*>(manifest.data()),
                       manifest.size()) != 1 ||
        signatureLength != 64)
        return fail("The manifest could not be signed.");
    // Both files are written after signing has succeeded, and MANIFEST comes from the same string
    // that was signed, since one changed byte would break the signature.
    if (!orvane::writeWhole(folder + "/MANIFEST", manifest) ||
        !orvane::writeWhole(folder + "/MANIFEST.sig",
                            std::string(reinterpret_cast<const char*>(signature), signatureLength)))
        return fail("MANIFEST and MANIFEST.sig could not be written into " + folder + ".");
    std::printf("signed %zu bytes of manifest as %s (key %.16s)\n", manifest.size(), signer.c_str(),
                orvane::hexOf(raw, 32).c_str());
    return 0;
}
