/*
 * Supplies the interface class GUIDs as values and as lower-case text in braces; a selector other
 * than 2 gives the first class.
 */
#include "sim/interface_classes.h"

#include <cstdio>

namespace camlink::sim {

usb::Guid InterfaceClass(int which) {
    if (which == 2) return {0xA29B04E0, 0x703F, 0x408D, {0xB3, 0x8D, 0xC1, 0xC9, 0x79, 0x5F, 0xEF, 0xF2}};
    return {0x6636C37C, 0x12E8, 0x418E, {0x86, 0x08, 0x21, 0xAB, 0x6A, 0x72, 0x17, 0x6D}};
}

std::string InterfaceClassText(int which) {
    const usb::Guid g = InterfaceClass(which);
    // The text is 38 characters long (32 hex digits, 4 hyphens, 2 braces), so it fits with its
    // terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

}  // namespace camlink::sim
