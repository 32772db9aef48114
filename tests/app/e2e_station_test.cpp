// The real pictavo program on the emulated camera: a second start closes the first, a host
// (the real pictavo-host) hides, shows and closes it, and an operator's real mouse and keys (in a
// virtual X display) drive the zoom. After every step the station is checked to be still running.
#include "platform/WindowMessages.h"
#include "resources/Resources.h"
#include "support/Desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::kHostProgram;
using test::Lines;
using test::ReadFile;
using test::StationWorld;
using test::WaitFor;

const QString kProgram = test::kStationProgram;

long BulkReads(const std::filesystem::path& trace) { return test::TraceCount(trace, "bulk-read"); }

// Starts `pictavo-host listen` and waits until it has registered with the station; its standard
// output (the notifications) is then the channel read.
bool StartListener(QProcess& listener, const QProcessEnvironment& env) {
    listener.setProcessEnvironment(env);
    listener.setReadChannel(QProcess::StandardError);  // where it says it has registered
    listener.start(kHostProgram, {"listen"});
    const bool registered = WaitFor(10000, [&] {
        listener.waitForReadyRead(20);
        return listener.peek(4096).contains("registered");
    });
    listener.setReadChannel(QProcess::StandardOutput);
    return registered;
}

TEST(Station, ASecondStartClosesTheFirstBeforeItOpensTheCamera) {
    StationWorld world;
    QProcess first;
    first.setProcessEnvironment(world.Environment("first.trace"));
    first.start(kProgram);
    ASSERT_TRUE(first.waitForStarted(5000));
    std::optional<WindowHandle> firstWindow;
    ASSERT_TRUE(WaitFor(15000, [&] { return (firstWindow = FindWindow(kStationWindowTitle)).has_value(); }));
    ASSERT_TRUE(WaitFor(15000, [&] { return BulkReads(world.Trace("first.trace")) > 0; })) << "first never went live";
    EXPECT_FALSE(first.waitForFinished(400)) << "the first instance ended on its own: " << first.exitCode();

    QProcess second;
    second.setProcessEnvironment(world.Environment("second.trace"));
    second.start(kProgram);
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(first.waitForFinished(15000)) << "the first instance was not closed";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The first ran its close sequence: only a save writes FlashDelay.
    EXPECT_NE(ReadFile(world.Registry()).find("\"FlashDelay\"="), std::string::npos);

    // The second holds the camera (the emulated camera refuses a second holder) and shows frames.
    EXPECT_TRUE(WaitFor(15000, [&] { return BulkReads(world.Trace("second.trace")) > 0; }));
    EXPECT_FALSE(second.waitForFinished(500)) << "the second instance ended: " << second.exitCode();
    const auto secondWindow = FindWindow(kStationWindowTitle);
    ASSERT_TRUE(secondWindow.has_value());
    EXPECT_NE(secondWindow, firstWindow);
    EXPECT_TRUE(SendMessage(*secondWindow, WM_CLOSE).has_value());
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
}

// A close request that comes while a box is open (the About box here, opened through the system
// command a host may send) ends the box, the procedure that opened it and the process: the host
// hears 1325 once, the settings are saved, and a second start goes on with the camera.
TEST(Station, ACloseWhileABoxIsOpenEndsTheProcess) {
    for (const bool secondStart : {false, true}) {
        SCOPED_TRACE(secondStart ? "a second start" : "a host's close");
        StationWorld world;
        QProcess station;
        station.setProcessEnvironment(world.Environment("first.trace"));
        station.start(kProgram);
        ASSERT_TRUE(station.waitForStarted(5000));
        ASSERT_TRUE(WaitFor(15000, [&] { return BulkReads(world.Trace("first.trace")) > 0; })) << "never went live";
        const auto window = FindWindow(kStationWindowTitle);
        ASSERT_TRUE(window.has_value());

        QProcess listener;
        ASSERT_TRUE(StartListener(listener, world.Environment("unused.trace"))) << "the host never registered";

        // The About box runs inside the handler of this request: no answer while it is open.
        EXPECT_FALSE(SendMessageTimeout(*window, WM_SYSCOMMAND, IDM_ABOUTBOX, 0, std::chrono::milliseconds(500)))
            << "the About box did not stay open";
        EXPECT_FALSE(station.waitForFinished(300));

        QProcess second;
        if (secondStart) {
            second.setProcessEnvironment(world.Environment("second.trace"));
            second.start(kProgram);
            ASSERT_TRUE(second.waitForStarted(5000));
        } else {
            QProcess host;
            host.setProcessEnvironment(world.Environment("unused.trace"));
            host.start(kHostProgram, {"close"});
            ASSERT_TRUE(host.waitForFinished(10000));
            EXPECT_EQ(host.exitCode(), 0) << "the station did not answer the close";
        }
        ASSERT_TRUE(station.waitForFinished(10000)) << "the station kept running behind its box";
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station.exitCode(), 0);
        EXPECT_NE(ReadFile(world.Registry()).find("\"FlashDelay\"="), std::string::npos) << "nothing saved";
        ASSERT_TRUE(listener.waitForFinished(10000));
        EXPECT_EQ(listener.readAllStandardOutput().toStdString(), "1325 station closing\n");

        if (secondStart) {
            EXPECT_TRUE(WaitFor(15000, [&] { return BulkReads(world.Trace("second.trace")) > 0; }))
                << "the second start did not get the camera";
            test::CloseStation(second);
            EXPECT_EQ(second.exitCode(), 0);
        }
    }
}

