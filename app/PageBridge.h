#pragma once
// The page's side of the app: what a message from the page asks for, which
// addresses the app opens for it, and the reply record that goes back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvaneVersion.h"

namespace orvane::app {

// The app's version ("app.info", the About box): the engine's, one product.
inline constexpr std::string_view kAppVersion = ORVANE_VERSION;

// A request the page posted:
// {"name":"orvane","payload":{"id":N,"req":{"cmd":...}}}.
struct PageRequest {
    int32_t id = 0;
    std::string req;        // the request object as the page wrote it
    std::string cmd;        // its "cmd" when that is text
    std::string url;        // its "url" when that is text ("app.openUrl")
    std::optional<bool> on; // its "on" when that is true or false ("app.loginItem")
    uint32_t waitMs = 0;    // how long the relay waits for the engine's reply
};

// A relayed request waits at least this long for the engine's reply, longer
// when it names its own time ("timeoutMs", "waitMs") plus a margin, and never
// longer than the most.
inline constexpr uint32_t kRelayWaitMs = 60'000;
inline constexpr uint32_t kRelayMarginMs = 10'000;
inline constexpr uint32_t kRelayWaitMostMs = 600'000;

// Nothing for any other message: text that is no JSON, another name, a
// payload or request that is not an object.
std::optional<PageRequest> readPageMessage(std::string_view text);

// "app.openUrl": text without a quote, "<", ">", "|", blank, CR, LF or
// backslash that starts on the maker's web site or at a port of this computer.
bool urlAllowed(std::string_view url);

// The reply record {"id","ok","body","error"} as JSON text; a body that is
// not valid UTF-8 goes as empty text.
std::string replyRecord(int32_t id, bool ok, std::string_view body, std::string_view error);

// The script that hands that reply record to the page's listeners.
std::string replyScript(int32_t id, bool ok, std::string_view body, std::string_view error);

// The body of "app.info".
std::string appInfo(int engineStarts, std::string_view dataDir);

} // namespace orvane::app
