/*
 * Turns a comma-separated text of hex id pairs into a list and appends it to the built-in one.
 * Each pair is cut at its first colon and both halves go through the same strict hex reader. One
 * bad half fails the whole text, so no partial list gets out. Failure is an empty optional, which
 * callers must keep apart from an empty list, a valid result.
 */
#include "usb/libusb/usb_ids.h"

#include <cstdio>
#include <cstdlib>

namespace camlink::usb {
namespace {

// Cameras whose ids are known. Empty until the shipped camera's ids are confirmed; until then a
// site names its camera in CAMLINK_USB_IDS.
const std::vector<UsbId> kKnownCameras = {};

std::optional<uint16_t> ParseHex16(std::string_view text) {
    // At most four digits keep the value within 16 bits: ffff gives 65535. A 0x prefix fails
    // below, since x is no digit.
    if (text.empty() || text.size() > 4) return std::nullopt;
    uint16_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace

std::optional<std::vector<UsbId>> ParseUsbIds(std::string_view text, std::string* error) {
    std::vector<UsbId> ids;
    if (text.empty()) return ids;
    for (;;) {
        const size_t comma = text.find(',');
        const std::string_view pair = text.substr(0, comma);
        const size_t colon = pair.find(':');
        const auto vendor = colon == std::string_view::npos ? std::nullopt : ParseHex16(pair.substr(0, colon));
        const auto product = colon == std::string_view::npos ? std::nullopt : ParseHex16(pair.substr(colon + 1));
        if (!vendor || !product) {
            *error = "'" + std::string(pair) + "' is not a vendor:product pair of hex numbers (for example 1234:abcd)";
            return std::nullopt;
        }
        ids.push_back({*vendor, *product});
        if (comma == std::string_view::npos) return ids;
        // After a trailing comma the text is empty here, and the next round refuses it as a pair
        // without a colon.
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::vector<UsbId>> CameraUsbIds() {
    std::vector<UsbId> ids = kKnownCameras;
    const char* text = std::getenv("CAMLINK_USB_IDS");
    std::string error;
    const auto extra = ParseUsbIds(text ? text : "", &error);
    if (!extra) {
        std::fprintf(stderr, "camlink: CAMLINK_USB_IDS: %s\n", error.c_str());
        return std::nullopt;
    }
    ids.insert(ids.end(), extra->begin(), extra->end());
    return ids;
}

}  // namespace camlink::usb
