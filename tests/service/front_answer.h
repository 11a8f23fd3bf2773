#pragma once
// A request handed to an engine front the way the API socket hands it over,
// and its reply read back: for the tests that drive the front from inside.
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace orvane::test {

struct FrontAnswer {
    juce::var reply; // the whole of it
    bool ok;
    juce::String error;
    juce::var result;
};

inline FrontAnswer askFront(Service& service, std::string_view request) {
    const std::string text =
        api::answer([&](const juce::var& r, juce::String& e) { return service.handle(r, e); }, request);
    const juce::var reply = juce::JSON::parse(juce::String::fromUTF8(text.c_str()));
    return {reply, static_cast<bool>(reply["ok"]), reply["error"].toString(), reply["result"]};
}

} // namespace orvane::test
