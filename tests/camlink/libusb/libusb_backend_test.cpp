// The libusb backend against a fake libusb: the vendor and product id list, which device and
// interface are taken, the WinUSB-shaped calls as libusb requests (setup packets, endpoint, string
// language), claiming and giving back the device, an abort while a read is pending, and unplugging.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "camlink.h"
#include "fake_libusb.h"
#include "src/session.h"
#include "src/session_lifecycle.h"
#include "src/transport.h"
#include "test_support.h"
#include "usb/hardware_platform.h"
#include "usb/libusb/libusb_platform.h"
#include "usb/libusb/usb_ids.h"

using namespace camlink;
using fake_libusb::Bus;
using fake_libusb::CameraInterface;
using fake_libusb::Device;
using fake_libusb::kBulk;
using fake_libusb::kInterrupt;
using fake_libusb::Request;
using camlink_test::ReadControl;

namespace {

const usb::Guid kCameraClass = kInterfaceTable[0].interfaceClass;

// Endpoints as the library's endpoint choice sees them: the last bulk IN (0x84) carries frames.
Device Camera(uint8_t bus = 1, uint8_t address = 5, uint8_t interfaceNumber = 0) {
    Device device;
    device.bus = bus;
    device.address = address;
    device.interfaces = {CameraInterface(
        interfaceNumber, {{0x81, kBulk, 512}, {0x83, kInterrupt, 8}, {0x02, kBulk, 512}, {0x84, kBulk, 512}})};
    return device;
}

// The names of this process's threads that the library named ("camlink-..."), sorted, once the
// stream's two threads (started last at CamOpen) have named themselves.
std::vector<std::string> LibraryThreads() {
    std::vector<std::string> names;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        names.clear();
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            if (name.rfind("camlink-", 0) == 0) names.push_back(name);
        }
    } while (std::count_if(names.begin(), names.end(), [](const std::string& name) {
                 return name == "camlink-reader" || name == "camlink-convert";
             }) < 2 && std::chrono::steady_clock::now() < deadline);
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string WideControl(unsigned id) {
    char16_t text[64] = {};
    int bytes = 0;
    if (CamGetControlValue(id, text, sizeof text, &bytes) != CAM_OK) return u"<failed>";
    return text;
}

class LibUsbBackend : public ::testing::Test {
protected:
    void SetUp() override {
        Bus::Reset();
        unsetenv("CAMLINK_DEVICE");
        setenv("CAMLINK_USB_IDS", "1234:5678", 1);
    }
    void TearDown() override {
        CamClose();
        const Bus& bus_ = Bus::Get();
        // Everything the backend took from libusb is given back.
        EXPECT_EQ(bus_.contexts, 0);
        EXPECT_EQ(bus_.deviceLists, 0);
        EXPECT_EQ(bus_.configDescriptors, 0);
        EXPECT_EQ(bus_.transfers, 0);
        for (const auto& device : bus_.devices) EXPECT_EQ(device->openHandles, 0);
        unsetenv("CAMLINK_USB_IDS");
    }
    static Bus& bus() { return Bus::Get(); }
};

