/*
 * Writes and reads TXT records, in which one length byte leads each string, so no string can
 * exceed 255 bytes.
 */
#include "platform/dnssd/Txt.h"

namespace orvane::dnssd {

namespace {
constexpr size_t kLongestString = 255;
}

std::vector<uint8_t> buildTxt(const TxtItems& items) {
    std::vector<uint8_t> out;
    for (const auto& [key, value] : items) {
        // The longest key kept has 253 bytes: '=' makes it 254, which leaves one byte for the
        // value.
        if (key.empty() || key.find('=') != std::string::npos || key.size() + 1 >= kLongestString) continue;
        std::string item = key + "=" + value.substr(0, kLongestString);
        item.resize(std::min(item.size(), kLongestString));
        out.push_back(static_cast<uint8_t>(item.size()));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

TxtItems parseTxt(const uint8_t* data, size_t size) {
    TxtItems items;
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        // at is at most size here, so the subtraction cannot wrap. With 3 bytes left, a length of
        // 4 ends the walk, and the items found so far are kept.
        if (length > size - at) break;
        const std::string item(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const size_t equals = item.find('=');
        if (item.empty() || equals == 0) continue;
        if (equals == std::string::npos)
            items.emplace_back(item, std::string());
        else
            items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    }
    return items;
}

} // namespace orvane::dnssd
