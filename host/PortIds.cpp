/*
 * Turns the map of port identifiers into JSON text and back, and moves such text to and from disk.
 * Conversion and file access are separate steps, so saving takes uidsJson and then writeUidFile,
 * loading readUidFile and then uidsFrom. Parsing is lenient: unusable entries are skipped and
 * unusable numbers become 0.
 */
#include "host/PortIds.h"

#include "midi/Json.h"
#include "midi/JsonReader.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace orvane {

std::string uidsJson(const PortUidMap& uids) {
    Json json{"{", true};
    json.key("ports").open('[');
    for (const auto& [name, ids] : uids) {
        json.open('{').key("name").str(name).key("uidIn").integer(ids.uidIn).key("uidOut").integer(ids.uidOut);
        json.text += '}';
        json.first = false;
    }
    json.text += "]}\n";
    return json.text;
}

namespace {

// A number as it is, a boolean as 1 or 0, anything else 0; truncated toward
// zero. A value no identifier can have (outside 32 bits) means none.
int32_t identifier(const jr::V& v) {
    if (v.type == jr::V::Boolean) return v.boolean ? 1 : 0;
    if (v.type != jr::V::Number || !std::isfinite(v.number)) return 0;
    double t = std::trunc(v.number);
    // This test must precede the cast, because converting a double outside the range of int32_t is
    // undefined. 2147483648 gives 0, while -1.9 has become -1 and passes.
    if (t < -2147483648.0 || t > 2147483647.0) return 0;
    return static_cast<int32_t>(t);
}

} // namespace

PortUidMap uidsFrom(const std::string& text) {
    PortUidMap uids;
    jr::V root = jr::parse(text);
    const jr::V& ports = root["ports"];
    if (ports.type != jr::V::Array) return uids;
    for (const jr::V& element : ports.array) {
        const jr::V& name = element["name"];
        if (name.type != jr::V::String || name.string.empty()) continue;
        // A repeated name reaches the same entry and both identifiers are overwritten, so nothing
        // of the earlier element survives.
        VirtualPorts::Uids& ids = uids[name.string];
        ids.uidIn = identifier(element["uidIn"]);
        ids.uidOut = identifier(element["uidOut"]);
    }
    return uids;
}

bool readUidFile(const std::string& path, std::string& text) {
    text.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
    std::fclose(f);
    return true;
}

void writeUidFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return;
    // Bytes still in the stream's buffer count as written only once flushed.
    bool whole = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The call stands left of && so that it runs even after a short write; the same holds for
    // fclose below, which must release the stream.
    whole = std::fflush(f) == 0 && whole;
    fsync(fileno(f));
    whole = std::fclose(f) == 0 && whole;
    if (whole)
        std::rename(tmp.c_str(), path.c_str());
    else
        std::remove(tmp.c_str());
}

} // namespace orvane
