// The USB vendor and product ids under which the camera is looked for on Linux, where it has no
// device interface class: a built-in list extended by CAMLINK_USB_IDS=vvvv:pppp[,vvvv:pppp...].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camlink::usb {

struct UsbId {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    friend bool operator==(const UsbId&, const UsbId&) = default;
};

// Comma-separated vvvv:pppp pairs, one to four hex digits each; an empty text is an empty list.
// Nothing, with *error set, when any pair is malformed.
std::optional<std::vector<UsbId>> ParseUsbIds(std::string_view text, std::string* error);

// The built-in list followed by those of CAMLINK_USB_IDS; nothing when that variable is malformed
// (reported on standard error).
std::optional<std::vector<UsbId>> CameraUsbIds();

}  // namespace camlink::usb
