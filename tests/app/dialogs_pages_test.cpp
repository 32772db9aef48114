// The five Adjust pages on the station's camera class over the recording camera: what each page
// shows when it opens, and each handler as a transcript of camera commands and waits plus the
// settings it changes.
#include "camera/CameraCommands.h"
#include "dialogs/AdjustContext.h"
#include "dialogs/CCaptureType.h"
#include "dialogs/CPropAdjust.h"
#include "dialogs/CPropAdvanced.h"
#include "dialogs/CPropFraming.h"
#include "dialogs/CPropPageCrop.h"
#include "platform/SpinButton.h"
#include "resources/AdjustResources.h"
#include "settings/StationSettings.h"
#include "support/CaptionsFit.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using namespace test::expect;
using test::Seq;
using Lines = std::vector<std::string>;

// The station's settings and camera on the doubles, and a main window that records the
// photograph sizes it is given.
struct PageRig {
    // Declared first because members are initialised in order: the three references below alias
    // parts of this object, and context takes its settings and camera. The references, and the
    // lambdas that capture this, also tie a rig to its own address, so a copied rig would still
    // act on the original.
    test::CameraRig station;
    test::RecordingCamera& camera = station.camera;
    test::ScriptedPrompter& prompter = station.prompter;
    StationSettings& settings = station.settings;
    // The getter in context reads this when it is called, so a test can still change photo after
    // building the rig and before opening a page. 1080 x 1440 is also the size the crop tests
    // expect to keep when a change is refused.
    QSize photo{1080, 1440};
    // Records each call of the resize callback, even one that repeats the current size. That lets
    // a test tell "not resized" from "resized to the same size", which photo alone cannot show.
    std::vector<QSize> resized;
    AdjustContext context{settings, station.stationCamera, camera.clock(), camera.prompter(),
                          [this] { return photo; },
                          [this](QSize size) {
                              // The new size goes back into photo so that a later read through the
                              // getter sees it, as it would on a window that really changed its
                              // layout.
                              photo = size;
                              resized.push_back(size);
                          }};

    // Opens a page as the sheet does when its tab is first shown; the transcript starts after it.
    template <class Page>
    std::unique_ptr<Page> Open() {
        // The page works through callbacks that point into this rig, so the rig must outlive the
        // page. The tests get this by declaring the rig before the page.
        auto page = std::make_unique<Page>(context);
        // Settings that a test wants shown must be set before this call. Opening can itself talk
        // to the camera: the "Advanced" page sends a focus command and reads the zoom. Clearing
        // afterwards leaves just what the tested handler sends. Tests that check the opening
        // itself build the page directly instead of using Open.
        page->CreatePage();
        camera.ClearTranscript();
        return page;
    }
};

QString Text(CDialog& page, int id) { return page.GetDlgItemText(id); }
CSpinButtonCtrl* Spin(CDialog& page, int id) { return page.Item<CSpinButtonCtrl>(id); }
// Goes through the real button, so the page's own handler runs. Qt ignores click() on a disabled
// button, so the button has to be enabled in the state the test set up, or nothing happens and no
// error is raised here.
void Click(CDialog& page, int id) { page.Item<QAbstractButton>(id)->click(); }
bool Enabled(CDialog& page, int id) { return page.GetDlgItem(id)->isEnabled(); }

// Comparing with an empty list, not just testing for emptiness, makes a failure print the captions
// that are too long. The page made by Open lives until the end of the whole statement, long enough
// to be measured.
TEST(AdjustPages, EveryGroupTitleAndButtonCaptionFitsItsFrame) {
    PageRig rig;
    EXPECT_EQ(test::CaptionsThatDoNotFit(*rig.Open<CPropAdjust>()), std::vector<std::string>{});
    EXPECT_EQ(test::CaptionsThatDoNotFit(*rig.Open<CPropAdvanced>()), std::vector<std::string>{});
    EXPECT_EQ(test::CaptionsThatDoNotFit(*rig.Open<CCaptureType>()), std::vector<std::string>{});
    EXPECT_EQ(test::CaptionsThatDoNotFit(*rig.Open<CPropPageCrop>()), std::vector<std::string>{});
}

// --- "Flesh Tones" ---

TEST(FleshTones, OpeningWithAutomaticWhiteClearsTheLiveOffsetsAndSendsNothing) {
    // In this setting 0 means automatic white balance and 1 means manual. The live offsets start
    // at 7 and -4 so that clearing them can be seen, while the flash offsets 12 and -9 must come
    // through opening unchanged.
    PageRig rig;
    rig.settings.autoWhite = 0;
    rig.settings.redPreviewOffset = 7;
    rig.settings.bluePreviewOffset = -4;
    rig.settings.redFlashOffset = 12;
    rig.settings.blueFlashOffset = -9;
    rig.settings.flashChromaLevel = 3;
    rig.settings.chromaLevel = 2;
    rig.settings.ptzSpeed = 2;
    rig.settings.flashColorCorrection = 0;
    // Built without Open, which would clear the transcript and hide anything sent during opening;
    // the point here is that nothing is.
    CPropAdjust page(rig.context);
    page.CreatePage();
    using namespace colour;
    EXPECT_TRUE(rig.camera.Transcript().empty());
    EXPECT_EQ(rig.settings.redPreviewOffset, 0);
    EXPECT_EQ(rig.settings.bluePreviewOffset, 0);
    EXPECT_EQ(Text(page, IDC_LIVE_RED), "0");
    EXPECT_EQ(Text(page, IDC_LIVE_BLUE), "0");
    EXPECT_FALSE(Enabled(page, IDC_LIVE_RED_SPIN));
    EXPECT_FALSE(Enabled(page, IDC_LIVE_BLUE_SPIN));
    EXPECT_EQ(Text(page, IDC_LIVE_COLOR), "2");
    EXPECT_EQ(Text(page, IDC_FLASH_RED), "12");
    EXPECT_EQ(Text(page, IDC_FLASH_BLUE), "-9");
    EXPECT_EQ(Text(page, IDC_FLASH_COLOR), "3");
    EXPECT_TRUE(page.Item<QAbstractButton>(IDC_PTZ_FAST)->isChecked());
    EXPECT_TRUE(page.Item<QAbstractButton>(IDC_CORRECTION_DEFAULT)->isChecked());
    EXPECT_TRUE(page.Item<QAbstractButton>(IDC_AUTO_WHITE)->isChecked());
    EXPECT_FALSE(Enabled(page, IDC_ACCURATE));
    EXPECT_TRUE(page.Item<QLineEdit>(IDC_LIVE_RED)->isReadOnly());
}

