// The real message boxes under Qt's offscreen platform: one OK button, the caption defaulting to
// the executable's base name, CR LF lines shown as lines.
#include "platform/MessageBoxPrompter.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace pictavo {
namespace {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Shows a box through show(), reads it while it is open and presses its button.
SeenBox ShowAndRead(const std::function<void()>& show) {
    SeenBox seen;
    QTimer poll;  // until the box is open
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll.stop();
        seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(5);
    show();
    return seen;
}

TEST(MessageBoxPrompter, ShowsOneOkButtonWithTheGivenOrDefaultCaption) {
    MessageBoxPrompter prompter;
    EXPECT_EQ(MessageBoxPrompter::ApplicationName(), "platform_prompter_test");

    const auto captioned = ShowAndRead([&] { prompter.MessageBox("Failure to start device", "Error 0"); });
    EXPECT_EQ(captioned.title, "Error 0");
    EXPECT_EQ(captioned.text, "Failure to start device");
    EXPECT_EQ(captioned.icon, QMessageBox::NoIcon);
    EXPECT_EQ(captioned.buttons, 1);

    const auto plain = ShowAndRead([&] { prompter.MessageBox("Key Down"); });
    EXPECT_EQ(plain.title, "platform_prompter_test");

    const auto info = ShowAndRead([&] { prompter.InformationBox("1.One \r\n2.<b>Two</b>", "Note"); });
    EXPECT_EQ(info.icon, QMessageBox::Information);
    EXPECT_EQ(info.text, "1.One \n2.<b>Two</b>");
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
