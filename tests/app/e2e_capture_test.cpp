// The real pictavo on the emulated camera's colour bars, in a virtual X display, driven with the
// mouse (and with Enter and Alt+C): CAPTURE delivers a BMP to drive C that is the centre of a capture frame taken through the
// library, pixel for pixel; with review on, "Save" delivers it, also when clicked the moment it
// appears; a host listening with
// `pictavo-host listen --save` gets the photograph from the clipboard. After every step the
// station is still running.
#include "camlink.h"
#include "platform/WindowMessages.h"
#include "support/Desktop.h"
#include "support/FakeFolder.h"
#include "support/ImageFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::WaitFor;

const QString kProgram = test::kStationProgram;
const QString kHost = test::kHostProgram;
constexpr int kWidth = 1080, kHeight = 1920;

// One capture frame of the bars through the library, in a session of this process.
std::vector<uint8_t> LibraryCaptureFrame(const std::filesystem::path& lockFolder) {
    test::ScopedEnv device("CAMLINK_DEVICE", "sim");
    test::ScopedEnv scene("CAMLINK_SIM", "pattern=bars");
    test::ScopedEnv lock("CAMLINK_SIM_LOCK_DIR", lockFolder.string());
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 3);
    if (CamOpen() != CAM_OK) return {};
    const std::pair<unsigned, int> setup[] = {{52, 180}, {31, kWidth}, {32, kHeight}, {33, kWidth},
                                              {34, kHeight}, {13, 2}, {8, 2}};
    for (auto [id, value] : setup) CamSetControlValue(id, value, 4);
    int bytes = 0;
    const int result = CamGetImage(frame.data(), static_cast<int>(frame.size()), &bytes);
    CamClose();
    return result == CAM_OK ? frame : std::vector<uint8_t>{};
}

