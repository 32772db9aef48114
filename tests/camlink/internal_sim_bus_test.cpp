// The emulated camera as the library finds and opens it: knobs, discovery, the identity its link
// reports for each kind, the cross-process hold, and register requests.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>

#include "internal_sim_support.h"
#include "test_support.h"

namespace {

using namespace sim_test;
using camlink::usb::LinkKind;

// Slow and stall each appear twice here and their effects add up, unlike model, which is refused
// when repeated. The numbers mix notations on purpose: vid is hexadecimal, pid decimal.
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
    // The accented letter checks the conversion from the bytes of the knob text to the UTF-16 of
    // the parsed field.
    EXPECT_EQ(k->manufacturer, u"Acmé");
    // An empty value is legal for a text knob and means empty text; a number knob such as
    // short-read refuses it.
    EXPECT_EQ(k->serial, u"");
    EXPECT_EQ(k->maxWidth, 2560);
    EXPECT_EQ(k->reg14, 900);
    EXPECT_EQ(k->fps, 0u);
    EXPECT_EQ(k->pattern.kind, sim::PatternKnob::Kind::Solid);
    // The colour is given as Y, U and V in that order, so the third number, 240, lands in v.
    EXPECT_EQ(k->pattern.v, 240);
    EXPECT_EQ(k->readyQuery, 3u);
    EXPECT_TRUE(k->focusStuck);
    // Stuck and slow states are kept per status kind, in arrays indexed by the enum's value.
    EXPECT_TRUE(k->stuck[size_t(sim::StatusKind::Iris)]);
    EXPECT_EQ(k->slowQuery[size_t(sim::StatusKind::WhiteBalance)], 4u);
    EXPECT_EQ(k->slowQuery[size_t(sim::StatusKind::Chroma)], 2u);
    EXPECT_TRUE(k->noFrames);
    EXPECT_EQ(k->shortRead, 100u);
    EXPECT_EQ(k->failReads, 2u);
    EXPECT_EQ(k->unplugAfter, 5u);
    // The general stall does not swallow the stall of register 7: both are recorded, whichever
    // order they come in the text.
    EXPECT_TRUE(k->stallAll);
    EXPECT_TRUE(k->stallRegisters.contains(7));
    // A switch named without a value counts as on, as absent and no-bulk-in do here; =1 also turns
    // it on and =0 leaves it off.
    EXPECT_TRUE(k->absent && k->busy && k->noBulkIn && !k->noStrings);
    EXPECT_EQ(k->guid, 2);
    EXPECT_EQ(k->devices, 2);

    // Empty text is not an error but the default camera, which the tests that pass no knobs rely
    // on.
    auto defaults = sim::ParseSimKnobs("", &error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->model, 1135);
    EXPECT_EQ(defaults->readyQuery, 1u);
    EXPECT_EQ(defaults->fps, 30u);
    EXPECT_EQ(defaults->maxWidth, 1920);
    EXPECT_EQ(defaults->maxHeight, 1920);
    EXPECT_EQ(defaults->reg14, 1200);
    // A camera that never gets ready has no query number at all, rather than a very large one.
    EXPECT_TRUE(sim::ParseSimKnobs("ready=never", &error).value().readyQuery == std::nullopt);
}

