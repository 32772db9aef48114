// Opening and closing the session: what CamOpen and CamClose do, with the platform and the
// interface table as parameters so that other transports can be opened the same way.
#pragma once

#include <memory>
#include <span>

#include "transport.h"

namespace camlink {

int OpenSession(std::unique_ptr<usb::Platform> platform, std::span<const InterfaceTableEntry> table);
void CloseSession();

}  // namespace camlink
