// Messages from the page as the app reads them, and the reply record.
#include "app/PageBridge.h"
#include "midi/JsonReader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto request = orvane::app::readPageMessage(text)) {
        // What goes to the engine is the page's request object, whole.
        if (orvane::jr::parse(request->req).type != orvane::jr::V::Object) __builtin_trap();
        if (request->waitMs < orvane::app::kRelayWaitMs || request->waitMs > orvane::app::kRelayWaitMostMs)
            __builtin_trap();
        (void)orvane::app::urlAllowed(request->url);
    }
    // Any engine reply becomes a record the page can read.
    const orvane::jr::V record = orvane::jr::parse(orvane::app::replyRecord(1, true, text, "engine"));
    if (record.type != orvane::jr::V::Object || record["body"].type != orvane::jr::V::String) __builtin_trap();
    return 0;
}
