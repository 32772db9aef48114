// Discovery and the request primitives over a recording fake device file: the exact setup packets
// and driver records the library sends, WinUSB initialisation, the identity of both kinds of link,
// and the vendor driver's frame reads and their abort.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "camlink.h"
#include "fake_platform.h"
#include "src/session.h"
#include "src/session_lifecycle.h"
#include "src/tone_curve.h"
#include "src/transport.h"
#include "test_support.h"

using namespace camlink;
using camlink_test::FakeCamera;
using camlink_test::FakePlatform;
using camlink_test::ReadControl;

namespace {

bool SameSetup(const usb::SetupPacket& a, const usb::SetupPacket& b) {
    return a.requestType == b.requestType && a.request == b.request && a.value == b.value && a.index == b.index &&
           a.length == b.length;
}

std::u16string WideControl(unsigned id) {
    char16_t text[64] = {};
    int bytes = 0;
    if (CamGetControlValue(id, text, sizeof text, &bytes) != CAM_OK) return u"<failed>";
    return text;
}

class TransportTest : public ::testing::Test {
protected:
    void TearDown() override { CamClose(); }
    std::shared_ptr<FakeCamera> camera_ = std::make_shared<FakeCamera>();
};

TEST_F(TransportTest, SecondInterfaceClassOpensWithWinUsb) {
    ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, kInterfaceTable[1].interfaceClass),
                          kInterfaceTable),
              CAM_OK);
    EXPECT_TRUE(camera_->overlapped);
    EXPECT_EQ(Session().transport.link->FramePipe(), 0x84);  // the last bulk IN endpoint
    EXPECT_EQ(camera_->flushedPipe, 0x84);
    EXPECT_EQ(camera_->alternateSetting, 0);
    EXPECT_EQ(ReadControl(CAM_CTL_VENDOR_ID), 0x1234);
    EXPECT_EQ(ReadControl(CAM_CTL_PRODUCT_ID), 0x5678);
    EXPECT_EQ(ReadControl(CAM_CTL_TRANSPORT_INFO), 1);
    EXPECT_EQ(WideControl(22), u"Maker");
    EXPECT_EQ(WideControl(28), u"");  // string index 0
    EXPECT_EQ(WideControl(40), u"S-1");
    for (uint16_t language : camera_->stringLanguages) EXPECT_EQ(language, 0x0409);
    EXPECT_FALSE(camera_->stringLanguages.empty());
}

TEST_F(TransportTest, NoInterfaceOfEitherClassFailsTheOpen) {
    const usb::Guid other{1, 2, 3, {4}};
    EXPECT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, other), kInterfaceTable), CAM_ERR_FAILED);
    EXPECT_EQ(ReadControl(CAM_CTL_AUTO_EXPOSURE), -1);
}

TEST_F(TransportTest, WinUsbSetupPackets) {
    ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, kInterfaceTable[0].interfaceClass),
                          kInterfaceTable),
              CAM_OK);
    CameraSession& session = Session();
    camera_->setups.clear();
    camera_->controlData.clear();
    camera_->registers[65] = 0xBEEF;

    EXPECT_EQ(session.transport.WriteRegister(5, 0x1234), 0);
    uint16_t value = 0;
    EXPECT_EQ(session.transport.ReadRegister(65, &value), 0);
    EXPECT_EQ(value, 0xBEEF);
    const uint8_t block[3] = {7, 8, 9};
    EXPECT_EQ(session.transport.BlockWrite(13, block, 3), 0);
    uint8_t in[8];
    EXPECT_EQ(session.transport.BlockRead(65, in, 8), 0);

    const std::vector<usb::SetupPacket> expected = {
        {0x40, 0x60, 0x1234, 5, 0}, {0xC0, 0x61, 0, 65, 2}, {0x40, 0x60, 0, 13, 3}, {0xC0, 0x61, 0, 65, 8}};
    ASSERT_EQ(camera_->setups.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(SameSetup(camera_->setups[i], expected[i])) << i;
    EXPECT_EQ(camera_->controlData.back(), (std::vector<uint8_t>{7, 8, 9}));
}

// Control 127 and the tone curve through the exports: which bytes travel in which packet.
TEST_F(TransportTest, BlockControlsThroughTheExports) {
    ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, kInterfaceTable[0].interfaceClass),
                          kInterfaceTable),
              CAM_OK);
    camera_->setups.clear();
    camera_->controlData.clear();

    const int value = 0x01020304;
    EXPECT_EQ(CamSetControlValue(CAM_CTL_BLOCK, value, 3), CAM_OK);  // the int's first bytes as they lie in memory
    uint8_t in[8];
    EXPECT_EQ(CamGetControlValue(CAM_CTL_BLOCK, in, sizeof in, nullptr), CAM_OK);
    EXPECT_EQ(CamSetControlValue(CAM_CTL_TONE_STRENGTH, 300, 0), CAM_OK);  // strength is kept as 255
    EXPECT_EQ(CamSetControlValue(CAM_CTL_TONE_LEVEL, 200, 0), CAM_OK);

    const std::vector<usb::SetupPacket> expected = {
        {0x40, 0x60, 0, 65, 3}, {0xC0, 0x61, 0, 65, 8}, {0x40, 0x60, 0, 13, 256}, {0x40, 0x60, 0, 13, 256}};
    ASSERT_EQ(camera_->setups.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(SameSetup(camera_->setups[i], expected[i])) << i;
    std::vector<uint8_t> valueBytes(3);
    std::memcpy(valueBytes.data(), &value, 3);
    EXPECT_EQ(camera_->controlData[0], valueBytes);
    const ToneTable curve = ToneCurve(200, 255);
    EXPECT_EQ(camera_->controlData.back(), std::vector<uint8_t>(curve.begin(), curve.end()));
}

