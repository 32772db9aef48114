// The Adjust password prompt (dialog 198, caption "Dialog"): one masked entry and OK. OK sets the
// caller's accepted flag to whether the entry matches the stored password exactly (or verifies
// against its protected form); any other way of closing leaves the flag as the caller set it.
// The entered text and the copy of the stored password are wiped from memory once used, and
// nothing that holds an entry is written anywhere. After wrong entries the prompt takes no entry
// (the box and OK are disabled, the box counts the seconds down) until the retry delay has passed.
#pragma once

#include "platform/DialogBase.h"

#include <string>

namespace pictavo {

class PasswordRetryDelay;

class CPass : public CDialog {
    Q_OBJECT
public:
    // expectedPassword: the PassWord setting as it is now; passwordAccepted: the flag OK sets.
    // retryDelay: the station's delay after wrong entries, which OK updates; none: no delay.
    CPass(Prompter& prompter, QWidget* owner, std::string expectedPassword, bool& passwordAccepted,
          PasswordRetryDelay* retryDelay = nullptr);
    ~CPass() override;

    // The wait's timer: the countdown, and the entry enabled once the delay has passed.
    void OnTimer(int id) override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnOK() override;
    // OnShowWindow: the entry takes the keyboard focus.
    void showEvent(QShowEvent* event) override;

private:
    void ShowRetryDelay();

    PasswordRetryDelay* m_retryDelay;
    bool& m_passwordAccepted;
    std::string m_expectedPassword;
    std::string m_enteredPassword;
};

}  // namespace pictavo
