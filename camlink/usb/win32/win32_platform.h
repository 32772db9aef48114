// Reaching the camera on Windows: SetupAPI lists the present device interfaces of a class,
// CreateFileW opens one, and the WinUSB calls or the vendor driver's requests (DeviceIoControl,
// ReadFile) go to the open handle. Each call is the platform call of the same name.
#pragma once

#include <windows.h>

#include "usb/device_path_platform.h"

namespace camlink::usb {

class Win32Platform final : public DevicePathPlatform {
public:
    std::optional<std::vector<std::u16string>> ListDeviceInterfaces(const Guid& interfaceClass) override;
    std::unique_ptr<DeviceFile> OpenDevice(const std::u16string& path, bool overlapped) override;
};

}  // namespace camlink::usb