struct ColourSpinCase {
    int spin;
    int box;
    // A pointer to member lets one row name the setting that is both seeded before the page opens
    // and checked after the step, so red, blue, colour and flash spins share one loop.
    int StationSettings::*setting;
    int start;
    int delta;
    int expected;
    Lines camera;  // with red lock gain 100 and blue lock gain 60
};

// A live gain is sent as lock gain plus offset: red 100 + 4 gives 104 and blue 60 - 1 gives 59.
// Offsets stop at -50 and 50, colour levels at 0 and 4.
TEST(FleshTones, EachSpinStepsItsSettingWithinItsRangeAndOnlyLiveSpinsSend) {
    using namespace colour;
    // Rows that start at a limit show that a live spin still sends its command although the value
    // does not move: red at 50 stepped up stays 50 and sends 150 again. The live colour spin also
    // reads the level back after setting it. Flash rows expect an empty transcript, since those
    // values are just stored.
    const ColourSpinCase cases[] = {
        {IDC_LIVE_RED_SPIN, IDC_LIVE_RED, &StationSettings::redPreviewOffset, 3, +1, 4, CommandWithParam(CMD_SET_RED_GAIN, 104)},
        {IDC_LIVE_RED_SPIN, IDC_LIVE_RED, &StationSettings::redPreviewOffset, 50, +1, 50, CommandWithParam(CMD_SET_RED_GAIN, 150)},
        {IDC_LIVE_RED_SPIN, IDC_LIVE_RED, &StationSettings::redPreviewOffset, -50, -1, -50, CommandWithParam(CMD_SET_RED_GAIN, 50)},
        {IDC_LIVE_BLUE_SPIN, IDC_LIVE_BLUE, &StationSettings::bluePreviewOffset, 0, -1, -1, CommandWithParam(CMD_SET_BLUE_GAIN, 59)},
        {IDC_LIVE_BLUE_SPIN, IDC_LIVE_BLUE, &StationSettings::bluePreviewOffset, 50, +1, 50, CommandWithParam(CMD_SET_BLUE_GAIN, 110)},
        {IDC_LIVE_COLOR_SPIN, IDC_LIVE_COLOR, &StationSettings::chromaLevel, 4, +1, 4,
         Seq(CommandWithParam(CMD_SET_CHROMA, 4), Command(CMD_READ_CHROMA), Read(CAM_CTL_PARAMETER, 4))},
        {IDC_LIVE_COLOR_SPIN, IDC_LIVE_COLOR, &StationSettings::chromaLevel, 0, -1, 0,
         Seq(CommandWithParam(CMD_SET_CHROMA, 0), Command(CMD_READ_CHROMA), Read(CAM_CTL_PARAMETER, 0))},
        {IDC_LIVE_COLOR_SPIN, IDC_LIVE_COLOR, &StationSettings::chromaLevel, 2, +1, 3,
         Seq(CommandWithParam(CMD_SET_CHROMA, 3), Command(CMD_READ_CHROMA), Read(CAM_CTL_PARAMETER, 3))},
        {IDC_FLASH_RED_SPIN, IDC_FLASH_RED, &StationSettings::redFlashOffset, 50, +1, 50, {}},
        {IDC_FLASH_RED_SPIN, IDC_FLASH_RED, &StationSettings::redFlashOffset, 0, -1, -1, {}},
        {IDC_FLASH_BLUE_SPIN, IDC_FLASH_BLUE, &StationSettings::blueFlashOffset, -50, -1, -50, {}},
        {IDC_FLASH_COLOR_SPIN, IDC_FLASH_COLOR, &StationSettings::flashChromaLevel, 4, +1, 4, {}},
        {IDC_FLASH_COLOR_SPIN, IDC_FLASH_COLOR, &StationSettings::flashChromaLevel, 0, -1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spin) + " from " + std::to_string(c.start) + " by " + std::to_string(c.delta));
        PageRig rig;
        // Manual mode is needed for the red and blue rows. In automatic mode, opening the page
        // would reset the live offsets to 0, losing the starting value, and would disable their
        // spins.
        rig.settings.autoWhite = 1;
        rig.settings.redLockGain = 100;
        rig.settings.blueLockGain = 60;
        rig.settings.*c.setting = c.start;
        auto page = rig.Open<CPropAdjust>();
        Spin(*page, c.spin)->Step(c.delta);
        EXPECT_EQ(rig.settings.*c.setting, c.expected);
        // On this page the box shows the limited value, so at 50 a further step up still reads
        // "50". The sharpness boxes on the "Advanced" page behave differently and have their own
        // test.
        EXPECT_EQ(Text(*page, c.box), QString::number(c.expected));
        EXPECT_EQ(rig.camera.Transcript(), c.camera);
    }
}

