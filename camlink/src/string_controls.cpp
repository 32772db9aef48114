// The device strings as controls: UTF-16 (char16_t) or 8-bit text, which is UTF-8 here.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "camlink.h"
#include "controls.h"
#include "text/utf16.h"

namespace camlink {
namespace {

// The 8-bit forms convert at most this many characters.
constexpr size_t kMaxConvertedUnits = 512;

std::u16string_view DeviceString(const CameraSession& session, unsigned id) {
    const char16_t* text = nullptr;
    switch (id) {
    case CAM_CTL_MANUFACTURER: case CAM_CTL_MANUFACTURER_W: text = session.identity.manufacturer; break;
    case CAM_CTL_PRODUCT: case CAM_CTL_PRODUCT_W: text = session.identity.product; break;
    default: text = session.identity.serialNumber; break;
    }
    return {text, std::char_traits<char16_t>::length(text)};
}

bool IsUtf16Form(unsigned id) {
    return id == CAM_CTL_MANUFACTURER_W || id == CAM_CTL_PRODUCT_W || id == CAM_CTL_SERIAL_W;
}


int ReadUtf16(std::u16string_view text, std::span<uint8_t> out, int* bytesOut) {
    const size_t needed = 2 * text.size() + 2;
    if (out.empty()) {
        if (bytesOut) *bytesOut = static_cast<int>(needed);
        return CAM_OK;
    }
    if (out.size() >= needed) {
        std::memcpy(out.data(), text.data(), 2 * text.size());  // the terminator is already zero
        if (bytesOut) *bytesOut = static_cast<int>(needed);
        return CAM_OK;
    }
    // Cut to fit: the last two bytes stay zero as the terminator.
    if (out.size() > 2) std::memcpy(out.data(), text.data(), out.size() - 2);
    if (bytesOut) *bytesOut = static_cast<int>(out.size());
    return CAM_OK;
}

int ReadUtf8(std::u16string_view text, std::span<uint8_t> out, int* bytesOut) {
    const std::optional<std::string> converted = text::Utf8FromUtf16(text.substr(0, kMaxConvertedUnits));
    const size_t needed = converted ? converted->size() + 1 : text.size() + 1;
    if (out.empty()) {
        if (bytesOut) *bytesOut = static_cast<int>(needed);
        return CAM_OK;
    }
    if (!converted || out.size() < needed) return CAM_ERR_FAILED;  // out stays cleared: an empty string
    std::memcpy(out.data(), converted->data(), converted->size());
    if (bytesOut) *bytesOut = static_cast<int>(needed);
    return CAM_OK;
}

}  // namespace

int ReadStringControl(const CameraSession& session, unsigned id, std::span<uint8_t> out, int* bytesOut) {
    const std::u16string_view text = DeviceString(session, id);
    return IsUtf16Form(id) ? ReadUtf16(text, out, bytesOut) : ReadUtf8(text, out, bytesOut);
}

}  // namespace camlink
