// The file-name prompt of a delivery (dialog 203, "Enter file Name"): shows the file type and the
// folder, and takes a name. OK with an empty name keeps it open; a name holding a folder part is
// refused with a message; otherwise the name is returned without its extension (everything from
// its last ".").
#pragma once

#include "platform/DialogBase.h"

#include <optional>
#include <string>

namespace pictavo {

class CDialogEnterFileName : public CDialog {
    Q_OBJECT
public:
    // captureType 1 is a JPG, 2 a BMP; folder is the Path setting.
    CDialogEnterFileName(Prompter& prompter, int captureType, std::string folder, QWidget* parent = nullptr);

    int m_captureType = 0;
    std::string m_folder;
    std::string m_fileName;
    std::string m_typeText;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnOK() override;
};

}  // namespace pictavo

namespace pictavo {

// Shows the prompt modally over parent: the name (without its extension) on OK, nothing on Cancel.
std::optional<std::string> AskFileName(Prompter& prompter, int captureType, const std::string& folder,
                                       QWidget* parent);

}  // namespace pictavo
