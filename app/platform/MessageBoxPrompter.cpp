#include "platform/MessageBoxPrompter.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <filesystem>
#include <system_error>

namespace pictavo {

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
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace pictavo
