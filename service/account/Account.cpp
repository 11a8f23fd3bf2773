/*
 * Holds a session with the account service and the device-code sign-in that leads to it.
 * startSignIn fetches a code to show the user, the thread made by start polls until the service
 * grants or refuses it, and a grant goes through takeSession into a sealed file that load reads
 * back. ensureAccess then hands out the access token, renewing it with the refresh token once it
 * has run out. One mutex guards session and sign-in; it is released during every request, so
 * pollSignIn checks afterwards that its sign-in is still the current one.
 */
#include "service/account/Account.h"

#include "engine/Engine.h"
#include "host/Http.h"
#include "host/SupportFolder.h"
#include "host/Vault.h"
#include "host/WholeFile.h"
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "midi/Values.h"

#include <algorithm>
#include <filesystem>
#include <pthread.h>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kUnreachable =
    "The account service could not be reached; check the internet connection and try again.";
constexpr const char* kBusy = "The account service is busy; Orvane will try again later.";
constexpr const char* kSignInAgain = "Sign in to your QZ account again.";
constexpr const char* kCancelledOnPage = "Signing in was cancelled on the account web page.";
constexpr const char* kCodeExpired = "The sign-in code has expired. Start again.";
constexpr const char* kSessionEnded = "The sign-in has ended. Sign in again.";
constexpr const char* kLoopback = "http://127.0.0.1:";
constexpr const char* kLocalhost = "http://localhost:";
// How often the thread wakes; it also bounds how long stop waits for a sleeping thread. The pace
// of requests comes from signIn.nextPoll.
constexpr auto kPassPeriod = std::chrono::milliseconds(250);
// A token's lifetime beyond ten years is taken as ten years: no later sum
// may overflow.
constexpr int64_t kLongestLife = int64_t(10) * 365 * 24 * 3600;

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

int64_t wallSeconds() { return static_cast<int64_t>(Engine::wallMs() / 1000); }

// A bearer token keeps only the characters a token is made of.
std::string tokenChars(const std::string& token) {
    // Line breaks, spaces and other characters are dropped here, so they cannot end up in the
    // Authorization header.
    std::string kept;
    for (const char c : token)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.')
            kept += c;
    return kept;
}

// A member of the answer as the JSON library converts it; missing: empty,
// false or 0.
std::string text(const juce::var& body, const char* key) { return isObject(body) ? textOf(body[key]) : std::string(); }
bool flag(const juce::var& body, const char* key) { return isObject(body) && flagOf(body[key]); }
bool present(const juce::var& body, const char* key) { return isObject(body) && has(body, key); }

// Clears the error text as well, so a caller that wants to report one must set it after this call.
void resetSignIn(Account::SignIn& signIn) { signIn = Account::SignIn(); }

// A pending sign-in as the interface shows it.
juce::var signInRecord(const Account::SignIn& signIn) {
    // The device code is left out: the interface needs only the user code, and the polling keeps
    // the other to itself.
    juce::var record = obj();
    put(record, "userCode", u8(signIn.userCode));
    put(record, "url", u8(signIn.url));
    put(record, "urlComplete", u8(signIn.urlComplete));
    put(record, "expires", static_cast<juce::int64>(signIn.expires));
    return record;
}

} // namespace

Account::Account() : base(kAccountService), nowS(wallSeconds) {}

// Destroying a std::thread that can still be joined ends the process, so the thread is joined
// first.
Account::~Account() { stop(); }

// The slash after base matters: without it, a longer host name that merely begins like base would
// match too. Addresses on this computer pass only while serviceOnly is off.
bool Account::hostAllowed(const std::string& address) const {
    if (startsWith(address, base + "/")) return true;
    if (serviceOnly) return false;
    return startsWith(address, kLoopback) || startsWith(address, kLocalhost);
}

// Picks the web page shown for signing in. An address from the service's answer is kept when it
// lies on the maker's site, or on this computer while serviceOnly is off; anything else, an empty
// one included, becomes the activation page.
std::string Account::page(const std::string& address) const {
    const std::string signInPage = std::string(kMakerSite) + "activate";
    if (startsWith(address, kMakerSite) || startsWith(address, kMakerSiteWww)) return address;
    if (serviceOnly) return signInPage;
    if (startsWith(address, kLoopback) || startsWith(address, kLocalhost)) return address;
    return signInPage;
}

