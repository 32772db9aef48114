// The Adjust sheet's dialogs: the password prompt and the five pages, positions in dialog units.
#include "resources/AdjustTemplates.h"

#include "platform/DialogBase.h"
#include "platform/SpinButton.h"
#include "resources/AdjustResources.h"
#include "resources/DialogTemplates.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace pictavo {

namespace {

// Each builder here fills a CDialog handed to it: it sets the title, font and fixed size, then
// adds controls and gives them absolute positions. The small helpers create a control through the
// dialog, convert its dialog units to widget geometry in Place, and fix the usual height for its
// kind. Coordinates count from the dialog's corner, even for controls drawn inside a group frame,
// so moving a frame means moving its contents too. The builders set up looks and initial enabled
// state, and leave values and reactions to other code.
constexpr int kNoId = -1;

void Place(QWidget* control, int x, int y, int width, int height) {
    control->setGeometry(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(width), DialogUnitsY(height));
}

// Call this before adding the controls the frame surrounds. Qt stacks later siblings on top, so a
// frame added afterwards would lie over them and could take their clicks.
void Group(CDialog& dialog, const char* caption, int x, int y, int width, int height) {
    Place(AddFramedGroup(dialog, kNoId, caption), x, y, width, height);
}

// The text is read as Latin-1, so a UTF-8 literal with accented letters would show wrong
// characters. The label has no id of its own; a caption that must be changed later needs
// AddStatic's returned pointer, as Flash Delay does.
void Label(CDialog& dialog, const char* text, int x, int y, int width) {
    Place(dialog.AddStatic(kNoId, QString::fromLatin1(text)), x, y, width, 8);
}

// The builders pass true for the opening button of each set of choices and false for the rest, so
// keep a set's calls in order when adding a choice.
void Radio(CDialog& dialog, int id, const char* caption, bool first, int x, int y, int width) {
    Place(dialog.AddRadio(id, QString::fromLatin1(caption), first), x, y, width, 10);
}

void Button(CDialog& dialog, int id, const char* caption, int x, int y, int width) {
    Place(dialog.AddButton(id, QString::fromLatin1(caption)), x, y, width, 14);
}

// Returns the box so that a caller can set it up further, as the password prompt does with its
// echo mode.
QLineEdit* Edit(CDialog& dialog, int id, bool readOnly, int x, int y, int width) {
    QLineEdit* edit = dialog.AddEdit(id, readOnly);
    Place(edit, x, y, width, 12);
    return edit;
}

// A read-only value box with its spin inside its right end: the spin writes its position into it.
void ValueBox(CDialog& dialog, const char* label, int editId, int spinId, int x, int y) {
    // The label is 8 units high and the box 12, so starting 2 lower centres the text on the box.
    Label(dialog, label, x, y + 2, 40);
    Edit(dialog, editId, true, x + 42, y, 36);
    // The spin gets no Place call: it is tied to the box by editId, so the box is added first.
    dialog.AddSpin(spinId, editId);
}

void Page(CDialog& dialog, const char* caption, int width, int height) {
    dialog.setWindowTitle(QString::fromLatin1(caption));
    SetDialogFont(dialog);
    // Nothing here uses a Qt layout, so a resized page would not rearrange its controls; the fixed
    // size prevents that.
    dialog.setFixedSize(DialogUnitsX(width), DialogUnitsY(height));
}

}  // namespace

void BuildPasswordTemplate(CDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Dialog"));
    SetDialogFont(dialog);
    dialog.setFixedSize(DialogUnitsX(186), DialogUnitsY(46));
    Label(dialog, "Enter Password", 7, 7, 100);
    QLineEdit* entry = Edit(dialog, pass::IDC_PASSWORD, false, 7, 20, 115);
    // Typed characters appear masked, while text() still returns what was entered.
    entry->setEchoMode(QLineEdit::Password);
    // AddButton is called directly because Button cannot pass the third argument. At y 19 and 14
    // high, the button shares its centre line, 26, with the entry box at y 20 and 12 high.
    Place(dialog.AddButton(IDOK, QStringLiteral("OK"), true), 129, 19, 50, 14);
}

