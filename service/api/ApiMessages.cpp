#include "service/api/ApiMessages.h"

#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"

namespace orvane::api {

namespace {
// Made once: every Identifier made from text takes JUCE's process-wide string
// pool lock, which many clients at once would queue on.
const juce::Identifier kOk{"ok"};
const juce::Identifier kResult{"result"};
const juce::Identifier kError{"error"};
} // namespace

juce::var parseRequest(std::string_view bytes) { return parseJson(u8(bytes)); }

std::string replyText(const juce::var& result, const juce::String& error) {
    juce::var reply = obj();
    put(reply, kOk, error.isEmpty());
    put(reply, kResult, result);
    if (error.isNotEmpty()) put(reply, kError, error);
    return jsonLine(reply);
}

std::string answer(const Handler& handler, std::string_view bytes) {
    const juce::var request = parseRequest(bytes);
    juce::String error;
    juce::var result;
    try {
        result = handler(request, error);
    } catch (...) {
        // The one place where exceptions stop: a failing command must not take
        // the connection, or the engine, with it.
        result = juce::var();
        error = "The engine failed on this request.";
    }
    return replyText(result, error);
}

} // namespace orvane::api