// Takes the first text that is not empty from "error", "message" and the fallback. It is cut as a
// juce::String, by characters and not bytes, so no UTF-8 sequence is split.
std::string Account::refused(const Answer& answer, const std::string& fallback) {
    std::string why = text(answer.body, "error");
    if (why.empty()) why = text(answer.body, "message");
    if (why.empty()) why = fallback;
    return u8(why).substring(0, static_cast<int>(kErrorChars)).toStdString();
}

// Callers read status 0 as "no answer": it is also what they get when the address is refused here
// and nothing is sent. The body stays void unless the call succeeded and its text parsed.
Account::Answer Account::http(const std::string& path, const juce::var& body, const std::string& bearer) {
    Answer answer;
    const std::string address = base + path;
    if (!hostAllowed(address) || address.find_first_of("\r\n ") != std::string::npos) return answer;
    std::vector<std::pair<std::string, std::string>> headers{{"Accept", "application/json"}};
    if (!bearer.empty()) headers.emplace_back("Authorization", "Bearer " + tokenChars(bearer));
    headers.emplace_back("Content-Type", "application/json");
    mac::HttpCall how;
    how.connectTimeoutMs = kConnectTimeoutMs;
    how.wholeTimeoutMs = kRequestTimeoutMs;
    how.maxBytes = kLargestAnswer;
    // Hands the call the stop flag, so that a request under way can notice halt or stop.
    how.cancel = &stopping;
    mac::HttpAnswer got;
    std::string error;
    const bool answered = httpCall("POST", address, headers, jsonLine(body), how, got, error);
    answer.status = got.status;
    if (answered) answer.body = parseJson(u8(got.body));
    return answer;
}

// Restores the saved session. Whatever fails on the way, the members keep the values they had, as
// they are assigned only after the last check.
void Account::load() {
    std::error_code failed;
    const auto size = std::filesystem::file_size(file, failed);
    if (failed || size > kLargestFile) return;
    std::string blob;
    // The size is checked again because the file may have grown since it was measured.
    if (readWhole(file, blob) != FileRead::read || blob.size() > kLargestFile) return;
    std::string plain;
    if (!vault::unseal(std::vector<uint8_t>(blob.begin(), blob.end()), vault::kAccountPurpose, plain)) return;
    const juce::var saved = parseJson(u8(plain));
    if (!isObject(saved) || saved.isArray()) return;
    std::lock_guard lock(mutex);
    // Tokens saved for another service address are not taken over, so they are not sent to this
    // one.
    if (textOf(saved["base"]) != base) return;
    access = textOf(saved["access"]);
    refresh = textOf(saved["refresh"]);
    accessExpires = int64Of(saved["accessExpires"]);
    id = textOf(saved["id"]);
    name = textOf(saved["name"]);
    email = textOf(saved["email"]);
    needsSignIn = flagOf(saved["needsSignIn"]);
}

// The caller holds the mutex. If sealing fails nothing is written, so the tokens do not reach the
// disk in plain form.
void Account::saveLocked() {
    juce::var saved = obj();
    put(saved, "base", u8(base));
    put(saved, "access", u8(access));
    put(saved, "refresh", u8(refresh));
    put(saved, "accessExpires", static_cast<juce::int64>(accessExpires));
    put(saved, "id", u8(id));
    put(saved, "name", u8(name));
    put(saved, "email", u8(email));
    put(saved, "needsSignIn", needsSignIn);
    std::vector<uint8_t> blob;
    if (!vault::seal(jsonLine(saved), vault::kAccountPurpose, blob)) return;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (!folder.empty()) makeFolder(folder);
    writeWhole(file, std::string(blob.begin(), blob.end()));
}

// Must not be called while the thread runs: assigning over a std::thread that can be joined ends
// the process. After stop it may be called again, since the flag is lowered first.
void Account::start() {
    stopping = false;
    thread = std::thread([this] {
        // Linux allows 15 characters for a thread name; this one has 14.
        pthread_setname_np(pthread_self(), "orvane-account");
        run();
    });
}

// Only raises the flag and returns at once; stop also waits for the thread.
void Account::halt() { stopping = true; }

void Account::stop() {
    // The flag must be up before the join, or the loop in run would never end. A second call, or
    // one without a start, finds nothing to join.
    stopping = true;
    if (thread.joinable()) thread.join();
}

