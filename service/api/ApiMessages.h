#pragma once
// Turning a request frame into a JSON value and an answer into the reply
// envelope. No sockets here: the server and the tests share these.
#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <string_view>

namespace orvane::api {

// Answers one parsed request; fills error (left empty on success) and
// returns the result. May throw: answer() catches it.
using Handler = std::function<juce::var(const juce::var& request, juce::String& error)>;

// The bytes repaired as UTF-8, then parsed; void for text that is not JSON
// or nests brackets deeper than 64, which the handler answers like any other.
juce::var parseRequest(std::string_view bytes);

// One line: {"ok": error is empty, "result": result, "error": only when set}.
std::string replyText(const juce::var& result, const juce::String& error);

// parseRequest, the handler, then replyText. An exception out of the
// handler answers "The engine failed on this request." with a null result.
std::string answer(const Handler& handler, std::string_view bytes);

} // namespace orvane::api