// A client of the X server that looks at a window's pixels and clicks where the pointer is, in
// far less time than a tool started for each would take.
class XClient {
public:
    explicit XClient(const QString& display) : connection_(xcb_connect(display.toUtf8().constData(), nullptr)) {}
    ~XClient() { xcb_disconnect(connection_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return xcb_connection_has_error(connection_) == 0; }
    // Pixels of the window's rectangle darker than mid-grey (text): -1 when it cannot be read.
    int DarkPixels(xcb_window_t window, int x, int y, int width, int height) {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
            nullptr);
        if (image == nullptr) return -1;
        const uint8_t* data = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        int dark = 0;
        for (int at = 0; at + 3 < length; at += 4) dark += data[at] < 96 && data[at + 1] < 96 && data[at + 2] < 96;
        std::free(image);
        return dark;
    }
    void Click() {
        for (uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)})
            xcb_test_fake_input(connection_, type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

class CaptureOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::MissingDesktopTool())
            GTEST_SKIP() << *missing << " is not installed: no X server to drive";
        std::filesystem::create_directories(folder / "lock-test");
        std::filesystem::create_directories(folder / "saved");
        frame = LibraryCaptureFrame(folder / "lock-test");
        ASSERT_FALSE(frame.empty()) << "no capture frame through the library";

        const QString display = xvfb.Start(70, "1280x1024x24");
        ASSERT_FALSE(display.isEmpty()) << "no X display could be started";

        // Fixed-name BMP, no flash, no review.
        std::ofstream(world.Registry()) << "Windows Registry Editor Version 5.00\n\n"
                                                  "[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
                                                  "\"Capture Type\"=dword:00000002\n"
                                                  "\"Save File Type\"=dword:00000000\n"
                                                  "\"PreviewCapture\"=dword:00000000\n"
                                                  "\"FlashCapture\"=dword:00000000\n";
        env = world.Environment("station.trace");
        env.insert("CAMLINK_SIM", "pattern=bars");
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        station.setProcessEnvironment(env);
        station.start(kProgram);
        ASSERT_TRUE(station.waitForStarted(5000));
        window = Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Pictavo$"}).trimmed();
        ASSERT_FALSE(window.isEmpty());
        // The live loop runs: preview frames are read.
        ASSERT_TRUE(WaitFor(20000, [&] { return TraceCount("bulk-read 1036800") > 0; }));
        ASSERT_TRUE(Running());
    }
    void TearDown() override {
        if (host.state() == QProcess::Running) host.kill(), host.waitForFinished(5000);
        test::CloseStation(station);
    }
    QString Xdotool(const QStringList& arguments) { return test::Xdotool(env, arguments); }
    void ClickAt(int x, int y) {
        Xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)});
        Xdotool({"click", "1"});
    }
    bool Running() { return station.state() == QProcess::Running && !station.waitForFinished(0); }
    long TraceCount(const std::string& prefix) { return test::TraceCount(world.Trace("station.trace"), prefix); }
    // Capture frames read from the camera so far (full-size raw reads in the camera trace).
    long CaptureFrameReads() { return TraceCount("bulk-read 4147200"); }
    // CAPTURE with the review on: returns once the review has had time to open after the frame.
    void CaptureForReview() {
        const long before = CaptureFrameReads();
        ClickAt(270, 733);
        ASSERT_TRUE(WaitFor(20000, [&] { return CaptureFrameReads() > before; })) << "no capture frame read";
        QThread::msleep(1500);
    }
    std::filesystem::path Bmp() const { return world.DriveC() / "Tresno USB.BMP"; }

    // The frame's pixel (blue, green, red) at picture column x, row y from the top.
    const uint8_t* FramePixel(int x, int y) const {
        return &frame[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3];
    }
    // The BMP is rows 240 to 1679 of the frame, every pixel.
    void ExpectBmpIsTheFrameCentre() {
        // The file appears whole (renamed into place) or not at all.
        ASSERT_TRUE(WaitFor(20000, [&] { return std::filesystem::exists(Bmp()); })) << "no BMP on drive C";
        const auto bytes = test::ReadBytes(Bmp());
        ASSERT_EQ(bytes.size(), 54u + 1080u * 1440 * 3);
        size_t differing = 0;
        for (int y = 0; y < 1440; ++y) {
            const uint8_t* row = &bytes[54 + static_cast<size_t>(1439 - y) * 1080 * 3];
            if (std::memcmp(row, FramePixel(0, 240 + y), 1080 * 3) != 0) ++differing;
        }
        EXPECT_EQ(differing, 0u) << "rows differing from the capture frame's centre";
    }

    // The host's PNG is the BMP's picture: rows 240 to 1679 of the frame (every third pixel).
    void ExpectPictureIsTheFrameCentre(const std::filesystem::path& png) {
        QImage saved;  // the host writes it in place: read it once it is whole
        WaitFor(5000, [&] { return saved.load(QString::fromStdString(png.string())) && saved.size() == QSize(1080, 1440); });
        ASSERT_EQ(saved.size(), QSize(1080, 1440));
        int differing = 0;
        for (int y = 0; y < 1440; y += 3)
            for (int x = 0; x < 1080; x += 3) {
                const uint8_t* p = FramePixel(x, 240 + y);
                if (saved.pixel(x, y) != qRgb(p[2], p[1], p[0])) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
    // Starts `pictavo-host listen --save` into folder/saved; true once it has registered. Its
    // output goes to files, read with HostPrinted.
    bool StartSavingHost() {
        host.setProcessEnvironment(env);
        host.setStandardOutputFile(QString::fromStdString((folder / "host.out").string()));
        host.setStandardErrorFile(QString::fromStdString((folder / "host.err").string()));
        host.start(kHost, {"listen", "--save", QString::fromStdString((folder / "saved").string())});
        return WaitFor(10000, [&] { return HostPrinted("host.err").contains("registered"); });
    }
    QString HostPrinted(const char* file) { return QString::fromStdString(test::ReadFile(folder / file)); }
    std::filesystem::path SavedPicture(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "picture-%04d.png", number);
        return folder / "saved" / name;
    }
    // Runs this process's event loop (and so its window's handlers) until done or the time is up.
    static bool ServeUntil(int milliseconds, const std::function<bool()>& done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    test::StationWorld world;
    const std::filesystem::path& folder = world.Folder();
    std::vector<uint8_t> frame;
    QProcessEnvironment env;
    test::VirtualDisplay xvfb;
    QProcess station, host;
    QString window;
};

TEST_F(CaptureOnTheDesktop, CaptureReviewSaveAndTheHostsClipboardPicture) {
    // CAPTURE sits under the 540 x 720 picture.
    ClickAt(270, 733);
    ExpectBmpIsTheFrameCentre();
    ASSERT_TRUE(Running());

    // Enter (the default button) and Alt+C capture too.
    Xdotool({"windowfocus", "--sync", window});
    for (const char* key : {"Return", "alt+c"}) {
        std::filesystem::remove(Bmp());
        Xdotool({"key", key});
        ExpectBmpIsTheFrameCentre();
        ASSERT_TRUE(Running()) << key;
    }

    // Review on ("Yes"), CAPTURE, then "Save" (left half under the picture).
    ClickAt(575, 510);
    QThread::msleep(300);
    ASSERT_TRUE(Running());
    std::filesystem::remove(Bmp());
    CaptureForReview();
    ASSERT_TRUE(Running());
    EXPECT_FALSE(std::filesystem::exists(Bmp())) << "delivered before Save";
    ClickAt(135, 733);
    ExpectBmpIsTheFrameCentre();
    ASSERT_TRUE(Running());

    // A host registers (the station now delivers to the clipboard) and saves what it is told of.
    host.setProcessEnvironment(env);
    host.start(kHost, {"listen", "--save", QString::fromStdString((folder / "saved").string())});
    ASSERT_TRUE(WaitFor(10000, [&] {
        host.waitForReadyRead(100);
        return host.readAllStandardError().contains("registered");
    }));
    ASSERT_TRUE(Running());
    CaptureForReview();
    ClickAt(135, 733);
    const auto png = folder / "saved" / "picture-0001.png";
    ASSERT_TRUE(WaitFor(20000, [&] { return std::filesystem::exists(png); })) << "the host saved nothing";
    ASSERT_TRUE(Running());
    ExpectPictureIsTheFrameCentre(png);

    // The station closes through its close request; the host hears it and ends.
    const auto handle = FindWindow(kStationWindowTitle);
    ASSERT_TRUE(handle.has_value());
    SendMessage(*handle, WM_CLOSE);
    ASSERT_TRUE(station.waitForFinished(10000));
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_TRUE(host.waitForFinished(10000));
    EXPECT_EQ(host.exitCode(), 0);
    const QString printed = QString::fromUtf8(host.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("1324 picture delivered")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("picture-0001.png (1080 x 1440)")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("1325 station closing")) << printed.toStdString();
}

// pictavo-host reads the clipboard in its handler of 1324, before it answers, as a badge program
// does: the station serves the clipboard while it waits for the answer, so the read gets the
// photograph (a station that only waits lets it run into the clipboard's time-out, and the picture
// is lost). The live picture runs on and every later CAPTURE takes its photograph. A 1324 with no
// new picture on the clipboard (a delivery to a file, a failed one, a cancelled prompt) writes
// nothing.
TEST_F(CaptureOnTheDesktop, AHostThatReadsTheClipboardInItsHandlerGetsEachPicture) {
    ASSERT_TRUE(StartSavingHost()) << HostPrinted("host.err").toStdString();
    const auto capture = [&](int number) {
        const long captures = CaptureFrameReads();
        QElapsedTimer clock;
        clock.start();
        ClickAt(270, 733);
        ASSERT_TRUE(WaitFor(20000, [&] { return std::filesystem::exists(SavedPicture(number)); }))
            << "the host saved no picture " << number << ": " << HostPrinted("host.out").toStdString()
            << HostPrinted("host.err").toStdString();
        std::printf("picture %d saved %lld ms after the click\n", number, static_cast<long long>(clock.elapsed()));
        ASSERT_EQ(CaptureFrameReads(), captures + 1);
        const long previews = TraceCount("bulk-read 1036800");
        EXPECT_TRUE(WaitFor(5000, [&] { return TraceCount("bulk-read 1036800") > previews + 10; }))
            << "the live picture stands still";
        ASSERT_TRUE(Running());
    };
    capture(1);
    ExpectPictureIsTheFrameCentre(SavedPicture(1));
    capture(2);

    const auto hostWindow = FindWindow("pictavo-host");
    ASSERT_TRUE(hostWindow);
    EXPECT_EQ(SendMessage(*hostWindow, WM_PICTAVO_PICTURE_DELIVERED), 0);  // answered after its read
    EXPECT_FALSE(std::filesystem::exists(SavedPicture(3))) << "an old picture written again";
    capture(3);
    ExpectPictureIsTheFrameCentre(SavedPicture(3));

    const QString printed = HostPrinted("host.out");
    EXPECT_EQ(printed.count("1324 picture delivered"), 4) << printed.toStdString();
    EXPECT_EQ(printed.count("saved "), 3) << printed.toStdString();
    EXPECT_FALSE(std::filesystem::exists(SavedPicture(4)));
}

// While the station waits for a host's answer to 1324 it takes none of the operator's clicks: the
// code that sent is halfway through the capture. A click made then is not lost: it is taken once
// the answer is in. This test is the host; the operator clicks CAPTURE again during its handler.
TEST_F(CaptureOnTheDesktop, ACaptureClickedWhileTheHostAnswersIsTakenAfterTheAnswer) {
    int notifications = 0;
    long capturedDuringTheAnswer = -1;
    std::string error;
    const auto endpoint = WindowEndpoint::Create(
        "test host",
        [&](const WindowMessage& message) -> int64_t {
            if (message.message != WM_PICTAVO_PICTURE_DELIVERED || ++notifications > 1) return 0;
            const long captures = CaptureFrameReads();
            ClickAt(270, 733);
            QThread::msleep(1500);
            capturedDuringTheAnswer = CaptureFrameReads() - captures;
            return 0;
        },
        &error);
    ASSERT_TRUE(endpoint) << error;
    const auto station = FindWindow(kStationWindowTitle);
    ASSERT_TRUE(station);
    ASSERT_EQ(SendMessage(*station, WM_PICTAVO_REGISTER_HOST, endpoint->Handle()), 0);

    const long captures = CaptureFrameReads();
    ClickAt(270, 733);
    ASSERT_TRUE(ServeUntil(20000, [&] { return notifications >= 2; })) << "notifications: " << notifications;
    EXPECT_EQ(capturedDuringTheAnswer, 0) << "a capture started inside the one that waits for the answer";
    EXPECT_EQ(CaptureFrameReads(), captures + 2);
    ServeUntil(1000, [] { return false; });
    EXPECT_EQ(notifications, 2);
    ASSERT_TRUE(Running());
}

// A double-click on CAPTURE with the review on: the second click, made before the review was
// shown, neither saves (left half) nor drops (right half) the photograph unseen. A double-click on
// "Save" or "Don't Save" does not take the next photograph with the CAPTURE that comes back under
// it.
TEST_F(CaptureOnTheDesktop, ADoubleClickNeverActsOnTheLayoutItBrings) {
    ClickAt(575, 510);  // review on ("Yes")
    QThread::msleep(300);
    const auto doubleClickAt = [&](int x, int y) {
        Xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)});
        Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    };
    for (int x : {135, 405}) {
        SCOPED_TRACE(x);
        std::filesystem::remove(Bmp());
        const long before = CaptureFrameReads();
        doubleClickAt(x, 733);
        ASSERT_TRUE(WaitFor(20000, [&] { return CaptureFrameReads() > before; })) << "no capture frame read";
        QThread::msleep(2000);
        ASSERT_TRUE(Running());
        EXPECT_FALSE(std::filesystem::exists(Bmp())) << "saved without a review";
        // The review is open: "Save" (or "Don't Save") under the picture acts on a single click.
        doubleClickAt(x, 733);
        if (x < 270) ExpectBmpIsTheFrameCentre();
        QThread::msleep(2000);
        EXPECT_EQ(CaptureFrameReads(), before + 1) << "the second click took another photograph";
        if (x >= 270) {
            EXPECT_FALSE(std::filesystem::exists(Bmp())) << "dropped, yet delivered";
        }
        ASSERT_TRUE(Running());
    }
}

