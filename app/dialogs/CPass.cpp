/*
 * Checks one password entry and holds entries back while a retry delay runs. ShowRetryDelay sets
 * the controls for the time left; it runs when the dialog opens and then on each timer tick until
 * the delay is over. OnOK compares the entry, tells the retry delay how it went, wipes the text
 * and closes the dialog for a right and a wrong entry alike, so the caller learns the outcome from
 * the flag.
 */
#include "dialogs/CPass.h"

#include "dialogs/PasswordRetryDelay.h"
#include "resources/AdjustResources.h"
#include "resources/AdjustTemplates.h"
#include "settings/PasswordProtection.h"

#include <QLineEdit>

#include <sodium.h>

#include <utility>

namespace pictavo {

namespace {

constexpr int kRetryDelayTimer = 1;
constexpr int kRetryDelayPollMs = 200;

// Clearing a string leaves its characters in the buffer, and a plain memset may be optimised away,
// hence sodium_memzero before the clear.
void Wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace

CPass::CPass(Prompter& prompter, QWidget* owner, std::string expectedPassword, bool& passwordAccepted,
             PasswordRetryDelay* retryDelay)
    : CDialog(prompter, owner),
      m_retryDelay(retryDelay),
      m_passwordAccepted(passwordAccepted),
      m_expectedPassword(std::move(expectedPassword)) {
    BuildPasswordTemplate(*this);
}

CPass::~CPass() {
    Wipe(m_enteredPassword);
    Wipe(m_expectedPassword);
}

void CPass::DoDataExchange(CDataExchange& dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, pass::IDC_PASSWORD, m_enteredPassword);
}

bool CPass::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowRetryDelay();
    return true;
}

void CPass::ShowRetryDelay() {
    const uint64_t remaining = m_retryDelay != nullptr ? m_retryDelay->RemainingMs() : 0;
    auto* entry = Item<QLineEdit>(pass::IDC_PASSWORD);
    entry->setEnabled(remaining == 0);
    GetDlgItem(IDOK)->setEnabled(remaining == 0);
    if (remaining > 0) {
        // Rounded up to whole seconds, so the countdown doesn't show 0 while the box is still
        // disabled: 1 ms gives 1, 2001 ms gives 3.
        entry->setPlaceholderText(QStringLiteral("Wait %1 s").arg((remaining + 999) / 1000));
        // This method also runs on every tick, so a timer that is already running is left alone.
        if (!Timers().IsRunning(kRetryDelayTimer)) SetTimer(kRetryDelayTimer, kRetryDelayPollMs);
        return;
    }
    KillTimer(kRetryDelayTimer);
    entry->setPlaceholderText(QString());
    // During OnInitDialog the window isn't visible yet, and showEvent sets the focus instead.
    if (isVisible()) entry->setFocus();
}

void CPass::OnTimer(int id) {
    if (id == kRetryDelayTimer) ShowRetryDelay();
}

void CPass::OnOK() {
    // Enter reaches OK also while it is disabled: no entry is even compared during the delay.
    if (m_retryDelay != nullptr && m_retryDelay->RemainingMs() > 0) return;
    UpdateData(true);
    m_passwordAccepted = PasswordAccepts(m_expectedPassword, m_enteredPassword);
    Wipe(m_enteredPassword);
    if (m_retryDelay != nullptr) {
        if (m_passwordAccepted) m_retryDelay->RecordRightEntry();
        else m_retryDelay->RecordWrongEntry();
    }
    // Setting the text anew also drops the box's undo history, which holds what was typed.
    if (auto* entry = Item<QLineEdit>(pass::IDC_PASSWORD)) entry->setText(QString());
    EndDialog(IDOK);
}

void CPass::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    if (QWidget* entry = GetDlgItem(pass::IDC_PASSWORD)) entry->setFocus();
}

}  // namespace pictavo
