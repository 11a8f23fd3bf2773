#pragma once
// The virtual ports' unique identifiers kept per port name between runs, in
// "ports-mac.json": {"ports":[{"name":..,"uidIn":..,"uidOut":..},...]} on one
// line with a line feed, names in byte order, no blanks.
#include "host/VirtualPorts.h"

#include <map>
#include <string>

namespace orvane {

using PortUidMap = std::map<std::string, VirtualPorts::Uids>; // names compared byte by byte

// The whole file text.
std::string uidsJson(const PortUidMap& uids);
// The map a file text holds; empty for text that is not exactly one JSON
// value. Elements without a name are skipped, a later name wins.
PortUidMap uidsFrom(const std::string& text);

// Reads a whole file; false when it cannot be opened.
bool readUidFile(const std::string& path, std::string& text);
// Writes through path + ".tmp", forced to the disk, then renamed over the
// file; a file that cannot be made or a short write leaves the old one.
void writeUidFile(const std::string& path, const std::string& text);

} // namespace orvane
