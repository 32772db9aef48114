// "&Adjust" on the started main window: the password gate, a second press while the sheet is
// open, and closing and reopening the sheet with fresh pages that show the current settings.
#include "dialogs/CCaptureType.h"
#include "dialogs/CMyPropSheet.h"
#include "dialogs/CPass.h"
#include "dialogs/CPropAdjust.h"
#include "dialogs/PasswordRetryDelay.h"
#include "platform/SpinButton.h"
#include "platform/WindowMessages.h"
#include "resources/AdjustResources.h"
#include "resources/Resources.h"
#include "settings/PasswordProtection.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <optional>
#include <string>

namespace pictavo {
namespace {

enum class Leave { Ok, Escape, CloseBox };

// The main window started on the doubles with `password` in its store.
struct AdjustStation {
    explicit AdjustStation(const std::string& password) {
        std::ofstream(station.folder / "registry.reg")
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
            << "\"PassWord\"=\"" << password << "\"\r\n";
        station.dialog.Create();
    }
    // Presses "&Adjust"; a prompt that comes up gets `entry` and is left as `leave` says.
    // Returns whether a prompt came up.
    bool PressAdjust(const QString& entry = {}, Leave leave = Leave::Ok) {
        // Past any wait that wrong entries started (the waits have their own test).
        station.clock.now += 30000;
        bool prompted = false;
        QTimer::singleShot(0, [&] {
            auto* prompt = qobject_cast<CPass*>(QApplication::activeModalWidget());
            if (prompt == nullptr) return;
            prompted = true;
            EXPECT_EQ(prompt->windowTitle(), "Dialog");
            prompt->Item<QLineEdit>(pass::IDC_PASSWORD)->setText(entry);
            if (leave == Leave::Ok) {
                prompt->Item<QPushButton>(IDOK)->click();
            } else if (leave == Leave::Escape) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(prompt->Item<QLineEdit>(pass::IDC_PASSWORD), &escape);
            } else {
                prompt->close();
            }
        });
        station.dialog.Item<QPushButton>(IDC_ADJUST)->click();
        QApplication::processEvents();  // a prompt that never came up lets the timer run here
        return prompted;
    }
    CMyPropSheet& Sheet() { return *station.dialog.AdjustSheet(); }
    bool SheetOpen() { return Sheet().Window() != nullptr && Sheet().Window()->isVisible(); }

    test::Station station;
};

struct GateCase {
    const char* stored;
    const char* entry;
    Leave leave;
    bool prompted;
    bool opens;
};

TEST(AdjustButton, ThePasswordGate) {
    const GateCase cases[] = {
        {"None", "", Leave::Ok, false, true},
        {"", "", Leave::Ok, false, true},
        {"NONE", "NONE", Leave::Ok, true, true},
        {"NONE", "None", Leave::Ok, true, false},
        {"Secret", "Secret", Leave::Ok, true, true},
        {"Secret", "secret", Leave::Ok, true, false},
        {"Secret", "Secret", Leave::Escape, true, false},
        {"Secret", "Secret", Leave::CloseBox, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.entry + " / " + std::to_string(static_cast<int>(c.leave)));
        AdjustStation adjust(c.stored);
        EXPECT_EQ(adjust.PressAdjust(QString::fromLatin1(c.entry), c.leave), c.prompted);
        EXPECT_EQ(adjust.SheetOpen(), c.opens);
        EXPECT_TRUE(adjust.station.prompter.boxes.empty()) << "the gate says nothing";
    }
}

TEST(AdjustButton, TheProtectedFormAsksForTheSameText) {
    const auto stored = ProtectPassword("Open Sesame");
    ASSERT_TRUE(stored.has_value());
    AdjustStation adjust(*stored);
    EXPECT_TRUE(adjust.PressAdjust("open sesame"));
    EXPECT_FALSE(adjust.SheetOpen());
    EXPECT_TRUE(adjust.PressAdjust("Open Sesame"));
    EXPECT_TRUE(adjust.SheetOpen());
}

TEST(PasswordRetryDelay, DoublesFromOneSecondUpToThirtyAndARightEntryStartsOver) {
    test::FakeClock clock;
    PasswordRetryDelay delay(clock);
    EXPECT_EQ(delay.RemainingMs(), 0u);
    for (uint64_t expected : {1000u, 2000u, 4000u, 8000u, 16000u, 30000u, 30000u}) {
        delay.RecordWrongEntry();
        EXPECT_EQ(delay.RemainingMs(), expected);
        clock.now += expected - 1;
        EXPECT_EQ(delay.RemainingMs(), 1u);
        clock.now += 1;
        EXPECT_EQ(delay.RemainingMs(), 0u);
    }
    delay.RecordRightEntry();
    EXPECT_EQ(delay.RemainingMs(), 0u);
    delay.RecordWrongEntry();
    EXPECT_EQ(delay.RemainingMs(), 1000u);
}

// Guessing through the prompt: after a wrong entry the next prompt takes nothing, not even the
// right password, until the delay has passed on the station's clock; nothing logged holds an entry.
TEST(AdjustButton, AfterAWrongEntryThePromptWaitsBeforeItTakesAnother) {
    static std::vector<QString> logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged.push_back(text); });
    AdjustStation adjust("Secret");
    ASSERT_TRUE(adjust.PressAdjust("Guess-1"));
    ASSERT_FALSE(adjust.SheetOpen());

    bool prompted = false;
    QTimer::singleShot(0, [&] {
        auto* prompt = qobject_cast<CPass*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        prompted = true;
        auto* entry = prompt->Item<QLineEdit>(pass::IDC_PASSWORD);
        auto* ok = prompt->Item<QPushButton>(IDOK);
        EXPECT_FALSE(entry->isEnabled());
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_EQ(entry->placeholderText(), "Wait 1 s");
        // Enter reaches OK even while it is disabled: the entry is not taken.
        entry->setText("Secret");
        prompt->OnCommand(Notify::Clicked, IDOK);
        EXPECT_FALSE(prompt->Ended());
        adjust.station.clock.now += 999;
        prompt->OnTimer(1);
        EXPECT_FALSE(ok->isEnabled());
        adjust.station.clock.now += 1;
        prompt->OnTimer(1);
        EXPECT_TRUE(entry->isEnabled());
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_EQ(entry->placeholderText(), "");
        entry->setText("Secret");
        ok->click();
    });
    adjust.station.dialog.Item<QPushButton>(IDC_ADJUST)->click();
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(adjust.SheetOpen()) << "the right entry once the wait is over";
    qInstallMessageHandler(previous);
    for (const QString& text : logged) {
        EXPECT_FALSE(text.contains("Guess-1")) << text.toStdString();
        EXPECT_FALSE(text.contains("Secret")) << text.toStdString();
    }
}

