/*
 * Turns JSON device definitions into ordered lists of key and value settings, and keeps the
 * accepted ones with one entry per id. The text goes through parse, which checks the header
 * members and lets the collector for the kind write the settings. The trial then applies these to
 * a scratch device, and add appends the result or replaces the entry with the same id. Built-ins,
 * folder files and fetched updates all end in add, so the same rules hold for each. An update
 * takes two calls: planUpdate picks the offers, and acceptUpdate receives one of them with its
 * fetched text and stores it on disk before add.
 */
#include "mixer/ProfileStore.h"

#include "devices/Daw.h"
#include "devices/Deck.h"
#include "devices/Panel.h"
#include "host/Crypto.h"
#include "host/WholeFile.h"
#include "midi/Json.h"
#include "midi/JsonDoc.h"
#include "midi/Utf8.h"
#include "mixer/YLume.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

using jr::Ref;
using jr::V;

constexpr const char* kSchema = "qz.orvane.device/1";
constexpr const char* kManifestSchema = "qz.orvane.profiles/1";
constexpr const char* kNotManifest = "Not a profile manifest (schema qz.orvane.profiles/1).";
constexpr size_t kDigestDigits = 64;
constexpr size_t kMostGroups = 8;
constexpr size_t kMostPalette = 12;
constexpr size_t kMostMarkers = 8;

// A value as setting text: flags as "1"/"0", whole numbers in decimal,
// other numbers with six decimals, strings as they are, anything else empty.
std::string text(Ref v) {
    switch (v.type()) {
    case V::Boolean:
        return v.boolean() ? "1" : "0";
    case V::Number: {
        // Beyond 64 bits a whole number has no integer form (and the cast would be undefined).
        const double d = v.number();
        // The upper bound is strict because 2^63 itself does not fit an int64_t, while the lower
        // bound does. So 3.0 becomes "3" and 0.5 goes on to the decimal form as "0.500000".
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
            return std::to_string(static_cast<int64_t>(d));
        // Not printf: a decimal comma of the process locale would change the text.
        char out[400];
        // The largest double has 309 digits before the point; with a sign, the point and six
        // decimals that is 317 characters, so the buffer can't run out.
        const auto written = std::to_chars(out, out + sizeof out, d, std::chars_format::fixed, 6);
        return std::string(out, written.ptr);
    }
    case V::String:
        return std::string(v.string());
    default:
        return {};
    }
}

// Empty for anything but a string.
std::string str(Ref v) { return std::string(v.string()); }

bool isNumber(Ref v) { return v.type() == V::Number; }

// A number held to the int range before it is cut toward zero.
int whole(double d) {
    // std::clamp hands a NaN back unchanged, and casting that to int is undefined, so it is caught
    // first.
    if (std::isnan(d)) return 0;
    return static_cast<int>(std::trunc(std::clamp(d, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX))));
}

