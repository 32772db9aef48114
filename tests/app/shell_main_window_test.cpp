// The main window's controls: the resource, the layout for the crop size, the zoom buttons held
// down, the keypad zoom with its modifiers, the arrow keys, the iris buttons and the flash choice.
#include "platform/KeyFilter.h"
#include "resources/Resources.h"
#include "shell/CAboutDlg.h"
#include "shell/CDisplayWindow.h"
#include "support/CaptionsFit.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <functional>
#include <memory>

namespace pictavo {
namespace {

using namespace test::expect;
using test::Seq;
using test::ShownBox;
using Lines = std::vector<std::string>;

// Hands a key straight to the dialog, without Qt events or focus; true means the dialog consumed
// it. The repeat mark is never set, so a held key is played by calling this several times and the
// dialog has to remember what is down.
bool PressKey(CPIXSTA01Dlg& dialog, unsigned vk, bool down = true) {
    return dialog.PreTranslateMessage(KeyMessage{down, vk, false});
}
void Click(CPIXSTA01Dlg& dialog, int id) { dialog.Item<QAbstractButton>(id)->click(); }

// The main window started with the store's values; a test that needs other values in the store
// starts its own station.
class MainWindow : public ::testing::Test {
protected:
    // Each test gets a fresh station, so settings, held keys and a running zoom never carry over
    // from one test to the next.
    void SetUp() override { station.Start(); }
    const Lines& Transcript() const { return station.camera.Transcript(); }
    // The camera calls of the transcript, without the boxes it also records.
    Lines CameraCalls() const {
        Lines calls;
        for (const auto& line : Transcript())
            if (line.rfind("box ", 0) != 0) calls.push_back(line);
        return calls;
    }
    bool Key(unsigned vk, bool down = true) { return PressKey(dialog, vk, down); }