void Account::run() {
    if (stopping) return;
    while (!stopping) {
        std::this_thread::sleep_for(kPassPeriod);
        // Checked again after the sleep, so that no new poll begins once stopping was asked for.
        if (stopping) break;
        pollSignIn();
    }
}

// Asks for a new device code without holding the lock, then replaces any earlier sign-in. If the
// request fails, the earlier one goes on untouched.
bool Account::startSignIn(juce::var& result, std::string& error) {
    std::string from;
    {
        std::lock_guard lock(mutex);
        from = host;
    }
    juce::var request = obj();
    put(request, "client", "orvane-win");
    put(request, "host", u8(from));
    const Answer answer = http("/api/auth/device", request, {});
    if (answer.status == 0) {
        error = kUnreachable;
        return false;
    }
    const juce::var& body = answer.body;
    const std::string deviceCode = text(body, "device_code"), userCode = text(body, "user_code");
    if (!flag(body, "ok") || deviceCode.empty() || userCode.empty()) {
        error = refused(answer, "Signing in cannot start right now.");
        return false;
    }
    // Keeps the service's pace between 2 and 30 seconds: 1 becomes 2, 60 becomes 30, and a missing
    // value counts as 5.
    const int64_t interval =
        present(body, "interval") ? std::clamp<int64_t>(int64Of(body["interval"]), 2, 30) : int64_t(5);
    // The same for the code's life, between one minute and half an hour, with ten minutes when not
    // stated.
    const int64_t lasts =
        present(body, "expires_in") ? std::clamp<int64_t>(int64Of(body["expires_in"]), 60, 1800) : int64_t(600);
    const std::string uri = text(body, "verification_uri"), complete = text(body, "verification_uri_complete");
    std::lock_guard lock(mutex);
    const int64_t now = nowS();
    resetSignIn(signIn);
    signIn.deviceCode = deviceCode;
    signIn.userCode = userCode;
    signIn.url = page(uri);
    signIn.urlComplete = page(complete.empty() ? uri : complete);
    signIn.interval = static_cast<int32_t>(interval);
    signIn.expires = now + lasts;
    // The first poll waits one whole interval.
    signIn.nextPoll = now + interval;
    result = signInRecord(signIn);
    return true;
}

// A poll under way is not interrupted; pollSignIn finds the device code changed and drops its
// answer.
void Account::cancelSignIn() {
    std::lock_guard lock(mutex);
    resetSignIn(signIn);
}

// Does at most one request per call, and none while there is no sign-in or the next poll is not
// yet due.
void Account::pollSignIn() {
    std::string code;
    {
        std::lock_guard lock(mutex);
        const int64_t now = nowS();
        if (signIn.deviceCode.empty() || now < signIn.nextPoll) return;
        if (now > signIn.expires) {
            resetSignIn(signIn);
            signIn.error = kCodeExpired;
            return;
        }
        code = signIn.deviceCode;
        // Set before the request, so a poll that gets no answer is repeated after the normal
        // interval and not on the next pass.
        signIn.nextPoll = now + signIn.interval;
    }
    juce::var request = obj();
    put(request, "grant", "device");
    put(request, "device_code", u8(code));
    const Answer answer = http("/api/auth/token", request, {});
    // No answer says nothing about the code, so the sign-in stays pending until it expires.
    if (answer.status == 0) return;

    const juce::var& body = answer.body;
    std::lock_guard lock(mutex);
    // A cancel or a new start during the request wins.
    if (signIn.deviceCode != code) return;
    const std::string state = text(body, "code");
    if (flag(body, "ok") && !text(body, "access_token").empty()) {
        takeSession(body);
        resetSignIn(signIn);
        saveLocked();
    } else if (state == "authorization_pending") {
    } else if (state == "slow_down") {
        // The poll already due counts the longer wait too.
        signIn.interval = static_cast<int32_t>(std::min<int64_t>(int64_t(signIn.interval) + 5, kLongestLife));
        // For example, a poll at second 100 with interval 5 set the next to 105; now the interval
        // is 10 and the next poll is due at 110.
        signIn.nextPoll += 5;
    } else if (state == "expired_token") {
        resetSignIn(signIn);
        signIn.error = kCodeExpired;
    } else if (state == "access_denied") {
        resetSignIn(signIn);
        signIn.error = kCancelledOnPage;
    } else {
        // Any other answer ends the sign-in, so polling stops and status shows the reason.
        resetSignIn(signIn);
        signIn.error = refused(answer, "Signing in did not work.");
    }
}

