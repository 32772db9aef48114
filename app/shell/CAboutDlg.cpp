/*
 * Fills the About box from its dialog template while it is constructed.
 */
#include "shell/CAboutDlg.h"

#include "resources/DialogTemplates.h"

namespace pictavo {

CAboutDlg::CAboutDlg(Prompter& prompter, QWidget* parent) : CDialog(prompter, parent) {
    BuildAboutDialogTemplate(*this);
}

}  // namespace pictavo