TEST(FleshTones, ManualHoldsTheCameraGainsAsLockGainsSoOffsetsAddToThem) {
    using namespace colour;
    PageRig rig;
    rig.settings.autoWhite = 0;
    // The gains are put in the camera model, not in the settings, so 120 and 80 can reach the lock
    // gains only by being read from the camera when manual mode is chosen.
    rig.camera.model().redGain = 120;
    rig.camera.model().blueGain = 80;
    auto page = rig.Open<CPropAdjust>();
    Click(*page, IDC_MANUAL_WHITE);
    EXPECT_EQ(rig.settings.autoWhite, 1);
    EXPECT_EQ(rig.settings.redLockGain, 120);
    EXPECT_EQ(rig.settings.blueLockGain, 80);
    const Lines& manual = rig.camera.Transcript();
    // Guards the iterator arithmetic on the next line and requires at least one entry before the
    // hold and its wait. The earlier entries are left open; what matters is that the hold command
    // and a 50 ms wait come last.
    ASSERT_GE(manual.size(), 3u);
    EXPECT_EQ(Lines(manual.end() - 2, manual.end()), Seq(Command(CMD_WB_HOLD), Wait(50)));
    EXPECT_TRUE(Enabled(*page, IDC_LIVE_RED_SPIN));
    EXPECT_TRUE(Enabled(*page, IDC_LIVE_BLUE_SPIN));

    rig.camera.ClearTranscript();
    // The offset starts at 0 because the page opened in automatic mode, so three steps on top of
    // the held gain of 120 send 121, 122 and 123. A gain that built on the last sent value plus
    // the whole offset would drift away from this.
    for (int i = 0; i < 3; ++i) Spin(*page, IDC_LIVE_RED_SPIN)->Step(+1);
    EXPECT_EQ(rig.camera.Transcript(),
              Seq(CommandWithParam(CMD_SET_RED_GAIN, 121), CommandWithParam(CMD_SET_RED_GAIN, 122),
              CommandWithParam(CMD_SET_RED_GAIN, 123)));

    // "Auto White" goes back: automatic balance, offsets 0, their spins disabled.
    rig.camera.ClearTranscript();
    // Leaving manual mode discards the offset of 3 built up above. The live colour spin stays
    // enabled because only the red and blue offsets depend on the white balance mode.
    Click(*page, IDC_AUTO_WHITE);
    EXPECT_EQ(rig.camera.Transcript(), Seq(Command(CMD_WB_AUTO), Wait(200)));
    EXPECT_EQ(rig.settings.autoWhite, 0);
    EXPECT_EQ(rig.settings.redPreviewOffset, 0);
    EXPECT_EQ(Text(*page, IDC_LIVE_RED), "0");
    EXPECT_FALSE(Enabled(*page, IDC_LIVE_RED_SPIN));
    EXPECT_TRUE(Enabled(*page, IDC_LIVE_COLOR_SPIN));
}

TEST(FleshTones, ManualAgainstACameraThatDoesNotAnswerKeepsTheModeAndTheGains) {
    using namespace colour;
    PageRig rig;
    rig.settings.autoWhite = 0;
    rig.settings.redLockGain = 130;
    rig.settings.blueLockGain = 90;
    auto page = rig.Open<CPropAdjust>();
    // Makes reads of the camera parameter report failure. It is set before the click because
    // choosing manual needs the two gains, and the page must not change the mode or the lock gains
    // until it has them.
    rig.camera.getResults[CAM_CTL_PARAMETER] = 1;
    Click(*page, IDC_MANUAL_WHITE);
    EXPECT_EQ(rig.settings.autoWhite, 0);
    EXPECT_EQ(rig.settings.redLockGain, 130);
    EXPECT_EQ(rig.settings.blueLockGain, 90);
    EXPECT_TRUE(page->Item<QAbstractButton>(IDC_AUTO_WHITE)->isChecked());
    EXPECT_FALSE(Enabled(*page, IDC_LIVE_RED_SPIN));
    // Stops the test here if no box came up, since the next line indexes the first one. A single
    // box also shows that the operator is told once, not once per gain.
    ASSERT_EQ(rig.prompter.boxes.size(), 1u);
    EXPECT_EQ(rig.prompter.boxes[0].caption, "White Balance Timeout");
    const auto commands = rig.camera.Commands();
    // The test searches the commands instead of comparing the whole transcript, so it does not
    // depend on how often the page tries the read or how long it waits.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 12), 0) << "nothing held";
}

