// Extension packets between Orvanes, as any datagram on the control port.
#include "engine/Extension.h"

#include <cstdlib>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every parser below gets the same datagram, so each also meets packets laid out for the
    // others.
    if (!isExtension(data, size)) return 0;
    EndNotice end;
    if (parseEnd(data, size, end) && endPacket(0, end).size() > 13 + kEndReasonMax) std::abort();
    uint16_t c = 0, d = 0;
    // The result is ignored: here only a crash or a sanitizer report can fail the run.
    parseMoved(data, size, c, d);
    std::vector<PathEntry> paths;
    if (parsePaths(data, size, paths)) {
        if (paths.size() > kMaxPathEntries) std::abort();
        std::vector<PathEntry> again;
        const auto wire = pathsPacket(0, paths);
        // What was parsed must survive being written and parsed again, though only the number of
        // entries is compared, not their contents.
        if (!parsePaths(wire.data(), wire.size(), again) || again.size() != paths.size()) std::abort();
    }
    DeviceList list;
    if (parseDeviceList(data, size, list) && list.entries.size() > 255) std::abort();
    Select select;
    if (parseSelect(data, size, select) && select.name.size() > 255) std::abort();
    SelectAnswer answer;
    parseSelectAnswer(data, size, answer);
    uint32_t id = 0;
    std::string text;
    parseRemoteCall(data, size, id, text);
    Chunk chunk;
    // The payload is all but 16 bytes of the datagram: 20 bytes must yield exactly 4.
    if (parseChunk(data, size, chunk) && chunk.bytes.size() + 16 != size) std::abort();
    return 0;
}
