#include "transport.h"

#include <cstring>

#include "driver_records.h"

namespace camlink {
namespace {

constexpr uint8_t kVendorOut = 0x40;  // vendor request, host to device, to the device
constexpr uint8_t kVendorIn = 0xC0;   // vendor request, device to host, to the device

bool WinUsbControl(CameraSession& session, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                   uint8_t* data, uint32_t bytes) {
    usb::SetupPacket setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    setup.length = static_cast<uint16_t>(bytes);
    uint32_t transferred = 0;
    return session.winUsbHandle && session.winUsbHandle->ControlTransfer(setup, data, bytes, &transferred);
}

bool DriverRequest(CameraSession& session, bool hostToDevice, uint8_t request, uint16_t value, uint16_t index,
                   std::span<const uint8_t> blockOut, uint8_t* in, uint32_t inBytes) {
    if (!session.deviceFile) return false;
    const std::vector<uint8_t> record = EncodeRequestRecord(hostToDevice, request, value, index, blockOut);
    uint32_t returned = 0;
    return session.deviceFile->DeviceIoControl(kIoctlVendorRequest, record.data(),
                                               static_cast<uint32_t>(record.size()), in, inBytes, &returned);
}

// A block's length travels in the 16-bit wLength field.
constexpr uint32_t kMaxBlockBytes = 0xFFFF;

}  // namespace

int WriteRegister(CameraSession& session, uint16_t reg, uint16_t value) {
    const bool ok = session.usesWinUsb
                        ? WinUsbControl(session, kVendorOut, kRequestWrite, value, reg, nullptr, 0)
                        : DriverRequest(session, true, kRequestWrite, value, reg, {}, nullptr, 0);
    session.trace.RegisterWrite(reg, value, ok);
    return ok ? 0 : 1;
}

int ReadRegister(CameraSession& session, uint16_t reg, uint16_t* value) {
    uint8_t bytes[2] = {};
    const bool ok = session.usesWinUsb ? WinUsbControl(session, kVendorIn, kRequestRead, 0, reg, bytes, 2)
                                       : DriverRequest(session, false, kRequestRead, 0, reg, {}, bytes, 2);
    const uint16_t result = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (ok) *value = result;
    session.trace.RegisterRead(reg, result, ok);
    return ok ? 0 : 1;
}

int BlockWrite(CameraSession& session, uint16_t reg, const uint8_t* data, uint32_t bytes) {
    bool ok = bytes <= kMaxBlockBytes && (data || bytes == 0);
    if (ok) {
        // The WinUSB call takes a mutable buffer for both directions; an OUT transfer only reads it.
        ok = session.usesWinUsb
                 ? WinUsbControl(session, kVendorOut, kRequestWrite, 0, reg, const_cast<uint8_t*>(data), bytes)
                 : DriverRequest(session, true, kRequestWrite, 0, reg, {data, bytes}, nullptr, 0);
    }
    session.trace.BlockWrite(reg, bytes, ok);
    return ok ? 0 : 1;
}

int BlockRead(CameraSession& session, uint16_t reg, uint8_t* data, uint32_t bytes) {
    bool ok = bytes <= kMaxBlockBytes && (data || bytes == 0);
    if (ok) {
        ok = session.usesWinUsb ? WinUsbControl(session, kVendorIn, kRequestRead, 0, reg, data, bytes)
                                : DriverRequest(session, false, kRequestRead, 0, reg, {}, data, bytes);
    }
    session.trace.BlockRead(reg, bytes, ok);
    return ok ? 0 : 1;
}

int ReadRawFrame(CameraSession& session, uint8_t* buffer, uint32_t bytes, uint32_t* transferred) {
    *transferred = 0;
    bool ok = false;
    if (session.usesWinUsb) {
        // Pipe 0 is the control endpoint: without a bulk IN pipe there is nothing to read.
        ok = session.winUsbHandle && session.bulkInPipe != 0 &&
             session.winUsbHandle->ReadPipe(session.bulkInPipe, buffer, bytes, transferred);
    } else {
        ok = session.deviceFile && session.deviceFile->ReadFile(buffer, bytes, transferred);
    }
    if (!ok) *transferred = 0;
    if (*transferred > bytes) *transferred = bytes;  // never report more than the buffer holds
    session.trace.BulkRead(bytes, *transferred, ok);
    return ok ? 0 : 1;
}

void AbortRawFrameRead(CameraSession& session) {
    if (session.usesWinUsb) {
        if (session.winUsbHandle && session.bulkInPipe != 0) session.winUsbHandle->AbortPipe(session.bulkInPipe);
    } else if (session.deviceFile) {
        session.deviceFile->CancelIo();
    }
}

void CloseTransport(CameraSession& session) {
    if (session.usesWinUsb) {
        session.winUsbHandle.reset();
        session.usesWinUsb = false;
    }
    if (session.isOpen) {
        session.deviceFile.reset();
        session.isOpen = false;
    }
    // A device file opened by an entry that then failed is released by the entry itself.
    session.deviceFile.reset();
}

}  // namespace camlink
