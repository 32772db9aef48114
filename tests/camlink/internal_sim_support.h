// Helpers for the emulated camera's own tests: a virtual bus built from knob text, and register
// access through the vendor requests of its link.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/interface_classes.h"
#include "sim/sim_knobs.h"
#include "sim/virtual_bus.h"

namespace sim_test {

using namespace camlink;

inline std::unique_ptr<sim::VirtualBus> MakeBus(const std::string& knobText) {
    std::string error;
    auto knobs = sim::ParseSimKnobs(knobText, &error);
    EXPECT_TRUE(knobs) << error;
    if (!knobs) return nullptr;
    auto bus = sim::VirtualBus::Create(*knobs, &error);
    EXPECT_TRUE(bus) << error;
    return bus;
}

// Register access through the vendor requests 0x60 (write) and 0x61 (read).
inline bool WriteRegister(usb::DeviceLink& link, uint16_t reg, uint16_t value) {
    return link.VendorRequest(true, 0x60, value, reg, nullptr, 0);
}

inline std::optional<uint16_t> ReadRegister(usb::DeviceLink& link, uint16_t reg) {
    uint8_t bytes[2] = {};
    if (!link.VendorRequest(false, 0x61, 0, reg, bytes, 2)) return std::nullopt;
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// An open emulated camera: the bus and a link to its first camera, of the given kind. Cameras open
// at the same time need different serial numbers: each holds its lock.
struct OpenCamera {
    explicit OpenCamera(const std::string& knobs = "", usb::LinkKind kind = usb::LinkKind::WinUsb)
        : bus(MakeBus(knobs)) {
        link = bus->OpenCamera(sim::InterfaceClass(1), kind, identity);
        EXPECT_TRUE(link);
    }

    bool Write(uint16_t reg, uint16_t value) { return WriteRegister(*link, reg, value); }
    std::optional<uint16_t> Read(uint16_t reg) { return ReadRegister(*link, reg); }

    // Mailbox: parameter to register 26, code to register 7, answer from 26 (or 4).
    uint16_t Command(uint16_t code, std::optional<uint16_t> parameter = std::nullopt, uint16_t answerRegister = 26) {
        if (parameter) {
            EXPECT_TRUE(Write(26, *parameter));
        }
        EXPECT_TRUE(Write(7, code));
        return Read(answerRegister).value_or(0xDEAD);
    }

    sim::SimDevice& Device() { return *bus->Devices().at(0); }

    std::unique_ptr<sim::VirtualBus> bus;
    usb::DeviceIdentity identity;
    std::unique_ptr<usb::DeviceLink> link;
};

}  // namespace sim_test
