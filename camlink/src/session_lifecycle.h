// Opening and closing the session: what CamOpen and CamClose do, with the platform and the
// interface table as parameters so that other transports can be opened the same way.
#pragma once

#include <memory>
#include <span>

#include "transport.h"

namespace camlink {

int OpenSession(std::unique_ptr<usb::Platform> platform, std::span<const InterfaceTableEntry> table);
void CloseSession();

// Closes the session as CamClose does when the library is unloaded with a session open (dlclose,
// FreeLibrary), so that no thread of the library runs on in code that is about to go away.
void CloseSessionAtUnload();

}  // namespace camlink