    test::Station station;
    // Refers into station, so it has to be declared after it.
    CPIXSTA01Dlg& dialog = station.dialog;
};

// Draws the icon at its own 24 x 24 size, so that single pixels can be compared without scaling.
QImage ButtonPicture(CPIXSTA01Dlg& dialog, int id) {
    return dialog.Item<QAbstractButton>(id)->icon().pixmap(24, 24).toImage();
}

TEST_F(MainWindow, Dialog102HasEveryControlWithItsKindCaptionAndVisibility) {
    // The kind chooses which Qt class the control must be and where its caption is kept;
    // DefaultButton is a push button that also answers Enter.
    enum Kind { Button, DefaultButton, Radio, Edit, Group, Static, Slider };
    struct Expected {
        int id;
        Kind kind;
        QString caption;
        bool hidden;
    };
    const Expected controls[] = {
        {1004, Button, "ZOOMIN", false},      {1006, Button, "ZOOM OUT", false},
        {1007, Button, "DARKER", false},      {1008, Button, "IRIS", false},
        {1023, DefaultButton, "&CAPTURE", false}, {1026, Radio, "Flash Off", false},
        {1027, Radio, "Flash On", false},     {1028, Button, "Don't Save", true},
        {1029, Button, "Save", true},         {1030, Radio, "No", false},
        {1031, Radio, "Yes", false},          {1033, Edit, "", false},
        {1044, Button, "&Adjust", false},     {1093, Group, "Zoom", false},
        {1095, Group, "Live Brightness", false}, {1096, Static, "Subject Distance", false},
        {1097, Group, "Use Flash", false},    {1098, Group, "Preview Capture", false},
        {1171, Button, "Default", true},      {1198, Slider, "Slider1", true},
        {1199, Slider, "Slider1", true},      {1200, Group, "Color Adjust", true},
        {1201, Edit, "", true},               {1202, Edit, "", true},
        {1203, Static, "Red", true},          {1204, Static, "Blue", true},
        {1206, Button, "Auto White Adjust", false}, {1232, Button, "View Full Image", true},
    };
    for (const auto& expected : controls) {
        SCOPED_TRACE(expected.id);
        QWidget* control = dialog.GetDlgItem(expected.id);
        ASSERT_NE(control, nullptr);
        // isHidden asks whether the control itself was hidden, so the answer does not depend on
        // the main window being on screen.
        EXPECT_EQ(control->isHidden(), expected.hidden);
        QString caption;
        switch (expected.kind) {
        case Button:
        case DefaultButton: {
            auto* button = qobject_cast<QPushButton*>(control);
            ASSERT_NE(button, nullptr);
            // Checked for plain buttons too, so that CAPTURE stays the only default button in the
            // table.
            EXPECT_EQ(button->isDefault(), expected.kind == DefaultButton);
            // Picture buttons carry no text; their caption is kept as the accessible name, as with
            // ZOOMIN.
            caption = button->text().isEmpty() ? button->accessibleName() : button->text();
            break;
        }
        case Radio: caption = qobject_cast<QRadioButton*>(control)->text(); break;
        // An edit has no caption: the string stays empty and matches the empty one in the table.
        case Edit: EXPECT_TRUE(qobject_cast<QLineEdit*>(control)->isReadOnly()); break;
        case Group: caption = qobject_cast<QGroupBox*>(control)->title(); break;
        case Static: caption = qobject_cast<QLabel*>(control)->text(); break;
        case Slider: {
            auto* slider = qobject_cast<QSlider*>(control);
            EXPECT_EQ(slider->orientation(), Qt::Vertical);
            EXPECT_EQ(std::pair(slider->minimum(), slider->maximum()), std::pair(-50, 50));
            caption = slider->accessibleName();
            break;
        }
        }
        EXPECT_EQ(caption, expected.caption);
    }
    // Picture buttons show their 24 x 24 bitmaps.
    for (int id : {IDC_ZOOMIN, IDC_ZOOMOUT, IDC_IRIS, IDC_DARKER})
        EXPECT_FALSE(dialog.Item<QAbstractButton>(id)->icon().isNull()) << id;
    EXPECT_EQ(dialog.Item<QAbstractButton>(IDC_ZOOMIN)->iconSize(), QSize(24, 24));
    EXPECT_EQ(ButtonPicture(dialog, IDC_ZOOMIN).pixel(12, 12), qRgb(0, 0, 0));  // the plus sign's centre
    EXPECT_EQ(ButtonPicture(dialog, IDC_ZOOMOUT).pixel(12, 6), qRgb(192, 192, 192));  // a minus has no upright
    EXPECT_EQ(ButtonPicture(dialog, IDC_IRIS).pixel(11, 11), qRgb(255, 255, 255));
    EXPECT_EQ(ButtonPicture(dialog, IDC_DARKER).pixel(11, 11), qRgb(128, 128, 128));

    EXPECT_EQ(dialog.windowTitle(), "Pictavo");
    const auto flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The system menu's stand-in ends with a separator and the About item.
    const auto& menu = dialog.SystemMenu();
    // Stops the test before the two lines below index from the end of a menu that is too short.
    ASSERT_GE(menu.size(), 2u);
    // An id of 0 stands for a separator.
    EXPECT_EQ(menu[menu.size() - 2].first, 0u);
    EXPECT_EQ(menu.back(), (std::pair<unsigned, QString>{16, "&About Pictavo"}));
}

TEST_F(MainWindow, LayoutAtTheDefaultCrop) {
    // At this crop the window is 130 pixels wider and 70 taller than the 540 x 720 picture.
    EXPECT_EQ(dialog.size(), QSize(670, 790));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed size";
    // The column on the right is placed from the crop width: Auto White at 551 is 540 + 11.
    // Capture sits one pixel below the picture, at 721, and is as wide as the picture.
    const std::pair<int, QRect> places[] = {
        {IDC_ZOOM_GROUP, {556, 11, 80, 54}},     {IDC_ZOOMIN, {562, 33, 25, 25}},
        {IDC_ZOOMOUT, {601, 33, 25, 25}},        {IDC_BRIGHTNESS_GROUP, {545, 154, 115, 100}},
        {IDC_DISTANCE, {565, 224, 65, 20}},      {IDC_CAPTURE, {0, 721, 540, 25}},
        {IDC_FLASH_GROUP, {554, 338, 93, 55}},   {IDC_FLASH_OFF, {560, 353, 75, 16}},
        {IDC_FLASH_ON, {560, 373, 75, 16}},      {IDC_PREVIEW_GROUP, {554, 467, 106, 55}},
        {IDC_PREVIEW_NO, {560, 482, 40, 16}},    {IDC_PREVIEW_YES, {560, 502, 44, 16}},
        {IDC_AUTO_WHITE, {551, 606, 95, 22}},    {IDC_ADJUST, {551, 721, 95, 22}},
    };
    for (const auto& [id, rect] : places) EXPECT_EQ(dialog.GetDlgItem(id)->geometry(), rect) << id;
    // Only the positions are compared for these three, not their sizes.
    for (auto [id, where] : {std::pair{IDC_IRIS, QPoint(560, 174)}, {IDC_DARKER, QPoint(598, 174)},
                             {IDC_DISTANCE_LABEL, QPoint(552, 204)}})
        EXPECT_EQ(dialog.GetDlgItem(id)->pos(), where) << id;
    const CDisplayWindow& display = dialog.Display();
    // The crop is centred in the 540 x 960 frame: (540 - 540) / 2 gives 0 and (960 - 720) / 2
    // gives 120.
    EXPECT_EQ(std::tuple(display.BlitWidth(), display.BlitHeight(), display.SourceX(), display.SourceY()),
              std::tuple(540, 720, 0, 120));
}

TEST(MainWindowLayout, ALowCropKeepsTheMinimumHeight) {
    test::Station station;
    station.Start({{"CropWidth", 476}, {"CropHeight", 350}});
    auto& dialog = station.dialog;
    // The width follows the crop, 476 + 130 = 606, but 350 + 70 would give only 420, so the height
    // stays at the minimum of 480.
    EXPECT_EQ(dialog.size(), QSize(606, 480));
    // Capture still follows the picture, at 350 + 1, and not the bottom edge of the window.
    EXPECT_EQ(dialog.GetDlgItem(IDC_CAPTURE)->geometry(), QRect(0, 351, 476, 25));
    EXPECT_EQ(dialog.GetDlgItem(IDC_AUTO_WHITE)->geometry(), QRect(487, 310, 95, 22));
    // Centred in the frame: (540 - 476) / 2 = 32 and (960 - 350) / 2 = 305.
    EXPECT_EQ(std::pair(dialog.Display().SourceX(), dialog.Display().SourceY()), std::pair(32, 305));

    test::Station rotated;
    rotated.Start({{"CropWidth", 476}, {"CropHeight", 350}, {"RotationAngle", 1}});
    // With RotationAngle 1 the crop is centred on 480 x 640 instead: (480 - 476) / 2 = 2 and (640
    // - 350) / 2 = 145.
    EXPECT_EQ(std::pair(rotated.dialog.Display().SourceX(), rotated.dialog.Display().SourceY()), std::pair(2, 145));
}

// The controls of the main window's right column and under the picture, which must not overlap.
std::vector<std::pair<int, QRect>> Overlaps(const CPIXSTA01Dlg& dialog) {
    const int ids[] = {IDC_ZOOM_GROUP,    IDC_BRIGHTNESS_GROUP, IDC_FLASH_GROUP, IDC_PREVIEW_GROUP,
                       IDC_AUTO_WHITE,    IDC_ADJUST,           IDC_CAPTURE};
    // Each entry packs both ids into one number for the failure message, for example 1023 and 1044
    // as 10231044, together with the area they share. The a < b test visits a pair once and never
    // compares a control with itself.
    std::vector<std::pair<int, QRect>> overlaps;
    for (int a : ids)
        for (int b : ids)
            if (a < b && dialog.GetDlgItem(a)->geometry().intersects(dialog.GetDlgItem(b)->geometry()))
                overlaps.emplace_back(a * 10000 + b, dialog.GetDlgItem(a)->geometry() & dialog.GetDlgItem(b)->geometry());
    return overlaps;
}

// A stored crop below the smallest one the window can lay out loads as that: nothing overlaps,
// every caption fits, the live picture keeps its place.
TEST(MainWindowLayout, TheSmallestCropLaysOutWithoutOverlapAndStoredSmallerLoadsAsIt) {
    // All three must load as the same smallest crop, so zero and negative values are raised as
    // well as ones that are merely too small.
    for (const auto& stored : {std::pair{120, 350}, std::pair{1, 1}, std::pair{-100, 0}}) {
        SCOPED_TRACE(testing::Message() << stored.first << " x " << stored.second);
        test::Station station;
        station.Start({{"CropWidth", stored.first}, {"CropHeight", stored.second}});
        auto& dialog = station.dialog;
        EXPECT_EQ(dialog.Settings().cropWidth, kSmallestCropWidth);
        EXPECT_EQ(dialog.Settings().cropHeight, kSmallestCropHeight);
        // The width still follows the crop that was loaded, while the height is held at its
        // minimum.
        EXPECT_EQ(dialog.size(), QSize(kSmallestCropWidth + 130, 480));
        EXPECT_TRUE(Overlaps(dialog).empty());
        // Comparing with an empty list, where empty() would do, makes a failure print the captions
        // that do not fit.
        EXPECT_EQ(test::CaptionsThatDoNotFit(dialog), std::vector<std::string>{});
    }
}

TEST_F(MainWindow, CaptionsFitTheirFramesAtTheDefaultCrop) {
    EXPECT_EQ(test::CaptionsThatDoNotFit(dialog), std::vector<std::string>{});
    EXPECT_TRUE(Overlaps(dialog).empty());
}

// The zoom buttons send the command of the speed table when pressed.
TEST(MainWindowZoom, ButtonCommandFollowsSpeedAndModifiers) {
    struct Case {
        int speed;
        int shift, ctrl;
        int button;
        int command;
    };
    // Speed 0 is slow (21 in, 22 out), 2 is fast (23, 24), and 1 is medium (1, 2), as is the
    // out-of-range 7. Shift makes the zoom slow and Ctrl makes it fast, whatever the stored speed:
    // speed 0 with Ctrl sends 23.
    const Case cases[] = {
        {0, 0, 0, IDC_ZOOMIN, 21},  {1, 0, 0, IDC_ZOOMIN, 1},   {2, 0, 0, IDC_ZOOMIN, 23},
        {7, 0, 0, IDC_ZOOMOUT, 2},  {2, 0, 0, IDC_ZOOMOUT, 24}, {2, 1, 0, IDC_ZOOMOUT, 22},
        {0, 0, 1, IDC_ZOOMIN, 23},  {2, 1, 1, IDC_ZOOMOUT, 24},  // both held: the buttons take Ctrl
    };
    for (const auto& c : cases) {
        // A new station for every case, since a modifier pressed in one would still count as held
        // in the next.
        test::Station station;
        station.Start({{"PTZSpeed", c.speed}});
        auto& dialog = station.dialog;
        if (c.shift) PressKey(dialog, VK_SHIFT);
        if (c.ctrl) PressKey(dialog, VK_CONTROL);
        station.camera.ClearTranscript();
        // Calls the handler directly with the button under the pointer and the mouse message,
        // which is where a press starts the zoom.
        EXPECT_TRUE(dialog.OnSetCursor(dialog.GetDlgItem(c.button), HTCLIENT, WM_LBUTTONDOWN));
        EXPECT_EQ(station.camera.Transcript(), Command(c.command))
            << c.speed << " " << c.shift << c.ctrl << " " << c.button;
    }
}

// Real mouse events through the dialog's event filter: the press starts the zoom, the release
// changes nothing, and the first movement after it stops the zoom.
TEST_F(MainWindow, ZoomButtonPressReleaseAndFirstMovement) {
    QWidget* zoomIn = dialog.GetDlgItem(IDC_ZOOMIN);
    const QPointF inside(12, 12);
    // button is the one that caused the event and held are those still down afterwards, which is
    // why a release passes the left button first and no button second.
    auto send = [](QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    send(zoomIn, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    send(zoomIn, QEvent::MouseMove, inside, Qt::NoButton, Qt::LeftButton);  // the button holds the mouse
    send(zoomIn, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Transcript(), Command(CMD_ZOOM_IN_MED)) << "the zoom runs until the mouse moves";
    // The release did not stop the zoom, so it is still running here and the press must not start
    // it again.
    send(zoomIn, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Transcript(), Command(CMD_ZOOM_IN_MED)) << "a second press while zooming sends nothing";
    send(zoomIn, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);

    // No button is held this time, and that is what separates this movement from the earlier one
    // that left the zoom running.
    send(zoomIn, QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Transcript(), Seq(Command(CMD_ZOOM_IN_MED), Wait(75), Command(CMD_ZOOM_STOP)));

    // Released elsewhere: the movement over another window stops it, then waits, and the arrow
    // keys count their repeats afresh.
    for (int i = 0; i < 3; ++i) Key(VK_UP);
    station.camera.ClearTranscript();
    send(zoomIn, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    send(zoomIn, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    // Over another window the order is reversed: the stop goes out first and the 100 ms wait
    // follows it, where a movement on the button itself waits 75 ms before stopping.
    send(dialog.GetDlgItem(IDC_ZOOM_GROUP), QEvent::MouseMove, QPointF(3, 40), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Transcript(), Seq(Command(CMD_ZOOM_IN_MED), Command(CMD_ZOOM_STOP), Wait(100)));
    station.camera.ClearTranscript();
    // Only the first four key-downs of a held arrow send a command. Three were used up before the
    // zoom, so without a fresh count just one of these four would be sent.
    for (int i = 0; i < 4; ++i) Key(VK_UP);
    EXPECT_EQ(Transcript(), Seq(Command(CMD_161), Command(CMD_161), Command(CMD_161), Command(CMD_161)));
}

TEST(MainWindowZoom, Locked) {
    test::Station locked;
    locked.Start({{"Lock Zoom", 1}});
    auto& dialog = locked.dialog;
    // The transcript records boxes next to camera calls, so comparing all of it shows the order of
    // the boxes and that nothing reached the camera. The texts for zooming in and out differ in
    // their punctuation and are compared exactly.
    dialog.OnSetCursor(dialog.GetDlgItem(IDC_ZOOMIN), HTCLIENT, WM_LBUTTONDOWN);
    dialog.OnSetCursor(dialog.GetDlgItem(IDC_ZOOMOUT), HTCLIENT, WM_LBUTTONDOWN);
    EXPECT_TRUE(PressKey(dialog, VK_ADD)) << "the box answers the key";
    EXPECT_TRUE(PressKey(dialog, VK_ADD));  // a held key repeats the box
    EXPECT_EQ(locked.camera.Transcript(), Seq(Box("Zoom is locked, See administrator", "Zoom Locked"),
                                              Box("Zoom is locked. See administrator.", "Zoom Locked"),
                                              Box("Zoom is locked, See administrator", "Zoom Locked"),
                                              Box("Zoom is locked, See administrator", "Zoom Locked")))
        << "no camera call";
    EXPECT_EQ(locked.prompter.boxes, (std::vector<ShownBox>{{"Zoom is locked, See administrator", "Zoom Locked"},
                                                             {"Zoom is locked. See administrator.", "Zoom Locked"},
                                                             {"Zoom is locked, See administrator", "Zoom Locked"},
                                                             {"Zoom is locked, See administrator", "Zoom Locked"}}));
}

TEST(MainWindowZoom, KeypadSwitchesSpeedWithModifiers) {
    test::Station slow;
    slow.Start({{"PTZSpeed", 0}});
    // Hides the fixture's name with a shorthand for this station, whose speed is stored as slow.
    auto Key = [&](unsigned vk, bool down = true) { return PressKey(slow.dialog, vk, down); };
    EXPECT_TRUE(Key(VK_ADD)) << "no modifier decided: consumed";
    EXPECT_TRUE(Key(VK_ADD)) << "an auto-repeat while zooming";
    // The modifier is not consumed, but pressing it switches the running zoom from slow to fast.
    EXPECT_FALSE(Key(VK_CONTROL));
    EXPECT_FALSE(Key(VK_CONTROL)) << "Ctrl auto-repeat";
    // Letting go of the modifier switches to medium and not back to the stored slow speed.
    EXPECT_FALSE(Key(VK_CONTROL, false));
    EXPECT_TRUE(Key(VK_ADD, false));
    // Six key messages come before the release and only three send a command: the two repeats are
    // silent. The release waits 85 ms and then stops the zoom.
    EXPECT_EQ(slow.camera.Transcript(), Seq(Command(CMD_ZOOM_IN_SLOW), Command(CMD_ZOOM_IN_FAST),
                                            Command(CMD_ZOOM_IN_MED), Wait(85), Command(CMD_ZOOM_STOP)));

    // Both modifiers held: the keypad takes Shift first, and the key is passed on.
    test::Station fast;
    fast.Start({{"PTZSpeed", 2}});
    PressKey(fast.dialog, VK_CONTROL);
    PressKey(fast.dialog, VK_SHIFT);
    // Shift wins over Ctrl here, so speed 2 starts as slow. The zoom buttons decide the other way
    // round when both are held.
    EXPECT_FALSE(PressKey(fast.dialog, VK_SUBTRACT));
    // Ctrl is still down, yet releasing Shift gives medium and not fast.
    PressKey(fast.dialog, VK_SHIFT, false);
    EXPECT_TRUE(PressKey(fast.dialog, VK_SUBTRACT, false));
    EXPECT_EQ(fast.camera.Transcript(), Seq(Command(CMD_ZOOM_OUT_SLOW), Command(CMD_ZOOM_OUT_MED), Wait(85),
                                            Command(CMD_ZOOM_STOP)));
}

TEST_F(MainWindow, ArrowKeys) {
    // Six key-downs give four commands: the fifth and sixth are counted but send nothing, and all
    // are passed on.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(Key(VK_UP));
    EXPECT_EQ(Transcript(), Seq(Command(CMD_161), Command(CMD_161), Command(CMD_161), Command(CMD_161)));
    // The key-up is consumed and sets the count back, so the next press sends a command again.
    EXPECT_TRUE(Key(VK_UP, false));
    EXPECT_FALSE(Key(VK_UP));
    EXPECT_EQ(Transcript().back(), Command(CMD_161).back()) << "a new press sends again";
    Key(VK_UP, false);

    // Down sends nothing; beyond four key-downs it is consumed unless a modifier is held.
    station.camera.ClearTranscript();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Key(VK_DOWN));
    // The fifth key-down is the first one past the limit of four and therefore the first to be
    // consumed.
    EXPECT_TRUE(Key(VK_DOWN));
    EXPECT_TRUE(Key(VK_DOWN)) << "already held";
    Key(VK_DOWN, false);
    // Uses up the four key-downs, so the next Left would be consumed if Shift were not held.
    for (int i = 0; i < 4; ++i) Key(VK_LEFT);
    Key(VK_SHIFT);
    EXPECT_FALSE(Key(VK_LEFT)) << "Shift held: passed on";
    // While an arrow is held the modifiers do not switch a running keypad zoom.
    EXPECT_FALSE(Key(VK_ADD)) << "Shift held: passed on";
    Key(VK_SHIFT, false);
    Key(VK_CONTROL);
    // Left is still down, so neither the Shift release nor the Ctrl press adds a zoom command
    // after the slow one that Shift chose.
    EXPECT_EQ(Transcript(), Seq(Wait(85), Command(CMD_ZOOM_IN_SLOW)));
}

TEST(MainWindowIris, IrisAndDarkerKeepTheFlashLevelBetween1And26) {
    struct Case {
        int level;
        bool iris;
        int expected;
        const char* distance;
    };
    // Levels outside 1 to 26 count as the nearest end before the step is taken: 0 becomes 1, and
    // IRIS then gives 2, while DARKER stays at 1. Stepping first would overflow at the two extreme
    // values.
    const Case cases[] = {{26, true, 26, "9.25"}, {25, true, 26, "9.25"}, {1, false, 1, "1.3 ft "},
                          {2, false, 1, "1.3 ft "}, {0, true, 2, "1.75 ft "}, {0, false, 1, "1.3 ft "},
                          {-4, false, 1, "1.3 ft "}, {17, true, 18, "6.25 ft"},
                          // Stored levels at the ends of the 32-bit range step without overflowing.
                          {INT32_MIN, false, 1, "1.3 ft "}, {INT32_MAX, true, 26, "9.25"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << (c.iris ? " IRIS" : " DARKER"));
        test::Station station;
        // With the flash on the two buttons change the flash level; with it off they step the
        // camera's iris instead.
        station.Start({{"FlashCapture", 1}, {"FlashIrisLevel", c.level}});
        Click(station.dialog, c.iris ? IDC_IRIS : IDC_DARKER);
        EXPECT_EQ(station.dialog.Settings().flashIrisLevel, c.expected);
        // The texts are compared exactly, including the blank after some units and the missing
        // unit at level 26.
        EXPECT_EQ(station.dialog.GetDlgItemText(IDC_DISTANCE), c.distance) << "the distance of the level reached";
        EXPECT_TRUE(station.camera.Transcript().empty()) << "the flash level is not sent to the camera here";
    }
}

TEST_F(MainWindow, WithoutFlashIrisAndDarkerStepTheIrisUnlessItIsLocked) {
    // The test depends on the flash being off in the store's values, because the buttons do
    // something else when it is on.
    ASSERT_EQ(dialog.Settings().flashCapture, 0);
    Click(dialog, IDC_IRIS);
    Click(dialog, IDC_DARKER);
    EXPECT_EQ(Transcript(), Seq(Command(CMD_IRIS_BRIGHTER), Command(CMD_IRIS_DARKER)));
    // 17 is the level the station started with, so neither click has touched it.
    EXPECT_EQ(dialog.Settings().flashIrisLevel, 17) << "no setting changes";
    EXPECT_EQ(dialog.GetDlgItemText(IDC_DISTANCE), "N.A.");

    // The lock is read from the store at the start, so it needs a station of its own.
    test::Station locked;
    locked.Start({{"Lock Iris", 1}});
    Click(locked.dialog, IDC_IRIS);
    Click(locked.dialog, IDC_DARKER);
    EXPECT_EQ(locked.camera.Transcript(), Seq(Box("Iris is Locked, see Administrator", "Notice"),
                                              Box("Iris is Locked, see Administrator", "Notice")))
        << "no camera call";
    EXPECT_EQ(locked.prompter.boxes, (std::vector<ShownBox>{{"Iris is Locked, see Administrator", "Notice"},
                                                            {"Iris is Locked, see Administrator", "Notice"}}));
}

TEST(MainWindowFlash, FlashChoiceCaptionsTheBrightnessGroupAndShowsTheDistance) {
    test::Station station;
    station.Start({{"FlashIrisLevel", 12}});
    auto& dialog = station.dialog;
    // Clicks the real radio button, so the handler table, the setting and both texts are covered
    // together.
    dialog.Item<QAbstractButton>(IDC_FLASH_ON)->click();
    EXPECT_EQ(dialog.Settings().flashCapture, 1);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_BRIGHTNESS_GROUP), "Flash Intensity");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_DISTANCE), "4.5 ft");
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    // Without flash there is no distance to show, whatever level is stored, and the level's 4.5 ft
    // gives way to N.A.
    dialog.Item<QAbstractButton>(IDC_FLASH_OFF)->click();
    EXPECT_EQ(dialog.Settings().flashCapture, 0);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_BRIGHTNESS_GROUP), "Live Brightness");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_DISTANCE), "N.A.");

    dialog.Item<QAbstractButton>(IDC_PREVIEW_NO)->click();
    EXPECT_EQ(dialog.Settings().previewCapture, 0);
    dialog.Item<QAbstractButton>(IDC_PREVIEW_YES)->click();
    EXPECT_EQ(dialog.Settings().previewCapture, 1);
    EXPECT_EQ(dialog.Settings().flashCapture, 0) << "the two radio groups are separate";
}