// A virtual X display with the station in it, driven by xdotool and by the real pictavo-host.
class StationInX : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::MissingDesktopTool())
            GTEST_SKIP() << *missing << " is not installed: no X server to drive";
        const QString display = xvfb.Start(90, "1024x900x24");
        ASSERT_FALSE(display.isEmpty()) << "no X display could be started";
        env = world.Environment("station.trace");
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        StartBeforeStation();
        if (IsSkipped() || HasFatalFailure()) return;
        station.setProcessEnvironment(env);
        station.start(kProgram);
        ASSERT_TRUE(WaitFor(15000, [&] { return BulkReads(world.Trace("station.trace")) > 0; }));
        ASSERT_TRUE(WaitFor(10000, [&] { return !(window = VisibleStationWindow()).isEmpty(); }));
        Xdotool({"windowfocus", "--sync", window});
        ExpectRunning("start-up");
    }
    void TearDown() override { test::CloseStation(station); }
    // What runs on the display before the station starts (a window manager).
    virtual void StartBeforeStation() {}
    // The station is still running a moment after a step (a station that ends on its own does so
    // within a few hundred milliseconds).
    void ExpectRunning(const std::string& step) {
        EXPECT_FALSE(station.waitForFinished(400))
            << "the station ended after " << step << " with exit code " << station.exitCode();
        ASSERT_EQ(station.state(), QProcess::Running) << "the station is gone after " << step;
    }
    QString Xdotool(const QStringList& arguments) { return test::Xdotool(env, arguments); }
    // The station's X window while it is mapped; empty while it is not.
    QString VisibleStationWindow() {
        return Xdotool({"search", "--onlyvisible", "--name", "^Pictavo$"}).trimmed();
    }
    // Runs `pictavo-host command` to its end; its exit code.
    int Host(const QString& command) {
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(kHostProgram, {command});
        if (!host.waitForFinished(10000)) return -1;
        return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -2;
    }
    // Camera commands (writes of the command register) since the trace had `from` lines.
    std::vector<std::string> CommandsSince(size_t from) {
        std::vector<std::string> commands;
        const auto lines = Lines(ReadFile(world.Trace("station.trace")));
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind("write 7 ", 0) == 0) commands.push_back(lines[i].substr(8));
        return commands;
    }
    size_t TraceLength() { return Lines(ReadFile(world.Trace("station.trace"))).size(); }

    StationWorld world;
    QProcessEnvironment env;
    test::VirtualDisplay xvfb;
    QProcess station;
    QString window;
};

