// Message boxes with one OK button, and the Save As dialog. A box without a caption is captioned
// with the program's name (the executable's base name), so the operator still sees which program
// speaks.
#pragma once

#include "platform/Prompter.h"

class QWidget;

namespace pictavo {

class MessageBoxPrompter final : public Prompter {
public:
    explicit MessageBoxPrompter(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void MessageBox(const std::string& text, const std::string& caption = "") override;
    void InformationBox(const std::string& text, const std::string& caption = "") override;
    std::optional<std::string> SaveAs(const SaveAsRequest& request) override;

    // The executable's base name ("pictavo").
    static std::string ApplicationName();

private:
    void Show(const std::string& text, const std::string& caption, bool information);
    QWidget* owner_;
};

}  // namespace pictavo
