// The About box (dialog 100): icon, program name and version, and an OK button.
#pragma once

#include "platform/DialogBase.h"

namespace pictavo {

class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(Prompter& prompter, QWidget* parent = nullptr);
};

}  // namespace pictavo
