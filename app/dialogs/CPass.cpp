#include "dialogs/CPass.h"

#include "resources/AdjustResources.h"
#include "resources/AdjustTemplates.h"
#include "settings/PasswordProtection.h"

#include <QLineEdit>

#include <sodium.h>

#include <utility>

namespace pictavo {

namespace {

void Wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace

CPass::CPass(Prompter& prompter, QWidget* owner, std::string expectedPassword, bool& passwordAccepted)
    : CDialog(prompter, owner),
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

void CPass::OnOK() {
    UpdateData(true);
    m_passwordAccepted = PasswordAccepts(m_expectedPassword, m_enteredPassword);
    Wipe(m_enteredPassword);
    // Setting the text anew also drops the box's undo history, which holds what was typed.
    if (auto* entry = Item<QLineEdit>(pass::IDC_PASSWORD)) entry->setText(QString());
    EndDialog(IDOK);
}

void CPass::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    if (QWidget* entry = GetDlgItem(pass::IDC_PASSWORD)) entry->setFocus();
}

}  // namespace pictavo
