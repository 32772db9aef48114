/*
 * Carries register, block and frame requests over one owned link and traces the outcome of each,
 * including those refused before reaching the device. Attach must come first: without a link every
 * request fails. Frame reads with a limit rely on the link's own time-out or, where it has none,
 * on the watchdog aborting them.
 */
#include "transport.h"

#include "camlink_registers.h"

namespace camlink {
namespace {

// A block's length travels in the 16-bit wLength field.
constexpr uint32_t kMaxBlockBytes = 0xFFFF;

}  // namespace

int Transport::Attach(std::unique_ptr<usb::DeviceLink> opened) {
    link = std::move(opened);
    // The callback uses the link through this object, so the link has to be in place before the
    // watchdog starts.
    return link->ReadsTimeOut() ? 0 : watchdog_.Start([this] { link->AbortRead(); });
}

void Transport::Close() {
    // The watchdog stops before the link goes, because its callback dereferences the link without
    // a null check.
    watchdog_.Stop();
    link.reset();
}

int Transport::WriteRegister(uint16_t reg, uint16_t value) {
    const bool ok = link && link->VendorRequest(true, CAM_REQUEST_WRITE, value, reg, nullptr, 0);
    trace.RegisterWrite(reg, value, ok);
    return ok ? 0 : 1;
}

int Transport::ReadRegister(uint16_t reg, uint16_t* value) {
    uint8_t bytes[2] = {};
    const bool ok = link && link->VendorRequest(false, CAM_REQUEST_READ, 0, reg, bytes, 2);
    const uint16_t result = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    // On failure the caller's variable keeps its old value. The low byte comes first: 0x34, 0x12
    // reads as 0x1234.
    if (ok) *value = result;
    trace.RegisterRead(reg, result, ok);
    return ok ? 0 : 1;
}

int Transport::BlockWrite(uint16_t reg, const uint8_t* data, uint32_t bytes) {
    // The request takes a mutable buffer for both directions; an OUT transfer only reads it.
    const bool ok = bytes <= kMaxBlockBytes && (data || bytes == 0) && link &&
                    link->VendorRequest(true, CAM_REQUEST_WRITE, 0, reg, const_cast<uint8_t*>(data), bytes);
    trace.BlockWrite(reg, bytes, ok);
    return ok ? 0 : 1;
}

int Transport::BlockRead(uint16_t reg, uint8_t* data, uint32_t bytes) {
    const bool ok = bytes <= kMaxBlockBytes && (data || bytes == 0) && link &&
                    link->VendorRequest(false, CAM_REQUEST_READ, 0, reg, data, bytes);
    trace.BlockRead(reg, bytes, ok);
    return ok ? 0 : 1;
}

int Transport::ReadRawFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                            std::optional<std::chrono::milliseconds> limit) {
    *transferred = 0;
    bool ok = false;
    if (link && limit && !link->ReadsTimeOut()) {
        watchdog_.Arm(*limit);
        ok = link->ReadFrame(buffer, bytes, transferred, std::nullopt);
        // Disarmed as soon as the read returns, so that this limit cannot abort a later read.
        watchdog_.Disarm();
    } else if (link) {
        ok = link->ReadFrame(buffer, bytes, transferred, limit);
    }
    // A failed read reports no bytes, even if part of the frame had arrived.
    if (!ok) *transferred = 0;
    if (*transferred > bytes) *transferred = bytes;  // never report more than the buffer holds
    trace.BulkRead(bytes, *transferred, ok);
    return ok ? 0 : 1;
}

void Transport::AbortRawFrameRead() {
    if (link) link->AbortRead();
}

}  // namespace camlink
