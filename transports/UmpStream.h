#pragma once
// UMP stream messages (type 0xF): what two endpoints tell each other about
// themselves once a session stands, and the names that arrive split over
// several messages.
#include "transports/Ump.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ump::stream {

using Message = std::array<uint32_t, 4>;

enum Status : uint16_t {
    endpointDiscovery = 0x000,
    endpointInfo = 0x001,
    deviceIdentity = 0x002,
    endpointName = 0x003,
    productInstanceId = 0x004,
    configRequest = 0x005,
    configNotification = 0x006,
    blockDiscoveryStatus = 0x010,
    blockInfoStatus = 0x011,
    blockName = 0x012,
};

// `filter`: bit 0 endpoint info, 1 device identity, 2 name, 3 product
// instance id, 4 stream configuration.
Message discovery(uint8_t filter, uint32_t major, uint32_t minor);
Message info(bool midi1, bool midi2, uint32_t blockCount, bool staticBlocks, uint32_t major, uint32_t minor);
Message identity(uint32_t manufacturer, uint16_t family, uint16_t model, uint32_t revision);
Message config(bool request, Protocol protocol, bool rxJr, bool txJr);
Message blockInfo(int number, int active, int direction, int uiHint, int midi1, int firstGroup, int groupCount,
                  int ciVersion, int sysex8Streams);
Message blockDiscovery(int block, uint8_t filter);

// A text as messages of `status`: endpoint name or product id when `block`
// is negative (14 bytes each), else the name of that function block (13).
// Split at byte boundaries; an empty text still gives one message.
std::vector<uint32_t> text(uint16_t status, std::string_view text, int block);

// Joins the parts of one received text; never longer than 98 bytes.
class TextAssembler {
public:
    std::string text;
    // Takes the four words of one text message; true when it ends the text.
    bool add(const uint32_t* words);
};

} // namespace orvane::ump::stream
