/*
 * Turns the relay web API's answers into checked values and device records, and prepares text for
 * its requests. replyOk parses an answer and judges it, leaving the value with the caller, whose
 * device entries deviceOf can then read one by one. The two text helpers work byte by byte and
 * keep no state.
 */
#include "wan/RelayWeb.h"

#include "wan/LinkKeys.h"
#include "wan/WanText.h"

namespace orvane {

bool replyOk(const std::string& body, int status, wanjson::V& value, std::string& error) {
    value = wanjson::parse(body);
    if (status == 200 && value["ok"].asBool()) return true;
    const std::string& text = value["error"].asText();
    error = !text.empty() ? text : "The QZ relay answered " + std::to_string(status) + ".";
    return false;
}

WanDevice deviceOf(const wanjson::V& value) {
    WanDevice device;
    device.id = value["id"].asText();
    device.name = value["name"].asText();
    device.online = value["online"].asBool();
    device.thisDevice = value["thisDevice"].asBool();
    device.lastSeen = wholeOf(value["lastSeen"].asNumber(), UINT64_MAX);
    device.geo = geoOf(value["geo"]);
    // The fingerprint is taken through a bare pointer, so the length is checked first. A missing
    // or odd-sized key leaves it empty and the device is still listed.
    const std::vector<uint8_t> key = unb64(value["key"].asText());
    if (key.size() == 32) device.fingerprint = wancrypto::fingerprint(key.data());
    return device;
}

// Typed "ab-oi l" becomes "AB011": separators vanish, and the letters are raised to upper case
// before the look-alikes are replaced.
std::string normalisedCode(const std::string& typed) {
    std::string code;
    for (const char c : typed) {
        const bool digit = c >= '0' && c <= '9';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        if (!digit && !upper && !lower) continue;
        char u = lower ? static_cast<char>(c - 'a' + 'A') : c;
        if (u == 'O') u = '0';
        if (u == 'I' || u == 'L') u = '1';
        code += u;
    }
    return code;
}

std::string pathSegment(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Unsigned, because a negative char shifted right would index outside kHex. Byte 0xE9
        // gives "%E9".
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

} // namespace orvane