TEST_F(StationInX, AHostHidesShowsAndClosesTheStation) {
    ASSERT_TRUE(std::filesystem::exists(kHostProgram.toStdString())) << kHostProgram.toStdString();
    QProcess listener;
    ASSERT_TRUE(StartListener(listener, env)) << "the host never registered";
    ExpectRunning("the host registered");

    // Hide: the window goes off the screen, the settings are saved, the program keeps running.
    ASSERT_EQ(Host("hide"), 0);
    ExpectRunning("hide");
    EXPECT_TRUE(WaitFor(5000, [&] { return VisibleStationWindow().isEmpty(); })) << "the window is still mapped";
    EXPECT_NE(ReadFile(world.Registry()).find("\"FlashDelay\"="), std::string::npos) << "the hide saved nothing";
    EXPECT_TRUE(FindWindow(kStationWindowTitle).has_value()) << "the station's window endpoint is gone";
    QThread::msleep(500);
    ExpectRunning("half a second hidden");

    // Show: the window comes back and the live picture flows again.
    const long framesBeforeShow = BulkReads(world.Trace("station.trace"));
    ASSERT_EQ(Host("show"), 0);
    ExpectRunning("show");
    EXPECT_TRUE(WaitFor(5000, [&] { return !VisibleStationWindow().isEmpty(); })) << "the window is not mapped again";
    EXPECT_TRUE(WaitFor(5000, [&] { return BulkReads(world.Trace("station.trace")) > framesBeforeShow + 5; }))
        << "no live frames after the show";
    ExpectRunning("live frames again");

    // Close: the station ends with success and the host hears 1325.
    ASSERT_EQ(Host("close"), 0);
    ASSERT_TRUE(station.waitForFinished(10000)) << "the station did not end after the close";
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0);
    ASSERT_TRUE(listener.waitForFinished(10000)) << "the host was never told of the close";
    EXPECT_EQ(listener.exitCode(), 0);
    EXPECT_EQ(listener.readAllStandardOutput().toStdString(), "1325 station closing\n");
}

TEST_F(StationInX, ZoomButtonHeldAndKeypadZoomWithShift) {
    // Press and release ZOOMIN without moving: the zoom runs; the next movement stops it.
    size_t mark = TraceLength();
    Xdotool({"mousemove", "--window", window, "574", "45"});
    Xdotool({"mousedown", "1"});
    QThread::msleep(300);
    Xdotool({"mouseup", "1"});
    QThread::msleep(300);
    EXPECT_EQ(CommandsSince(mark), std::vector<std::string>{"1"});
    Xdotool({"mousemove", "--window", window, "576", "46"});
    EXPECT_TRUE(WaitFor(3000, [&] { return CommandsSince(mark).size() == 2; }));
    EXPECT_EQ(CommandsSince(mark), (std::vector<std::string>{"1", "3"}));
    ExpectRunning("the zoom button");

    // Hold keypad plus (the X server repeats it), press and release Shift, release plus.
    mark = TraceLength();
    Xdotool({"keydown", "KP_Add"});
    QThread::msleep(800);
    Xdotool({"keydown", "Shift_L"});
    QThread::msleep(300);
    Xdotool({"keyup", "Shift_L"});
    QThread::msleep(300);
    Xdotool({"keyup", "KP_Add"});
    EXPECT_TRUE(WaitFor(3000, [&] { return CommandsSince(mark).size() >= 4; }));
    QThread::msleep(300);
    EXPECT_EQ(CommandsSince(mark), (std::vector<std::string>{"1", "21", "1", "3"}));
    ExpectRunning("the keypad zoom");

    // The main keyboard's plus is not the keypad's: nothing is sent.
    mark = TraceLength();
    Xdotool({"key", "plus"});
    QThread::msleep(300);
    EXPECT_TRUE(CommandsSince(mark).empty());
    ExpectRunning("the main keyboard's plus");
}

// The station in X with an Adjust password in its settings.
class AdjustInX : public StationInX {
protected:
    // Where the sheet's "Crop" tab and that page's "-20%" button are, from the sheet's corner.
    static constexpr int kCropTabX = 313, kCropTabY = 20;
    static constexpr int kReduction20X = 40, kReduction20Y = 265;