// An entry's "n" where flags count too: true is 1, anything else not a number 0.
int entryNumber(Ref n) {
    if (n.type() == V::Boolean) return n.boolean() ? 1 : 0;
    return isNumber(n) ? whole(n.number()) : 0;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// An absent member, a wrong type and an empty string all add nothing, which leaves the device's
// own default in force. The key is moved from only when a setting is made.
void whenText(Settings& out, std::string&& key, Ref v) {
    if (!v.string().empty()) out.emplace_back(std::move(key), v.string());
}

// A number written as a string, such as "32", is not taken here; only a JSON number is.
void whenNumber(Settings& out, std::string&& key, Ref v) {
    if (isNumber(v)) out.emplace_back(std::move(key), text(v));
}

// The same for an entry's setting: its stem ("pad:12") and leaf (".label")
// are joined only when the setting is made.
void whenText(Settings& out, std::string_view stem, std::string_view leaf, Ref v) {
    if (v.string().empty()) return;
    std::string key;
    key.append(stem).append(leaf);
    out.emplace_back(std::move(key), v.string());
}

void whenNumber(Settings& out, std::string_view stem, std::string_view leaf, Ref v) {
    if (!isNumber(v)) return;
    std::string key;
    key.append(stem).append(leaf);
    out.emplace_back(std::move(key), text(v));
}

// Unlike an empty text, false is passed on as "0", so a profile can switch something off and not
// merely leave it alone.
void whenFlag(Settings& out, std::string&& key, Ref v) {
    if (v.type() == V::Boolean) out.emplace_back(std::move(key), v.boolean() ? "1" : "0");
}

// The order of the settings matters: the profile and the strip counts come before the names, since
// YLume recognises a strip only up to the current count of its layer. A name for channel 20 placed
// ahead of "size.ch" would meet the default of 16 channels.
void mixerSettings(Ref doc, Settings& out) {
    const Ref target = doc["target"];
    const Ref size = doc["size"];
    whenText(out, "target.profile", target["profile"]);
    whenNumber(out, "size.ch", size["channels"]);
    whenNumber(out, "size.aux", size["aux"]);
    whenNumber(out, "size.fx", size["fxReturns"]);
    whenNumber(out, "size.bus", size["buses"]);
    whenNumber(out, "size.mtx", size["matrices"]);
    whenNumber(out, "size.dca", size["dca"]);
    whenText(out, "target.host", target["host"]);
    whenNumber(out, "target.port", target["port"]);
    for (const Ref entry : doc["channels"].items()) {
        const int n = entryNumber(entry["n"]);
        // A missing or unusable "n" arrives as 0, so this drops the entry along with zero and
        // negative numbers. A fraction is cut, so 2.9 names strip 2.
        if (n <= 0) continue;
        const std::string strip = "ch:" + std::to_string(n);
        whenText(out, strip + ".name", entry["name"]);
        whenNumber(out, strip + ".color", entry["color"]);
    }
    for (const Ref entry : doc["buses"].items()) {
        const int n = entryNumber(entry["n"]);
        if (n > 0) whenText(out, "bus:" + std::to_string(n) + ".name", entry["name"]);
    }
}

void deckSettings(Ref doc, Settings& out) {
    whenNumber(out, "universes", doc["universes"]);
    whenNumber(out, "playbacks", doc["playbacks"]);
    const Ref timecode = doc["timecode"];
    // Read with text and not whenText, so the rate may be a JSON number or a string: 25 and "25"
    // give the same setting.
    if (const std::string rate = text(timecode["rate"]); !rate.empty()) out.emplace_back("tc.rate", rate);
    size_t i = 0;
    for (const Ref group : doc["groups"].items()) {
        // Groups are numbered from 1 by their place in the array, and a group that yields no
        // setting still uses up its number. Those after the eighth are ignored without an error.
        if (i == kMostGroups) break;
        const std::string prefix = "group:" + std::to_string(++i);
        whenText(out, prefix + ".name", group["name"]);
        whenText(out, prefix + ".members", group["members"]);
        whenText(out, prefix + ".rgb", group["rgb"]);
        whenNumber(out, prefix + ".color", group["color"]);
    }
    i = 0;
    for (const Ref colour : doc["palette"].items()) {
        if (i == kMostPalette) break;
        const std::string prefix = "palette:" + std::to_string(++i);
        whenText(out, prefix + ".name", colour["name"]);
        // Added even when it is empty or not a string, unlike the name above, so each palette
        // entry that is read reaches the trial with a color setting.
        out.emplace_back(prefix + ".color", colour["color"].string());
    }
    const Ref output = doc["output"];
    if (const Ref artnet = output["artnet"]; artnet.type() == V::Object) {
        whenText(out, "artnet.host", artnet["host"]);
        whenNumber(out, "artnet.offset", artnet["offset"]);
    }
    if (const Ref sacn = output["sacn"]; sacn.type() == V::Object) {
        whenText(out, "sacn.host", sacn["host"]);
        whenNumber(out, "sacn.start", sacn["start"]);
    }
    if (const Ref msc = doc["msc"]; msc.type() == V::Object) {
        whenNumber(out, "msc.id", msc["id"]);
        whenFlag(out, "msc.on", msc["on"]);
    }
    // Kept apart from the rate above and placed last, so timecode is switched only after the rate
    // and the outputs have been set.
    whenFlag(out, "tc.on", timecode["on"]);
}

void dawSettings(Ref doc, Settings& out) {
    whenText(out, "protocol", doc["protocol"]);
    whenNumber(out, "strips", doc["strips"]);
    whenText(out, "daw", doc["daw"]);
    size_t i = 0;
    for (const Ref marker : doc["markers"].items()) {
        if (i == kMostMarkers) break;
        // A marker that is not a string still gets an empty name, which keeps the numbering in
        // step with the array: "Intro", 5, "Drop" become markers 1, 2 and 3, with the second one
        // empty.
        out.emplace_back("marker:" + std::to_string(++i) + ".name", marker.string());
    }
}

void panelSettings(Ref doc, Settings& out) {
    if (const Ref grid = doc["grid"]; grid.type() == V::Array && grid.size() == 2) {
        auto cell = grid.items().begin();
        // Read into its own variable before the iterator moves on, because the operands of one
        // long sum could be evaluated in either order. The array [8, 4] gives "8x4".
        const std::string across = text(*cell);
        out.emplace_back("grid", across + "x" + text(*++cell));
    }
    const Ref items = doc["items"];
    if (items.type() != V::Array) return;
    // A big panel grows the list by thousands: one allocation, not a dozen
    // copies. An item gives at most one setting for each of its members, and
    // at most five.
    size_t most = out.size();
    for (const Ref item : items.items()) most += std::min<size_t>(item.size(), 5);
    out.reserve(most);
    size_t i = 0;
    for (const Ref item : items.items()) {
        // Counts every item, including those with their own "n", because an item without one is
        // named by its position. If the first item says 5 and the second says nothing, the second
        // is pad 2, not pad 6.
        ++i;
        // One walk over the item's members in place of six lookups; a
        // repeated key keeps its last value, as a lookup would.
        Ref number, label, type, send, color, group;
        for (const Ref member : item.members()) {
            const std::string_view key = member.key();
            if (key == "n")
                number = member;
            else if (key == "label")
                label = member;
            else if (key == "type")
                type = member;
            else if (key == "send")
                send = member;
            else if (key == "color")
                color = member;
            else if (key == "group")
                group = member;
        }
        // A zero or negative "n" is not dropped here as it is for mixer strips; the key is built
        // from it and the trial device decides.
        const int n = isNumber(number) ? whole(number.number()) : static_cast<int>(std::min<size_t>(i, INT_MAX));
        // The prefix takes 4 characters and the longest int, -2147483648, takes 11, so 15 of the
        // 16 are the most that can be used. The view below points into this array and lasts for
        // one pass of the loop; the helpers copy it into the key.
        char stem[16] = "pad:";
        const std::string_view pad(stem,
                                   static_cast<size_t>(std::to_chars(stem + 4, stem + sizeof stem, n).ptr - stem));
        whenText(out, pad, ".label", label);
        whenText(out, pad, ".type", type);
        whenText(out, pad, ".send", send);
        whenNumber(out, pad, ".color", color);
        whenNumber(out, pad, ".group", group);
    }
}

// Spelled out and not left to isalnum, whose answer depends on the process locale. No path
// separator is in the set, which acceptUpdate relies on when it makes a file name from an id.
bool idByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The trial: every setting on a scratch device of the profile's kind. A
// scratch mixer only records its target: no name is looked up, no socket
// opened and no console driver started.
bool check(const Profile& profile, std::string& err) {
    std::unique_ptr<Device> device;
    if (profile.kind == "ylume") {
        auto mixer = std::make_unique<YLume>();
        mixer->trial = true;
        device = std::move(mixer);
    } else if (profile.kind == "deck") {
        device = makeDeck();
    } else if (profile.kind == "daw") {
        device = makeDaw();
    } else if (profile.kind == "panel") {
        device = makePanel();
    } else {
        err = "Unknown kind \"" + profile.kind + "\".";
        return false;
    }
    bool ok = true;
    // Settings are tried in the order they were collected, and the first refusal ends the trial,
    // so `err` names just that one.
    for (const auto& [key, value] : profile.settings) {
        std::string why;
        // A mapping is only parsed here and never handed to the scratch device, so its syntax is
        // tested without anything being mapped.
        if (key == "map.add") {
            Mapping mapping;
            if (!Mapping::parse(value, mapping, why)) {
                err = "mapping \"" + value + "\": " + why;
                ok = false;
                break;
            }
        } else if (!device->set(key, value, why)) {
            err = key + " = \"" + value + "\": " + why;
            ok = false;
            break;
        }
    }
    // Reached after a refusal too: the loop leaves by break and not by return, so the device is
    // stopped on both outcomes.
    device->stop();
    return ok;
}

bool endsWithJson(const char* name) {
    const size_t length = std::strlen(name);
    // The length test comes first, as the pointer would otherwise start before the name. The
    // comparison is case-sensitive, so a file ending in ".JSON" is passed over.
    return length >= 5 && std::strcmp(name + length - 5, ".json") == 0;
}

// Writes the bytes to `path`, created or emptied, and syncs them, so that
// the rename that follows never puts a cut file in place.
bool writeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt a write before any byte went out; that is tried again. A short
        // write is no failure either: the loop goes on from `done`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool synced = done == bytes.size() && ::fsync(fd) == 0;
    // The close stands first in the condition so that the descriptor is released even when writing
    // or syncing failed. Its own result counts too, because some file systems report a write error
    // only then.
    return ::close(fd) == 0 && synced;
}

} // namespace

