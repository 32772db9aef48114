// Helpers for the emulated camera's own tests: a virtual bus built from knob text, and register
// access through the vendor control requests.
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

// Register access through the vendor control requests 0x60 (write) and 0x61 (read).
inline bool WriteRegister(usb::WinUsbInterface& usb, uint16_t reg, uint16_t value) {
    uint32_t transferred = 0;
    return usb.ControlTransfer({0x40, 0x60, value, reg, 0}, nullptr, 0, &transferred);
}

inline std::optional<uint16_t> ReadRegister(usb::WinUsbInterface& usb, uint16_t reg) {
    uint8_t bytes[2] = {};
    uint32_t transferred = 0;
    if (!usb.ControlTransfer({0xC0, 0x61, 0, reg, 2}, bytes, 2, &transferred) || transferred != 2) return std::nullopt;
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// An open emulated camera: the bus, its first device file and a WinUSB interface on it. Cameras
// open at the same time need different serial numbers: each holds its lock.
struct OpenCamera {
    explicit OpenCamera(const std::string& knobs = "") : bus(MakeBus(knobs)) {
        auto paths = bus->ListDeviceInterfaces(sim::InterfaceClass(1));
        EXPECT_TRUE(paths && !paths->empty());
        file = bus->OpenDevice(paths->at(0), true);
        EXPECT_TRUE(file);
        usb = file->WinUsbInitialize();
        EXPECT_TRUE(usb);
    }

    bool Write(uint16_t reg, uint16_t value) { return WriteRegister(*usb, reg, value); }
    std::optional<uint16_t> Read(uint16_t reg) { return ReadRegister(*usb, reg); }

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
    std::unique_ptr<usb::DeviceFile> file;
    std::unique_ptr<usb::WinUsbInterface> usb;
};

}  // namespace sim_test