    void SetUp() override {
        std::ofstream(world.Registry()) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
                                           "\"PassWord\"=\"Secret\"\r\n"
                                           // CAPTURE writes a BMP with a fixed name, at once.
                                           "\"Capture Type\"=dword:00000002\r\n"
                                           "\"Save File Type\"=dword:00000000\r\n"
                                           "\"PreviewCapture\"=dword:00000000\r\n"
                                           "\"FlashCapture\"=dword:00000000\r\n";
        StationInX::SetUp();
    }
    struct Geometry {
        int x = -1, y = -1, width = -1, height = -1;
    };
    // A window's place and size on the screen (no window manager: no frames).
    Geometry WindowGeometry(const QString& id) {
        Geometry g;
        for (const QString& line : Xdotool({"getwindowgeometry", "--shell", id}).split('\n')) {
            const QStringList pair = line.split('=');
            if (pair.size() != 2) continue;
            const int value = pair[1].toInt();
            if (pair[0] == "X") g.x = value;
            if (pair[0] == "Y") g.y = value;
            if (pair[0] == "WIDTH") g.width = value;
            if (pair[0] == "HEIGHT") g.height = value;
        }
        return g;
    }
    QString VisibleWindow(const QString& title) {
        return Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).trimmed().section('\n', 0, 0);
    }
    void ClickAt(const QString& id, int x, int y) {
        Xdotool({"mousemove", "--window", id, QString::number(x), QString::number(y)});
        QThread::msleep(100);
        Xdotool({"click", "1"});
    }
};

TEST_F(AdjustInX, PasswordOpensTheSheetBesideTheWindowAndACropResizesTheWindowAndTheNextPhotograph) {
    // "&Adjust" sits under the controls, right of CAPTURE: (W + 11, H + 1), 95 x 22, with the
    // default crop of 540 x 720.
    const Geometry before = WindowGeometry(window);
    ASSERT_EQ(before.width, 540 + 130);
    ClickAt(window, 540 + 11 + 47, 720 + 1 + 11);
    QString prompt;
    ASSERT_TRUE(WaitFor(5000, [&] { return !(prompt = VisibleWindow("Dialog")).isEmpty(); })) << "no password prompt";
    ExpectRunning("the Adjust click");

    Xdotool({"windowfocus", "--sync", prompt});
    Xdotool({"type", "--delay", "40", "Secret"});
    Xdotool({"key", "Return"});
    QString sheet;
    ASSERT_TRUE(WaitFor(5000, [&] { return !(sheet = VisibleWindow("Adjust")).isEmpty(); })) << "no Adjust sheet";
    EXPECT_TRUE(VisibleWindow("Dialog").isEmpty()) << "the prompt is still up";
    ExpectRunning("the password");

    // The main window was at the screen's left edge: it moved right to make room for the sheet.
    Geometry sheetPlace, mainPlace;
    ASSERT_TRUE(WaitFor(3000, [&] {
        sheetPlace = WindowGeometry(sheet);
        mainPlace = WindowGeometry(window);
        return sheetPlace.x == 2 && mainPlace.x == sheetPlace.width + 2;
    })) << "sheet at " << sheetPlace.x << "," << sheetPlace.y << " width " << sheetPlace.width << "; main at "
        << mainPlace.x << "," << mainPlace.y;
    EXPECT_EQ(sheetPlace.y, mainPlace.y);

    // The "Crop" tab, then "-20%": with "No Cropping" the photograph becomes 780 x 1040, the display
    // 390 x 520, and the window W + 130 by H + 70.
    ClickAt(sheet, kCropTabX, kCropTabY);
    QThread::msleep(300);
    ClickAt(sheet, kReduction20X, kReduction20Y);
    Geometry resized;
    EXPECT_TRUE(WaitFor(3000, [&] {
        resized = WindowGeometry(window);
        return resized.width == 390 + 130 && resized.height == 520 + 70;
    })) << "main window is " << resized.width << " x " << resized.height;
    ExpectRunning("the crop");

    // The next capture has the new size: CAPTURE sits under the 390 x 520 picture.
    const auto bmp = world.DriveC() / "Tresno USB.BMP";
    ClickAt(window, 195, 520 + 13);
    ASSERT_TRUE(WaitFor(20000, [&] { return std::filesystem::exists(bmp); })) << "no BMP on drive C";
    const std::string header = ReadFile(bmp).substr(0, 54);
    ASSERT_EQ(header.size(), 54u);
    int32_t width = 0, height = 0;
    std::memcpy(&width, header.data() + 18, 4);
    std::memcpy(&height, header.data() + 22, 4);
    EXPECT_EQ(width, 780);
    EXPECT_EQ(height, 1040);
    ExpectRunning("the capture after the crop");

    // The new size is kept: the close saves it.
    SendMessage(*FindWindow(kStationWindowTitle), WM_CLOSE);
    ASSERT_TRUE(station.waitForFinished(10000));
    EXPECT_EQ(station.exitCode(), 0);
    const std::string saved = ReadFile(world.Registry());
    EXPECT_NE(saved.find("\"CropWidth\"=dword:00000186"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"ReductionSelect\"=dword:00000001"), std::string::npos);
}

