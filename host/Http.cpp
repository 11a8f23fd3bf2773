/*
 * Sends web requests through libcurl on the caller's thread and turns the outcome into a status, a
 * body and an error text. httpRequest, httpCall and httpFetch each set up one easy handle and a
 * Transfer on their own stack, give both to commonOptions and then override what differs for them.
 * While curl_easy_perform runs, curl hands body bytes to collect and asks watchDeadline whether to
 * go on; both leave flags in the Transfer. The callers need those flags to explain a failure,
 * because curl reports a stop by a callback in general terms. Requests share nothing but curl's
 * one-time set-up.
 */
#include "host/Http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <strings.h>

namespace orvane::mac {
namespace {

constexpr char kUserAgent[] = "Orvane/0.1";
// Without a usable time-out the system default of a web request applies.
constexpr int32_t kDefaultTimeoutMs = 60000;
// The answer is kept in memory; a server that sends more is cut off.
constexpr uint64_t kLargestAnswer = uint64_t(1) << 30;
// Given to curl where it follows redirects itself, and counted by hand in httpFetch's own loop.
constexpr long kMostRedirects = 10;

// Deleters for unique_ptr, so that the early returns below release curl's objects without calls of
// their own.
struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Frees the whole chain from its head, so owning the first node means owning all header lines.
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the curl callbacks share with the call that started the transfer. curl holds a raw pointer
// to it, so it must stay in place until curl_easy_perform has returned.
struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    std::FILE* file = nullptr; // when set, the body goes here
    // Never above maxBytes: collect relies on this when it subtracts the two unsigned numbers.
    uint64_t received = 0;
    uint64_t maxBytes = kLargestAnswer;
    bool skipRedirectBodies = false;
    bool keepCut = false; // a body past maxBytes keeps its first maxBytes
    bool tooLarge = false;
    bool writeFailed = false;
    // Borrowed from the caller and polled during the transfer, so the flag must outlive the call.
    // Null means that the request can't be cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // On the steady clock, so setting the computer's time neither shortens nor lengthens the wait.
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;
    bool cancelled = false;
};

// Takes one piece of the body from curl. With maxBytes 262144, 260000 bytes received and a piece
// of 16384, keepCut stores 2144 more and the 0 returned stops the transfer. Without keepCut the
// piece that oversteps is dropped whole.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->skipRedirectBodies) {
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        // A redirect's own page is passed over uncounted, so it neither lands in the file nor uses
        // up the limit of the final answer.
        if (code >= 300 && code < 400) return n;
    }
    // Returning less than n makes curl end the transfer with a write error.
    if (n > t->maxBytes - t->received) {
        t->tooLarge = true;
        if (t->keepCut && t->file == nullptr) {
            t->body.append(data, static_cast<size_t>(t->maxBytes - t->received));
            t->received = t->maxBytes;
        }
        return 0;
    }
    t->received += n;
    if (t->file == nullptr) {
        t->body.append(data, n);
    } else if (std::fwrite(data, 1, n, t->file) != n) {
        // curl ends with the same write error here as for a body that is too large; the flag tells
        // the two apart.
        t->writeFailed = true;
        return 0;
    }
    return n;
}

// The safety net above curl's own time-outs: the caller's thread is never held
// past time-out + 3 s, whatever the transfer is waiting for.
int watchDeadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // Looked at before the clock, so a request that is both cancelled and late reports
    // "cancelled". Any value but 0 makes curl abort.
    if (t->cancel != nullptr && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    if (std::chrono::steady_clock::now() < t->deadline) return 0;
    t->timedOut = true;
    return 1;
}

// Uses curl's own parser, so the check agrees with what the request will do. With flags 0 no
// scheme is guessed: an address without one counts as having no host.
bool hasHost(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return false;
    const bool some = host != nullptr && host[0] != '\0';
    curl_free(host);
    return some;
}

// Stops just line breaks and NUL. A line break would begin a header line of its own, and a NUL
// would end the C string handed to curl too early.
bool printable(const std::string& text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Header lines in the caller's order; a later pair of the same name replaces
// the earlier value; the caller's User-Agent gives way to ours, which is last.
// Pairs that would break the request's framing (line breaks, a bad name) are
// left out.
std::unique_ptr<curl_slist, ListFree> headerLines(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::pair<std::string, std::string>> merged;
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find(':') != std::string::npos || !printable(name) || !printable(value) ||
            strcasecmp(name.c_str(), "User-Agent") == 0)
            continue;
        bool replaced = false;
        // The pairs A=1, B=2, a=3 become A=3, B=2: an entry keeps its first place and spelling and
        // takes the last value.
        for (auto& m : merged)
            if (strcasecmp(m.first.c_str(), name.c_str()) == 0) {
                m.second = value;
                replaced = true;
            }
        if (!replaced) merged.emplace_back(name, value);
    }
    merged.emplace_back("User-Agent", kUserAgent);
    // curl would hold a larger body back for a second waiting for "100 Continue".
    merged.emplace_back("Expect", "");

    std::unique_ptr<curl_slist, ListFree> list;
    for (const auto& [name, value] : merged) {
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        // On null the chain built so far is unchanged and still belongs to list.
        if (grown == nullptr) break;
        // Appending to a chain that isn't empty returns the same head. It must be released first,
        // since reset would otherwise free the old pointer and with it the chain just grown.
        list.release();
        list.reset(grown);
    }
    return list;
}