// Settings loaded with the flash on caption the group differently from the Flash On click.
TEST(MainWindowLoad, FlashOnFromTheStoreCaptionsFlashBrightnessAndFillsTheControls) {
    test::Station station;
    station.Start({{"FlashCapture", 7},  // out of range: loads as 1
                   {"FlashIrisLevel", 12},
                   {"PreviewCapture", 0}});
    auto& dialog = station.dialog;
    EXPECT_EQ(dialog.GetDlgItemText(IDC_BRIGHTNESS_GROUP), "Flash Brightness");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_DISTANCE), "4.5 ft");
    // The stored 7 was loaded as 1, so the radio button has to show the corrected value.
    EXPECT_TRUE(dialog.Item<QRadioButton>(IDC_FLASH_ON)->isChecked());
    EXPECT_TRUE(dialog.Item<QRadioButton>(IDC_PREVIEW_NO)->isChecked());
}

// Escape with a control focused ends the station through the close sequence: the zoom position
// is read, the camera closed and the session's settings saved.
TEST_F(MainWindow, EscapeClosesTheStationAsTheTitleBarDoes) {
    dialog.show();
    dialog.activateWindow();
    dialog.Item<QAbstractButton>(IDC_FLASH_ON)->click();  // the operator's change; takes the focus away
    QWidget* capture = dialog.GetDlgItem(IDC_CAPTURE);
    // Has to come after the radio click, which would take the focus away again.
    capture->setFocus();
    test::RunEventsFor(200, [&] { return QApplication::focusWidget() == capture; });
    if (QApplication::focusWidget() != capture) GTEST_SKIP() << "this platform gives the window no keyboard focus";
    // This is the value the camera hands back after the read command; 321 then has to turn up both
    // in the transcript and in the saved settings.
    station.camera.model().zoomPosition = 321;
    station.camera.ClearTranscript();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent returns only when the key has been handled, so the end of the station can be
    // checked without running the event loop.
    QCoreApplication::sendEvent(capture, &escape);

    EXPECT_TRUE(dialog.Ended());
    // The zoom position has to be read while the camera is still open, so the close comes last,
    // after a second wait.
    EXPECT_EQ(Transcript(), Seq(Command(CMD_READ_ZOOM), Wait(100), Read(CAM_CTL_PARAMETER, 321), Wait(100),
                                Lines{"close"}));
    const auto key = station.hive.CreateKey("Software\\Pictavo");
    ASSERT_TRUE(key);
    // The click on Flash On was never saved on its own; finding it in the store shows that closing
    // saves the whole session.
    EXPECT_EQ(key->QueryDword("FlashCapture"), 1u);
    EXPECT_EQ(key->QueryDword("Zoom Position"), 321u);
}

