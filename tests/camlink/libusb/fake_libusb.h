// A fake libusb for the tests of the libusb backend: the backend's objects are linked against
// these definitions of the libusb functions instead of the real library (a link seam). Devices on
// the fake bus answer descriptors and vendor register requests, record what was sent, deliver
// numbered frames on bulk transfers (or hold them until cancelled or timed out) and can be
// unplugged.
#pragma once

#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake_libusb {

struct Endpoint {
    uint8_t address = 0;
    uint8_t attributes = 0;  // transfer type in bits 0-1
    uint16_t maxPacketSize = 512;
};

struct Interface {
    uint8_t number = 0;
    uint8_t interfaceClass = 0xFF;
    std::vector<Endpoint> endpoints;
};

struct Request {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    friend bool operator==(const Request&, const Request&) = default;
};

struct Device {
    // What the device is.
    uint8_t bus = 1;
    uint8_t address = 1;
    uint16_t vendorId = 0x1234;
    uint16_t productId = 0x5678;
    std::vector<Interface> interfaces;
    std::map<uint8_t, std::u16string> strings = {{1, u"Maker"}, {2, u"Camera"}, {3, u"SN-7"}};
    uint16_t languageId = 0x0407;
    std::map<uint16_t, uint16_t> registers = {{33, 1920}, {34, 1920}, {14, 1200}};

    // How it behaves.
    bool kernelDriverBound = false;
    bool claimedByAnotherProgram = false;
    bool accessDenied = false;
    bool framesFlow = true;
    bool unplugged = false;

    // What the backend did.
    std::vector<Request> setups;
    std::vector<std::vector<uint8_t>> outData;  // data stage of each OUT control transfer
    std::vector<uint8_t> submittedEndpoints;
    std::vector<unsigned> submittedTimeouts;  // of each bulk transfer, in ms (0: none)
    int openHandles = 0;
    int claimedInterface = -1;
    bool kernelDriverDetached = false;
    int kernelDriverAttaches = 0;
    int clearedHalt = -1;
    int alternateSetting = -1;
    uint32_t framesDelivered = 0;

    // The descriptors the fake hands out, built from the fields above.
    libusb_device_descriptor Descriptor() const;
    std::vector<uint8_t> DeviceDescriptorBytes() const;
};

// A vendor-specific interface with the given endpoints, as the camera has.
Interface CameraInterface(uint8_t number, std::vector<Endpoint> endpoints);
constexpr uint8_t kBulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr uint8_t kInterrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;

class Bus {
public:
    // A new empty bus replaces the last one.
    static Bus& Reset();
    static Bus& Get();

    std::shared_ptr<Device> Add(Device device);
    void Unplug(Device& device);
    void SetFramesFlow(Device& device, bool flow);
    // Blocks until `count` bulk transfers are pending (submitted, not completed); false when that
    // has not happened within the limit.
    bool WaitForPendingReads(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

    bool initFails = false;
    int contexts = 0;           // libusb_init minus libusb_exit
    int deviceLists = 0;        // lists not freed
    int configDescriptors = 0;  // config descriptors not freed
    int transfers = 0;          // transfers not freed

    // Everything below is the fake's own state, used by the libusb functions.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Device>> devices;
    std::vector<libusb_transfer*> pending;
    std::map<libusb_transfer*, std::chrono::steady_clock::time_point> deadlines;  // of pending ones with a timeout
    std::vector<libusb_transfer*> done;  // completed, callback not yet run
};

}  // namespace fake_libusb
