#pragma once
// One blocking HTTP or HTTPS request for the relay and update services.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::mac {

// Performs `method` on `url` and blocks until the answer arrived, the request
// failed or the time-out passed. True when an HTTP response arrived, whatever
// its status: `response` and `status` are set. False otherwise with `error`
// set ("The relay address is not right." or "The QZ relay could not be
// reached. Check the internet connection. (reason)"); `response` and `status`
// are untouched. The caller's thread is never held longer than the time-out
// plus 3 s. Headers are sent in order (a later pair of the same name replaces
// the earlier value), then "User-Agent: Orvane/0.1". An empty body sends none.
bool httpRequest(const std::string& method, const std::string& url,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                 int32_t timeoutMs, std::string& response, int32_t& status, std::string& error);

// The scheme (lower case) and host of an address as requests read it; false
// when it has none.
bool schemeAndHost(const std::string& url, std::string& scheme, std::string& host);

// How a download is taken in (a GET without extra headers).
struct HttpFetch {
    // A body longer than this ends the transfer as soon as it is known to be
    // (by its announced length or its first byte past the maximum).
    uint64_t maxBytes = uint64_t(1) << 30;
    // When set, the body goes into this file (created or emptied) instead of
    // the answer's body; the caller removes or keeps the file.
    std::string file;
    // Redirects are followed only to https, or from 127.0.0.1 to 127.0.0.1.
    bool secureRedirects = true;
    // Ends the transfer soon after it becomes true.
    const std::atomic<bool>* cancel = nullptr;
};

// One request with whole-request bounds, for services whose answers are small
// JSON documents: a connection time-out, a bound on the whole request
// (sending, waiting and reading together), no redirects followed, and the
// body kept up to maxBytes (the rest is not read: the body is then cut).
struct HttpCall {
    int32_t connectTimeoutMs = 8000;
    int32_t wholeTimeoutMs = 20000;
    uint64_t maxBytes = 262144;
    // Ends the request soon after it becomes true.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpAnswer {
    int32_t status = 0;
    std::string body;
    bool tooLarge = false;         // the body passed maxBytes and was cut off
    bool writeFailed = false;      // the file could not be written
    bool insecureRedirect = false; // a redirect pointed elsewhere over plain http
};

// One GET of `url` as `how` says. True when an HTTP response arrived (also
// one cut off for being too large: `answer.tooLarge`), false with `error`
// set otherwise (or with `answer.insecureRedirect` / `answer.writeFailed`).
// The caller's thread is never held longer than the time-out plus 3 s.
bool httpFetch(const std::string& url, const HttpFetch& how, int32_t timeoutMs, HttpAnswer& answer, std::string& error);

// One request as `how` bounds it, headers as httpRequest sends them. True when
// an HTTP response arrived (also one cut at maxBytes: `answer.tooLarge`);
// otherwise false with `error` set and `answer.status` the status line's code
// when one was received before the failure, else 0.
bool httpCall(const std::string& method, const std::string& url,
              const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
              const HttpCall& how, HttpAnswer& answer, std::string& error);

} // namespace orvane::mac

namespace orvane {
using mac::httpCall;
using mac::httpFetch;
using mac::httpRequest;
using mac::schemeAndHost;
} // namespace orvane