TEST(FleshTones, RadiosStoreWithoutSendingAndPageDefaultsResetsTheColourNotTheRest) {
    using namespace colour;
    PageRig rig;
    // Manual mode keeps the offset of 5 when the page opens, so the later check for 0 proves that
    // page defaults cleared it. In automatic mode the opening alone would have done so.
    rig.settings.autoWhite = 1;
    rig.settings.redPreviewOffset = 5;
    rig.settings.chromaLevel = 1;
    rig.settings.defaultChromaPreviewLevel = 3;
    rig.settings.defaultRedFlashOffset = -6;
    rig.settings.defaultBlueFlashOffset = 8;
    rig.settings.defaultChromaFlashLevel = 1;
    rig.settings.flashDelay = 900;
    rig.settings.redLockGain = 111;
    auto page = rig.Open<CPropAdjust>();

    Click(*page, IDC_CORRECTION_FLUORESCENT);
    Click(*page, IDC_PTZ_SLOW);
    EXPECT_EQ(rig.settings.flashColorCorrection, 1);
    EXPECT_EQ(rig.settings.ptzSpeed, 0);
    // Both radio groups are moved a second time, so each is seen to store two different values.
    // The values left here, 0 and 1, are the ones expected again after page defaults.
    Click(*page, IDC_CORRECTION_DEFAULT);
    Click(*page, IDC_PTZ_MED);
    EXPECT_EQ(rig.settings.flashColorCorrection, 0);
    EXPECT_EQ(rig.settings.ptzSpeed, 1);
    EXPECT_TRUE(rig.camera.Transcript().empty());

    Click(*page, IDC_PAGE_DEFAULTS);
    // White balance goes back to automatic before the colour level is sent. Unlike a step of the
    // live colour spin, this path has no read back, and the flash values do not appear because
    // they are only stored.
    EXPECT_EQ(rig.camera.Transcript(),
              Seq(Command(CMD_WB_AUTO), Wait(200), Param(4), Wait(10), Command(CMD_SET_COLOUR2), Wait(250)));
    EXPECT_EQ(rig.settings.autoWhite, 0);
    EXPECT_EQ(rig.settings.redPreviewOffset, 0);
    EXPECT_EQ(rig.settings.chromaLevel, 4);
    EXPECT_EQ(Text(*page, IDC_LIVE_COLOR), "3");  // the default level is shown; the camera has 4
    // The flash values come from the default fields in the settings (-6, 8 and 1), while the flash
    // delay goes from 900 to a fixed 500. The lock gain of 111 is kept, even though automatic mode
    // is back on.
    EXPECT_EQ(rig.settings.redFlashOffset, -6);
    EXPECT_EQ(rig.settings.blueFlashOffset, 8);
    EXPECT_EQ(rig.settings.flashChromaLevel, 1);
    EXPECT_EQ(Text(*page, IDC_FLASH_BLUE), "8");
    EXPECT_EQ(rig.settings.flashDelay, 500);
    EXPECT_EQ(rig.settings.flashColorCorrection, 0);
    EXPECT_EQ(rig.settings.ptzSpeed, 1);
    EXPECT_EQ(rig.settings.redLockGain, 111);
    EXPECT_FALSE(Enabled(*page, IDC_LIVE_RED_SPIN));
}

// --- "Advanced" ---

Lines ZoomRead(int position) { return Seq(Param(0), Wait(100), Command(CMD_READ_ZOOM), Wait(250),
                                          Read(CAM_CTL_PARAMETER, position)); }

TEST(Advanced, OpeningSendsTheFocusModeReadsTheZoomAndShowsTheSettings) {
    using namespace advanced;
    // Both modes are run because opening sends the stored focus mode to the camera, so the first
    // command differs between them while the zoom read that follows stays the same.
    for (int autoFocus : {1, 0}) {
        SCOPED_TRACE(autoFocus);
        PageRig rig;
        rig.settings.autoFocus = autoFocus;
        rig.settings.sharpness = 12;
        rig.settings.flashSharpness = 8;
        rig.settings.lockZoom = 1;
        // The iris lock differs from the two locks around it, so a check box tied to a
        // neighbouring setting would be noticed.
        rig.settings.lockIris = 0;
        rig.settings.colorCorrectionLock = 1;
        rig.settings.flashStart = 610;
        rig.settings.flashEnd = 720;
        rig.settings.frameDelay = 5;
        rig.camera.model().zoomPosition = 1234;
        CPropAdvanced page(rig.context);
        page.CreatePage();
        EXPECT_EQ(rig.camera.Transcript(), Seq(Command(autoFocus == 1 ? CMD_FOCUS_AUTO : CMD_FOCUS_MANUAL),
                                               ZoomRead(1234)));
        EXPECT_TRUE(page.Item<QAbstractButton>(autoFocus == 1 ? IDC_AUTO_FOCUS : IDC_MANUAL_FOCUS)->isChecked());
        EXPECT_EQ(Text(page, IDC_LIVE_SHARPNESS), "12");
        EXPECT_EQ(Text(page, IDC_FLASH_SHARPNESS), "8");
        EXPECT_TRUE(page.Item<QAbstractButton>(IDC_LOCK_ZOOM)->isChecked());
        EXPECT_FALSE(page.Item<QAbstractButton>(IDC_LOCK_IRIS)->isChecked());
        EXPECT_TRUE(page.Item<QAbstractButton>(IDC_LOCK_COLOR)->isChecked());
        EXPECT_EQ(Text(page, IDC_FLASH_START), "610");
        EXPECT_EQ(Text(page, IDC_FLASH_END), "720");
        EXPECT_EQ(Text(page, IDC_FRAME_DELAY), "5");
        EXPECT_FALSE(Enabled(page, IDC_SET_FLASH_TIMING));
        EXPECT_FALSE(page.Item<QAbstractButton>(IDC_FINE_ZOOM_IN)->icon().isNull());
    }
}

struct SharpnessCase {
    int spin;
    int StationSettings::*setting;
    int start;
    int delta;
    int expected;
    // Chooses the expected transcript. The flash sharpness spin also sends to the camera, unlike
    // the flash spins of "Flesh Tones", but with its own command and without a read back.
    bool live;
};

