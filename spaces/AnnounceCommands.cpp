// The space commands on what people tell each other and on the record:
// taking a banner away (and saying it was seen), announcing, and the log as
// CSV text for the front to write into a file.
#include "spaces/SpaceCommand.h"
#include "spaces/SpaceDocuments.h"

#include <algorithm>
#include <ctime>

namespace orvane {

namespace {

constexpr size_t kAnnouncementsKept = 50;

// Inside double quotes, with every double quote doubled.
void csvField(std::string& out, const std::string& text) {
    // The quotes are written even around an empty text, so a comma or line break in the text stays
    // inside its field.
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

bool SpaceCommand::seen() {
    const std::string id = request["id"].str();
    const auto found = std::find_if(spaces.banners.begin(), spaces.banners.end(),
                                    [&](const Spaces::Shown& banner) { return banner.id == id; });
    if (found == spaces.banners.end()) return refuse("That announcement is gone.");
    // Taken out before the erase, which ends the life of the element that found points to; the
    // rest of the method needs its fields.
    const Spaces::Shown banner = std::move(*found);
    spaces.banners.erase(found);
    // The banner is gone for this user in any case. The sender is told only if the space still
    // exists, the announcement asked for it and its origin is known.
    if (const Space* space = spaces.find(banner.space);
        space != nullptr && banner.askSeen && !banner.fromOrvane.empty()) {
        Json out;
        out.first = true;
        out.open('{');
        out.key("t").str("op");
        out.key("space").str(space->id);
        out.key("by").str(spaces.person);
        out.key("op").str("seen");
        out.key("id").str(banner.id);
        close(out, '}');
        spaces.sendTo(banner.fromOrvane, out.text, 0, "seen");
    }
    ++spaces.changes;
    return true;
}

bool SpaceCommand::announce(Space& space) {
    if (!spaces.allowedLocked(space, needOperate, error)) return false;
    Announcement ann;
    // The number is used up also when the announcement is refused.
    ann.id = me + "#" + std::to_string(space.nextAnn) + "@" + std::to_string(now % 100000);
    // Stops at the limit instead of overflowing; from then on only the time part tells ids apart.
    if (space.nextAnn < INT32_MAX) ++space.nextAnn;
    ann.space = space.id;
    ann.from = by();
    ann.fromOrvane = me;
    ann.text = cutTo(request["text"].str(), kMessageBytes);
    ann.to = stringsFrom(request["to"]);
    ann.askSeen = request["askSeen"].yes(true);
    ann.when = request["when"].str();
    if (ann.when.empty()) ann.when = "now";
    ann.at = finiteI64(request["at"], 0);
    // Counted ahead of the refusals below, since nextAnn has already moved on by then.
    ++spaces.changes;
    if (ann.text.empty()) return refuse("Nothing to announce.");
    // A missing time was read as 0 above, so 0 stands for no time picked.
    if (ann.when == "at" && ann.at == 0) return refuse("Pick a time.");
    // Has to be built before ann is moved into the list.
    reply = "{\"id\":" + jsonText(ann.id) + "}";
    space.sentAnn.push_back(std::move(ann));
    // The 51st entry pushes out the oldest. The new one stays last, so back() below is still the
    // announcement just added.
    if (space.sentAnn.size() > kAnnouncementsKept) space.sentAnn.erase(space.sentAnn.begin());
    // One with another "when" is only stored here, not sent.
    if (space.sentAnn.back().when == "now") spaces.sendAnnouncement(space, space.sentAnn.back());
    return true;
}

bool SpaceCommand::exportLog(Space& space) {
    if (!spaces.allowedLocked(space, needSee, error)) return false;
    std::string csv = "time,who,kind,level,event,detail\r\n";
    csv.reserve(csv.size() + space.log.size() * 96);
    for (const auto& entry : space.log) {
        // The log keeps milliseconds, while localtime_r wants whole seconds; the stamp is in this
        // computer's time zone.
        const time_t seconds = static_cast<time_t>(entry.t / 1000);
        tm local{};
        localtime_r(&seconds, &local);
        char stamp[32];
        // strftime returns the number of characters written, which is the length append needs.
        csv.append(stamp, std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local));
        csv += ',';
        csvField(csv, entry.who);
        csv += ',';
        csv += entry.kind;
        csv += ',';
        csv += entry.level;
        csv += ',';
        csvField(csv, entry.event);
        csv += ',';
        csvField(csv, entry.detail);
        csv += "\r\n";
    }
    Json out;
    out.first = true;
    out.open('{');
    out.key("csv").str(csv);
    out.key("name").str(space.name);
    close(out, '}');
    reply = std::move(out.text);
    return true;
}

} // namespace orvane
