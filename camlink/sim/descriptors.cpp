/*
 * Turns the knobs into the identity one emulated device reports, and that identity into the bytes
 * a host reads. IdentityOf comes first, since the descriptor and record builders take its result.
 * DeviceDescriptor and StringDescriptor agree through StringAt, so a nonzero index in the first
 * names a string that the second looks up. Nothing is kept between calls.
 */
#include "sim/descriptors.h"

#include <algorithm>

namespace camlink::sim {
namespace {

constexpr uint8_t kManufacturerIndex = 1, kProductIndex = 2, kSerialIndex = 3;

void PutU16(std::vector<uint8_t>& out, size_t offset, uint16_t v) {
    out[offset] = static_cast<uint8_t>(v);
    out[offset + 1] = static_cast<uint8_t>(v >> 8);
}

const std::u16string* StringAt(const DeviceIdentity& id, uint8_t index) {
    switch (index) {
        case kManufacturerIndex: return &id.manufacturer;
        case kProductIndex: return &id.product;
        case kSerialIndex: return &id.serial;
        default: return nullptr;
    }
}

// Index 0 tells a USB host that there is no such string. The index passed in must be 1 to 3, as
// StringAt gives null for others.
uint8_t IndexIfPresent(const DeviceIdentity& id, uint8_t index) {
    return id.noStrings || StringAt(id, index)->empty() ? 0 : index;
}

// Zero-terminated UTF-16 field of 256 units, cut to fit.
void PutText(std::vector<uint8_t>& out, size_t offset, const std::u16string& text) {
    // Stopping at 255 units leaves the last unit of the field at the zero the caller filled in.
    size_t units = std::min<size_t>(text.size(), 255);
    for (size_t i = 0; i < units; ++i) PutU16(out, offset + 2 * i, text[i]);
}

}  // namespace

DeviceIdentity IdentityOf(const SimKnobs& knobs, int deviceIndex) {
    DeviceIdentity id{knobs.vendorId, knobs.productId, knobs.manufacturer, knobs.product, knobs.serial,
                      knobs.noStrings};
    // An empty serial stays empty, so it still counts as absent; device index 1 appends "-2".
    if (deviceIndex > 0 && !id.serial.empty()) {
        for (char c : "-" + std::to_string(deviceIndex + 1)) id.serial.push_back(static_cast<char16_t>(c));
        // Cutting the front keeps the number that tells devices apart. 126 units make a string
        // descriptor of 2 + 2 * 126 = 254 bytes; one more would need 256, too many for its length
        // byte.
        if (id.serial.size() > 126) id.serial.erase(0, id.serial.size() - 126);
    }
    return id;
}

std::vector<usb::PipeInformation> Endpoints(bool noBulkIn) {
    using usb::PipeType;
    std::vector<usb::PipeInformation> pipes;
    if (!noBulkIn) pipes.push_back({PipeType::Bulk, 0x82, 512, 0});
    pipes.push_back({PipeType::Bulk, 0x02, 512, 0});
    if (!noBulkIn) pipes.push_back({PipeType::Bulk, kFramePipe, 512, 0});
    pipes.push_back({PipeType::Interrupt, 0x83, 16, 8});
    return pipes;
}

std::vector<uint8_t> DeviceDescriptor(const DeviceIdentity& id) {
    std::vector<uint8_t> d(18, 0);
    d[0] = 18;
    d[1] = kDescriptorDevice;
    PutU16(d, 2, 0x0200);  // USB 2.0
    d[4] = 0xFF;           // vendor-specific class
    d[7] = 64;             // endpoint 0 packet size
    PutU16(d, 8, id.vendorId);
    PutU16(d, 10, id.productId);
    PutU16(d, 12, 0x0100);  // device release 1.00
    d[14] = IndexIfPresent(id, kManufacturerIndex);
    d[15] = IndexIfPresent(id, kProductIndex);
    d[16] = IndexIfPresent(id, kSerialIndex);
    d[17] = 1;  // configurations
    return d;
}

std::optional<std::vector<uint8_t>> StringDescriptor(const DeviceIdentity& id, uint8_t index, uint16_t languageId) {
    if (id.noStrings) return std::nullopt;
    // Answered before the language check, because this is where the host learns which language to
    // ask for.
    if (index == 0) return std::vector<uint8_t>{4, kDescriptorString, 0x09, 0x04};
    const std::u16string* text = StringAt(id, index);
    if (!text || text->empty() || languageId != kLanguageEnglishUs) return std::nullopt;
    std::vector<uint8_t> d(2 + 2 * text->size(), 0);
    d[0] = static_cast<uint8_t>(d.size());
    d[1] = kDescriptorString;
    for (size_t i = 0; i < text->size(); ++i) PutU16(d, 2 + 2 * i, (*text)[i]);
    return d;
}

std::vector<uint8_t> IdentityRecord(const DeviceIdentity& id) {
    // Each text field takes 512 bytes: 4 + 512 = 516, 518 + 512 = 1030, 1030 + 512 = 1542. The
    // zero fill makes texts that are left out read as empty.
    std::vector<uint8_t> r(1542, 0);
    PutU16(r, 0, 2);  // transport information: the vendor driver
    PutU16(r, 2, id.vendorId);
    if (!id.noStrings) PutText(r, 4, id.manufacturer);
    PutU16(r, 516, id.productId);
    if (!id.noStrings) {
        PutText(r, 518, id.product);
        PutText(r, 1030, id.serial);
    }
    return r;
}

}  // namespace camlink::sim