TEST(AdjustButton, ASecondPressWhileOpenAsksAgainAndKeepsTheOpenSheet) {
    AdjustStation adjust("Secret");
    ASSERT_TRUE(adjust.PressAdjust("Secret"));
    ASSERT_TRUE(adjust.SheetOpen());
    QWidget* window = adjust.Sheet().Window();
    CPropertyPage* firstPage = adjust.Sheet().GetPage(0);

    // A correct entry before does not let an Escape through.
    EXPECT_TRUE(adjust.PressAdjust("Secret", Leave::Escape));
    EXPECT_TRUE(adjust.PressAdjust("wrong"));
    EXPECT_TRUE(adjust.PressAdjust("Secret"));
    EXPECT_EQ(adjust.Sheet().Window(), window) << "the open sheet is kept, not made anew";
    EXPECT_EQ(adjust.Sheet().GetPage(0), firstPage);
    EXPECT_EQ(adjust.Sheet().GetPageCount(), 5);

    // Closed, the sheet stays closed after a correct entry and then an Escape.
    window->close();
    ASSERT_FALSE(adjust.SheetOpen());
    EXPECT_TRUE(adjust.PressAdjust("Secret", Leave::Escape));
    EXPECT_FALSE(adjust.SheetOpen());
}

TEST(AdjustButton, TheSheetHasFiveTabsAndReopensWithFreshPagesShowingTheCurrentSettings) {
    AdjustStation adjust("None");
    auto& dialog = adjust.station.dialog;
    adjust.PressAdjust();
    ASSERT_TRUE(adjust.SheetOpen());
    QWidget* window = adjust.Sheet().Window();
    EXPECT_EQ(window->windowTitle(), "Adjust");
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QStringList tabs = {"Flesh Tones", "Advanced", "Capture Type", "Crop", "Framing"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(adjust.Sheet().GetPage(i)->windowTitle(), tabs[i]);

    // The live colour level stepped down to 1 and JPG chosen on the "Capture Type" page; then the
    // sheet is closed with its close box.
    for (int i = 0; i < 3; ++i) adjust.Sheet().GetPage(0)->Item<CSpinButtonCtrl>(colour::IDC_LIVE_COLOR_SPIN)->Step(-1);
    EXPECT_EQ(dialog.Settings().chromaLevel, 1);
    adjust.Sheet().SetActivePage(2);
    adjust.Sheet().GetPage(2)->Item<QAbstractButton>(capturetype::IDC_JPG)->click();
    EXPECT_EQ(dialog.Settings().captureType, 1);
    window->close();
    EXPECT_FALSE(adjust.SheetOpen());
    EXPECT_EQ(adjust.Sheet().GetPageCount(), 0);

    // A host registers (capture type back to the clipboard).
    ASSERT_TRUE(SendMessage(*FindWindow(kStationWindowTitle), WM_PICTAVO_REGISTER_HOST, 7));
    adjust.PressAdjust();
    ASSERT_TRUE(adjust.SheetOpen());
    EXPECT_EQ(adjust.Sheet().GetPage(0)->GetDlgItemText(colour::IDC_LIVE_COLOR), "1");
    adjust.Sheet().SetActivePage(2);
    EXPECT_TRUE(adjust.Sheet().GetPage(2)->Item<QAbstractButton>(capturetype::IDC_CLIPBOARD)->isChecked());
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