// "Key Down" shows only for a key that reaches the main window itself: not for one at a focused
// control, and not after a radio click took the focus from every window.
TEST_F(MainWindow, KeyDownBoxOnlyWhileTheWindowItselfHasTheFocus) {
    dialog.show();
    dialog.activateWindow();
    QWidget* capture = dialog.GetDlgItem(IDC_CAPTURE);
    capture->setFocus();
    test::RunEventsFor(200, [&] { return QApplication::focusWidget() == capture; });
    if (QApplication::focusWidget() != capture) GTEST_SKIP() << "this platform gives the window no keyboard focus";
    // A has no virtual key in the translation, so no zoom or arrow handling can take it before the
    // window sees it.
    auto pressA = [](QWidget* target) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(target, &key);
    };
    pressA(capture);
    EXPECT_TRUE(station.prompter.boxes.empty());
    // Takes the focus from the button while the window stays active, which leaves the keys to the
    // window itself.
    capture->clearFocus();
    pressA(&dialog);
    EXPECT_EQ(station.prompter.boxes, (std::vector<ShownBox>{{"Key Down", ""}}));
    // Unlike clearFocus on one control, this leaves no window with the focus; the box count has to
    // stay at 1.
    dialog.ClearKeyboardFocus();
    pressA(&dialog);
    EXPECT_EQ(station.prompter.boxes.size(), 1u);
}