// Every WinUSB step whose failure fails the open, and the two that do not: without the language
// list no string is read, and a failed pipe query ends the endpoint scan. A failed entry releases
// its interface and file before the next entry is tried.
TEST_F(TransportTest, WinUsbInitialisationFaults) {
    const struct {
        const char* step;
        bool opens;
        uint8_t bulkInPipe;
        std::u16string manufacturer;
    } cases[] = {
        {"initialize", false, 0, u""},         {"device-descriptor", false, 0, u""},
        {"interface-settings", false, 0, u""}, {"alternate-setting", false, 0, u""},
        {"languages", true, 0x84, u""},        {"pipe", true, 0x81, u"Maker"},
    };
    for (const auto& c : cases) {
        auto camera = std::make_shared<FakeCamera>();
        camera->failingStep = c.step;
        camera->failuresLeft = 1000;
        const int result =
            OpenSession(std::make_unique<FakePlatform>(camera, kInterfaceTable[0].interfaceClass), kInterfaceTable);
        EXPECT_EQ(result, c.opens ? CAM_OK : CAM_ERR_FAILED) << c.step;
        if (c.opens) {
            EXPECT_EQ(Session().transport.link->FramePipe(), c.bulkInPipe) << c.step;
            EXPECT_EQ(WideControl(22), c.manufacturer) << c.step;
        } else {
            EXPECT_EQ(camera->openFiles + camera->openInterfaces, 0) << c.step;
        }
        CamClose();
        EXPECT_EQ(camera->openFiles + camera->openInterfaces, 0) << c.step;
    }

    // The camera under both classes, failing once: the second entry opens after the first let go.
    auto camera = std::make_shared<FakeCamera>();
    camera->failingStep = "alternate-setting";
    camera->failuresLeft = 1;
    const std::vector<usb::Guid> both = {kInterfaceTable[0].interfaceClass, kInterfaceTable[1].interfaceClass};
    ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera, both), kInterfaceTable), CAM_OK);
    EXPECT_EQ(camera->maxOpenFiles, 1);
    EXPECT_EQ(camera->openInterfaces, 1);
}

// The vendor driver's link: the identity from the driver's record, every request as an I/O control
// record (direction, bRequest, wValue, wIndex, then a block write's data), a device file opened
// without overlapped I/O, frames read from the file and a pending read ended by CancelIo.
TEST_F(TransportTest, VendorDriverRecordsAndFileReads) {
    constexpr uint32_t kDriverKind = 1;
    const std::array<InterfaceTableEntry, 1> driverTable = {{{kInterfaceTable[0].interfaceClass, kDriverKind}}};
    auto put = [&](size_t at, uint16_t value) {
        camera_->identityRecord[at] = static_cast<uint8_t>(value & 0xFF);
        camera_->identityRecord[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put(0, 2), put(2, 0x04B4), put(4, u'A'), put(516, 4660), put(518, u'P'), put(1030, u'S'), put(1032, u'9');
    ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, kInterfaceTable[0].interfaceClass), driverTable),
              CAM_OK);
    EXPECT_FALSE(camera_->overlapped);
    EXPECT_EQ(Session().transport.link->Kind(), usb::LinkKind::VendorDriver);
    EXPECT_EQ(ReadControl(CAM_CTL_TRANSPORT_INFO), 2);
    EXPECT_EQ(ReadControl(CAM_CTL_VENDOR_ID), 0x04B4);
    EXPECT_EQ(ReadControl(CAM_CTL_PRODUCT_ID), 4660);
    EXPECT_EQ(WideControl(22), u"A");
    EXPECT_EQ(WideControl(28), u"P");
    EXPECT_EQ(WideControl(40), u"S9");

    Transport& transport = Session().transport;
    camera_->ioctls.clear();
    camera_->registers[65] = 0xBEEF;
    EXPECT_EQ(transport.WriteRegister(5, 0x1234), 0);
    uint16_t value = 0;
    EXPECT_EQ(transport.ReadRegister(65, &value), 0);
    EXPECT_EQ(value, 0xBEEF);
    const uint8_t block[3] = {7, 8, 9};
    EXPECT_EQ(transport.BlockWrite(13, block, 3), 0);
    uint8_t in[8];
    EXPECT_EQ(transport.BlockRead(65, in, 8), 0);
    using Record = std::pair<uint32_t, std::vector<uint8_t>>;
    EXPECT_EQ(camera_->ioctls, (std::vector<Record>{{0x22E000, {1, 0, 0x60, 0, 0x34, 0x12, 5, 0}},
                                                    {0x22E000, {0, 0, 0x61, 0, 0, 0, 65, 0}},
                                                    {0x22E000, {1, 0, 0x60, 0, 0, 0, 13, 0, 7, 8, 9}},
                                                    {0x22E000, {0, 0, 0x61, 0, 0, 0, 65, 0}}}));

    uint8_t frame[16] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(transport.ReadRawFrame(frame, sizeof frame, &transferred), 0);
    EXPECT_EQ(transferred, sizeof frame);
    EXPECT_EQ(frame[0], 1);
    {
        std::lock_guard lock(camera_->mutex);
        camera_->framesFlow = false;
    }
    int result = -1;
    std::thread reader([&] { result = transport.ReadRawFrame(frame, sizeof frame, &transferred); });
    for (;;) {
        std::lock_guard lock(camera_->mutex);
        if (camera_->readsInProgress > 0) break;
    }
    transport.AbortRawFrameRead();
    reader.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(transferred, 0u);
}

}  // namespace