// Many entries sit just past a limit: 65536 does not fit 16 bits, 256 does not fit a byte, 1001 is
// one over the highest rate, and ready and slow count queries from 1, so 0 is refused. Others
// leave out a part, repeat a knob or hold a byte that is not valid UTF-8.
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
        // A fresh string for each entry, so that a message left by the one before cannot satisfy
        // the check.
        std::string error;
        EXPECT_FALSE(sim::ParseSimKnobs(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

class SelectPlatformEnv : public testing::Test {
protected:
    // The environment belongs to the whole process, so settings left behind would steer later
    // tests. TearDown also runs when an assertion has ended the test early.
    void TearDown() override {
        unsetenv("CAMLINK_DEVICE");
        unsetenv("CAMLINK_SIM");
    }
    // The capture spans just the one call, so the returned text is what the selection itself
    // printed. An empty string means it was silent.
    static std::string SelectAndCaptureStderr(bool* gotPlatform) {
        testing::internal::CaptureStderr();
        *gotPlatform = camlink::usb::SelectPlatform() != nullptr;
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SelectPlatformEnv, ChoosesTheVirtualBusOrSaysWhyNot) {
    bool got = true;
    // The shell that runs the tests may have set these, so they are cleared before the default
    // choice is checked.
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
    // The first knob is valid, so the message has to single out the second one by name.
    setenv("CAMLINK_SIM", "fps=30,colour=red", 1);
    EXPECT_NE(SelectAndCaptureStderr(&got).find("unknown knob 'colour'"), std::string::npos);
    EXPECT_FALSE(got);

    // A picture that cannot be loaded stops the selection just as a bad knob does, and the message
    // has to carry its path.
    setenv("CAMLINK_SIM", "pattern=image:/nonexistent/picture.jpg", 1);
    EXPECT_NE(SelectAndCaptureStderr(&got).find("/nonexistent/picture.jpg"), std::string::npos);
    EXPECT_FALSE(got);

    setenv("CAMLINK_SIM", "model=1600", 1);
    EXPECT_EQ(SelectAndCaptureStderr(&got), "");
    EXPECT_TRUE(got);
}

// The link is a temporary that is gone when the function returns, so a successful try does not
// keep the camera held and the next call starts from a free one.
bool Opens(sim::VirtualBus& bus, int interfaceClass) {
    camlink::usb::DeviceIdentity identity;
    return bus.OpenCamera(sim::InterfaceClass(interfaceClass), LinkKind::WinUsb, identity) != nullptr;
}

TEST(SimDiscovery, InterfaceClassAbsentAndSeveralDevices) {
    // With guid=2 the camera moves to the second interface class and is no longer found under the
    // first. No camera is found with absent or with devices=0.
    struct Case {
        const char* knobs;
        bool underFirst, underSecond;
    } cases[] = {{"", true, false}, {"guid=2", false, true}, {"absent", false, false}, {"devices=2", true, false},
                 {"devices=0", false, false}};
    for (const auto& c : cases) {
        auto bus = MakeBus(c.knobs);
        EXPECT_EQ(Opens(*bus, 1), c.underFirst) << c.knobs;
        EXPECT_EQ(Opens(*bus, 2), c.underSecond) << c.knobs;
    }
    // Two cameras: each has its own serial number and lock, so both can be open at once.
    auto bus = MakeBus("devices=2");
    camlink::usb::DeviceIdentity first, second;
    // Open takes one given device, whereas OpenCamera chooses by interface class. Both links stay
    // alive to the end of the test, which is what keeps the first camera held for the last check.
    auto one = bus->Open(bus->Devices()[0], LinkKind::WinUsb, first);
    auto two = bus->Open(bus->Devices()[1], LinkKind::WinUsb, second);
    ASSERT_TRUE(one && two);
    EXPECT_NE(std::u16string(first.serialNumber), std::u16string(second.serialNumber));
    EXPECT_FALSE(Opens(*bus, 1)) << "only the first camera is tried, and it is held";
}

TEST(SimDiscovery, BusyHoldsTheFirstCameraOnly) {
    auto bus = MakeBus("busy,devices=2");
    camlink::usb::DeviceIdentity identity;
    EXPECT_FALSE(bus->Open(bus->Devices()[0], LinkKind::WinUsb, identity));
    EXPECT_TRUE(bus->Open(bus->Devices()[1], LinkKind::WinUsb, identity));
    // The second camera is free, as the line above shows, but the search by interface class does
    // not move on to it.
    EXPECT_FALSE(Opens(*bus, 1));
}

#ifndef _WIN32
// A child process tries to open the camera; its exit status says whether it could.
bool OpenedInAnotherProcess(const std::string& knobs) {
    // The child builds a bus of its own after the fork, so the only thing that can refuse it is a
    // hold that reaches across processes.
    pid_t child = fork();
    if (child == 0) {
        auto bus = MakeBus(knobs);
        // _exit ends the child here, without running the exit handlers or flushing the output
        // buffers it inherited; otherwise the test run would go on in two processes.
        _exit(Opens(*bus, 1) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that crashed did not exit normally and counts as not having opened the camera.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SimDiscovery, SecondProcessIsRefusedWhileTheCameraIsHeld) {
    {
        // The hold lasts as long as this object. The block ends before the final check, which
        // shows that closing the link frees the camera for other processes.
        OpenCamera held;
        EXPECT_FALSE(OpenedInAnotherProcess(""));
        // Another camera (another serial number) is not held.
        EXPECT_TRUE(OpenedInAnotherProcess("serial=OTHER"));
        // Nor can this process open it a second time.
        EXPECT_FALSE(Opens(*held.bus, 1));
    }
    EXPECT_TRUE(OpenedInAnotherProcess(""));
}
#endif

// What each kind of link reports: WinUSB the descriptors' ids and strings (transport information
// 1), the vendor driver its identity record's (2); no-strings and an empty serial number leave
// empty text; a camera that has left the bus does not come up.
TEST(SimIdentity, EachKindReportsTheCamerasIdentity) {
    const struct {
        const char* knobs;
        LinkKind kind;
        int16_t transportInfo;
        std::u16string manufacturer, product, serial;
    } cases[] = {
        {"vid=0x1234,pid=0x5678,manufacturer=Tresno,product=Kamera Ü,serial=", LinkKind::WinUsb, 1, u"Tresno",
         u"Kamera Ü", u""},
        {"vid=0x1234,pid=0x5678,manufacturer=Tresno,product=Kamera Ü,serial=S1", LinkKind::VendorDriver, 2,
         u"Tresno", u"Kamera Ü", u"S1"},
        {"vid=0x1234,pid=0x5678,no-strings,serial=Q", LinkKind::WinUsb, 1, u"", u"", u""},
        {"vid=0x1234,pid=0x5678,no-strings,serial=Q", LinkKind::VendorDriver, 2, u"", u"", u""},
    };
    for (const auto& c : cases) {
        OpenCamera cam(c.knobs, c.kind);
        ASSERT_TRUE(cam.link) << c.knobs;
        EXPECT_EQ(cam.link->Kind(), c.kind);
        // The first round checks what opening filled in. The identity is then cleared and read
        // through the link, so the second round cannot pass on leftover values.
        for (int round = 0; round < 2; ++round) {  // at bring-up and read again
            const camlink::usb::DeviceIdentity& id = cam.identity;
            EXPECT_EQ(id.transportInfo, c.transportInfo) << c.knobs;
            EXPECT_EQ(id.vendorId, 0x1234);
            EXPECT_EQ(id.productId, 0x5678);
            EXPECT_EQ(std::u16string(id.manufacturer), c.manufacturer) << c.knobs;
            EXPECT_EQ(std::u16string(id.product), c.product) << c.knobs;
            EXPECT_EQ(std::u16string(id.serialNumber), c.serial) << c.knobs;
            cam.identity = {};
            cam.link->ReadIdentity(cam.identity);
        }
    }
    auto gone = MakeBus("unplug-after=1,fps=0");
    camlink::usb::DeviceIdentity identity;
    {
        auto link = gone->OpenCamera(sim::InterfaceClass(1), LinkKind::WinUsb, identity);
        // Registers 27 and 28 set the frame's width and height and register 6 starts the stream;
        // without them there would be no frame to count towards the unplugging.
        ASSERT_TRUE(link && WriteRegister(*link, 27, 64) && WriteRegister(*link, 28, 8) && WriteRegister(*link, 6, 2));
        // Two bytes per pixel: 64 x 8 x 2 = 1024 bytes.
        std::vector<uint8_t> frame(64 * 8 * 2);
        uint32_t n = 0;
        EXPECT_TRUE(link->ReadFrame(frame.data(), uint32_t(frame.size()), &n, std::nullopt));
    }
    // The link was closed with the block, so the refusal comes from the unplugging and not from a
    // camera still held.
    EXPECT_FALSE(gone->Open(gone->Devices()[0], LinkKind::WinUsb, identity));
}

TEST(SimIdentity, WithoutABulkInEndpointNoFrameIsRead) {
    for (LinkKind kind : {LinkKind::WinUsb, LinkKind::VendorDriver}) {
        OpenCamera none("no-bulk-in,fps=0", kind);
        // Register writes do not need the bulk endpoint, so the stream can be set up as usual and
        // only the frame read fails.
        ASSERT_TRUE(none.Write(27, 64) && none.Write(28, 8) && none.Write(6, 2));
        std::vector<uint8_t> frame(64 * 8 * 2);
        uint32_t n = 0;
        EXPECT_FALSE(none.link->ReadFrame(frame.data(), uint32_t(frame.size()), &n, std::nullopt));
    }
}

TEST(SimRegisters, RegisterFileBlocksAndStalls) {
    OpenCamera cam("max-width=2560,max-height=1440,reg14=900");
    // The size limits from the knobs are read back from registers: the width from 34, the height
    // from 33.
    EXPECT_EQ(cam.Read(34), 2560);
    EXPECT_EQ(cam.Read(33), 1440);
    EXPECT_EQ(cam.Read(14), 900);
    EXPECT_TRUE(cam.Write(1234, 0xBEEF));
    EXPECT_EQ(cam.Read(1234), 0xBEEF);

    uint8_t curve[256];
    // The values fall from 255 to 0, so bytes that arrive shifted or in reverse order would show.
    for (int i = 0; i < 256; ++i) curve[i] = uint8_t(255 - i);
    // The first argument is true for a write. Request 0x60 writes a block and 0x61 reads one; the
    // number before the buffer selects the block, here 13.
    ASSERT_TRUE(cam.link->VendorRequest(true, 0x60, 0, 13, curve, 256));
    EXPECT_EQ(cam.Device().FirmwareState().Block(13), std::vector<uint8_t>(curve, curve + 256));
    uint8_t block[6] = {1, 2, 3, 4, 5, 6}, back[8] = {};
    ASSERT_TRUE(cam.link->VendorRequest(true, 0x60, 0, 65, block, 6));
    // Asking for more than the six stored bytes is allowed: the read succeeds and the last two
    // bytes are zero.
    ASSERT_TRUE(cam.link->VendorRequest(false, 0x61, 0, 65, back, 8));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_FALSE(cam.link->VendorRequest(false, 0x06, 0x0100, 0, back, 8)) << "not a vendor request";
    EXPECT_FALSE(cam.link->VendorRequest(false, 0x61, 0, 65, back, 0)) << "a read of nothing";

    // Each camera here needs its own serial number, because the earlier ones stay open, and thus
    // held, until the test ends.
    OpenCamera stalled("stall=reg:7,serial=STALL7");
    EXPECT_FALSE(stalled.Write(7, 176));
    // This checks for a missing answer, not for a zero: a stalled register yields no value, and
    // the stall hits reads as well as writes.
    EXPECT_FALSE(stalled.Read(7));
    EXPECT_TRUE(stalled.Write(26, 1));
    OpenCamera dead("stall=all,serial=DEAD");
    EXPECT_FALSE(dead.Write(26, 1));
    EXPECT_FALSE(dead.Read(33));
}

}  // namespace