// A refused built-in does not stop the ones after it. As the built-ins are in place before any
// folder can be loaded, a folder file with the same id replaces one when its version is equal or
// higher.
ProfileStore::ProfileStore() {
    for (const char* definition : kBuiltIn) {
        std::string err;
        if (!add(definition, "built-in", "", err))
            std::fprintf(stderr, "Orvane: built-in profile refused: %s\n", err.c_str());
    }
}

int64_t ProfileStore::versionKey(const std::string& version) {
    // Up to three numbers joined by dots, each after optional white space and
    // a sign; a number that does not fit an int makes the version unreadable.
    int64_t parts[3] = {0, 0, 0};
    size_t at = 0;
    int read = 0;
    for (; read < 3; ++read) {
        // From the second number on a dot has to come first. Without one the reading ends and the
        // remaining parts stay 0, so "1.2" counts as 1.2.0 and text after the last number read is
        // ignored.
        if (read > 0) {
            if (at >= version.size() || version[at] != '.') break;
            ++at;
        }
        while (at < version.size() && std::isspace(static_cast<unsigned char>(version[at]))) ++at;
        bool negative = false;
        if (at < version.size() && (version[at] == '+' || version[at] == '-')) negative = version[at++] == '-';
        // When no digit follows at the first number, `read` is still 0 and the version is refused
        // below; at a later number the parts already read stand.
        if (at >= version.size() || version[at] < '0' || version[at] > '9') break;
        int64_t n = 0;
        for (; at < version.size() && version[at] >= '0' && version[at] <= '9'; ++at) {
            n = n * 10 + (version[at] - '0');
            // Allows one more than INT_MAX because the sign is applied afterwards and INT_MIN
            // needs that magnitude. Stopping here also keeps a long run of digits from overflowing
            // `n`.
            if (n > static_cast<int64_t>(INT_MAX) + 1) return -1;
        }
        if (negative) n = -n;
        if (n > INT_MAX || n < INT_MIN) return -1;
        parts[read] = n;
    }
    if (read == 0 || parts[0] < 0 || parts[1] < 0 || parts[2] < 0) return -1;
    // "1.2.3" gives 1002003. Without the caps a large part would spill into its neighbour:
    // 1.1200.0 would come out above 2.0.0, but gives 1999000. In return, minor numbers from 999
    // upwards compare as equal.
    return parts[0] * 1000000 + std::min<int64_t>(parts[1], 999) * 1000 + std::min<int64_t>(parts[2], 999);
}

