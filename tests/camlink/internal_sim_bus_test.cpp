// The emulated camera as the library finds and opens it: knobs, discovery, descriptors, the
// cross-process hold, register requests over WinUSB and over the vendor driver's records.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>

#include "internal_sim_support.h"
#include "sim/descriptors.h"
#include "test_support.h"

namespace {

using namespace sim_test;
using camlink::usb::PipeType;

TEST(SimKnobs, AcceptsEveryKnobOfTheTable) {
    std::string error;
    auto k = sim::ParseSimKnobs(
        "model=1600,vid=0x04b4,pid=4660,manufacturer=Acmé,product=Cam,serial=,max-width=2560,max-height=1920,"
        "reg14=900,fps=0,pattern=solid:16:128:240,ready=3,focus=stuck,stuck=iris,slow=white-balance:4,"
        "slow=chroma:2,frames=none,short-read=100,fail-reads=2,unplug-after=5,stall=reg:7,stall=all,absent,"
        "guid=2,devices=2,busy=1,no-bulk-in,no-strings=0",
        &error);
    ASSERT_TRUE(k) << error;
    EXPECT_EQ(k->model, 1600);
    EXPECT_EQ(k->vendorId, 0x04b4);
    EXPECT_EQ(k->productId, 4660);
    EXPECT_EQ(k->manufacturer, u"Acmé");
    EXPECT_EQ(k->serial, u"");
    EXPECT_EQ(k->maxWidth, 2560);
    EXPECT_EQ(k->reg14, 900);
    EXPECT_EQ(k->fps, 0u);
    EXPECT_EQ(k->pattern.kind, sim::PatternKnob::Kind::Solid);
    EXPECT_EQ(k->pattern.v, 240);
    EXPECT_EQ(k->readyQuery, 3u);
    EXPECT_TRUE(k->focusStuck);
    EXPECT_TRUE(k->stuck[size_t(sim::StatusKind::Iris)]);
    EXPECT_EQ(k->slowQuery[size_t(sim::StatusKind::WhiteBalance)], 4u);
    EXPECT_EQ(k->slowQuery[size_t(sim::StatusKind::Chroma)], 2u);
    EXPECT_TRUE(k->noFrames);
    EXPECT_EQ(k->shortRead, 100u);
    EXPECT_EQ(k->failReads, 2u);
    EXPECT_EQ(k->unplugAfter, 5u);
    EXPECT_TRUE(k->stallAll);
    EXPECT_TRUE(k->stallRegisters.contains(7));
    EXPECT_TRUE(k->absent && k->busy && k->noBulkIn && !k->noStrings);
    EXPECT_EQ(k->guid, 2);
    EXPECT_EQ(k->devices, 2);

    auto defaults = sim::ParseSimKnobs("", &error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->model, 1135);
    EXPECT_EQ(defaults->readyQuery, 1u);
    EXPECT_EQ(defaults->fps, 30u);
    EXPECT_EQ(defaults->maxWidth, 1920);
    EXPECT_EQ(defaults->maxHeight, 1920);
    EXPECT_EQ(defaults->reg14, 1200);
    EXPECT_TRUE(sim::ParseSimKnobs("ready=never", &error).value().readyQuery == std::nullopt);
}

TEST(SimKnobs, RefusesMalformedOrUnknownKnobs) {
    const char* bad[] = {
        "modle=1135",        "model",          "model=65536",     "model=12x",      "vid=0xZZ",
        "fps=-1",            "fps=1001",       "pattern=stripes", "pattern=solid:1:2", "pattern=solid:1:2:256",
        "pattern=image:",    "ready=0",        "ready=soon",      "focus=auto",     "stuck=zoom",
        "slow=focus",        "slow=focus:0",   "slow=gain:x",     "frames=some",    "unplug-after=0",
        "stall=reg:70000",   "stall=some",     "guid=3",          "devices=9",      "busy=yes",
        "model=1,model=2",   "serial=\xff",    "short-read=",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(sim::ParseSimKnobs(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

class SelectPlatformEnv : public testing::Test {
protected:
    void TearDown() override {
        unsetenv("CAMLINK_DEVICE");
        unsetenv("CAMLINK_SIM");
    }
    static std::string SelectAndCaptureStderr(bool* gotPlatform) {
        testing::internal::CaptureStderr();
        *gotPlatform = camlink::usb::SelectPlatform() != nullptr;
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SelectPlatformEnv, ChoosesTheVirtualBusOrSaysWhyNot) {
    bool got = true;
    unsetenv("CAMLINK_DEVICE");
    unsetenv("CAMLINK_USB_IDS");
    EXPECT_EQ(SelectAndCaptureStderr(&got), "");
#ifdef _WIN32
    EXPECT_TRUE(got);  // SetupAPI: the camera is looked for (and not found) by CamOpen
#else
    EXPECT_FALSE(got);  // no USB id to look for
#endif

    setenv("CAMLINK_DEVICE", "usb3", 1);
    EXPECT_NE(SelectAndCaptureStderr(&got).find("usb3"), std::string::npos);
    EXPECT_FALSE(got);

    setenv("CAMLINK_DEVICE", "sim", 1);
    setenv("CAMLINK_SIM", "fps=30,colour=red", 1);
    EXPECT_NE(SelectAndCaptureStderr(&got).find("unknown knob 'colour'"), std::string::npos);
    EXPECT_FALSE(got);

    setenv("CAMLINK_SIM", "pattern=image:/nonexistent/picture.jpg", 1);
    EXPECT_NE(SelectAndCaptureStderr(&got).find("/nonexistent/picture.jpg"), std::string::npos);
    EXPECT_FALSE(got);

    setenv("CAMLINK_SIM", "model=1600", 1);
    EXPECT_EQ(SelectAndCaptureStderr(&got), "");
    EXPECT_TRUE(got);
}

TEST(SimDiscovery, InterfaceClassAbsentAndSeveralDevices) {
    struct Case {
        const char* knobs;
        size_t underFirst, underSecond;
    } cases[] = {{"", 1, 0}, {"guid=2", 0, 1}, {"absent", 0, 0}, {"devices=2", 2, 0}, {"devices=0", 0, 0}};
    for (const auto& c : cases) {
        auto bus = MakeBus(c.knobs);
        EXPECT_EQ(bus->ListDeviceInterfaces(sim::InterfaceClass(1))->size(), c.underFirst) << c.knobs;
        EXPECT_EQ(bus->ListDeviceInterfaces(sim::InterfaceClass(2))->size(), c.underSecond) << c.knobs;
    }
    auto bus = MakeBus("devices=2");
    auto paths = *bus->ListDeviceInterfaces(sim::InterfaceClass(1));
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[0].find(u"{6636c37c-12e8-418e-8608-21ab6a72176d}"), std::u16string::npos);
    EXPECT_FALSE(bus->OpenDevice(u"\\\\?\\usb#vid_0000&pid_0000#none", true));
}

TEST(SimDiscovery, BusyHoldsTheFirstCameraOnly) {
    auto bus = MakeBus("busy,devices=2");
    auto paths = *bus->ListDeviceInterfaces(sim::InterfaceClass(1));
    EXPECT_FALSE(bus->OpenDevice(paths[0], true));
    EXPECT_TRUE(bus->OpenDevice(paths[1], true));
}

#ifndef _WIN32
// A child process tries to open the camera; its exit status says whether it could.
bool OpenedInAnotherProcess(const std::string& knobs) {
    pid_t child = fork();
    if (child == 0) {
        auto bus = MakeBus(knobs);
        auto paths = bus->ListDeviceInterfaces(sim::InterfaceClass(1));
        _exit(bus->OpenDevice(paths->at(0), true) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SimDiscovery, SecondProcessIsRefusedWhileTheCameraIsHeld) {
    {
        OpenCamera held;
        EXPECT_FALSE(OpenedInAnotherProcess(""));
        // Another camera (another serial number) is not held.
        EXPECT_TRUE(OpenedInAnotherProcess("serial=OTHER"));
        // Nor can this process open it a second time.
        EXPECT_FALSE(held.bus->OpenDevice(held.bus->ListDeviceInterfaces(sim::InterfaceClass(1))->at(0), true));
    }
    EXPECT_TRUE(OpenedInAnotherProcess(""));
}
#endif

TEST(SimDescriptors, DeviceAndStringDescriptors) {
    OpenCamera cam("vid=0x1234,pid=0x5678,manufacturer=Tresno,product=Kamera Ü,serial=");
    uint8_t d[64] = {};
    uint32_t n = 0;
    ASSERT_TRUE(cam.usb->GetDescriptor(1, 0, 0, d, 18, &n));
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(d[8] | d[9] << 8, 0x1234);
    EXPECT_EQ(d[10] | d[11] << 8, 0x5678);
    EXPECT_EQ(d[14], 1);
    EXPECT_EQ(d[15], 2);
    EXPECT_EQ(d[16], 0);  // no serial number

    ASSERT_TRUE(cam.usb->GetDescriptor(3, 0, 0, d, 64, &n));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(d[2] | d[3] << 8, 0x0409);

    ASSERT_TRUE(cam.usb->GetDescriptor(3, 2, 0x0409, d, 64, &n));
    EXPECT_EQ(n, 2u + 2 * 8);
    EXPECT_EQ(d[0], n);
    EXPECT_EQ(d[1], 3);
    EXPECT_EQ(d[2 + 2 * 7] | d[3 + 2 * 7] << 8, u'Ü');
    // A buffer too small gets what fits, as a control transfer does.
    ASSERT_TRUE(cam.usb->GetDescriptor(3, 1, 0x0409, d, 4, &n));
    EXPECT_EQ(n, 4u);

    EXPECT_FALSE(cam.usb->GetDescriptor(3, 1, 0x0407, d, 64, &n)) << "only US English";
    EXPECT_FALSE(cam.usb->GetDescriptor(3, 3, 0x0409, d, 64, &n)) << "no serial number string";

    OpenCamera silent("no-strings,serial=Q");
    ASSERT_TRUE(silent.usb->GetDescriptor(1, 0, 0, d, 18, &n));
    EXPECT_EQ(d[14] + d[15] + d[16], 0);
    EXPECT_FALSE(silent.usb->GetDescriptor(3, 0, 0, d, 64, &n));
}

std::vector<camlink::usb::PipeInformation> Pipes(OpenCamera& cam) {
    camlink::usb::InterfaceDescriptor interface;
    EXPECT_TRUE(cam.usb->QueryInterfaceSettings(0, &interface));
    EXPECT_FALSE(cam.usb->QueryInterfaceSettings(1, &interface));
    std::vector<camlink::usb::PipeInformation> pipes(interface.numEndpoints);
    for (uint8_t i = 0; i < interface.numEndpoints; ++i) EXPECT_TRUE(cam.usb->QueryPipe(0, i, &pipes[i]));
    camlink::usb::PipeInformation beyond;
    EXPECT_FALSE(cam.usb->QueryPipe(0, interface.numEndpoints, &beyond));
    return pipes;
}

TEST(SimDescriptors, FramesComeOnTheLastBulkInPipeOnly) {
    OpenCamera cam("fps=0");
    auto pipes = Pipes(cam);
    uint8_t lastBulkIn = 0, firstBulkIn = 0;
    for (const auto& p : pipes) {
        if (p.pipeType == PipeType::Bulk && (p.pipeId & 0x80)) {
            if (!firstBulkIn) firstBulkIn = p.pipeId;
            lastBulkIn = p.pipeId;
        }
    }
    ASSERT_NE(firstBulkIn, lastBulkIn) << "the rule must matter";
    EXPECT_TRUE(cam.usb->FlushPipe(lastBulkIn));
    EXPECT_TRUE(cam.usb->SetCurrentAlternateSetting(0));
    ASSERT_TRUE(cam.Write(27, 64) && cam.Write(28, 8) && cam.Write(6, 2));
    std::vector<uint8_t> frame(64 * 8 * 2);
    uint32_t n = 0;
    EXPECT_TRUE(cam.usb->ReadPipe(lastBulkIn, frame.data(), uint32_t(frame.size()), &n));
    EXPECT_EQ(n, frame.size());
    EXPECT_FALSE(cam.usb->ReadPipe(firstBulkIn, frame.data(), uint32_t(frame.size()), &n));

    OpenCamera none("no-bulk-in,serial=B");
    for (const auto& p : Pipes(none)) EXPECT_FALSE(p.pipeType == PipeType::Bulk && (p.pipeId & 0x80));
    EXPECT_FALSE(none.usb->ReadPipe(0x81, frame.data(), uint32_t(frame.size()), &n));
}

TEST(SimRegisters, RegisterFileBlocksAndStalls) {
    OpenCamera cam("max-width=2560,max-height=1440,reg14=900");
    EXPECT_EQ(cam.Read(34), 2560);
    EXPECT_EQ(cam.Read(33), 1440);
    EXPECT_EQ(cam.Read(14), 900);
    EXPECT_TRUE(cam.Write(1234, 0xBEEF));
    EXPECT_EQ(cam.Read(1234), 0xBEEF);

    uint8_t curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = uint8_t(255 - i);
    uint32_t n = 0;
    ASSERT_TRUE(cam.usb->ControlTransfer({0x40, 0x60, 0, 13, 256}, curve, 256, &n));
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(cam.Device().FirmwareState().Block(13), std::vector<uint8_t>(curve, curve + 256));
    uint8_t block[6] = {1, 2, 3, 4, 5, 6}, back[8] = {};
    ASSERT_TRUE(cam.usb->ControlTransfer({0x40, 0x60, 0, 65, 6}, block, 6, &n));
    ASSERT_TRUE(cam.usb->ControlTransfer({0xC0, 0x61, 0, 65, 8}, back, 8, &n));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_FALSE(cam.usb->ControlTransfer({0xC0, 0x61, 0, 65, 8}, back, 4, &n)) << "buffer shorter than wLength";
    EXPECT_FALSE(cam.usb->ControlTransfer({0x80, 0x06, 0x0100, 0, 18}, back, 8, &n)) << "not a vendor request";

    OpenCamera stalled("stall=reg:7,serial=STALL7");
    EXPECT_FALSE(stalled.Write(7, 176));
    EXPECT_FALSE(stalled.Read(7));
    EXPECT_TRUE(stalled.Write(26, 1));
    OpenCamera dead("stall=all,serial=DEAD");
    EXPECT_FALSE(dead.Write(26, 1));
    EXPECT_FALSE(dead.Read(33));
}

TEST(SimRegisters, VendorDriverRecords) {
    OpenCamera cam("vid=0x1234,pid=0x0042,manufacturer=Tresno,product=P,serial=S1");
    auto& file = *cam.file;
    uint8_t write[8] = {1, 0, 0x60, 0, 0x39, 0x30, 26, 0};  // register 26 = 12345
    uint32_t returned = 99;
    ASSERT_TRUE(file.DeviceIoControl(0x22E000, write, 8, nullptr, 0, &returned));
    EXPECT_EQ(returned, 0u);
    uint8_t read[8] = {0, 0, 0x61, 0, 0, 0, 26, 0}, value[2] = {};
    ASSERT_TRUE(file.DeviceIoControl(0x22E000, read, 8, value, 2, &returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(value[0] | value[1] << 8, 12345);

    uint8_t blockWrite[11] = {1, 0, 0x60, 0, 0, 0, 65, 0, 7, 8, 9}, blockBack[3] = {};
    ASSERT_TRUE(file.DeviceIoControl(0x22E000, blockWrite, 11, nullptr, 0, &returned));
    uint8_t blockRead[8] = {0, 0, 0x61, 0, 0, 0, 65, 0};
    ASSERT_TRUE(file.DeviceIoControl(0x22E000, blockRead, 8, blockBack, 3, &returned));
    EXPECT_EQ(blockBack[0] + blockBack[1] + blockBack[2], 7 + 8 + 9);
    EXPECT_FALSE(file.DeviceIoControl(0x22E000, read, 6, value, 2, &returned)) << "short record";
    EXPECT_FALSE(file.DeviceIoControl(0x22E008, read, 8, value, 2, &returned)) << "unknown code";

    std::vector<uint8_t> identity(1542, 0xAA);
    ASSERT_TRUE(file.DeviceIoControl(0x22E004, nullptr, 0, identity.data(), 1542, &returned));
    EXPECT_EQ(returned, 1542u);
    auto u16 = [&](size_t at) { return identity[at] | identity[at + 1] << 8; };
    EXPECT_EQ(u16(2), 0x1234);
    EXPECT_EQ(u16(516), 0x0042);
    EXPECT_EQ(u16(4), 'T');
    EXPECT_EQ(u16(4 + 2 * 6), 0);
    EXPECT_EQ(u16(518), 'P');
    EXPECT_EQ(u16(520), 0);
    EXPECT_EQ(u16(1030), 'S');
    EXPECT_EQ(u16(1032), '1');
    EXPECT_FALSE(file.DeviceIoControl(0x22E004, nullptr, 0, identity.data(), 1000, &returned));
}

}  // namespace
