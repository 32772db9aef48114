// The real pictavo on a webcam (CAMLINK_DEVICE=webcam) whose frames come from a GStreamer pipeline
// showing a still picture, in a virtual X display: the live picture runs, CAPTURE delivers a BMP
// of the station's size, and the zoom button zooms the webcam's picture about its centre.
#include "support/Desktop.h"
#include "support/ImageFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::WaitFor;

class StationOnAWebcam : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::MissingDesktopTool())
            GTEST_SKIP() << *missing << " is not installed: no X server to drive";
        // In front of the webcam: a grey wall with a white square of 160 in the middle of 1280 x 720.
        QImage picture(1280, 720, QImage::Format_RGB32);
        picture.fill(QColor(110, 110, 110));
        QPainter(&picture).fillRect(560, 280, 160, 160, Qt::white);
        const auto photo = world.Folder() / "wall.png";
        ASSERT_TRUE(picture.save(QString::fromStdString(photo.string())));

        const QString display = xvfb.Start(60, "1280x1024x24");
        ASSERT_FALSE(display.isEmpty()) << "no X display could be started";
        std::ofstream(world.Registry()) << "Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
                                           "\"Capture Type\"=dword:00000002\n"
                                           "\"Save File Type\"=dword:00000000\n"
                                           "\"PreviewCapture\"=dword:00000000\n"
                                           "\"FlashCapture\"=dword:00000000\n";
        env = world.Environment("station.trace");
        env.insert("CAMLINK_DEVICE", "webcam");
        env.insert("CAMLINK_WEBCAM", QString::fromStdString("filesrc location=" + photo.string() +
                                                            " ! decodebin ! imagefreeze is-live=true ! "
                                                            "video/x-raw,framerate=30/1"));
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        station.setProcessEnvironment(env);
        station.start(test::kStationProgram);
        ASSERT_TRUE(station.waitForStarted(5000));
        window = test::Xdotool(env, {"search", "--sync", "--onlyvisible", "--name", "^Pictavo$"}).trimmed();
        ASSERT_FALSE(window.isEmpty());
        // The live loop runs on the webcam's frames (960 x 540 raw frames).
        ASSERT_TRUE(WaitFor(20000, [&] { return TraceCount("bulk-read 1036800") > 3; }));
        ASSERT_TRUE(Running());
    }
    void TearDown() override { test::CloseStation(station); }

    void ClickAt(int x, int y) {
        test::Xdotool(env, {"mousemove", "--window", window, QString::number(x), QString::number(y)});
        test::Xdotool(env, {"click", "1"});
    }
    bool Running() { return station.state() == QProcess::Running && !station.waitForFinished(0); }
    long TraceCount(const std::string& prefix) { return test::TraceCount(world.Trace("station.trace"), prefix); }
    std::filesystem::path Bmp() const { return world.DriveC() / "Tresno USB.BMP"; }

    // CAPTURE; the share of white pixels in the delivered BMP, which must be the station's size.
    double CaptureWhiteShare() {
        std::filesystem::remove(Bmp());
        const long before = TraceCount("bulk-read 4147200");
        ClickAt(270, 733);
        EXPECT_TRUE(WaitFor(20000, [&] { return TraceCount("bulk-read 4147200") > before; })) << "no capture frame";
        EXPECT_TRUE(WaitFor(20000, [&] { return std::filesystem::exists(Bmp()); })) << "no BMP on drive C";
        const auto bytes = test::ReadBytes(Bmp());
        EXPECT_EQ(bytes.size(), 54u + 1080u * 1440 * 3);
        if (bytes.size() != 54u + 1080u * 1440 * 3) return -1;
        size_t white = 0;
        for (size_t i = 54; i + 2 < bytes.size(); i += 3) white += bytes[i] > 200 && bytes[i + 1] > 200 && bytes[i + 2] > 200;
        return double(white) / (1080.0 * 1440);
    }

    test::StationWorld world;
    QProcessEnvironment env;
    test::VirtualDisplay xvfb;
    QProcess station;
    QString window;
};

TEST_F(StationOnAWebcam, LiveCaptureAndZoom) {
    const double wide = CaptureWhiteShare();
    ASSERT_TRUE(Running());
    EXPECT_GT(wide, 0.05);
    EXPECT_LT(wide, 0.25);

    // Hold ZOOMIN, release it and move the mouse (which stops the zoom).
    test::Xdotool(env, {"mousemove", "--window", window, "574", "45"});
    test::Xdotool(env, {"mousedown", "1"});
    QThread::msleep(1500);
    test::Xdotool(env, {"mouseup", "1"});
    QThread::msleep(300);
    test::Xdotool(env, {"mousemove", "--window", window, "576", "46"});
    QThread::msleep(1000);
    ASSERT_TRUE(Running());

    const double zoomed = CaptureWhiteShare();
    ASSERT_TRUE(Running());
    EXPECT_GT(zoomed, wide * 2) << "the centre enlarged";
    // The live picture goes on after the captures.
    const long live = TraceCount("bulk-read 1036800");
    EXPECT_TRUE(WaitFor(10000, [&] { return TraceCount("bulk-read 1036800") > live + 3; }));
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
