// The framing guide in the whole station, on the real library and the emulated camera showing a
// photograph (pattern=image:): the live hint before and after zooming, the check shown with the
// review, and Follow Face moving the photograph's cut.
#include "camera/CameraCommands.h"
#include "camera/CamlinkCamera.h"
#include "platform/RegistryHive.h"
#include "resources/Resources.h"
#include "shell/CDisplayWindow.h"
#include "shell/CPIXSTA01Dlg.h"
#include "shell/FramingGuide.h"
#include "shell/StationServices.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QThread>

#include <chrono>
#include <optional>

namespace pictavo {
namespace {

using framing::Hint;

// The upright scene (540 x 960, the live picture's field of view): the astronaut fixture enlarged
// `scale` times with her eye midpoint at (270 + shiftX, eyeY). The defaults suit the default
// photograph (1080 x 1440, the middle 540 x 720 of the live picture): fully zoomed in (2.2 times
// about the centre) her eyes are 25 % of the photograph's width apart, 60 % up from its bottom; at
// the wide angle 11 %.
std::string WriteScene(const std::filesystem::path& folder, int shiftX, double scale = 1.39, double eyeY = 447) {
    QImage scene(540, 960, QImage::Format_RGB32);
    scene.fill(QColor(170, 180, 195));
    const QImage face(QStringLiteral(PICTAVO_TEST_DATA_DIR "/astronaut_face.png"));
    QPainter painter(&scene);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(270 + shiftX - 105.5 * scale, eyeY - 92.5 * scale, 210 * scale, 280 * scale), face);
    painter.end();
    const std::string path = (folder / "scene.ppm").string();
    EXPECT_TRUE(scene.save(QString::fromStdString(path), "PPM"));
    return path;
}

struct SimStation {
    SimStation(const std::string& scene, const std::vector<std::pair<const char*, int>>& stored)
        : device("CAMLINK_DEVICE", "sim"),
          simKnobs("CAMLINK_SIM", "fps=0,pattern=image:" + scene),
          lockDir("CAMLINK_SIM_LOCK_DIR", folder.Path().string()),
          windowsDir("PICTAVO_WINDOWS_DIR", folder.Path().string()) {
        auto key = hive.CreateKey("Software\\Pictavo");
        for (const auto& [name, value] : stored) key->SetDword(name, static_cast<uint32_t>(value));
        key->Close();
        dialog = std::make_unique<CPIXSTA01Dlg>(services);
        dialog->Create();
    }
    ~SimStation() {
        dialog.reset();
        camera.Close();
    }

    // Runs the live loop (a tick every 30 ms of real time) until the guide's hint is the one
    // expected, or 6 s have passed; the last hint.
    std::optional<Hint> LiveUntil(Hint expected) {
        std::optional<Hint> hint;
        for (int i = 0; i < 200; ++i) {
            dialog->OnTimer(1);
            QCoreApplication::processEvents();
            if (const auto& verdict = dialog->Framing().LastVerdict()) hint = verdict->hint;
            if (hint == expected) break;
            QThread::msleep(30);
        }
        return hint;
    }

    // Runs the live loop until the guide's cut has stayed put for `steady` (the lens may still be
    // moving when the hint turns, and the cut follows it), or 8 s have passed; the last cut.
    QPoint LiveUntilTheCutSettles(std::chrono::milliseconds steady = std::chrono::milliseconds(1000)) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        QPoint cut = dialog->Framing().CutOffset();
        auto since = start;
        while (Clock::now() - since < steady && Clock::now() - start < std::chrono::seconds(8)) {
            dialog->OnTimer(1);
            QCoreApplication::processEvents();
            if (dialog->Framing().CutOffset() != cut) {
                cut = dialog->Framing().CutOffset();
                since = Clock::now();
            }
            QThread::msleep(30);
        }
        return cut;
    }

    test::FakeFolder folder;
    test::ScopedEnv device;
    test::ScopedEnv simKnobs;
    test::ScopedEnv lockDir;
    test::ScopedEnv windowsDir;
    test::FakeClock clock;
    test::ScriptedPrompter prompter;
    test::RecordingBeeper beeper;
    test::RecordingProcessExit processExit;
    RegistryHive hive{folder / "registry.reg"};
    CamlinkCamera camera;
    StationServices services{camera, clock, prompter, beeper, processExit, hive};
    std::unique_ptr<CPIXSTA01Dlg> dialog;
};