// With the zoom locked, a keypad zoom key shows one box, also when no control has the focus (the
// key then reaches the window itself, where it would bring up "Key Down" as well).
TEST(MainWindowZoom, ALockedKeypadKeyShowsOneBox) {
    test::Station locked;
    locked.Start({{"Lock Zoom", 1}});
    auto& dialog = locked.dialog;
    dialog.show();
    dialog.activateWindow();
    test::RunEventsFor(200, [&] { return QApplication::focusWidget() != nullptr; });
    if (QApplication::focusWidget() == nullptr) GTEST_SKIP() << "this platform gives the window no keyboard focus";
    // Sends the key down the path where both boxes could appear: the zoom lock and the window's
    // own key handler.
    QApplication::focusWidget()->clearFocus();
    // The keypad modifier is what turns this into VK_ADD; a plus from the main keyboard is a
    // different key and no zoom.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    QCoreApplication::sendEvent(&dialog, &plus);
    EXPECT_EQ(locked.prompter.boxes, (std::vector<ShownBox>{{"Zoom is locked, See administrator", "Zoom Locked"}}));
}

// Runs check on the first visible widget of type W once the event loop shows one; gives up (and
// closes every popup and modal window, so that nothing hangs) after a few seconds.
template <class W>
void WhenShown(std::function<void(W&)> check) {
    // A timer is used because an open menu or modal box blocks the test in its own event loop,
    // where timers still fire. It has no parent, so both ways out have to delete it.
    auto* poll = new QTimer;  // deletes itself
    // Shared, because the timer's function runs long after this one has returned.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, started, check] {
        W* found = nullptr;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* candidate = qobject_cast<W*>(widget); candidate != nullptr && candidate->isVisible()) found = candidate;
        if (found != nullptr) {
            // The timer is stopped before check is called: check may run an event loop of its own,
            // and a timer still ticking would call it a second time.
            poll->deleteLater();
            poll->stop();
            check(*found);
        } else if (started->elapsed() > 5000) {
            poll->deleteLater();
            poll->stop();
            ADD_FAILURE() << "never shown";
            // Closing the popup and rejecting the modal dialog ends their loops, so the blocked
            // test can go on and report the failure.
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
        }
    });
    poll->start(10);
}

