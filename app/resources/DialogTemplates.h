// Dialog templates built in code: each fills a dialog with its controls under their IDs, kinds and
// captions, hidden ones hidden, and sets the dialog's caption, font and window kind.
#pragma once

namespace pictavo {

class CDialog;

// Dialog 102, the main window. Positions are the layout's (LayoutMainWindow) and are not set here.
void BuildMainDialogTemplate(CDialog& dialog);

// Dialog 100, the About box: 235 x 55 dialog units.
void BuildAboutDialogTemplate(CDialog& dialog);

}  // namespace pictavo
