// Finding the camera through its device interface classes: each entry of the table names a class
// and the kind of link the camera is driven by under it; the backend opens the camera and brings
// the link up.
#include "transport.h"

namespace camlink {

const std::array<InterfaceTableEntry, 2> kInterfaceTable = {{
    {{0x6636C37C, 0x12E8, 0x418E, {0x86, 0x08, 0x21, 0xAB, 0x6A, 0x72, 0x17, 0x6D}}, kWinUsbKind},
    {{0xA29B04E0, 0x703F, 0x408D, {0xB3, 0x8D, 0xC1, 0xC9, 0x79, 0x5F, 0xEF, 0xF2}}, kWinUsbKind},
}};

std::unique_ptr<usb::DeviceLink> OpenFirstEntry(usb::Platform& platform, std::span<const InterfaceTableEntry> table,
                                                DeviceIdentity& identity) {
    for (const InterfaceTableEntry& entry : table) {
        const usb::LinkKind kind = entry.kind == kWinUsbKind ? usb::LinkKind::WinUsb : usb::LinkKind::VendorDriver;
        if (auto link = platform.OpenCamera(entry.interfaceClass, kind, identity)) return link;
    }
    return nullptr;
}

}  // namespace camlink