bool ProfileStore::parse(const std::string& definition, Profile& out, std::string& err) {
    const jr::Doc read(definition);
    const Ref doc = read.root();
    if (doc.type() != V::Object) {
        err = "Not a JSON object (or broken JSON).";
        return false;
    }
    if (doc["schema"].string() != kSchema) {
        err = "schema must be \"qz.orvane.device/1\".";
        return false;
    }
    // A refusal above leaves `out` untouched, while one below leaves it partly filled, so a caller
    // may use it only after true.
    out = Profile{};
    out.id = str(doc["id"]);
    if (out.id.empty() || out.id.size() > kIdBytes) {
        err = "A profile needs an \"id\" (1-64 characters).";
        return false;
    }
    if (!std::all_of(out.id.begin(), out.id.end(), idByte)) {
        err = "An id is letters, digits, dashes, dots.";
        return false;
    }
    // Both the JSON number 2 and the string "2.0.0" are accepted, and both get the key 2000000. A
    // missing version reads as empty text and is refused.
    out.version = text(doc["version"]);
    out.versionKey = versionKey(out.version);
    if (out.versionKey < 0) {
        err = "\"version\" is a number or \"1.2.3\".";
        return false;
    }
    out.kind = str(doc["kind"]);
    // The words of the definition are turned into those of the device host here; everything after
    // this, the trial included, knows only the latter. A definition may also use the host's words
    // directly.
    if (out.kind == "mixer") out.kind = "ylume";
    if (out.kind == "lights") out.kind = "deck";
    if (out.kind != "ylume" && out.kind != "deck" && out.kind != "daw" && out.kind != "panel") {
        err = "kind is mixer, lights, daw or panel.";
        return false;
    }
    // Cut at a whole character: a name is shown and written into JSON.
    out.name = utf8Prefix(str(doc["name"]), kNameBytes);
    if (out.name.empty()) out.name = out.id;
    out.maker = str(doc["maker"]);
    out.does = str(doc["does"]);
    out.status = str(doc["status"]);
    // A definition without a status counts as built, so it has to pass the trial, which add skips
    // for planned ones.
    if (out.status.empty()) out.status = "built";
    if (out.status != "planned" && out.status != "built" && out.status != "tested") {
        err = "status is planned, built or tested.";
        return false;
    }
    const Ref tested = doc["tested"];
    // The object form is joined as "on, date, by", leaving out an empty date or name. A plain
    // string is kept for display but does not support a "tested" status below.
    if (tested.type() == V::Object) {
        out.tested = str(tested["on"]);
        if (!tested["date"].string().empty()) out.tested += ", " + str(tested["date"]);
        if (!tested["by"].string().empty()) out.tested += ", " + str(tested["by"]);
    } else {
        out.tested = str(tested);
    }
    // An unsupported claim lowers the status and leaves a warning; the definition itself is still
    // admitted.
    if (out.status == "tested" &&
        (tested.type() != V::Object || tested["on"].string().empty() || tested["date"].string().empty())) {
        out.status = "built";
        out.warnings.emplace_back("says tested but names no real device and date (\"tested\": {\"on\", \"date\"}): "
                                  "loaded as built");
    }
    if (out.kind == "ylume")
        mixerSettings(doc, out.settings);
    else if (out.kind == "deck")
        deckSettings(doc, out.settings);
    else if (out.kind == "daw")
        dawSettings(doc, out.settings);
    else
        panelSettings(doc, out.settings);
    // Mappings follow the device settings in the list, each as "control|role|mode", with
    // "absolute" for a missing mode. Only a literal false for "feedback" adds "|nofb"; leaving it
    // out or writing 0 does not.
    for (const Ref entry : doc["mappings"].items()) {
        const std::string mode = str(entry["mode"]);
        std::string mapping =
            str(entry["control"]) + "|" + str(entry["role"]) + "|" + (mode.empty() ? "absolute" : mode);
        if (entry["feedback"].type() == V::Boolean && !entry["feedback"].boolean()) mapping += "|nofb";
        out.settings.emplace_back("map.add", std::move(mapping));
    }
    if (doc["bindings"].type() == V::Object) {
        // Bindings are counted and never become settings. A repeated key counts once.
        out.bindings = static_cast<int32_t>(std::min<size_t>(doc["bindings"].distinctKeys(), INT32_MAX));
        if (out.bindings > 0)
            out.warnings.push_back(std::to_string(out.bindings) +
                                   " wire binding(s) listed for reference; the engine's own protocol drivers send in "
                                   "this version");
    }
    return true;
}