TEST(Advanced, SharpnessSpinsStepTheSettingWithinSixToFifteen) {
    using namespace advanced;
    const SharpnessCase cases[] = {
        {IDC_LIVE_SHARPNESS_SPIN, &StationSettings::sharpness, 6, -1, 6, true},
        {IDC_LIVE_SHARPNESS_SPIN, &StationSettings::sharpness, 15, +1, 15, true},
        {IDC_LIVE_SHARPNESS_SPIN, &StationSettings::sharpness, 10, +1, 11, true},
        {IDC_LIVE_SHARPNESS_SPIN, &StationSettings::sharpness, 10, -1, 9, true},
        {IDC_FLASH_SHARPNESS_SPIN, &StationSettings::flashSharpness, 6, -1, 6, false},
        {IDC_FLASH_SHARPNESS_SPIN, &StationSettings::flashSharpness, 15, +1, 15, false},
        {IDC_FLASH_SHARPNESS_SPIN, &StationSettings::flashSharpness, 7, +1, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spin) + " from " + std::to_string(c.start) + " by " + std::to_string(c.delta));
        PageRig rig;
        rig.settings.*c.setting = c.start;
        auto page = rig.Open<CPropAdvanced>();
        Spin(*page, c.spin)->Step(c.delta);
        // Only the setting is checked here, not the box, because the two part company at the
        // limits: the setting stays within 6 to 15 while the box follows the spin.
        EXPECT_EQ(rig.settings.*c.setting, c.expected);
        // A live step sets the value and reads the aperture back twice. At a limit the command is
        // still sent with the unchanged value: 15 stepped up sends 15 again.
        const Lines expected =
            c.live ? Seq(CommandWithParam(CMD_SET_SHARPNESS, c.expected), Command(CMD_READ_APERTURE),
                         Read(CAM_CTL_PARAMETER, c.expected), Command(CMD_READ_APERTURE),
                         Read(CAM_CTL_PARAMETER, c.expected))
                   : Seq(Param(c.expected), Wait(20), Command(CMD_29), Wait(20));
        EXPECT_EQ(rig.camera.Transcript(), expected);
    }
}

TEST(Advanced, TheSpinBoxShowsTheSpinsOwnPositionNotTheSetting) {
    using namespace advanced;
    PageRig rig;
    rig.settings.sharpness = 6;
    auto page = rig.Open<CPropAdvanced>();
    // Each step moves the spin's position without a lower stop, from 6 to 5 and then to 4, while
    // the setting is held at 6 both times. The box therefore ends at "4".
    Spin(*page, IDC_LIVE_SHARPNESS_SPIN)->Step(-1);
    Spin(*page, IDC_LIVE_SHARPNESS_SPIN)->Step(-1);
    EXPECT_EQ(rig.settings.sharpness, 6);
    EXPECT_EQ(Text(*page, IDC_LIVE_SHARPNESS), "4");
}

TEST(Advanced, FineZoomStepsTwoHundredFromTheCameraPositionAndStopsAtZero) {
    using namespace advanced;
    struct Case {
        int button;
        int from;
        int to;
    };
    // The target is the position just read plus or minus 200, never below zero: 150 - 200 would be
    // -50, so 0 is sent. At 0 the command still goes out, with 0.
    for (const Case c : {Case{IDC_FINE_ZOOM_IN, 1000, 1200}, Case{IDC_FINE_ZOOM_OUT, 1000, 800},
                         Case{IDC_FINE_ZOOM_OUT, 150, 0}, Case{IDC_FINE_ZOOM_OUT, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.button) + " at " + std::to_string(c.from));
        PageRig rig;
        auto page = rig.Open<CPropAdvanced>();
        // Set after the page has opened, so a position remembered from the opening read would give
        // the wrong target. The button has to read the camera afresh on each press.
        rig.camera.model().zoomPosition = c.from;
        Click(*page, c.button);
        EXPECT_EQ(rig.camera.Transcript(), Seq(ZoomRead(c.from), CommandWithParam(CMD_SET_ZOOM, c.to)));
    }
}

TEST(Advanced, FocusLocksAndPageDefaults) {
    using namespace advanced;
    PageRig rig;
    rig.settings.sharpness = 13;
    rig.settings.flashSharpness = 12;
    rig.settings.defaultSharpness = 10;
    rig.settings.defaultFlashSharpness = 7;
    rig.settings.flashStart = 600;
    auto page = rig.Open<CPropAdvanced>();

    Click(*page, IDC_MANUAL_FOCUS);
    EXPECT_EQ(rig.settings.autoFocus, 0);
    Click(*page, IDC_AUTO_FOCUS);
    EXPECT_EQ(rig.settings.autoFocus, 1);
    EXPECT_EQ(rig.camera.Transcript(), Seq(Command(CMD_FOCUS_MANUAL), Command(CMD_FOCUS_AUTO)));

    // Typing into the flash timing changes nothing, also when a handler reads the boxes.
    page->Item<QLineEdit>(IDC_FLASH_START)->setText("999");
    Click(*page, IDC_LOCK_ZOOM);
    Click(*page, IDC_LOCK_IRIS);
    Click(*page, IDC_LOCK_COLOR);
    EXPECT_EQ(rig.settings.lockZoom, 1);
    EXPECT_EQ(rig.settings.lockIris, 1);
    EXPECT_EQ(rig.settings.colorCorrectionLock, 1);
    Click(*page, IDC_LOCK_IRIS);
    EXPECT_EQ(rig.settings.lockIris, 0);
    EXPECT_EQ(rig.settings.flashStart, 600);

    rig.camera.ClearTranscript();
    Click(*page, IDC_PAGE_DEFAULTS);
    // Only the live sharpness is sent, as a parameter followed by its command, with no read back.
    // The flash sharpness goes from 12 to its default 7 in the settings without any camera
    // traffic.
    EXPECT_EQ(rig.camera.Transcript(), Seq(Param(10), Wait(20), Command(CMD_SET_SHARPNESS), Wait(50)));
    EXPECT_EQ(rig.settings.sharpness, 10);
    EXPECT_EQ(rig.settings.flashSharpness, 7);
    EXPECT_EQ(Text(*page, IDC_LIVE_SHARPNESS), "10");
    EXPECT_EQ(Text(*page, IDC_FLASH_SHARPNESS), "7");
}