// The background's context menu stands in for the system menu: its last item, after a separator,
// opens the About box (dialog 100) modally, and OK closes it.
TEST_F(MainWindow, TheContextMenuOpensTheAboutBox) {
    dialog.show();
    QString lastItem;
    bool separatorBeforeIt = false;
    // Both watchers have to be set up before the request is sent, since that call does not return
    // until the menu and the box have closed.
    WhenShown<QMenu>([&](QMenu& menu) {
        const auto actions = menu.actions();
        lastItem = actions.back()->text();
        separatorBeforeIt = actions.size() >= 2 && actions[actions.size() - 2]->isSeparator();
        // Selects the last item and lets Enter trigger it, so the menu runs the item just as it
        // would for an operator.
        menu.setActiveAction(actions.back());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&menu, &enter);
    });
    QStringList texts;
    QPushButton* ok = nullptr;
    QString title;
    QSize size;
    WhenShown<CAboutDlg>([&](CAboutDlg& about) {
        title = about.windowTitle();
        size = about.size();
        // Labels without text are skipped; the others are noted with their position, so one
        // comparison covers wording and place.
        for (auto* label : about.findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << QString("%1 (%2,%3)").arg(label->text()).arg(label->x()).arg(label->y());
        ok = about.Item<QPushButton>(IDOK);
        if (ok != nullptr) {
            EXPECT_EQ(ok->text(), "OK");
            EXPECT_TRUE(ok->isDefault());
            EXPECT_EQ(ok->geometry(), QRect(267, 14, 75, 22));
            ok->click();
        } else {
            // Without an OK button nothing else would close the box, and the test would hang in
            // its loop.
            about.EndDialog(IDCANCEL);
        }
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dialog, &request);  // returns when the menu and the About box have closed

    EXPECT_EQ(lastItem, "&About Pictavo");
    EXPECT_TRUE(separatorBeforeIt);
    EXPECT_EQ(title, "Pictavo");
    // The size matches 1.5 pixels per horizontal and 1.625 per vertical unit: 235 gives 352.5 and
    // 55 gives 89.375, both cut to whole pixels.
    EXPECT_EQ(size, QSize(352, 89)) << "235 x 55 dialog units";
    EXPECT_EQ(texts, (QStringList{"Pictavo (60,16)", "Ver 1.006 (60,37)"}));
    // Shows that the box did appear and had its button. The pointer is only compared with null, as
    // the box has closed by now.
    EXPECT_NE(ok, nullptr);
    EXPECT_FALSE(dialog.Ended()) << "the About box does not close the station";
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
