#pragma once
// Reading the relay web API's answers, and the texts that go into its
// requests. Private to the internet links.
#include "wan/WanJson.h"
#include "wan/WanRecords.h"

#include <string>

namespace orvane {

// Parses the answer (text that is not JSON gives a null value) and decides
// whether it succeeded: status 200 and a true "ok". Otherwise the error is
// the answer's own non-empty "error", or "The QZ relay answered " and the
// status.
bool replyOk(const std::string& body, int status, wanjson::V& value, std::string& error);

// One device of a device list; every member is optional.
WanDevice deviceOf(const wanjson::V& value);

// An invitation code as typed, reduced to its letters and digits in upper
// case with O read as 0 and I and L as 1.
std::string normalisedCode(const std::string& typed);

// The text as one URL path segment: every byte but ASCII letters, digits and
// "-._~" percent-encoded.
std::string pathSegment(const std::string& text);

} // namespace orvane