// --- "Capture Type" ---

TEST(CaptureTypePage, OpeningLimitsTheFactorAndShowsTheOutputSettings) {
    using namespace capturetype;
    PageRig rig;
    rig.settings.captureType = 2;
    // A factor below 4 is raised as soon as the page opens, and the setting itself changes, not
    // just the box. Capture types are 0 for the clipboard, 1 for JPG and 2 for BMP.
    rig.settings.compressionFactor = 2;
    rig.settings.saveFileType = 0;
    rig.settings.jpgFileName = "D:\\Out\\Face.jpg";
    auto page = rig.Open<CCaptureType>();
    EXPECT_EQ(rig.settings.compressionFactor, 4);
    EXPECT_EQ(Text(*page, IDC_COMPRESSION), "4");
    EXPECT_TRUE(page->Item<QAbstractButton>(IDC_BMP)->isChecked());
    EXPECT_TRUE(page->Item<QAbstractButton>(IDC_FIXED_NAME)->isChecked());
    EXPECT_FALSE(Enabled(*page, IDC_SELECT_PATH));
    EXPECT_EQ(Text(*page, IDC_FIXED_FILE), "D:\\Out\\Face.jpg");
    EXPECT_TRUE(page->Item<QLineEdit>(IDC_FIXED_FILE)->isReadOnly());

    Click(*page, IDC_JPG);
    EXPECT_EQ(rig.settings.captureType, 1);
    Click(*page, IDC_CLIPBOARD);
    EXPECT_EQ(rig.settings.captureType, 0);
    // The path button follows the file name choice: it is enabled for the operator's own names (1)
    // and disabled for the fixed name (0).
    Click(*page, IDC_USER_NAME);
    EXPECT_EQ(rig.settings.saveFileType, 1);
    EXPECT_TRUE(Enabled(*page, IDC_SELECT_PATH));
    Click(*page, IDC_FIXED_NAME);
    EXPECT_EQ(rig.settings.saveFileType, 0);
    EXPECT_FALSE(Enabled(*page, IDC_SELECT_PATH));
    EXPECT_TRUE(rig.camera.Transcript().empty());
}

// Types into the compression factor box as the operator does.
void TypeFactor(CDialog& page, const QString& text) {
    auto* box = page.Item<QLineEdit>(capturetype::IDC_COMPRESSION);
    // Selecting first makes the insert replace the old factor. Without it the typed digits would
    // join those already in the box.
    box->selectAll();
    box->insert(text);
}

TEST(CaptureTypePage, ATypedFactorIsUsedAsItIsAndLimitedWhenThePageCloses) {
    struct Case {
        const char* typed;
        int whileOpen;
        int afterClose;
        bool rangeMessage;
    };
    // The limits are 4 and 255 but take effect late: 2 is in use as 2 until the page closes and
    // then becomes 4 without a message. For 300 the range message appears, yet the value is still
    // stored until closing cuts it to 255.
    for (const Case c : {Case{"2", 2, 4, false}, Case{"77", 77, 77, false}, Case{"300", 300, 255, true}}) {
        SCOPED_TRACE(c.typed);
        PageRig rig;
        auto page = rig.Open<CCaptureType>();
        TypeFactor(*page, QString::fromLatin1(c.typed));
        EXPECT_EQ(rig.settings.compressionFactor, c.whileOpen);
        page->DestroyPage();
        EXPECT_EQ(rig.settings.compressionFactor, c.afterClose);
        const bool shown = !rig.prompter.boxes.empty() &&
                           rig.prompter.boxes.front().text == "Please enter an integer between 0 and 255.";
        EXPECT_EQ(shown, c.rangeMessage);
    }
}