// An operator who clicks "Save" as soon as it is on the screen, while the station still finishes
// the capture behind it: the click was made on the review and saves the photograph.
TEST_F(CaptureOnTheDesktop, SaveClickedTheMomentTheReviewAppearsSavesThePhotograph) {
    ClickAt(575, 510);  // review on ("Yes")
    QThread::msleep(300);
    XClient x(env.value("DISPLAY"));
    ASSERT_TRUE(x.Connected());
    const xcb_window_t station = window.toUInt();
    // Where "Save" shows its caption, CAPTURE is plain button face, and the other way round.
    const auto saveShown = [&] { return x.DarkPixels(station, 115, 725, 40, 17) > 20; };
    const auto captureShown = [&] { return x.DarkPixels(station, 240, 725, 60, 17) > 20; };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WaitFor(5000, captureShown)) << "not in the live layout";
        QThread::msleep(500);  // so that the last click and the next make no double-click
        std::filesystem::remove(Bmp());
        const long before = CaptureFrameReads();
        ClickAt(135, 733);  // CAPTURE, under what becomes "Save"
        ASSERT_TRUE(WaitFor(20000, saveShown)) << "no review";
        QThread::msleep(60);  // faster than any operator
        x.Click();
        ExpectBmpIsTheFrameCentre();
        EXPECT_EQ(CaptureFrameReads(), before + 1);
        ASSERT_TRUE(Running());
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