void BuildColourPageTemplate(CDialog& dialog) {
    using namespace colour;
    Page(dialog, "Flesh Tones", 205, 201);
    // The flash column repeats the live one 98 units to the right (7 becomes 105, 13 becomes 111),
    // and rows are 19 apart; shift both columns together.
    Group(dialog, "Live Adjustments", 7, 7, 93, 74);
    ValueBox(dialog, "Live Red", IDC_LIVE_RED, IDC_LIVE_RED_SPIN, 13, 20);
    ValueBox(dialog, "Live Blue", IDC_LIVE_BLUE, IDC_LIVE_BLUE_SPIN, 13, 39);
    ValueBox(dialog, "Live Color", IDC_LIVE_COLOR, IDC_LIVE_COLOR_SPIN, 13, 58);
    Group(dialog, "Flash Adjustments", 105, 7, 93, 74);
    ValueBox(dialog, "Flash Red", IDC_FLASH_RED, IDC_FLASH_RED_SPIN, 111, 20);
    ValueBox(dialog, "Flash Blue", IDC_FLASH_BLUE, IDC_FLASH_BLUE_SPIN, 111, 39);
    ValueBox(dialog, "Flash Color", IDC_FLASH_COLOR, IDC_FLASH_COLOR_SPIN, 111, 58);

    Group(dialog, "Auto White Balance ", 7, 87, 93, 50);
    // "Accurate" sits beside the shorter "Manual": beside "Auto White" neither caption would have
    // room in this font.
    Radio(dialog, IDC_AUTO_WHITE, "Auto White", true, 13, 100, 84);
    Button(dialog, IDC_ACCURATE, "Accurate", 62, 116, 36);
    // The button starts greyed out and takes no clicks until code enables it. Button returns
    // nothing, so it is looked up by id, which works only after it has been added.
    dialog.GetDlgItem(IDC_ACCURATE)->setEnabled(false);
    Radio(dialog, IDC_MANUAL_WHITE, "Manual", false, 13, 118, 45);

    Group(dialog, "Flash Color Correction", 105, 87, 93, 50);
    Radio(dialog, IDC_CORRECTION_DEFAULT, "Default", true, 111, 100, 80);
    Radio(dialog, IDC_CORRECTION_FLUORESCENT, "Fluorescent", false, 111, 118, 80);

    Group(dialog, "Pan/Tilt/Zoom Speed", 7, 143, 191, 28);
    Radio(dialog, IDC_PTZ_SLOW, "Slow", true, 13, 156, 40);
    Radio(dialog, IDC_PTZ_MED, "Med", false, 70, 156, 40);
    Radio(dialog, IDC_PTZ_FAST, "Fast", false, 127, 156, 40);

    Button(dialog, IDC_PAGE_DEFAULTS, "Page Defaults", 143, 180, 55);
    QLabel* flashDelay = dialog.AddStatic(kNoId, QStringLiteral("Flash Delay"));
    Place(flashDelay, 7, 183, 50, 8);
    // A child hidden explicitly stays hidden when Qt shows its parent, so this caption appears
    // only if code shows it. Having no id, it is reached here through the pointer.
    flashDelay->hide();
}

void BuildAdvancedPageTemplate(CDialog& dialog) {
    using namespace advanced;
    Page(dialog, "Advanced", 249, 226);
    Group(dialog, "Sharpness", 7, 7, 140, 52);
    Label(dialog, "Live Camera Sharpness", 13, 21, 80);
    // ValueBox does not fit these rows: it makes the box read-only and allows 40 units for the
    // label, while here the value can be typed and the label needs 80 or more.
    Edit(dialog, IDC_LIVE_SHARPNESS, false, 98, 19, 36);
    dialog.AddSpin(IDC_LIVE_SHARPNESS_SPIN, IDC_LIVE_SHARPNESS);
    Label(dialog, "Flash Camera Sharpness", 13, 40, 84);  // up to the box: the caption is the longest
    Edit(dialog, IDC_FLASH_SHARPNESS, false, 98, 38, 36);
    dialog.AddSpin(IDC_FLASH_SHARPNESS_SPIN, IDC_FLASH_SHARPNESS);

    Group(dialog, "Zoom, Iris, Color Lock", 155, 7, 87, 52);
    Place(dialog.AddCheck(IDC_LOCK_ZOOM, QStringLiteral("Lock Zoom")), 162, 18, 70, 10);
    Place(dialog.AddCheck(IDC_LOCK_IRIS, QStringLiteral("Lock Iris")), 162, 31, 70, 10);
    Place(dialog.AddCheck(IDC_LOCK_COLOR, QStringLiteral("Lock Color")), 162, 44, 70, 10);

    Group(dialog, "Fine Zoom Control", 7, 66, 100, 42);
    // The picture names are passed exactly as spelled, one without a space and one with. Place
    // finds each button by id, so it must follow the call that adds it.
    AddBitmapButton(dialog, IDC_FINE_ZOOM_IN, "ZOOMIN");
    Place(dialog.GetDlgItem(IDC_FINE_ZOOM_IN), 20, 80, 20, 18);
    AddBitmapButton(dialog, IDC_FINE_ZOOM_OUT, "ZOOM OUT");
    Place(dialog.GetDlgItem(IDC_FINE_ZOOM_OUT), 60, 80, 20, 18);

    Group(dialog, "Focus", 115, 66, 127, 42);
    Radio(dialog, IDC_AUTO_FOCUS, "Auto Focus", true, 122, 78, 80);
    Radio(dialog, IDC_MANUAL_FOCUS, "Manual Focus", false, 122, 92, 80);

    Label(dialog, "Flash Start", 13, 122, 50);
    Edit(dialog, IDC_FLASH_START, false, 65, 120, 40);
    Label(dialog, "Flash End", 13, 139, 50);
    Edit(dialog, IDC_FLASH_END, false, 65, 137, 40);
    Label(dialog, "Frame Delay", 13, 156, 50);
    Edit(dialog, IDC_FRAME_DELAY, false, 65, 154, 40);
    Button(dialog, IDC_SET_FLASH_TIMING, "Set Flash Timing", 115, 137, 70);
    // Starts disabled, like Accurate on the colour page, although the three timing boxes beside it
    // can be edited at once.
    dialog.GetDlgItem(IDC_SET_FLASH_TIMING)->setEnabled(false);

    Button(dialog, IDC_PAGE_DEFAULTS, "Page Defaults", 187, 205, 55);
}