TEST(CaptureTypePage, SelectPathStoresTheChosenFolderAndWritesNothing) {
    using namespace capturetype;
    test::FakeFolder folder;
    // Maps drive C to a temporary folder, so "C:\" in the settings becomes a real directory in the
    // request, and a choice below it can be turned back into a drive path.
    test::ScopedEnv driveC("PICTAVO_DRIVE_C", (folder / "drive_c").string());
    std::filesystem::create_directories(folder / "drive_c" / "Photos");
    std::filesystem::create_directories(folder / "elsewhere");
    struct Case {
        int captureType;
        std::optional<std::string> chosen;
        SaveAsRequest request;
        std::string path;
    };
    const std::string photos = (folder / "drive_c" / "Photos" / "Zem Default.JPG").string();
    const std::string elsewhere = (folder / "elsewhere" / "x.BMP").string();
    // The file name is dropped and only the folder is kept: a choice under the mapped drive
    // becomes "C:\Photos\", one outside it keeps its host path with a "/" at the end. The
    // clipboard type asks with no extension and no suggested name. An empty answer stands for a
    // cancelled dialog and leaves the path alone.
    const Case cases[] = {
        {1, photos, {"JPG", "Zem Default.JPG", (folder / "drive_c").string()}, "C:\\Photos\\"},
        {2, elsewhere, {"BMP", "Zem Default.BMP", (folder / "drive_c").string()}, (folder / "elsewhere").string() + "/"},
        {0, photos, {"", "", (folder / "drive_c").string()}, "C:\\Photos\\"},
        {1, std::nullopt, {"JPG", "Zem Default.JPG", (folder / "drive_c").string()}, "C:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PageRig rig;
        rig.settings.captureType = c.captureType;
        // The path button is disabled while the fixed name is chosen, and a click on it would then
        // do nothing.
        rig.settings.saveFileType = 1;
        rig.settings.path = "C:\\";
        rig.prompter.saveAsAnswer = c.chosen;
        auto page = rig.Open<CCaptureType>();
        Click(*page, IDC_SELECT_PATH);
        ASSERT_EQ(rig.prompter.saveAsRequests.size(), 1u);
        EXPECT_EQ(rig.prompter.saveAsRequests[0], c.request);
        EXPECT_EQ(rig.settings.path, c.path);
    }
    EXPECT_FALSE(std::filesystem::exists(photos));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

// --- "Crop" ---

struct CropCase {
    std::vector<int> clicks;
    QSize photo;
};

TEST(CropPage, RatioAndReductionTakeTheSizeTableInEitherOrder) {
    using namespace crop;
    // Sizes come from a table and not from one scale factor: 2:3 shrinks from 1080 to 800 wide,
    // 4:5 to 832 and 3:4 to 780. The two 4:5 rows at 832 x 1040 differ only in click order. No
    // cropping gives the same sizes as 3:4.
    const CropCase cases[] = {
        {{IDC_REDUCTION_0, IDC_CROP_2_3}, {1080, 1620}},
        {{IDC_CROP_2_3, IDC_REDUCTION_20}, {800, 1200}},
        {{IDC_REDUCTION_20, IDC_CROP_4_5}, {832, 1040}},
        {{IDC_CROP_4_5, IDC_REDUCTION_20}, {832, 1040}},
        {{IDC_REDUCTION_0, IDC_CROP_4_5}, {1080, 1350}},
        {{IDC_REDUCTION_0, IDC_CROP_3_4}, {1080, 1440}},
        {{IDC_REDUCTION_0, IDC_NO_CROPPING}, {1080, 1440}},
        {{IDC_REDUCTION_20, IDC_CROP_3_4}, {780, 1040}},
        {{IDC_REDUCTION_20, IDC_NO_CROPPING}, {780, 1040}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.photo.width()) + "x" + std::to_string(c.photo.height()));
        PageRig rig;
        auto page = rig.Open<CPropPageCrop>();
        for (int id : c.clicks) Click(*page, id);
        EXPECT_EQ(rig.photo, c.photo);
        // Only the last resize is compared, so it does not matter whether the first click of a
        // pair also resized the photograph.
        EXPECT_EQ(rig.resized.back(), c.photo);
        EXPECT_EQ(rig.settings.cropWidth, c.photo.width() / 2);
        EXPECT_EQ(rig.settings.cropHeight, c.photo.height() / 2);
        EXPECT_EQ(Text(*page, IDC_HORIZONTAL), QString::number(c.photo.width()));
        EXPECT_EQ(Text(*page, IDC_VERTICAL), QString::number(c.photo.height()));
        EXPECT_TRUE(page->Item<QLineEdit>(IDC_HORIZONTAL)->isReadOnly());
        EXPECT_TRUE(rig.camera.Transcript().empty());
    }
}

// A typed size is limited to the frame; one below the smallest photograph the main window can lay
// out, or one that is not a number, is refused with a message and the crop stays as it was.
TEST(CropPage, CustomSizesAreLimitedToTheFrameAndSmallOrNonNumericOnesRefused) {
    using namespace crop;
    struct Case {
        const char* horizontal;
        const char* vertical;
        QSize photo;
        QString boxH, boxV;
    };
    const QSize previous(1080, 1440);
    // Leading digits are enough, so "640px" counts as 640 and the box keeps what was typed,
    // whereas a size cut to the frame is written back: 1200 x 2000 becomes 1080 x 1920. The
    // smallest accepted size is 240 x 700; one pixel less either way is refused. A refusal puts
    // the current size back in the boxes.
    const Case cases[] = {
        {"1200", "2000", {1080, 1920}, "1080", "1920"},
        {"1001", "1333", {1001, 1333}, "1001", "1333"},
        {"640px", " 900", {640, 900}, "640px", " 900"},
        {"240", "700", {240, 700}, "240", "700"},
        {"0", "-5", previous, "1080", "1440"},
        {"abc", "900", previous, "1080", "1440"},
        {"", "900", previous, "1080", "1440"},
        {"1", "1", previous, "1080", "1440"},
        {"-100", "900", previous, "1080", "1440"},
        {"239", "700", previous, "1080", "1440"},
        {"240", "699", previous, "1080", "1440"},
        {"99999999999", "1", previous, "1080", "1440"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.horizontal) + " x " + c.vertical);
        PageRig rig;
        auto page = rig.Open<CPropPageCrop>();
        Click(*page, IDC_CUSTOM);
        EXPECT_EQ(rig.settings.cropSelect, 4);
        EXPECT_FALSE(page->Item<QLineEdit>(IDC_HORIZONTAL)->isReadOnly());
        // Choosing the custom option just unlocks the boxes; the photograph changes when the
        // resize button is pressed.
        EXPECT_TRUE(rig.resized.empty());
        page->Item<QLineEdit>(IDC_HORIZONTAL)->setText(QString::fromLatin1(c.horizontal));
        page->Item<QLineEdit>(IDC_VERTICAL)->setText(QString::fromLatin1(c.vertical));
        Click(*page, IDC_RESIZE);
        EXPECT_EQ(rig.photo, c.photo);
        // The crop is stored as half the photograph in whole numbers, so odd sizes round down:
        // 1001 x 1333 gives 500 x 666.
        EXPECT_EQ(rig.settings.cropWidth, c.photo.width() / 2);
        EXPECT_EQ(rig.settings.cropHeight, c.photo.height() / 2);
        EXPECT_EQ(Text(*page, IDC_HORIZONTAL), c.boxH);
        EXPECT_EQ(Text(*page, IDC_VERTICAL), c.boxV);
        // Refusal is worked out from the expected size, so a row that is meant to be accepted must
        // not have 1080 x 1440 as its result, or it would be checked as a refusal.
        const bool refused = c.photo == previous;
        EXPECT_EQ(rig.resized.size(), refused ? 0u : 1u);
        if (refused) EXPECT_EQ(rig.prompter.boxes, (std::vector<test::ShownBox>{{CropTooSmallMessage(), "Crop"}}));
        else EXPECT_TRUE(rig.prompter.boxes.empty());
    }
}

