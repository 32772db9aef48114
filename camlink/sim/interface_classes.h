// The two device interface classes under which the camera's driver publishes it.
#pragma once

#include "usb/usb_platform.h"

namespace camlink::sim {

// which: 1 {6636C37C-12E8-418E-8608-21AB6A72176D}, 2 {A29B04E0-703F-408D-B38D-C1C9795FEFF2}.
usb::Guid InterfaceClass(int which);

}  // namespace camlink::sim