// The station at the top of the screen under a window manager (openbox), which puts frames around
// the windows: the Adjust sheet's frame, title bar and close box included, opens on the screen,
// its top level with the main window's frame and its right edge at that frame's left edge.
class AdjustUnderWindowManager : public StationInX {
protected:
    void StartBeforeStation() override {
        if (!std::filesystem::exists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
        std::ofstream(world.Registry()) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
                                           "\"Top\"=dword:00000000\r\n"
                                           "\"Left\"=dword:000001a4\r\n";
        windowManager.setProcessEnvironment(env);
        windowManager.start("/usr/bin/openbox", {});
        ASSERT_TRUE(windowManager.waitForStarted(5000));
        ASSERT_TRUE(WaitFor(10000, [&] { return Run("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }))
            << "openbox did not take the display; openbox "
            << (windowManager.state() == QProcess::Running ? "runs" : "ended") << ", said: "
            << windowManager.readAllStandardError().toStdString();
    }
    void TearDown() override {
        StationInX::TearDown();
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }
    QString Run(const QString& program, const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(program, arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    // A window's frame on the screen: its client area from xwininfo grown by the frame extents
    // the window manager published for it; empty until it has.
    QRect Frame(const QString& id) {
        const QStringList extents =
            Run("/usr/bin/xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',', Qt::SkipEmptyParts);
        if (extents.size() != 4) return {};
        int x = 0, y = 0, width = 0, height = 0;
        for (const QString& line : Run("/usr/bin/xwininfo", {"-id", id}).split('\n')) {
            const QString value = line.section(':', 1).trimmed();
            if (line.contains("Absolute upper-left X")) x = value.toInt();
            if (line.contains("Absolute upper-left Y")) y = value.toInt();
            if (line.trimmed().startsWith("Width:")) width = value.toInt();
            if (line.trimmed().startsWith("Height:")) height = value.toInt();
        }
        const int left = extents[0].trimmed().toInt(), right = extents[1].trimmed().toInt();
        const int top = extents[2].trimmed().toInt(), bottom = extents[3].trimmed().toInt();
        return QRect(x - left, y - top, width + left + right, height + top + bottom);
    }

    QProcess windowManager;
};

TEST_F(AdjustUnderWindowManager, TheSheetsTitleBarAndCloseBoxAreOnTheScreen) {
    QRect mainFrame;
    ASSERT_TRUE(WaitFor(5000, [&] { return (mainFrame = Frame(window)).top() == 0; }))
        << "main window frame at " << mainFrame.x() << "," << mainFrame.y();
    // "&Adjust": (W + 11, H + 1), 95 x 22 in the client area, with the default crop of 540 x 720.
    Xdotool({"mousemove", "--window", window, QString::number(540 + 11 + 47), QString::number(720 + 1 + 11)});
    QThread::msleep(100);
    Xdotool({"click", "1"});
    QString sheet;
    ASSERT_TRUE(WaitFor(5000, [&] {
        sheet = Xdotool({"search", "--onlyvisible", "--name", "^Adjust$"}).trimmed().section('\n', 0, 0);
        return !sheet.isEmpty();
    })) << "no Adjust sheet";
    ExpectRunning("the Adjust click");
    QRect sheetFrame;
    EXPECT_TRUE(WaitFor(5000, [&] {
        sheetFrame = Frame(sheet);
        mainFrame = Frame(window);
        return sheetFrame.top() == mainFrame.top() && sheetFrame.right() + 1 == mainFrame.left();
    })) << "sheet frame at " << sheetFrame.x() << "," << sheetFrame.y() << " " << sheetFrame.width() << " wide; main frame at "
        << mainFrame.x() << "," << mainFrame.y();
    EXPECT_EQ(sheetFrame.top(), 0) << "the title bar is on the screen";
    EXPECT_GE(sheetFrame.left(), 0);
    // It stays there (nothing moves it back a moment later).
    QThread::msleep(500);
    EXPECT_EQ(Frame(sheet), sheetFrame);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    // FindWindow and SendMessage need no event loop; the application object only serves QProcess.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
