/*
 * Downloads over HTTP and hashes files. `get` checks the address, lets `mac::httpFetch` do the
 * transfer, then judges the answer in order: transport, status, size. Only an answer that passes
 * them is renamed into place or appended to the caller's text. `sha256File` is separate: `get`
 * compares no hash, so that is left to the caller.
 */
#include "service/update/UpdateFetch.h"

#include "host/Http.h"
#include "wan/WanText.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>

namespace orvane::update {

namespace {

// Milliseconds: 15 seconds for a body kept in memory, five minutes for one written to a file.
constexpr int32_t kListTimeoutMs = 15000;
constexpr int32_t kFileTimeoutMs = 300000;

} // namespace

bool get(const std::string& url, std::string* body, const std::string& file, uint64_t maxBytes, std::string& error,
         const std::atomic<bool>* cancel) {
    std::string scheme, host;
    if (!schemeAndHost(url, scheme, host)) {
        error = "The update address is not right.";
        return false;
    }
    if (scheme != "https" && !(scheme == "http" && host == "127.0.0.1")) {
        error = "Updates only come over https.";
        return false;
    }
    mac::HttpFetch how;
    how.maxBytes = maxBytes;
    how.cancel = cancel;
    // A sibling in the same folder, so the rename at the end stays within one file system.
    if (!file.empty()) how.file = file + ".part";
    mac::HttpAnswer answer;
    std::string detail;
    const bool answered = mac::httpFetch(url, how, file.empty() ? kListTimeoutMs : kFileTimeoutMs, answer, detail);
    // Called on each failure after the fetch, so no partial file is left; does nothing for a body
    // kept in memory.
    const auto dropPart = [&how] {
        if (!how.file.empty()) std::remove(how.file.c_str());
    };
    if (!answered) {
        dropPart();
        if (answer.insecureRedirect)
            error = "Updates only come over https.";
        else if (answer.writeFailed)
            error = "The download could not be saved.";
        else
            error = "The update server could not be reached. Check the internet connection.";
        return false;
    }
    if (answer.status != 200) {
        dropPart();
        error = answer.status == 404 ? "No update list there yet."
                                     : "The update server answered " + std::to_string(answer.status) + ".";
        return false;
    }
    // A fetch can count as answered with status 200 and still be over the limit, so this must come
    // before the rename.
    if (answer.tooLarge) {
        dropPart();
        error = "The download is larger than it should be.";
        return false;
    }
    // An earlier `file` stays untouched up to here, whatever went wrong with the download.
    if (!file.empty()) {
        std::remove(file.c_str());
        if (std::rename(how.file.c_str(), file.c_str()) != 0) {
            dropPart();
            error = "The download could not be saved.";
            return false;
        }
    }
    if (body != nullptr) *body += answer.body;
    return true;
}

std::string sha256File(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!in) return {};
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
    std::unique_ptr<unsigned char[]> piece(new unsigned char[65536]);
    for (;;) {
        const size_t n = std::fread(piece.get(), 1, 65536, in.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), piece.get(), n) != 1) return {};
        // A short read means the end or an error. A file of 150000 bytes is read as 65536, 65536
        // and 18928; without the ferror check a failed read would give the hash of only the first
        // part.
        if (n < 65536) {
            if (std::ferror(in.get())) return {};
            break;
        }
    }
    unsigned char digest[32];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 32) return {};
    return hexOf(digest, 32);
}

} // namespace orvane::update
