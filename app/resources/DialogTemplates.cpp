#include "resources/DialogTemplates.h"

#include "platform/DialogBase.h"
#include "resources/ResourceImages.h"
#include "resources/Resources.h"

#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <utility>

namespace pictavo {

int DialogUnitsX(int units) { return units * 6 / 4; }
int DialogUnitsY(int units) { return units * 13 / 8; }

void SetDialogFont(CDialog& dialog) {
    // Where the font is missing, a face of about the same widths stands in: the layout's pixel
    // sizes were made for it.
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    for (const char* family : {"MS Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans", "Helvetica"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setPointSize(8);
    dialog.setFont(font);
}

QGroupBox* AddFramedGroup(CDialog& dialog, int id, const char* caption) {
    QGroupBox* group = dialog.AddGroup(id, QString::fromLatin1(caption));
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; top: -1px; padding: 0 2px; }"));
    group->setFont(dialog.font());
    return group;
}

// A push button that shows a bitmap: its caption stays its name, the picture is what is shown.
void AddBitmapButton(CDialog& dialog, int id, const char* caption) {
    QPushButton* button = dialog.AddButton(id, QString());
    button->setAccessibleName(QString::fromLatin1(caption));
    button->setToolTip(QString::fromLatin1(caption));
    button->setObjectName(QString::fromLatin1(caption));
}

void BuildMainDialogTemplate(CDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Pictavo"));
    SetDialogFont(dialog);
    // Caption bar with system menu and minimise box, no maximise box, always above other windows.
    dialog.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    dialog.resize(DialogUnitsX(503), DialogUnitsY(369));

    // Group boxes first, so that the controls they frame lie above them.
    AddFramedGroup(dialog, IDC_ZOOM_GROUP, "Zoom");
    AddFramedGroup(dialog, IDC_BRIGHTNESS_GROUP, "Brightness");
    AddFramedGroup(dialog, IDC_FLASH_GROUP, "Use Flash");
    AddFramedGroup(dialog, IDC_PREVIEW_GROUP, "Preview Capture");
    AddFramedGroup(dialog, IDC_COLOR_ADJUST_GROUP, "Color Adjust")->hide();

    AddBitmapButton(dialog, IDC_ZOOMIN, "ZOOMIN");
    AddBitmapButton(dialog, IDC_ZOOMOUT, "ZOOM OUT");
    AddBitmapButton(dialog, IDC_DARKER, "DARKER");
    AddBitmapButton(dialog, IDC_IRIS, "IRIS");
    // The layout moves these three without sizing them: their template size is what they keep.
    for (int id : {IDC_DARKER, IDC_IRIS})
        dialog.GetDlgItem(id)->resize(DialogUnitsX(17), DialogUnitsY(15));
    dialog.AddButton(IDC_CAPTURE, QStringLiteral("&CAPTURE"), true);
    dialog.AddRadio(IDC_FLASH_OFF, QStringLiteral("Flash Off"), true);
    dialog.AddRadio(IDC_FLASH_ON, QStringLiteral("Flash On"), false);
    dialog.AddButton(IDC_DONT_SAVE, QStringLiteral("Don't Save"))->hide();
    dialog.AddButton(IDC_SAVE, QStringLiteral("Save"))->hide();
    dialog.AddRadio(IDC_PREVIEW_NO, QStringLiteral("No"), true);
    dialog.AddRadio(IDC_PREVIEW_YES, QStringLiteral("Yes"), false);
    dialog.AddEdit(IDC_DISTANCE, true);
    dialog.AddButton(IDC_ADJUST, QStringLiteral("&Adjust"));
    dialog.AddStatic(IDC_DISTANCE_LABEL, QStringLiteral("Subject Distance"))
        ->resize(DialogUnitsX(64), DialogUnitsY(10));
    dialog.AddButton(IDC_DEFAULT_CORRECTION, QStringLiteral("Default"))->hide();
    for (int id : {IDC_RED_SLIDER, IDC_BLUE_SLIDER}) {
        QSlider* slider = dialog.AddVerticalSlider(id);
        slider->setAccessibleName(QStringLiteral("Slider1"));
        slider->hide();
    }
    // The review layout moves the value boxes without sizing them: they keep this size, which fits
    // inside the "Color Adjust" frame under their sliders.
    for (int id : {IDC_RED_EDIT, IDC_BLUE_EDIT}) {
        QLineEdit* edit = dialog.AddEdit(id, true);
        edit->resize(DialogUnitsX(30), DialogUnitsY(12));
        edit->hide();
    }
    dialog.AddStatic(IDC_RED_LABEL, QStringLiteral("Red"))->hide();
    dialog.AddStatic(IDC_BLUE_LABEL, QStringLiteral("Blue"))->hide();
    dialog.AddButton(IDC_AUTO_WHITE, QStringLiteral("Auto White Adjust"));
    dialog.AddButton(IDC_VIEW_FULL_IMAGE, QStringLiteral("View Full Image"))->hide();
}

void BuildAboutDialogTemplate(CDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Pictavo"));
    SetDialogFont(dialog);
    dialog.setFixedSize(DialogUnitsX(235), DialogUnitsY(55));

    auto* icon = new QLabel(&dialog);  // owned by the dialog
    icon->setPixmap(LoadIconResource(IDR_MAINFRAME).pixmap(32, 32));
    icon->setGeometry(DialogUnitsX(11), DialogUnitsY(17), 32, 32);
    // Static texts without an ID of their own.
    for (auto [text, y] : {std::pair{"Pictavo", 10}, std::pair{"Ver 1.006", 23}}) {
        auto* label = new QLabel(QString::fromLatin1(text), &dialog);
        label->move(DialogUnitsX(40), DialogUnitsY(y));
    }
    QPushButton* ok = dialog.AddButton(IDOK, QStringLiteral("OK"), true);
    ok->setGeometry(DialogUnitsX(178), DialogUnitsY(9), DialogUnitsX(50), DialogUnitsY(14));
}

void BuildEnterFileNameTemplate(CDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Enter file Name"));
    SetDialogFont(dialog);
    dialog.setFixedSize(DialogUnitsX(226), DialogUnitsY(90));
    const auto place = [](QWidget* control, int x, int y, int width, int height) {
        control->setGeometry(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(width), DialogUnitsY(height));
    };
    place(dialog.AddStatic(IDC_FILE_TYPE_LABEL, QStringLiteral("File Type")), 7, 9, 40, 8);
    place(dialog.AddEdit(IDC_FILE_TYPE, true), 52, 7, 40, 14);
    // Static texts without an ID of their own.
    for (auto [text, y] : {std::pair{"Path", 29}, std::pair{"File Name", 49}}) {
        auto* label = new QLabel(QString::fromLatin1(text), &dialog);  // owned by the dialog
        place(label, 7, y, 40, 8);
    }
    place(dialog.AddEdit(IDC_FILE_PATH, true), 52, 27, 167, 14);
    place(dialog.AddEdit(IDC_FILE_NAME, false), 52, 47, 167, 14);
    place(dialog.AddButton(IDOK, QStringLiteral("OK"), true), 58, 69, 50, 14);
    place(dialog.AddButton(IDCANCEL, QStringLiteral("Cancel")), 118, 69, 50, 14);
}

}  // namespace pictavo
