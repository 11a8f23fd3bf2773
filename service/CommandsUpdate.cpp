// The updater's commands: its record, a check now, the worker and its
// settings.
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/Commands.h"
#include "service/Service.h"

namespace orvane::commands {

juce::var update(Service& service, const juce::var& /*request*/, juce::String& /*error*/) {
    return service.updateJson();
}

juce::var updateCheck(Service& service, const juce::var& /*request*/, juce::String& error) {
    std::string failure;
    // The record is read after the check has returned, so the reply includes its outcome.
    if (!service.checkForUpdate(failure)) {
        error = u8(failure);
        return {};
    }
    return service.updateJson();
}

juce::var updateInstall(Service& service, const juce::var& request, juce::String& error) {
    std::string failure;
    // A refusal to start becomes the error; otherwise the reply is the record as it stands just
    // after the start.
    if (!service.startUpdate(flagOf(request["dryRun"]), failure)) {
        error = u8(failure);
        return {};
    }
    return service.updateJson();
}

juce::var updateSet(Service& service, const juce::var& request, juce::String& /*error*/) {
    // An atomic, as the load below shows, so it is written without updateMutex.
    if (has(request, "allowManage")) service.allowManage = flagOf(request["allowManage"]);
    // Outside test mode url and pretendVersion are ignored without an error. The lock covers these
    // two texts alone and is released before updateJson is called.
    if (service.test) {
        std::lock_guard lock(service.updateMutex);
        if (has(request, "url")) service.updateUrl = textOf(request["url"]);
        if (has(request, "pretendVersion")) service.pretendVersion = textOf(request["pretendVersion"]);
    }
    service.dirty = true;
    juce::var reply = service.updateJson();
    put(reply, "allowManage", service.allowManage.load());
    return reply;
}

} // namespace orvane::commands