// The options every request shares: web protocols only, the time-outs and
// the safety net, the body into the transfer.
void commonOptions(CURL* c, int32_t timeout, Transfer& transfer, char* detail) {
    // Only web requests: a "file:" or other address must never be followed.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    // The request's time-out bounds connecting and every silence; the whole
    // transfer gets 2 s more.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeout));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 1500 ms gives 2. Rounding down would turn 999 ms into 0, which
    // switches the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long((timeout + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout) + 2000L);
    // Without this curl doesn't call the progress function, and neither the cancel flag nor the
    // deadline would be looked at.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watchDeadline);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // collect asks this handle for the response code.
    transfer.curl = c;
    // Widened before adding, so a time-out near the top of int32_t can't overflow. For 60000 ms
    // curl's own limit is 62 s and this one 63 s, so curl normally ends the transfer first.
    transfer.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(timeout) + 3000);
}

void initialiseOnce() {
    static std::once_flag initialised;
    // First requests may come from several threads at once; one sets curl up while the others wait
    // here.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Empty both for an address that can't be parsed and for one without this part, so callers need
// just one test.
std::string urlPart(const std::string& url, CURLUPart part) {
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    char* value = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), part, &value, 0) != CURLUE_OK)
        return {};
    std::string text = value != nullptr ? value : "";
    curl_free(value);
    return text;
}

// Plain http stays on this computer: only 127.0.0.1 may send us on to
// 127.0.0.1; everything else must go to https.
bool redirectAllowed(const std::string& from, const std::string& to) {
    const std::string scheme = urlPart(to, CURLUPART_SCHEME);
    if (scheme == "https") return true;
    return scheme == "http" && urlPart(to, CURLUPART_HOST) == "127.0.0.1" &&
           urlPart(from, CURLUPART_HOST) == "127.0.0.1";
}

// A handle for one request of httpCall or httpFetch; null with the error set.
std::unique_ptr<CURL, EasyFree> newHandle(const std::string& url, HttpAnswer& answer, std::string& error) {
    initialiseOnce();
    // Cleared before anything can fail, so a reused answer shows nothing of an earlier request.
    answer = HttpAnswer();
    if (!hasHost(url)) {
        error = "no host in the address";
        return nullptr;
    }
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) error = "no memory for the request";
    return curl;
}

// The flags come first because curl reports a stop by watchDeadline merely as an aborted callback.
// CURLE_OK reaches this point when the transfer ended without a status code.
std::string failureText(const Transfer& transfer, CURLcode result, const char* detail) {
    if (transfer.cancelled) return "cancelled";
    if (transfer.timedOut || result == CURLE_OPERATION_TIMEDOUT) return "timed out";
    if (result == CURLE_OK) return "no response";
    return detail[0] != '\0' ? detail : curl_easy_strerror(result);
}

} // namespace

bool httpRequest(const std::string& method, const std::string& url,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                 int32_t timeoutMs, std::string& response, int32_t& status, std::string& error) {
    initialiseOnce();
    if (!hasHost(url)) {
        error = "The relay address is not right.";
        return false;
    }
    const auto fail = [&error](const std::string& reason) {
        error = "The QZ relay could not be reached. Check the internet connection. (" + reason + ")";
        return false;
    };
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return fail("no memory for the request");

    const int32_t timeout = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    Transfer transfer;
    char detail[CURL_ERROR_SIZE] = {};
    // curl keeps a pointer to this list and makes no copy, so it has to live until the transfer is
    // over.
    const auto headerList = headerLines(headers);
    CURL* c = curl.get();
    commonOptions(c, timeout, transfer, detail);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMostRedirects);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

    const std::string verb = method.empty() ? "GET" : method;
    // POSTFIELDS turns the request into a POST, so another verb has to be put back by name. The
    // explicit size lets the body contain NUL bytes, and curl reads it in place.
    if (!body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        if (verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb == "POST") {
        // An explicit empty body; without one curl would ask its read function for data to send.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    } else if (verb == "HEAD") {
        // Tells curl not to wait for the body whose length a HEAD answer may announce.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    const CURLcode result = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (result == CURLE_OK && code > 0) {
        status = static_cast<int32_t>(code);
        response = std::move(transfer.body);
        return true;
    }
    if (transfer.timedOut) return fail("timed out");
    if (result == CURLE_OK) return fail("no response");
    return fail(detail[0] != '\0' ? detail : curl_easy_strerror(result));
}

