// Reaching the camera the Windows way: the device interfaces of a class are listed as device
// paths, the first is opened as a device file, and the camera is driven by the WinUSB calls on
// that file or by the vendor driver's requests (DeviceIoControl, ReadFile) to it, by the kind of
// the interface class. Win32 implements the listing, the opening and the calls; this file brings
// the link up over them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usb/usb_platform.h"

namespace camlink::usb {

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
    // Waits for the device without a time-out until data arrives or CancelIo.
    virtual bool ReadFile(void* buffer, uint32_t length, uint32_t* transferred) = 0;
    // Makes a pending ReadFile (from any thread) return false at once.
    virtual void CancelIo() = 0;
};

class DevicePathPlatform : public Platform {
public:
    // Paths of the present device interfaces of this class, in enumeration order; nullopt when the
    // device set cannot be obtained.
    virtual std::optional<std::vector<std::u16string>> ListDeviceInterfaces(const Guid& interfaceClass) = 0;
    // Read and write access, shared for read and write, existing only. Null on failure (access
    // denied, held by another program, gone).
    virtual std::unique_ptr<DeviceFile> OpenDevice(const std::u16string& path, bool overlapped) = 0;

    // The first path of the class (at most 511 units of it), opened overlapped for WinUSB, and the
    // link of that kind brought up on the file.
    std::unique_ptr<DeviceLink> OpenCamera(const Guid& interfaceClass, LinkKind kind,
                                           DeviceIdentity& identity) final;
};

}  // namespace camlink::usb
