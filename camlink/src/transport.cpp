#include "transport.h"

#include <cstring>
#include <vector>

#include "driver_records.h"

namespace camlink {
namespace {

// A block's length travels in the 16-bit wLength field.
constexpr uint32_t kMaxBlockBytes = 0xFFFF;

}  // namespace

bool Transport::WinUsbControl(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                              uint32_t bytes) {
    usb::SetupPacket setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    setup.length = static_cast<uint16_t>(bytes);
    uint32_t transferred = 0;
    return winUsb && winUsb->ControlTransfer(setup, data, bytes, &transferred);
}

bool Transport::DriverRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index,
                              std::span<const uint8_t> blockOut, uint8_t* in, uint32_t inBytes) {
    if (!deviceFile) return false;
    const std::vector<uint8_t> record = EncodeRequestRecord(hostToDevice, request, value, index, blockOut);
    uint32_t returned = 0;
    return deviceFile->DeviceIoControl(CAM_IOCTL_VENDOR_REQUEST, record.data(), static_cast<uint32_t>(record.size()), in,
                                       inBytes, &returned);
}

int Transport::WriteRegister(uint16_t reg, uint16_t value) {
    const bool ok = usesWinUsb ? WinUsbControl(CAM_REQUEST_TYPE_OUT, CAM_REQUEST_WRITE, value, reg, nullptr, 0)
                               : DriverRequest(true, CAM_REQUEST_WRITE, value, reg, {}, nullptr, 0);
    trace.RegisterWrite(reg, value, ok);
    return ok ? 0 : 1;
}

int Transport::ReadRegister(uint16_t reg, uint16_t* value) {
    uint8_t bytes[2] = {};
    const bool ok = usesWinUsb ? WinUsbControl(CAM_REQUEST_TYPE_IN, CAM_REQUEST_READ, 0, reg, bytes, 2)
                               : DriverRequest(false, CAM_REQUEST_READ, 0, reg, {}, bytes, 2);
    const uint16_t result = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (ok) *value = result;
    trace.RegisterRead(reg, result, ok);
    return ok ? 0 : 1;
}

int Transport::BlockWrite(uint16_t reg, const uint8_t* data, uint32_t bytes) {
    bool ok = bytes <= kMaxBlockBytes && (data || bytes == 0);
    if (ok) {
        // The WinUSB call takes a mutable buffer for both directions; an OUT transfer only reads it.
        ok = usesWinUsb ? WinUsbControl(CAM_REQUEST_TYPE_OUT, CAM_REQUEST_WRITE, 0, reg, const_cast<uint8_t*>(data), bytes)
                        : DriverRequest(true, CAM_REQUEST_WRITE, 0, reg, {data, bytes}, nullptr, 0);
    }
    trace.BlockWrite(reg, bytes, ok);
    return ok ? 0 : 1;
}

int Transport::BlockRead(uint16_t reg, uint8_t* data, uint32_t bytes) {
    bool ok = bytes <= kMaxBlockBytes && (data || bytes == 0);
    if (ok) {
        ok = usesWinUsb ? WinUsbControl(CAM_REQUEST_TYPE_IN, CAM_REQUEST_READ, 0, reg, data, bytes)
                        : DriverRequest(false, CAM_REQUEST_READ, 0, reg, {}, data, bytes);
    }
    trace.BlockRead(reg, bytes, ok);
    return ok ? 0 : 1;
}

int Transport::ReadRawFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred) {
    *transferred = 0;
    bool ok = false;
    if (usesWinUsb) {
        // Pipe 0 is the control endpoint: without a bulk IN pipe there is nothing to read.
        ok = winUsb && bulkInPipe != 0 && winUsb->ReadPipe(bulkInPipe, buffer, bytes, transferred);
    } else {
        ok = deviceFile && deviceFile->ReadFile(buffer, bytes, transferred);
    }
    if (!ok) *transferred = 0;
    if (*transferred > bytes) *transferred = bytes;  // never report more than the buffer holds
    trace.BulkRead(bytes, *transferred, ok);
    return ok ? 0 : 1;
}

void Transport::AbortRawFrameRead() {
    if (usesWinUsb) {
        if (winUsb && bulkInPipe != 0) winUsb->AbortPipe(bulkInPipe);
    } else if (deviceFile) {
        deviceFile->CancelIo();
    }
}

void Transport::Close() {
    winUsb.reset();
    usesWinUsb = false;
    bulkInPipe = 0;
    deviceFile.reset();
}

}  // namespace camlink
