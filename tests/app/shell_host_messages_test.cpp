// A host program in another process (pictavo-host) registers with the station, hides it, shows it
// again and is told when the station closes.
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pictavo {
namespace {

using namespace test::expect;
using test::RunEventsFor;
using test::Seq;

const std::string kHostProgram = PICTAVO_BINARY_DIR "/tools/pictavo-host";

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `pictavo-host command` while the station's event loop keeps serving its window.
int RunHost(const QString& command) {
    QProcess host;
    host.start(QString::fromStdString(kHostProgram), {command});
    RunEventsFor(10000, [&host] { return host.state() == QProcess::NotRunning; });
    return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
}

bool Contains(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
    return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

std::vector<std::string> WithoutLeadingFrames(std::vector<std::string> lines) {
    const auto firstOther = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& line) { return line != "image 1555200"; });
    lines.erase(lines.begin(), firstOther);
    return lines;
}

TEST(HostMessages, AHostRegistersHidesShowsAndIsToldOfTheClose) {
    if (!std::filesystem::exists(kHostProgram)) GTEST_SKIP() << "pictavo-host is not built: " << kHostProgram;
    test::Station station;
    auto& dialog = station.dialog;
    station.Start({{"Capture Type", 2}});
    dialog.OnTimer(1);
    station.camera.model().zoomPosition = 1234;

    QProcess listener;
    listener.setReadChannel(QProcess::StandardError);  // where it says it has registered
    listener.start(QString::fromStdString(kHostProgram), {"listen"});
    ASSERT_TRUE(RunEventsFor(10000, [&] { return listener.peek(4096).contains("registered"); })) << "no 1224 from the host";
    listener.setReadChannel(QProcess::StandardOutput);
    EXPECT_EQ(dialog.Settings().captureType, 0) << "a host takes its pictures from the clipboard";

    station.camera.ClearTranscript();
    ASSERT_EQ(RunHost("hide"), 0);
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_FALSE(dialog.Timers().IsRunning(1));
    // The live picture runs until the hide arrives, so frames of it may come first; after them
    // comes exactly the hide sequence, and no frame after it.
    EXPECT_EQ(WithoutLeadingFrames(station.camera.Transcript()),
              Seq(Set(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED), Set(CAM_CTL_PARAMETER, 0), Command(CMD_READ_ZOOM),
              Wait(100), Read(CAM_CTL_PARAMETER, 1234)));
    EXPECT_EQ(dialog.Settings().zoomPosition, 1234);
    // Saved: only a save writes FlashDelay.
    const std::string saved = ReadFile(station.hive.File());
    EXPECT_NE(saved.find("\"FlashDelay\"="), std::string::npos);
    EXPECT_NE(saved.find("\"Zoom Position\"=dword:000004d2"), std::string::npos);

    station.camera.ClearTranscript();
    ASSERT_EQ(RunHost("show"), 0);
    EXPECT_FALSE(dialog.isHidden());
    EXPECT_EQ(dialog.Timers().Period(1), 25);
    EXPECT_TRUE(Contains(station.camera.Transcript(), Seq(Set(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED),
                                                          Set(CAM_CTL_OUTPUT_WIDTH, 540),
                                                          Set(CAM_CTL_OUTPUT_HEIGHT, 960))));
    RunEventsFor(200);
    EXPECT_TRUE(Contains(station.camera.Transcript(), {"image 1555200"})) << "the live picture runs again";

    // The close sequence: zoom read, camera closed, settings saved, then 1325 to the host.
    station.camera.ClearTranscript();
    dialog.close();
    EXPECT_TRUE(Contains(station.camera.Transcript(), Seq(Command(CMD_READ_ZOOM), Wait(100),
                                                          Read(CAM_CTL_PARAMETER, 1234), Wait(100),
                                                          std::vector<std::string>{"close"})));
    ASSERT_TRUE(RunEventsFor(10000, [&] { return listener.state() == QProcess::NotRunning; }));
    EXPECT_EQ(listener.exitCode(), 0);
    EXPECT_EQ(listener.readAllStandardOutput().toStdString(), "1325 station closing\n");
}

// A host's hide and show, like its registration, make the clipboard the picture's destination.
TEST(HostMessages, HideAndShowSetTheCaptureTypeToTheClipboard) {
    if (!std::filesystem::exists(kHostProgram)) GTEST_SKIP() << "pictavo-host is not built: " << kHostProgram;
    for (const char* command : {"hide", "show"}) {
        SCOPED_TRACE(command);
        test::Station station;
        station.Start({{"Capture Type", 1}});
        ASSERT_EQ(station.dialog.Settings().captureType, 1);
        ASSERT_EQ(RunHost(command), 0);
        EXPECT_EQ(station.dialog.Settings().captureType, 0);
    }
}

TEST(HostMessages, WithoutARegisteredHostTheCloseNotifiesNobody) {
    test::Station station;
    station.Start();
    station.dialog.close();
    EXPECT_EQ(station.camera.Transcript(), Seq(Command(CMD_READ_ZOOM), Wait(100), Read(CAM_CTL_PARAMETER, 0), Wait(100),
                                               std::vector<std::string>{"close"}));
    EXPECT_TRUE(station.dialog.Ended());
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
