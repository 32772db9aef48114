/*
 * Shows the program's message boxes and its Save As dialog through Qt. Both message calls go
 * through one routine that differs only in the icon, and each dialog runs modally, so the caller
 * waits until the operator closes it. Texts cross between UTF-8 standard strings and Qt strings
 * here.
 */
#include "platform/MessageBoxPrompter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <filesystem>
#include <system_error>

namespace pictavo {

// Reads the link to the running executable and drops the directory and the last extension; if the
// link cannot be read, Qt's application name stands in.
std::string MessageBoxPrompter::ApplicationName() {
    std::error_code failed;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (!failed) return executable.stem().string();
    return QCoreApplication::applicationName().toStdString();
}

void MessageBoxPrompter::MessageBox(const std::string& text, const std::string& caption) {
    Show(text, caption, false);
}

void MessageBoxPrompter::InformationBox(const std::string& text, const std::string& caption) {
    Show(text, caption, true);
}

void MessageBoxPrompter::Show(const std::string& text, const std::string& caption, bool information) {
    const std::string title = caption.empty() ? ApplicationName() : caption;
    QString body = QString::fromStdString(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // the texts use CR LF lines
    QMessageBox box(information ? QMessageBox::Information : QMessageBox::NoIcon,
                    QString::fromStdString(title), body, QMessageBox::Ok, owner_);
    // Without this Qt guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace pictavo

namespace pictavo {

std::optional<std::string> MessageBoxPrompter::SaveAs(const SaveAsRequest& request) {
    QFileDialog dialog(owner_, QStringLiteral("Save As"), QString::fromStdString(request.initialFolder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog: the same on every desktop, and it has no read-only box to hide.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    if (!request.overwritePrompt) options |= QFileDialog::DontConfirmOverwrite;
    dialog.setOptions(options);
    // Qt appends this suffix when the typed name has none.
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.defaultFileName.empty()) dialog.selectFile(QString::fromStdString(request.defaultFileName));
    // A cancelled dialog gives an empty result, not an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace pictavo
