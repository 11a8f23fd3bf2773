#pragma once
// The account client: signs this computer in to the maker's account service
// with a device code (the user confirms a short code on a web page while the
// engine polls), keeps the session sealed in "account.bin", renews the access
// token when the engine needs one, signs out, and reports its state. One
// object held by the engine front, with its own thread (a pass every 250 ms)
// and its own mutex; no web request is made while the mutex is held.
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {

// The maker's account service (a setting of the build, QZ_ACCOUNT_SERVICE)
// and web site.
extern const char* const kAccountService;
inline constexpr const char* kMakerSite = "https://orvane.net/";
inline constexpr const char* kMakerSiteWww = "https://www.orvane.net/";

class Account {
public:
    // A pending device-code sign-in; pending exactly while deviceCode is set.
    struct SignIn {
        std::string deviceCode, userCode, url, urlComplete, error;
        int32_t interval = 5; // seconds between polls
        int64_t expires = 0;  // seconds since 1970: the code runs out
        int64_t nextPoll = 0; // seconds since 1970
    };
    // One answer of the service: status 0 when none came (or no request was
    // made); the body as parsed JSON, void when there was none.
    struct Answer {
        int status = 0;
        juce::var body;
    };

    static constexpr size_t kLargestFile = 65536;
    static constexpr uint64_t kLargestAnswer = 262144;
    static constexpr int32_t kConnectTimeoutMs = 8000;
    static constexpr int32_t kRequestTimeoutMs = 20000;
    static constexpr size_t kErrorChars = 400;

    Account();
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    std::string file;        // "account.bin" in the data folder
    std::string base;        // the service's address, without a trailing "/"
    bool serviceOnly = true; // only the service and the maker's site; false: loopback test addresses too
    std::string host;        // this computer's name, cut to 40 characters
    std::string access;
    std::string refresh; // a session exists exactly while this is set
    std::string id, name, email;
    int64_t accessExpires = 0; // seconds since 1970
    SignIn signIn;
    bool needsSignIn = false; // the service ended the session
    std::mutex mutex;         // guards every member above
    // Seconds since 1970; tests step it.
    std::function<int64_t()> nowS;

    // Reads "account.bin": one that is missing, too large, not sealed here,
    // not an object or written for another base leaves the account signed out.
    void load();
    // Starts the thread; stop() ends and joins it (a request in progress is
    // cut short). halt() only asks, so that requests end early.
    void start();
    void halt();
    void stop();
    void run();
    // One poll of a pending sign-in when it is due.
    void pollSignIn();
    // Starts a device-code sign-in: {"userCode", "url", "urlComplete", "expires"}.
    bool startSignIn(juce::var& result, std::string& error);
    void cancelSignIn();
    // Ends the session at the service and forgets it ("account.bin" goes).
    void signOut();
    // A usable access token, renewed first when it has run out.
    bool ensureAccess(std::string& token, std::string& error);
    // The account record the interface reads.
    juce::var status();
    // Whether an access or a refresh token is held.
    bool holdsSession();

    // One POST to base + path; no request when the address is not allowed.
    Answer http(const std::string& path, const juce::var& body, const std::string& bearer);
    // The service's "error", else its "message", else the fallback; 400 characters at most.
    static std::string refused(const Answer& answer, const std::string& fallback);
    bool hostAllowed(const std::string& address) const;
    std::string page(const std::string& address) const;

private:
    void takeSession(const juce::var& body);
    void saveLocked();

    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace orvane