void BuildCaptureTypePageTemplate(CDialog& dialog) {
    using namespace capturetype;
    Page(dialog, "Capture Type", 249, 180);
    Group(dialog, "Capture Type", 7, 7, 110, 62);
    Radio(dialog, IDC_CLIPBOARD, "Clip Board (Twain)", true, 13, 19, 95);
    Radio(dialog, IDC_JPG, "JPG", false, 13, 34, 95);
    Radio(dialog, IDC_BMP, "BMP", false, 13, 49, 95);
    Label(dialog, "Compression Factor", 127, 19, 80);
    Edit(dialog, IDC_COMPRESSION, false, 127, 31, 40);

    // A second, independent set of choices starts in this frame, again with true for its first
    // button.
    Group(dialog, "File Name", 7, 77, 235, 90);
    Radio(dialog, IDC_FIXED_NAME, "Fixed File Name", true, 13, 90, 95);
    Radio(dialog, IDC_USER_NAME, "User File Name", false, 13, 105, 95);
    Button(dialog, IDC_SELECT_PATH, "Select Path", 127, 103, 55);
    Label(dialog, "Fixed File Name and Path", 13, 124, 120);
    // Read-only: the path is put here by code and cannot be typed.
    Edit(dialog, IDC_FIXED_FILE, true, 13, 136, 222);
}

void BuildCropPageTemplate(CDialog& dialog) {
    using namespace crop;
    Page(dialog, "Crop", 257, 220);
    Group(dialog, "Croping Select", 7, 7, 110, 96);
    Radio(dialog, IDC_NO_CROPPING, "No Cropping", true, 13, 20, 90);
    Radio(dialog, IDC_CROP_4_5, "4/5", false, 13, 35, 90);
    Radio(dialog, IDC_CROP_3_4, "3/4", false, 13, 50, 90);
    Radio(dialog, IDC_CROP_2_3, "2/3", false, 13, 65, 90);
    Radio(dialog, IDC_CUSTOM, "Custom", false, 13, 80, 90);

    Label(dialog, "Horizonal", 127, 22, 40);
    // Both crop sizes are read-only boxes, so the operator sees them but cannot type new ones.
    Edit(dialog, IDC_HORIZONTAL, true, 170, 20, 45);
    Label(dialog, "Vertical", 127, 40, 40);
    Edit(dialog, IDC_VERTICAL, true, 170, 38, 45);
    Button(dialog, IDC_RESIZE, "Resize", 170, 57, 45);

    Group(dialog, "Image Size Reduction", 7, 110, 110, 44);
    Radio(dialog, IDC_REDUCTION_0, "0%", true, 13, 123, 60);
    Radio(dialog, IDC_REDUCTION_20, "-20%", false, 13, 138, 60);

    Label(dialog, "Camera Type", 127, 125, 50);
    Edit(dialog, IDC_CAMERA_TYPE, true, 180, 123, 35);
}

void BuildFramingPageTemplate(CDialog& dialog) {
    using namespace framingpage;
    Page(dialog, "Framing", 257, 220);
    Place(dialog.AddCheck(IDC_FRAMING_GUIDE, QStringLiteral("Framing guide")), 13, 10, 110, 10);
    Place(dialog.AddCheck(IDC_FOLLOW_FACE, QStringLiteral("Follow face")), 130, 10, 110, 10);
    Group(dialog, "Rules", 7, 28, 243, 110);
    Label(dialog, "Centre tolerance (% of width)", 13, 44, 150);
    Edit(dialog, IDC_CENTRE_TOLERANCE, false, 170, 42, 30);
    Label(dialog, "Eye line from bottom (%)", 13, 62, 150);
    // One caption serves two boxes: the minimum at 170 and the maximum at 208, leaving 8 units
    // between them. The eye distance row uses the same columns.
    Edit(dialog, IDC_EYE_LINE_MIN, false, 170, 60, 30);
    Edit(dialog, IDC_EYE_LINE_MAX, false, 208, 60, 30);
    Label(dialog, "Eye distance (% of width)", 13, 80, 150);
    Edit(dialog, IDC_EYE_DISTANCE_MIN, false, 170, 78, 30);
    Edit(dialog, IDC_EYE_DISTANCE_MAX, false, 208, 78, 30);
    Label(dialog, "Tilt (degrees)", 13, 98, 150);
    Edit(dialog, IDC_MAX_ROLL, false, 170, 96, 30);
    // Ends at 188 + 50 = 238, level with the right edge of the maximum boxes (208 + 30).
    Button(dialog, IDC_FRAMING_SET, "Set", 188, 116, 50);
}

}  // namespace pictavo