std::string ProfileStore::sha256(const std::string& bytes) {
    crypto::Digest digest{};
    if (!crypto::sha256({crypto::Bytes(bytes)}, digest)) return {};
    char digits[kDigestDigits + 1];
    // Each call writes two digits and a terminating zero, which the next pair overwrites. The zero
    // after the last pair is the reason for the extra byte in the buffer.
    for (size_t i = 0; i < digest.size(); ++i) std::snprintf(digits + 2 * i, 3, "%02x", digest[i]);
    return std::string(digits, kDigestDigits);
}

bool ProfileStore::add(const std::string& definition, const std::string& source, const std::string& file,
                       std::string& err) {
    Profile profile;
    if (!parse(definition, profile, err)) return false;
    // Everything up to here works on a local profile, so a refusal leaves the store as it was. A
    // planned profile skips the trial, which means its settings have not been proven on a device.
    if (profile.status != "planned" && !check(profile, err)) return false;
    profile.source = source;
    profile.file = file;
    for (Profile& loaded : all) {
        if (loaded.id != profile.id) continue;
        // Only a strictly older version is refused; an equal one replaces what is loaded. The
        // replacement takes over the old position, so the order of the list stays the same.
        if (profile.versionKey < loaded.versionKey) {
            err = "an older version (" + profile.version + ") than the one loaded (" + loaded.version + ")";
            return false;
        }
        loaded = std::move(profile);
        return true;
    }
    all.push_back(std::move(profile));
    return true;
}

