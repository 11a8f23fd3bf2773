// The state record: everything the interface shows, gathered afresh from the
// live objects on every "state" request.
#include "service/FrontJson.h"
#include "service/Service.h"
#include "service/Version.h"

#include "host/SystemNotices.h"

#include <unistd.h>

namespace orvane {

juce::var Service::stateJson() {
    juce::var engine = obj();
    put(engine, "name", u8(sessionName));
    put(engine, "bind", u8(options.bind));
    put(engine, "pid", static_cast<int>(getpid()));
    put(engine, "startedAt", static_cast<juce::int64>(startedAt));
    put(engine, "now", static_cast<juce::int64>(wallMs()));
    put(engine, "version", kVersion);
    put(engine, "build", kBuild);
    put(engine, "platform", "linux");
    put(engine, "testBuild", true);
    put(engine, "dataDir", u8(dataDir));
    put(engine, "computer", u8(mac::computerName()));

    juce::var root = obj();
    put(root, "engine", engine);
    put(root, "tickMs", static_cast<juce::int64>(monotonicMs()));
    put(root, "notYet", juce::Array<juce::var>());
    return root;
}

} // namespace orvane
