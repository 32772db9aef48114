#include "sim/sim_link.h"

#include <algorithm>

#include "sim/device_identity.h"

namespace camlink::sim {
namespace {

// The knobs keep every string to what a string descriptor holds; a string is cut to the identity's
// field all the same.
void Store(char16_t (&to)[usb::kDeviceStringUnits], const std::u16string& from) {
    const size_t units = std::min(from.size(), usb::kDeviceStringUnits - 1);
    std::copy_n(from.begin(), units, to);
    to[units] = 0;
}

}  // namespace

SimLink::SimLink(std::shared_ptr<SimDevice> device, usb::LinkKind kind, std::unique_ptr<DeviceLock> lock,
                 std::function<void()> onClose)
    : device_(std::move(device)), kind_(kind), lock_(std::move(lock)), onClose_(std::move(onClose)) {}

SimLink::~SimLink() {
    if (onClose_) onClose_();
}

std::unique_ptr<SimLink> SimLink::BringUp(std::unique_ptr<SimLink> link, usb::DeviceIdentity& identity) {
    if (link->device_->Gone()) return nullptr;
    link->ReadIdentity(identity);
    return link;
}

bool SimLink::VendorRequest(bool hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                            uint32_t bytes) {
    if (bytes > 0 && !data) return false;
    return device_->VendorRequest(hostToDevice, request, value, index, {data, bytes});
}

bool SimLink::ReadFrame(uint8_t* buffer, uint32_t bytes, uint32_t* transferred,
                        std::optional<std::chrono::milliseconds>) {
    *transferred = 0;
    // Without a bulk IN endpoint (no-bulk-in) there is nothing to read.
    return !device_->Knobs().noBulkIn && device_->ReadFrame(buffer, bytes, transferred);
}

void SimLink::ReadIdentity(usb::DeviceIdentity& identity) {
    const DeviceIdentity& id = device_->Identity();
    identity.transportInfo = kind_ == usb::LinkKind::VendorDriver ? kDriverTransportInfo : 1;
    identity.vendorId = id.vendorId;
    identity.productId = id.productId;
    // no-strings: the descriptors have no strings, the driver's record empty fields.
    const std::u16string none;
    Store(identity.manufacturer, id.noStrings ? none : id.manufacturer);
    Store(identity.product, id.noStrings ? none : id.product);
    Store(identity.serialNumber, id.noStrings ? none : id.serial);
}

}  // namespace camlink::sim