TEST(FramingStation, ZoomingTheFaceIntoTheGuideTurnsItsHintToOkAndTheReviewSaysSo) {
    test::FakeFolder scenes;
    SimStation station(WriteScene(scenes.Path(), 0), {});
    EXPECT_EQ(station.LiveUntil(Hint::ZoomIn), Hint::ZoomIn) << "the face is small at the wide angle";
    EXPECT_EQ(station.dialog->Display().Overlay().text, "Zoom in");
    EXPECT_FALSE(station.dialog->Display().Overlay().pass);

    // The lens driven to full zoom (the motor takes about 1.6 s).
    StationSettings settings;
    StationCamera zoom(station.camera, station.clock, station.prompter, station.beeper, settings);
    zoom.SendCameraCommandWithParam(CMD_SET_ZOOM, 4000);
    EXPECT_EQ(station.LiveUntil(Hint::None), Hint::None);
    EXPECT_TRUE(station.dialog->Display().Overlay().pass);
    EXPECT_TRUE(station.dialog->Display().Overlay().faceShown);

    // The photograph's own check, with the review.
    station.dialog->Item<QAbstractButton>(IDC_CAPTURE)->click();
    ASSERT_TRUE(station.dialog->Capture().Reviewing());
    QLabel* note = station.dialog->FramingNote();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Framing: OK");
    EXPECT_TRUE(station.prompter.boxes.empty());
    station.dialog->Item<QAbstractButton>(IDC_DONT_SAVE)->click();
    EXPECT_FALSE(note->isVisible());
}

TEST(FramingStation, TheReviewNamesTheFailedRulesWithTheirValues) {
    test::FakeFolder scenes;
    SimStation station(WriteScene(scenes.Path(), 0), {});
    ASSERT_EQ(station.LiveUntil(Hint::ZoomIn), Hint::ZoomIn);
    station.dialog->Item<QAbstractButton>(IDC_CAPTURE)->click();
    ASSERT_NE(station.dialog->FramingNote(), nullptr);
    const QString text = station.dialog->FramingNote()->text();
    EXPECT_TRUE(text.startsWith("Framing: eye distance 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("% (20..30)")) << text.toStdString();
}

TEST(FramingStation, FollowFaceMovesTheCutSoTheEyesLandOnTheCentreLine) {
    // A 780 x 1040 photograph (the middle 390 x 520 of the live picture), so that the cut has room
    // to move across. Fully zoomed in, the face is 66 live pixels right of the centre: 17 % of the
    // photograph's width, far outside the 5 % tolerance.
    test::FakeFolder scenes;
    const std::string scene = WriteScene(scenes.Path(), 30, 1.0, 456);
    for (const int follow : {0, 1}) {
        SCOPED_TRACE(follow ? "Follow Face on" : "Follow Face off");
        SimStation station(scene, {{"FollowFace", follow}, {"Zoom Position", 4000}, {"CropWidth", 390}, {"CropHeight", 520}});
        const Hint expected = follow ? Hint::None : Hint::MoveLeft;
        EXPECT_EQ(station.LiveUntil(expected), expected);
        // The lens starts at the wide angle and drives to the stored zoom: the hint turns while it
        // is still moving, and the face (right of the centre) moves further out until it stops.
        const QPoint cut = station.LiveUntilTheCutSettles();
        const int centredX = (kPreviewFrameWidth - 390) / 2;
        if (follow) {
            // Near 2 x 66 capture pixels: the detector's eye centres are not the marked ones, and
            // the cut moves only in steps larger than the detector's jitter.
            EXPECT_NEAR(cut.x(), 132, 24) << "the cut follows the eyes, in capture pixels";
            EXPECT_EQ(station.dialog->Display().SourceX(), centredX + cut.x() / 2) << "the live picture shows the same cut";
        } else {
            EXPECT_EQ(station.dialog->Display().SourceX(), centredX);
        }
        station.dialog->Item<QAbstractButton>(IDC_CAPTURE)->click();
        ASSERT_NE(station.dialog->FramingNote(), nullptr);
        const QString text = station.dialog->FramingNote()->text();
        if (follow)
            EXPECT_EQ(text, "Framing: OK");
        else
            EXPECT_TRUE(text.startsWith("Framing: centre offset")) << text.toStdString();
        EXPECT_EQ(station.dialog->Capture().Photo().m_photoWidth, 780) << "the photograph's size is kept";
        EXPECT_EQ(station.dialog->Capture().Photo().m_photoHeight, 1040);
    }
}

TEST(FramingStation, WithoutCascadesTheGuideSaysSoOnceAndTheStationWorksAsBefore) {
    test::ScopedEnv noCascades("PICTAVO_CASCADE_DIR", "/nonexistent/cascades");
    test::FakeFolder scenes;
    SimStation station(WriteScene(scenes.Path(), 0), {});
    for (int i = 0; i < 100 && station.dialog->Display().Overlay().text.isEmpty(); ++i) {
        station.dialog->OnTimer(1);
        QThread::msleep(20);
    }
    EXPECT_EQ(station.dialog->Display().Overlay().text, "Framing guide unavailable");
    EXPECT_FALSE(station.dialog->Framing().LastVerdict().has_value());
    station.dialog->Item<QAbstractButton>(IDC_CAPTURE)->click();
    ASSERT_TRUE(station.dialog->Capture().Reviewing()) << "the capture goes on";
    ASSERT_NE(station.dialog->FramingNote(), nullptr);
    EXPECT_TRUE(station.dialog->FramingNote()->text().startsWith("Framing: check unavailable"));
    EXPECT_TRUE(station.prompter.boxes.empty()) << "no message box stops the operator";
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