int ProfileStore::loadFolder(const std::string& folder, std::vector<std::string>& errors) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    // A folder that is missing or can't be opened counts as empty and adds no line to `errors`.
    if (!dir) return 0;
    int admitted = 0;
    // The directory gives its entries in no fixed order. The higher version wins either way, but
    // of two files with the same id and version the one read last stays.
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (!endsWithJson(name)) continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is loaded like the file itself.
        // Directories and entries that can't be examined are skipped without a line.
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        if (info.st_size > static_cast<off_t>(kMostFileBytes)) {
            errors.push_back(std::string(name) + ": bigger than 512 KB");
            continue;
        }
        // Only a regular file is opened: opening a pipe would wait for a writer.
        std::string definition;
        // A file that can't be read goes on as an empty definition. The parser refuses that, so
        // the file still gets its line in `errors`.
        if (!S_ISREG(info.st_mode) || readWhole(path, definition) != FileRead::read) definition.clear();
        std::string err;
        if (add(definition, "folder", name, err))
            ++admitted;
        else
            errors.push_back(std::string(name) + ": " + err);
    }
    return admitted;
}

// The pointer leads into the store's own list, so it must not be kept across a call that admits a
// profile.
const Profile* ProfileStore::find(const std::string& id) const {
    for (const Profile& profile : all)
        if (profile.id == id) return &profile;
    return nullptr;
}

