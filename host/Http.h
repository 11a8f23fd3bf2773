#pragma once
// One blocking HTTP or HTTPS request for the relay and update services.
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

} // namespace orvane::mac

namespace orvane {
using mac::httpRequest;
}
