// Discovery and the request primitives over a recording fake device: the exact setup packets and
// driver records the library sends, WinUSB initialisation and the identity of both transports.
#include <gtest/gtest.h>

#include <cstring>

#include "camlink.h"
#include "fake_platform.h"
#include "src/driver_records.h"
#include "src/session_lifecycle.h"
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
    EXPECT_EQ(Session().bulkInPipe, 0x84);  // the last bulk IN endpoint
    EXPECT_EQ(camera_->flushedPipe, 0x84);
    EXPECT_EQ(camera_->alternateSetting, 0);
    EXPECT_EQ(ReadControl(20), 0x1234);
    EXPECT_EQ(ReadControl(26), 0x5678);
    EXPECT_EQ(ReadControl(43), 1);
    EXPECT_EQ(WideControl(22), u"Maker");
    EXPECT_EQ(WideControl(28), u"");  // string index 0
    EXPECT_EQ(WideControl(40), u"S-1");
    for (uint16_t language : camera_->stringLanguages) EXPECT_EQ(language, 0x0409);
    EXPECT_FALSE(camera_->stringLanguages.empty());
}

TEST_F(TransportTest, NoInterfaceOfEitherClassFailsTheOpen) {
    const usb::Guid other{1, 2, 3, {4}};
    EXPECT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, other), kInterfaceTable), CAM_ERR_FAILED);
    EXPECT_EQ(ReadControl(1), -1);
}

TEST_F(TransportTest, WinUsbSetupPackets) {
    ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, kInterfaceTable[0].interfaceClass),
                          kInterfaceTable),
              CAM_OK);
    CameraSession& session = Session();
    camera_->setups.clear();
    camera_->controlData.clear();
    camera_->registers[65] = 0xBEEF;

    EXPECT_EQ(WriteRegister(session, 5, 0x1234), 0);
    uint16_t value = 0;
    EXPECT_EQ(ReadRegister(session, 65, &value), 0);
    EXPECT_EQ(value, 0xBEEF);
    const uint8_t block[3] = {7, 8, 9};
    EXPECT_EQ(BlockWrite(session, 13, block, 3), 0);
    uint8_t in[8];
    EXPECT_EQ(BlockRead(session, 65, in, 8), 0);

    const std::vector<usb::SetupPacket> expected = {
        {0x40, 0x60, 0x1234, 5, 0}, {0xC0, 0x61, 0, 65, 2}, {0x40, 0x60, 0, 13, 3}, {0xC0, 0x61, 0, 65, 8}};
    ASSERT_EQ(camera_->setups.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(SameSetup(camera_->setups[i], expected[i])) << i;
    EXPECT_EQ(camera_->controlData.back(), (std::vector<uint8_t>{7, 8, 9}));
}

// The vendor driver: a table entry of another kind.
TEST_F(TransportTest, DriverTransportRecords) {
    std::vector<uint8_t>& record = camera_->identityRecord;
    record[0] = 7;                                  // transport information
    record[2] = 0x34, record[3] = 0x12;             // vendor id
    record[4] = 'A', record[6] = 'B';               // manufacturer "AB"
    record[516] = 0x78, record[517] = 0x56;         // product id
    for (size_t i = 1030; i < 1542; i += 2) record[i] = 'Z';  // serial without a terminator
    const std::array<InterfaceTableEntry, 1> driverTable = {{{kInterfaceTable[0].interfaceClass, 0}}};
    ASSERT_EQ(OpenSession(std::make_unique<FakePlatform>(camera_, kInterfaceTable[0].interfaceClass), driverTable),
              CAM_OK);
    EXPECT_FALSE(camera_->overlapped);
    EXPECT_EQ(camera_->ioctls.front().first, kIoctlIdentity);
    EXPECT_EQ(ReadControl(43), 7);
    EXPECT_EQ(ReadControl(20), 0x1234);
    EXPECT_EQ(ReadControl(26), 0x5678);
    EXPECT_EQ(WideControl(22), u"AB");
    int bytes = 0;
    EXPECT_EQ(CamGetControlValue(40, nullptr, 0, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 2 * 255 + 2);  // cut at the last unit

    CameraSession& session = Session();
    camera_->ioctls.clear();
    camera_->registers[66] = 0x0102;
    EXPECT_EQ(WriteRegister(session, 5, 0x1234), 0);
    uint16_t value = 0;
    EXPECT_EQ(ReadRegister(session, 66, &value), 0);
    EXPECT_EQ(value, 0x0102);
    const uint8_t block[2] = {0xAA, 0xBB};
    EXPECT_EQ(BlockWrite(session, 65, block, 2), 0);
    uint8_t frame[16];
    uint32_t transferred = 0;
    EXPECT_EQ(ReadRawFrame(session, frame, sizeof frame, &transferred), 0);
    EXPECT_EQ(transferred, sizeof frame);

    using Bytes = std::vector<uint8_t>;
    ASSERT_EQ(camera_->ioctls.size(), 3u);
    for (const auto& [code, in] : camera_->ioctls) EXPECT_EQ(code, kIoctlVendorRequest);
    EXPECT_EQ(camera_->ioctls[0].second, (Bytes{1, 0, 0x60, 0, 0x34, 0x12, 5, 0}));
    EXPECT_EQ(camera_->ioctls[1].second, (Bytes{0, 0, 0x61, 0, 0, 0, 66, 0}));
    EXPECT_EQ(camera_->ioctls[2].second, (Bytes{1, 0, 0x60, 0, 0, 0, 65, 0, 0xAA, 0xBB}));
}

}  // namespace
