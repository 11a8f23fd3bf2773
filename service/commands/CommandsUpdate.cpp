// The updater's commands: its record, a check now, the worker and its
// settings.
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"

namespace orvane::commands {

// These commands drive the service's updater and answer with its update record, so the caller sees
// the state as it stands after the command. One that fails puts the reason in error and returns an
// empty value. Arguments are read first and checked together through refused, before anything is
// started or changed.
juce::var update(Service& service, const juce::var& /*request*/, juce::String& /*error*/) {
    return service.updateJson();
}

juce::var updateCheck(Service& service, const juce::var& /*request*/, juce::String& error) {
    std::string failure;
    if (!service.checkForUpdate(failure)) {
        error = u8(failure);
        return {};
    }
    return service.updateJson();
}

juce::var updateInstall(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const bool dryRun = args.flag("dryRun");
    if (args.refused(error)) return {};
    std::string failure;
    if (!service.startUpdate(dryRun, failure)) {
        error = u8(failure);
        return {};
    }
    return service.updateJson();
}

juce::var updateSet(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const bool allowManage = args.flag("allowManage");
    // Outside test mode these two are not read at all, so they refuse nothing.
    const std::string url = service.test ? args.text("url") : std::string();
    const std::string pretendVersion = service.test ? args.text("pretendVersion") : std::string();
    // Stands before the first write, so a request with one bad value changes none of the settings.
    if (args.refused(error)) return {};
    // A key left out keeps its present value: the bool read above can't tell absent from false.
    if (args.has("allowManage")) service.allowManage = allowManage;
    if (service.test) {
        std::lock_guard lock(service.updateMutex);
        if (args.has("url")) service.updateUrl = url;
        if (args.has("pretendVersion")) service.pretendVersion = pretendVersion;
    }
    service.dirty = true;
    juce::var reply = service.updateJson();
    put(reply, "allowManage", service.allowManage.load());
    return reply;
}

} // namespace orvane::commands
