// What the library needs from the platform to reach the camera: device interface discovery,
// opening a device path, the WinUSB calls and the vendor driver calls. Backends (the virtual bus of
// the emulated camera, libusb on Linux, SetupAPI and WinUSB on Windows) implement these three
// interfaces; the transport in camlink/src is written against them only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace camlink::usb {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
};

// USB setup packet fields, in USB order.
struct SetupPacket {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

struct InterfaceDescriptor {
    uint8_t interfaceNumber = 0;
    uint8_t alternateSetting = 0;
    uint8_t numEndpoints = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
};

enum class PipeType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct PipeInformation {
    PipeType pipeType = PipeType::Control;
    uint8_t pipeId = 0;  // endpoint address: bit 7 set for IN
    uint16_t maximumPacketSize = 0;
    uint8_t interval = 0;
};

// An initialised WinUSB interface on an open device file. Destruction frees it (WinUsb_Free).
class WinUsbInterface {
public:
    virtual ~WinUsbInterface() = default;
    virtual bool GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer,
                               uint32_t bufferLength, uint32_t* transferred) = 0;
    virtual bool QueryInterfaceSettings(uint8_t alternateSetting, InterfaceDescriptor* descriptor) = 0;
    virtual bool QueryPipe(uint8_t alternateSetting, uint8_t pipeIndex, PipeInformation* info) = 0;
    virtual bool FlushPipe(uint8_t pipeId) = 0;
    // Makes a pending ReadPipe on that pipe (from any thread) return false at once.
    virtual bool AbortPipe(uint8_t pipeId) = 0;
    virtual bool SetCurrentAlternateSetting(uint8_t alternateSetting) = 0;
    virtual bool ControlTransfer(const SetupPacket& setup, uint8_t* buffer, uint32_t bufferLength,
                                 uint32_t* transferred) = 0;
    // Synchronous: waits for the device without a time-out until data arrives or the pipe is aborted.
    virtual bool ReadPipe(uint8_t pipeId, uint8_t* buffer, uint32_t bufferLength, uint32_t* transferred) = 0;
};

// An opened device path. Destruction closes it.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // WinUsb_Initialize; null on failure.
    virtual std::unique_ptr<WinUsbInterface> WinUsbInitialize() = 0;
    // The vendor driver's requests.
    virtual bool DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                                 uint32_t* returned) = 0;
    virtual bool ReadFile(void* buffer, uint32_t length, uint32_t* transferred) = 0;
    // Makes a pending ReadFile (from any thread) return false at once.
    virtual void CancelIo() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;
    // Paths of the present device interfaces of this class, in enumeration order; nullopt when the
    // device set cannot be obtained.
    virtual std::optional<std::vector<std::u16string>> ListDeviceInterfaces(const Guid& interfaceClass) = 0;
    // Read and write access, shared for read and write, existing only. Null on failure (access
    // denied, held by another program, gone).
    virtual std::unique_ptr<DeviceFile> OpenDevice(const std::u16string& path, bool overlapped) = 0;
};

// The backend chosen from the environment when CamOpen runs: CAMLINK_DEVICE=sim gives the virtual
// bus of the emulated camera (configured by CAMLINK_SIM), CAMLINK_DEVICE=webcam the firmware model
// over a webcam (CAMLINK_WEBCAM); without CAMLINK_DEVICE the real camera's
// backend of this operating system. Null when no backend can serve; a malformed configuration is
// reported on standard error and also gives null.
std::unique_ptr<Platform> SelectPlatform();

}  // namespace camlink::usb