TEST(UsbIds, PairsOfHexNumbersSeparatedByCommas) {
    std::string error;
    using Ids = std::vector<usb::UsbId>;
    EXPECT_EQ(usb::ParseUsbIds("", &error), Ids{});
    EXPECT_EQ(usb::ParseUsbIds("1234:abcd", &error), (Ids{{0x1234, 0xABCD}}));
    EXPECT_EQ(usb::ParseUsbIds("0FD9:0063,1:2", &error), (Ids{{0x0FD9, 0x0063}, {1, 2}}));
    for (const char* bad : {"1234", "12345:1", "xyz:1", "1234:abcd,", ":1", "1234:", "12 4:1", "1234:5678;1:2"}) {
        error.clear();
        EXPECT_FALSE(usb::ParseUsbIds(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST_F(LibUsbBackend, HardwarePlatformOnlyWithIdsAndAWorkingLibusb) {
    unsetenv("CAMLINK_USB_IDS");
    EXPECT_EQ(usb::SelectHardwarePlatform(), nullptr);  // no id to look for
    setenv("CAMLINK_USB_IDS", "12:zz", 1);
    EXPECT_EQ(usb::SelectHardwarePlatform(), nullptr);
    setenv("CAMLINK_USB_IDS", "1234:5678", 1);
    bus().initFails = true;
    EXPECT_EQ(usb::SelectHardwarePlatform(), nullptr);
    bus().initFails = false;
    auto platform = usb::SelectHardwarePlatform();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(bus().contexts, 1);
    platform.reset();
    EXPECT_EQ(bus().contexts, 0);
    // No device on the bus: CamOpen fails as on a station whose camera is unplugged.
    EXPECT_EQ(CamOpen(), CAM_ERR_FAILED);
}

// Only listed ids with a vendor-specific interface that has a bulk IN endpoint are offered, in bus
// order, and only under the camera's interface class.
TEST_F(LibUsbBackend, DiscoveryByIdsAndInterface) {
    Device otherId = Camera(1, 2);
    otherId.productId = 0x9999;
    Device videoClass = Camera(1, 3);
    videoClass.interfaces[0].interfaceClass = 0x0E;
    Device noBulkIn = Camera(1, 4);
    noBulkIn.interfaces[0].endpoints = {{0x02, kBulk, 512}, {0x83, kInterrupt, 8}};
    Device secondInterface = Camera(1, 7);
    secondInterface.interfaces = {CameraInterface(0, {{0x01, kBulk, 512}}),
                                  CameraInterface(2, {{0x82, kBulk, 512}})};
    Device secondCamera = Camera(2, 3);
    secondCamera.vendorId = 0xABCD;
    secondCamera.productId = 0x0001;
    for (Device* device : {&otherId, &videoClass, &noBulkIn, &secondInterface, &secondCamera})
        bus().Add(std::move(*device));

    const std::vector<usb::UsbId> ids = {{0x1234, 0x5678}, {0xABCD, 0x0001}};
    auto platform = usb::LibUsbPlatform::Create(ids, kCameraClass);
    ASSERT_NE(platform, nullptr);
    // Not under the other class, nor as the vendor driver, which Linux does not have.
    usb::DeviceIdentity identity;
    EXPECT_EQ(platform->OpenCamera(kInterfaceTable[1].interfaceClass, usb::LinkKind::WinUsb, identity), nullptr);
    EXPECT_EQ(platform->OpenCamera(kCameraClass, usb::LinkKind::VendorDriver, identity), nullptr);
    for (const auto& device : bus().devices) EXPECT_EQ(device->openHandles, 0);

    // The library opens the first one and claims the interface that was found.
    ASSERT_EQ(OpenSession(std::move(platform), kInterfaceTable), CAM_OK);
    EXPECT_EQ(bus().devices[3]->claimedInterface, 2);
    EXPECT_EQ(bus().devices[4]->openHandles, 0);
    EXPECT_EQ(Session().transport.link->FramePipe(), 0x82);
    CamClose();

    // Without it, the camera of the second id.
    bus().Unplug(*bus().devices[3]);
    ASSERT_EQ(OpenSession(usb::LibUsbPlatform::Create(ids, kCameraClass), kInterfaceTable), CAM_OK);
    EXPECT_EQ(bus().devices[4]->claimedInterface, 0);
    EXPECT_EQ(ReadControl(CAM_CTL_VENDOR_ID), 0xABCD);
}

// CamOpen through the environment: the kernel driver is set aside, the interface claimed, the
// WinUSB initialisation and identity read are GET_DESCRIPTOR requests with the device's language,
// and closing gives everything back.
TEST_F(LibUsbBackend, OpenMapsTheWinUsbCallsOntoLibusb) {
    Device camera = Camera(3, 9, 1);
    camera.kernelDriverBound = true;
    auto device = bus().Add(std::move(camera));

    ASSERT_EQ(CamOpen(), CAM_OK);
    EXPECT_TRUE(device->kernelDriverDetached);
    EXPECT_EQ(device->claimedInterface, 1);
    EXPECT_EQ(device->clearedHalt, 0x84);
    EXPECT_EQ(device->alternateSetting, 0);
    EXPECT_EQ(Session().transport.link->FramePipe(), 0x84);
    const std::vector<Request> initialisation = {
        {0x80, 6, 0x0100, 0, 18},       {0x80, 6, 0x0300, 0, 256},      {0x80, 6, 0x0301, 0x0407, 256},
        {0x80, 6, 0x0302, 0x0407, 256}, {0x80, 6, 0x0303, 0x0407, 256},
    };
    ASSERT_GE(device->setups.size(), 2 * initialisation.size());
    EXPECT_EQ(std::vector<Request>(device->setups.begin(), device->setups.begin() + 5), initialisation);
    EXPECT_EQ(std::vector<Request>(device->setups.begin() + 5, device->setups.begin() + 10), initialisation);
    EXPECT_EQ(ReadControl(20), 0x1234);
    EXPECT_EQ(ReadControl(26), 0x5678);
    EXPECT_EQ(WideControl(22), u"Maker");
    EXPECT_EQ(WideControl(28), u"Camera");
    EXPECT_EQ(WideControl(40), u"SN-7");

    // The register primitives as vendor control transfers.
    CameraSession& session = Session();
    device->setups.clear();
    device->outData.clear();
    device->registers[65] = 0xBEEF;
    EXPECT_EQ(session.transport.WriteRegister(5, 0x1234), 0);
    uint16_t value = 0;
    EXPECT_EQ(session.transport.ReadRegister(65, &value), 0);
    EXPECT_EQ(value, 0xBEEF);
    const uint8_t block[3] = {7, 8, 9};
    EXPECT_EQ(session.transport.BlockWrite(13, block, 3), 0);
    uint8_t in[8];
    EXPECT_EQ(session.transport.BlockRead(65, in, 8), 0);
    EXPECT_EQ(device->setups, (std::vector<Request>{
                                  {0x40, 0x60, 0x1234, 5, 0}, {0xC0, 0x61, 0, 65, 2}, {0x40, 0x60, 0, 13, 3},
                                  {0xC0, 0x61, 0, 65, 8}}));
    EXPECT_EQ(device->outData.at(1), (std::vector<uint8_t>{7, 8, 9}));

    EXPECT_EQ(CamClose(), CAM_OK);
    EXPECT_EQ(device->claimedInterface, -1);
    EXPECT_FALSE(device->kernelDriverDetached);
    EXPECT_EQ(device->kernelDriverAttaches, 1);
}

// A camera that cannot be had: CamOpen returns 1 and leaves the device as it was.
TEST_F(LibUsbBackend, CameraHeldOrForbiddenFailsTheOpen) {
    const struct {
        const char* name;
        void (*fault)(Device&);
    } cases[] = {
        {"claimed by another program", [](Device& d) { d.claimedByAnotherProgram = true; }},
        {"claimed by another program, kernel driver bound",
         [](Device& d) { d.claimedByAnotherProgram = d.kernelDriverBound = true; }},
        {"no permission", [](Device& d) { d.accessDenied = true; }},
    };
    for (const auto& c : cases) {
        Bus& bus = Bus::Reset();
        Device camera = Camera();
        c.fault(camera);
        auto device = bus.Add(std::move(camera));
        EXPECT_EQ(CamOpen(), CAM_ERR_FAILED) << c.name;
        EXPECT_EQ(device->openHandles, 0) << c.name;
        EXPECT_EQ(device->claimedInterface, -1) << c.name;
        EXPECT_FALSE(device->kernelDriverDetached) << c.name;
        EXPECT_EQ(bus.contexts, 0) << c.name;
    }
}

TEST_F(LibUsbBackend, AbortEndsAPendingReadFromAnotherThread) {
    auto device = bus().Add(Camera());
    device->framesFlow = false;
    ASSERT_EQ(CamOpen(), CAM_OK);
    CameraSession& session = Session();

    std::vector<uint8_t> frame(4096);
    int result = -1;
    uint32_t transferred = 99;
    std::thread reader([&] { result = session.transport.ReadRawFrame(frame.data(), frame.size(), &transferred); });
    EXPECT_TRUE(bus().WaitForPendingReads(1));
    session.transport.AbortRawFrameRead();
    reader.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(transferred, 0u);

    // The next read uses the same transfer and gets a whole frame from the bulk IN endpoint.
    bus().SetFramesFlow(*device, true);
    EXPECT_EQ(session.transport.ReadRawFrame(frame.data(), frame.size(), &transferred), 0);
    EXPECT_EQ(transferred, frame.size());
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(device->submittedEndpoints, (std::vector<uint8_t>{0x84, 0x84}));
}

// An on-demand picture's read is bounded by the bulk transfer's own timeout, so no watchdog thread
// runs beside the reader and the converter: a camera that sends nothing fails the picture once the
// time limit has passed. The continuous stream's reads have no timeout.
TEST_F(LibUsbBackend, OnDemandReadEndsByTheTransfersTimeout) {
    auto device = bus().Add(Camera());
    device->framesFlow = false;
    ASSERT_EQ(CamOpen(), CAM_OK);
    EXPECT_EQ(LibraryThreads(), (std::vector<std::string>{"camlink-convert", "camlink-reader"}));
    ASSERT_EQ(camlink_test::SetSizes(640, 480, 640, 480), CAM_OK);
    ASSERT_EQ(CamSetControlValue(8, 2, 0), CAM_OK);
    std::vector<uint8_t> image(640 * 480 * 3);
    int bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    auto picture = std::async(std::launch::async,
                              [&] { return CamGetImage(image.data(), static_cast<int>(image.size()), &bytes); });
    if (picture.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the read has no time limit";
        bus().SetFramesFlow(*device, true);
    }
    EXPECT_EQ(picture.get(), CAM_ERR_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(device->submittedTimeouts, std::vector<unsigned>{2000});

    ASSERT_EQ(CamSetControlValue(8, 0, 0), CAM_OK);
    ASSERT_EQ(CamSetControlValue(8, 1, 0), CAM_OK);
    ASSERT_TRUE(bus().WaitForPendingReads(1));
    EXPECT_EQ(device->submittedTimeouts.back(), 0u);
}

// Unplugging while a stream runs: a pending read ends, later reads and requests fail at once, the
// stream stops and the session closes without hanging.
TEST_F(LibUsbBackend, UnplugWhileStreaming) {
    auto device = bus().Add(Camera());
    ASSERT_EQ(CamOpen(), CAM_OK);
    ASSERT_EQ(camlink_test::SetSizes(640, 480, 640, 480), CAM_OK);
    ASSERT_EQ(CamSetControlValue(8, 1, 0), CAM_OK);
    std::vector<uint8_t> image(640 * 480 * 3);
    int bytes = 0;
    ASSERT_EQ(CamGetImage(image.data(), static_cast<int>(image.size()), &bytes), CAM_OK);

    bus().SetFramesFlow(*device, false);
    // The reader reads ahead only as far as frames are taken: take the ones already read until a
    // read waits on the device.
    bool pending = false;
    for (int i = 0; i < 4 && !(pending = bus().WaitForPendingReads(1, std::chrono::milliseconds(300))); ++i)
        CamGetImage(image.data(), static_cast<int>(image.size()), &bytes);
    ASSERT_TRUE(pending) << "no read waits on the device";
    bus().Unplug(*device);
    // Frames converted before the unplug may still come out; then no more.
    int result = CAM_OK;
    for (int i = 0; i < 10 && result == CAM_OK; ++i) result = CamGetImage(image.data(), int(image.size()), &bytes);
    EXPECT_EQ(result, CAM_ERR_FAILED);
    EXPECT_EQ(ReadControl(29), -1);  // a register read (26) fails on a device that is gone

    // On demand: the start (its register write) or else the read fails at once.
    const int start = CamSetControlValue(8, 2, 0);
    if (start == CAM_OK) {
        EXPECT_EQ(CamGetImage(image.data(), static_cast<int>(image.size()), &bytes), CAM_ERR_FAILED);
    } else {
        EXPECT_EQ(start, CAM_ERR_FAILED);
    }
    EXPECT_EQ(CamClose(), CAM_OK);
}

}  // namespace