// The caller holds the mutex, has checked that the answer carries an access token, and saves
// afterwards.
void Account::takeSession(const juce::var& body) {
    access = text(body, "access_token");
    refresh = text(body, "refresh_token");
    const int64_t lasts = present(body, "expires_in")
                              ? std::clamp<int64_t>(int64Of(body["expires_in"]), -kLongestLife, kLongestLife)
                              : int64_t(3600);
    // Counts the token as expired a minute early, so it does not run out on its way to the
    // service: 3600 seconds give 3540.
    accessExpires = nowS() + lasts - 60;
    // An answer without account details leaves the known id, name and email in place.
    if (const juce::var who = body["account"]; isObject(who) && !who.isArray()) {
        id = textOf(who["id"]);
        name = textOf(who["name"]);
        email = textOf(who["email"]);
    }
    needsSignIn = false;
}

// Gives the access token in memory while it lasts, and otherwise trades the refresh token for a
// new one, which blocks the calling thread for a request.
bool Account::ensureAccess(std::string& token, std::string& error) {
    std::string kept;
    {
        std::lock_guard lock(mutex);
        if (!access.empty() && nowS() < accessExpires) {
            token = access;
            return true;
        }
        kept = refresh;
    }
    if (kept.empty()) {
        error = kSignInAgain;
        return false;
    }
    juce::var request = obj();
    put(request, "grant", "refresh");
    put(request, "refresh_token", u8(kept));
    const Answer answer = http("/api/auth/token", request, {});
    if (answer.status == 0) {
        error = kUnreachable;
        return false;
    }
    std::lock_guard lock(mutex);
    if (flag(answer.body, "ok") && !text(answer.body, "access_token").empty()) {
        takeSession(answer.body);
        saveLocked();
        token = access;
        return true;
    }
    // Being told to slow down, or any status outside 400 to 499, does not prove the session
    // invalid, so the tokens stay for a later try.
    if (answer.status == 429 || answer.status < 400 || answer.status > 499) {
        error = refused(answer, kBusy);
        return false;
    }
    // Any other 4xx means the service rejects the refresh token. Both tokens go, but the name and
    // email stay, and needsSignIn is saved so that it outlasts a restart.
    access.clear();
    refresh.clear();
    needsSignIn = true;
    saveLocked();
    error = kSessionEnded;
    return false;
}

// Tells the service first, while the tokens are still at hand, and ignores its answer: the local
// session is cleared even when the service cannot be reached.
void Account::signOut() {
    std::string bearer, kept;
    {
        std::lock_guard lock(mutex);
        bearer = access;
        kept = refresh;
    }
    if (!kept.empty()) {
        juce::var request = obj();
        put(request, "refresh_token", u8(kept));
        (void)http("/api/auth/logout", request, bearer);
    }
    std::lock_guard lock(mutex);
    access.clear();
    refresh.clear();
    id.clear();
    name.clear();
    email.clear();
    accessExpires = 0;
    resetSignIn(signIn);
    needsSignIn = false;
    std::error_code ignored;
    // The error code overload does not throw, and a file that was never written is no problem.
    std::filesystem::remove(file, ignored);
}

juce::var Account::status() {
    std::lock_guard lock(mutex);
    juce::var record = obj();
    // The refresh token decides, so an access token that has run out still counts as signed in.
    put(record, "signedIn", !refresh.empty());
    put(record, "needsSignIn", needsSignIn);
    put(record, "id", u8(id));
    put(record, "name", u8(name));
    put(record, "email", u8(email));
    put(record, "host", u8(host));
    const std::string https = "https://";
    put(record, "server", u8(serviceOnly && startsWith(base, https) ? base.substr(https.size()) : base));
    if (!signIn.deviceCode.empty()) put(record, "signIn", signInRecord(signIn));
    if (!signIn.error.empty()) put(record, "signInError", u8(signIn.error));
    return record;
}

// Looks only at whether a token is there, not at whether it has expired.
bool Account::holdsSession() {
    std::lock_guard lock(mutex);
    return !access.empty() || !refresh.empty();
}

} // namespace orvane