TEST(CropPage, OpensOnTheCurrentSizeAndReductionWithCustomKeepsTheSize) {
    using namespace crop;
    PageRig rig;
    rig.settings.cropSelect = 4;
    rig.settings.reductionSelect = 0;
    // A size outside the ratio table, written straight to photo so that the resize record stays
    // empty. The page has to show it as it is instead of picking the nearest table entry.
    rig.photo = QSize(1001, 1333);
    auto page = rig.Open<CPropPageCrop>();
    EXPECT_EQ(Text(*page, IDC_HORIZONTAL), "1001");
    EXPECT_EQ(Text(*page, IDC_VERTICAL), "1333");
    EXPECT_FALSE(page->Item<QLineEdit>(IDC_VERTICAL)->isReadOnly());
    EXPECT_TRUE(page->Item<QAbstractButton>(IDC_CUSTOM)->isChecked());
    EXPECT_TRUE(page->Item<QLineEdit>(IDC_CAMERA_TYPE)->isReadOnly());
    EXPECT_EQ(Text(*page, IDC_CAMERA_TYPE), "0");  // no camera identified on this rig

    // With a custom crop the reduction is stored for later but has no table size to apply, so the
    // resize callback must not run.
    Click(*page, IDC_REDUCTION_20);
    EXPECT_EQ(rig.settings.reductionSelect, 1);
    EXPECT_TRUE(rig.resized.empty());
    EXPECT_EQ(rig.photo, QSize(1001, 1333));
}

// --- "Framing" ---

TEST(FramingPage, ShowsTheSettingsAndTheChecksActAtOnce) {
    using namespace framingpage;
    PageRig rig;
    rig.settings.framingEyeLineMax = 66;
    auto page = rig.Open<CPropFraming>();
    EXPECT_TRUE(page->Item<QAbstractButton>(IDC_FRAMING_GUIDE)->isChecked());
    EXPECT_FALSE(page->Item<QAbstractButton>(IDC_FOLLOW_FACE)->isChecked());
    EXPECT_EQ(Text(*page, IDC_EYE_LINE_MAX), "66");
    EXPECT_EQ(Text(*page, IDC_MAX_ROLL), "8");
    // The page opened with the guide on and face following off, so one click on each flips them to
    // 0 and 1. No press of the set button is needed for these two.
    Click(*page, IDC_FRAMING_GUIDE);
    Click(*page, IDC_FOLLOW_FACE);
    EXPECT_EQ(rig.settings.framingGuide, 0);
    EXPECT_EQ(rig.settings.followFace, 1);
    EXPECT_TRUE(rig.camera.Transcript().empty()) << "the page sends nothing to the camera";
}

TEST(FramingPage, SetTakesTheLimitsOnlyWhenEveryOneIsInRange) {
    using namespace framingpage;
    struct Case {
        const char* what;
        int id;
        const char* text;
        bool taken;
    };
    // The row with 40 is a valid percentage by itself and fails only against the lower eye line,
    // so the limits have to be checked against each other as well as one by one.
    const Case cases[] = {
        {"in range", IDC_CENTRE_TOLERANCE, "7", true},
        {"tolerance above 50", IDC_CENTRE_TOLERANCE, "51", false},
        {"eye line above 100", IDC_EYE_LINE_MAX, "101", false},
        {"eye line upper below lower", IDC_EYE_LINE_MAX, "40", false},
        {"eye distance 0", IDC_EYE_DISTANCE_MIN, "0", false},
        {"tilt above 45", IDC_MAX_ROLL, "46", false},
        {"not a number", IDC_MAX_ROLL, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageRig rig;
        auto page = rig.Open<CPropFraming>();
        // A valid change made in each row as a witness. The stored maximum starts at 30, so it
        // becomes 28 only if the whole set is taken; one bad value elsewhere must leave it at 30,
        // which rules out storing the fields one at a time.
        page->Item<QLineEdit>(IDC_EYE_DISTANCE_MAX)->setText("28");
        page->Item<QLineEdit>(c.id)->setText(QString::fromLatin1(c.text));
        Click(*page, IDC_FRAMING_SET);
        EXPECT_EQ(rig.settings.framingEyeDistanceMax, c.taken ? 28 : 30);
        EXPECT_EQ(rig.prompter.boxes.empty(), c.taken) << "a value out of range is named to the operator";
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
