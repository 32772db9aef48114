// Dialog templates built in code: each fills a dialog with its controls under their IDs, kinds and
// captions, hidden ones hidden, and sets the dialog's caption, font and window kind.
#pragma once

class QGroupBox;

namespace pictavo {

class CDialog;

// Dialog units of an 8 pt "MS Sans Serif" dialog (base units 6 x 13 pixels) in pixels.
int DialogUnitsX(int units);
int DialogUnitsY(int units);
// The dialogs' font: "MS Sans Serif" 8 pt, or a face of about the same widths where it is missing.
void SetDialogFont(CDialog& dialog);
// A group box with its caption on the frame line, as the layouts' offsets expect. The style sheet
// is the group's own: on the dialog it would stop the dialog's font reaching the controls.
QGroupBox* AddFramedGroup(CDialog& dialog, int id, const char* caption);
// A push button that shows a bitmap: its caption stays its name, the picture is what is shown.
void AddBitmapButton(CDialog& dialog, int id, const char* caption);

// Dialog 102, the main window. Positions are the layout's (LayoutMainWindow) and are not set here.
void BuildMainDialogTemplate(CDialog& dialog);

// Dialog 100, the About box: 235 x 55 dialog units.
void BuildAboutDialogTemplate(CDialog& dialog);

// Dialog 203, the file-name prompt of a delivery ("Enter file Name").
void BuildEnterFileNameTemplate(CDialog& dialog);

}  // namespace pictavo
