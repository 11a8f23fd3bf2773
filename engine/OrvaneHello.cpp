/*
 * Reads a hello text into a fresh object and moves that over the old one, so no member of an
 * earlier text survives. Text that is not a JSON object is still kept, with record() false.
 */
#include "engine/OrvaneHello.h"

#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/Values.h"

namespace orvane {

OrvaneHello& OrvaneHello::operator=(std::string_view text) {
    OrvaneHello read;
    read.text_ = std::string(text);
    if (!read.text_.empty()) {
        const juce::var hello = parseJson(u8(read.text_));
        read.record_ = isObject(hello);
        if (read.record_) {
            for (size_t i = 0; i < kShown.size(); ++i)
                if (has(hello, kShown[i])) read.shown_[i] = textOf(hello[kShown[i]]);
            // An empty array gives an empty list; a missing one leaves caps_ unset.
            if (const auto* caps = hello["caps"].getArray()) {
                read.caps_.emplace();
                for (int i = 0; i < caps->size() && static_cast<size_t>(i) < kCapsMax; ++i)
                    read.caps_->push_back(textOf(caps->getReference(i)));
            }
            read.net_ = textOf(hello["net"]);
        }
    }
    return *this = std::move(read);
}

const std::string& OrvaneHello::version() const {
    // Static, because a reference to it is returned.
    static const std::string none;
    return shown_[0] ? *shown_[0] : none;
}

} // namespace orvane