std::string ProfileStore::list() const {
    Json json{"[", true};
    for (const Profile& p : all) {
        json.open('{');
        json.key("id").str(p.id);
        json.key("kind").str(p.kind);
        json.key("name").str(p.name);
        json.key("maker").str(p.maker);
        json.key("version").str(p.version);
        json.key("status").str(p.status);
        json.key("tested").str(p.tested);
        json.key("does").str(p.does);
        json.key("source").str(p.source);
        json.key("file").str(p.file);
        json.key("settings").integer(static_cast<int64_t>(p.settings.size()));
        json.key("bindings").integer(p.bindings);
        json.key("warnings").open('[');
        for (const std::string& warning : p.warnings) json.str(warning);
        // These brackets go straight into the text, past the writer's own calls, so `first` has to
        // be cleared by hand for the next profile to be preceded by a comma.
        json.text += "]}";
        json.first = false;
    }
    json.text += ']';
    return json.text;
}

std::vector<ProfileStore::Wanted> ProfileStore::planUpdate(const std::string& manifest, std::string& err) const {
    const jr::Doc read(manifest);
    const Ref doc = read.root();
    if (doc.type() != V::Object || doc["schema"].string() != kManifestSchema) {
        err = kNotManifest;
        return {};
    }
    std::vector<Wanted> out;
    for (const Ref entry : doc["profiles"].items()) {
        Wanted wanted{str(entry["id"]), {}, text(entry["version"]), str(entry["url"]), str(entry["sha256"])};
        const int64_t key = versionKey(wanted.version);
        // Unusable entries are passed over and do not spoil the rest of the manifest. Only the
        // length of the digest is tested here; one with other characters than hexadecimal digits
        // fails the comparison in acceptUpdate.
        if (wanted.id.empty() || key < 0 || wanted.sha256.size() != kDigestDigits ||
            wanted.url.rfind("https://", 0) != 0)
            continue;
        if (const Profile* loaded = find(wanted.id)) {
            wanted.have = loaded->version;
            // An offer has to be strictly newer than the loaded profile, whether that is a
            // built-in or a folder file.
            if (loaded->versionKey >= key) continue;
        }
        out.push_back(std::move(wanted));
    }
    return out;
}

bool ProfileStore::acceptUpdate(const std::string& folder, const Wanted& entry, const std::string& definition,
                                std::string& err) {
    // The manifest may write its digest in capitals, while sha256 gives lower case. The comparison
    // covers the exact bytes received and comes before any of them is parsed.
    std::string digest = entry.sha256;
    for (char& c : digest)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (digest != sha256(definition)) {
        err = "The file's SHA-256 is not the manifest's: not used.";
        return false;
    }
    Profile profile;
    if (!parse(definition, profile, err)) return false;
    if (profile.id != entry.id) {
        err = "The file is \"" + profile.id + "\", not \"" + entry.id + "\".";
        return false;
    }
    // Keys are compared and not texts, so "2" in the manifest agrees with "2.0.0" in the file.
    if (profile.versionKey != versionKey(entry.version)) {
        err = "The file is version " + profile.version + ", the manifest said " + entry.version + ".";
        return false;
    }
    // Asked again because the store may have changed since the plan was made. This is stricter
    // than add, which would let an equal version through.
    if (const Profile* loaded = find(profile.id); loaded != nullptr && loaded->versionKey >= profile.versionKey) {
        err = "Not newer than " + loaded->version + ".";
        return false;
    }
    // The trial runs before the disk is touched, so a refused definition never replaces a working
    // file.
    if (profile.status != "planned" && !check(profile, err)) return false;
    ::mkdir(folder.c_str(), 0755);
    // The id's bytes are letters, digits, "-", "." and "_" (the reader saw to
    // it), so the file lies inside the folder whatever the manifest said.
    const std::string target = folder + "/" + profile.id + ".json";
    // The name does not end in ".json", so loadFolder ignores a leftover. Being in the same
    // folder, it can be renamed over the target in one step.
    const std::string temporary = target + ".tmp";
    if (!writeFile(temporary, definition)) {
        err = "Can't write " + temporary + ".";
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        err = "Can't replace " + target + ".";
        return false;
    }
    // Parses and tries the text once more, as the local profile has served only for the checks.
    // The file is already in place at this point.
    return add(definition, "folder", profile.id + ".json", err);
}

} // namespace orvane
