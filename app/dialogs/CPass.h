// The Adjust password prompt (dialog 198, caption "Dialog"): one masked entry and OK. OK sets the
// caller's accepted flag to whether the entry matches the stored password exactly (or verifies
// against its protected form); any other way of closing leaves the flag as the caller set it.
// The entered text and the copy of the stored password are wiped from memory once used.
#pragma once

#include "platform/DialogBase.h"

#include <string>

namespace pictavo {

class CPass : public CDialog {
    Q_OBJECT
public:
    // expectedPassword: the PassWord setting as it is now; passwordAccepted: the flag OK sets.
    CPass(Prompter& prompter, QWidget* owner, std::string expectedPassword, bool& passwordAccepted);
    ~CPass() override;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    void OnOK() override;
    // OnShowWindow: the entry takes the keyboard focus.
    void showEvent(QShowEvent* event) override;

private:
    bool& m_passwordAccepted;
    std::string m_expectedPassword;
    std::string m_enteredPassword;
};

}  // namespace pictavo
