#include "capture/CDialogEnterFileName.h"

#include "capture/FileNaming.h"
#include "platform/Prompter.h"
#include "resources/DialogTemplates.h"
#include "resources/Resources.h"

#include <utility>

namespace pictavo {

CDialogEnterFileName::CDialogEnterFileName(Prompter& prompter, int captureType, std::string folder, QWidget* parent)
    : CDialog(prompter, parent), m_captureType(captureType), m_folder(std::move(folder)) {
    BuildEnterFileNameTemplate(*this);
}

bool CDialogEnterFileName::OnInitDialog() {
    m_typeText = m_captureType == 1 ? "JPG" : m_captureType == 2 ? "BMP" : "";
    CDialog::OnInitDialog();  // fills the controls from the members
    // The operator types the name at once (the read-only boxes come first in the tab order).
    GotoDlgCtrl(GetDlgItem(IDC_FILE_NAME));
    return false;
}

void CDialogEnterFileName::DoDataExchange(CDataExchange& dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_FILE_TYPE, m_typeText);
    DDX_Text(dx, IDC_FILE_PATH, m_folder);
    DDX_Text(dx, IDC_FILE_NAME, m_fileName);
}

void CDialogEnterFileName::OnOK() {
    if (!UpdateData(true)) return;
    // Blanks typed around a name (or left before its extension) would end up in the file's name.
    m_fileName = TrimBlanks(m_fileName);
    if (m_fileName.empty()) return;
    if (TypedNameHoldsFolder(m_fileName)) {
        // The name is joined to the folder as it stands: a folder part would write elsewhere.
        DialogPrompter().MessageBox(kNameHoldsFolderMessage);
        return;
    }
    m_fileName = TrimBlanks(CutAtLastDot(m_fileName));
    EndDialog(IDOK);
}

}  // namespace pictavo

namespace pictavo {

std::optional<std::string> AskFileName(Prompter& prompter, int captureType, const std::string& folder,
                                       QWidget* parent) {
    CDialogEnterFileName prompt(prompter, captureType, folder, parent);
    if (prompt.DoModal() != IDOK) return std::nullopt;
    return prompt.m_fileName;
}

}  // namespace pictavo