bool httpCall(const std::string& method, const std::string& url,
              const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
              const HttpCall& how, HttpAnswer& answer, std::string& error) {
    std::unique_ptr<CURL, EasyFree> curl = newHandle(url, answer, error);
    if (!curl) return false;
    const int32_t connect = how.connectTimeoutMs > 0 ? how.connectTimeoutMs : kDefaultTimeoutMs;
    // The whole request can't get less time than connecting: 8000 ms to connect and 5000 ms in all
    // become 8000 ms in all.
    const int32_t whole = std::max(how.wholeTimeoutMs > 0 ? how.wholeTimeoutMs : kDefaultTimeoutMs, connect);
    Transfer transfer;
    transfer.maxBytes = how.maxBytes;
    transfer.keepCut = true;
    transfer.cancel = how.cancel;
    char detail[CURL_ERROR_SIZE] = {};
    const auto headerList = headerLines(headers);
    CURL* c = curl.get();
    // Has to come before the options below, which replace its silence limit, overall limit and
    // deadline. With the defaults of HttpCall curl stops at 20 s and watchDeadline at 21 s.
    commonOptions(c, connect, transfer, detail);
    // A service that takes the connection and then says nothing is bounded
    // by the whole request's time alone.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(whole));
    transfer.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(whole) + 1000);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    const std::string verb = method.empty() ? "GET" : method;
    if (verb == "POST" || !body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        if (verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    const CURLcode result = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // Set before the outcome is judged, so a failed call still tells which code had arrived.
    answer.status = static_cast<int32_t>(code);
    // A body cut by collect ends in a curl error, yet its status and first bytes are there, so it
    // counts as an answer.
    if (code > 0 && (result == CURLE_OK || transfer.tooLarge)) {
        answer.tooLarge = transfer.tooLarge;
        answer.body = std::move(transfer.body);
        return true;
    }
    error = failureText(transfer, result, detail);
    return false;
}

bool schemeAndHost(const std::string& url, std::string& scheme, std::string& host) {
    scheme = urlPart(url, CURLUPART_SCHEME);
    host = urlPart(url, CURLUPART_HOST);
    return !scheme.empty() && !host.empty();
}

bool httpFetch(const std::string& url, const HttpFetch& how, int32_t timeoutMs, HttpAnswer& answer,
               std::string& error) {
    std::unique_ptr<CURL, EasyFree> curl = newHandle(url, answer, error);
    if (!curl) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
    if (!how.file.empty()) {
        // Opened before the request, so an existing file is emptied even when the transfer then
        // fails. The "e" keeps child processes from inheriting the open file.
        file.reset(std::fopen(how.file.c_str(), "wbe"));
        if (!file) {
            answer.writeFailed = true;
            error = "the file could not be made";
            return false;
        }
    }
    const int32_t timeout = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    Transfer transfer;
    transfer.file = file.get();
    transfer.maxBytes = how.maxBytes;
    transfer.cancel = how.cancel;
    transfer.skipRedirectBodies = true;
    char detail[CURL_ERROR_SIZE] = {};
    const auto headerList = headerLines({});
    CURL* c = curl.get();
    commonOptions(c, timeout, transfer, detail);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    // An announced length past the maximum ends the transfer before its body.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(how.maxBytes));

    std::string at = url;
    // With secureRedirects each pass is one request and redirects are judged here; otherwise curl
    // follows them and the first pass returns. The Transfer stays the same, so its single deadline
    // covers all hops together.
    for (long hop = 0;; ++hop) {
        curl_easy_setopt(c, CURLOPT_URL, at.c_str());
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, how.secureRedirects ? 0L : 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMostRedirects);
        const CURLcode result = curl_easy_perform(c);
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        // curl refuses an announced length by itself, without collect, so the flag has to be set
        // here.
        if (result == CURLE_FILESIZE_EXCEEDED) transfer.tooLarge = true;
        if (transfer.writeFailed) {
            answer.writeFailed = true;
            error = "the file could not be written";
            return false;
        }
        if (code > 0 && (result == CURLE_OK || transfer.tooLarge)) {
            char* next = nullptr;
            if (how.secureRedirects && code >= 300 && code < 400 && !transfer.tooLarge &&
                curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr) {
                // Judged against the address just fetched, not the one the caller gave.
                if (!redirectAllowed(at, next)) {
                    answer.insecureRedirect = true;
                    error = "redirected to plain http";
                    return false;
                }
                // Hop 9 is the tenth request; a redirect in its answer ends the fetch, so this
                // loop follows nine at most.
                if (hop + 1 >= kMostRedirects) {
                    error = "too many redirects";
                    return false;
                }
                // Copied, because the text belongs to the handle and doesn't outlast the next
                // transfer.
                at = next;
                continue;
            }
            answer.status = static_cast<int32_t>(code);
            answer.tooLarge = transfer.tooLarge;
            answer.body = std::move(transfer.body);
            // The last bytes may still sit in the stream's buffer, so a full disk can show up as
            // late as here. The result of the later fclose is not looked at.
            if (file && std::fflush(file.get()) != 0) {
                answer.writeFailed = true;
                error = "the file could not be written";
                return false;
            }
            return true;
        }
        error = failureText(transfer, result, detail);
        return false;
    }
}

} // namespace orvane::mac
