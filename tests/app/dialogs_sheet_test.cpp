// The Adjust sheet's frame: the password prompt on its own, the sheet's window and page lifetime,
// and where the sheet opens beside the main window.
#include "dialogs/CMyPropSheet.h"
#include "dialogs/CPass.h"
#include "dialogs/PlaceBesideMainWindow.h"
#include "resources/AdjustResources.h"
#include "settings/PasswordProtection.h"
#include "support/ScriptedPrompter.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// How the operator leaves the prompt.
enum class Leave { OkButton, EnterKey, EscapeKey, CloseBox };

// Shows the prompt modally; once it is up, types `entry` and leaves it as `leave` says. Returns
// the accepted flag as the prompt left it, starting from `before`.
struct PromptRun {
    bool accepted;
    QString caption;
    bool masked;
    // Read from the entry after the prompt has closed, so it shows what the prompt left behind,
    // not what was typed.
    QString boxAfter;
};

// The prompt gets `accepted` by reference and writes its verdict there. `before` lets a caller
// tell a flag that was set to false from one that was never touched.
PromptRun RunPrompt(const std::string& stored, const QString& entry, Leave leave, bool before = false) {
    test::ScriptedPrompter prompter;
    QWidget owner;
    bool accepted = before;
    CPass prompt(prompter, &owner, stored, accepted);
    auto* box = prompt.Item<QLineEdit>(pass::IDC_PASSWORD);
    PromptRun run{};
    // DoModal blocks, so the steps are queued first and run inside its event loop. Capturing
    // locals by reference works because DoModal does not return until the prompt has been left. A
    // lambda that failed to leave the prompt would hang the test.
    QTimer::singleShot(0, &prompt, [&] {
        run.caption = prompt.windowTitle();
        run.masked = box->echoMode() == QLineEdit::Password;
        EXPECT_EQ(prompt.focusWidget(), box) << "the entry has the focus when the prompt shows";
        box->setText(entry);
        switch (leave) {
        case Leave::OkButton:
            prompt.Item<QPushButton>(IDOK)->click();
            break;
        case Leave::EnterKey:
        case Leave::EscapeKey: {
            // The key goes to the entry, where an operator's typing would land. A key press the
            // line edit does not accept travels on to its parent widgets, so the prompt's own key
            // handling is exercised too.
            QKeyEvent key(QEvent::KeyPress, leave == Leave::EnterKey ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &key);
            break;
        }
        case Leave::CloseBox:
            prompt.close();
            break;
        }
    });
    prompt.DoModal();
    // Copied only now, because the flag has its final value once DoModal has returned.
    run.accepted = accepted;
    run.boxAfter = box->text();
    return run;
}

struct GateCase {
    const char* stored;
    const char* typed;
    Leave leave;
    bool accepted;
};

TEST(PasswordPrompt, OnlyTheExactTextLeftWithOkIsAccepted) {
    // The refused texts each differ from the stored one in a single way: letter case, a trailing
    // space, a leading space, nothing typed. The last two rows type the right password, so only
    // the way of leaving can refuse it.
    const GateCase cases[] = {
        {"Secret", "Secret", Leave::OkButton, true},
        {"Secret", "Secret", Leave::EnterKey, true},
        {"Secret", "secret", Leave::OkButton, false},
        {"Secret", "Secret ", Leave::OkButton, false},
        {"Secret", " Secret", Leave::OkButton, false},
        {"Secret", "", Leave::OkButton, false},
        {"NONE", "NONE", Leave::OkButton, true},  // only "None" itself means no password
        {"NONE", "None", Leave::OkButton, false},
        {"Secret", "Secret", Leave::EscapeKey, false},
        {"Secret", "Secret", Leave::CloseBox, false},
    };
    for (const auto& c : cases) {
        const PromptRun run = RunPrompt(c.stored, QString::fromUtf8(c.typed), c.leave);
        // The way of leaving prints as its enum number: 0 is OkButton, 1 EnterKey, 2 EscapeKey, 3
        // CloseBox.
        EXPECT_EQ(run.accepted, c.accepted) << c.stored << " / '" << c.typed << "' " << static_cast<int>(c.leave);
        EXPECT_EQ(run.caption, "Dialog");
        EXPECT_TRUE(run.masked);
    }
}

TEST(PasswordPrompt, TheProtectedFormVerifiesTheSameExactText) {
    const auto stored = ProtectPassword("Open Sesame");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(RunPrompt(*stored, "Open Sesame", Leave::OkButton).accepted);
    EXPECT_FALSE(RunPrompt(*stored, "open sesame", Leave::OkButton).accepted);
    // A plain comparison of typed and stored text would accept this entry, so the prompt has to
    // recognise the protected form and verify against it.
    EXPECT_FALSE(RunPrompt(*stored, QString::fromStdString(*stored), Leave::OkButton).accepted)
        << "the stored hash itself is no password";
}

TEST(PasswordPrompt, OkWipesTheEntryAndEscapeLeavesTheCallersFlagAlone) {
    const PromptRun ok = RunPrompt("Secret", "Secret", Leave::OkButton);
    EXPECT_TRUE(ok.boxAfter.isEmpty()) << "the typed text stays in the box";
    // The caller clears the flag before the prompt; a prompt that is not left with OK never sets it.
    EXPECT_TRUE(RunPrompt("Secret", "wrong", Leave::EscapeKey, true).accepted);
    // OK writes the flag both ways: a wrong entry turns the caller's true into false, where Escape
    // above left it true.
    EXPECT_FALSE(RunPrompt("Secret", "wrong", Leave::OkButton, true).accepted);
}

struct PlacementCase {
    int sheetWidth;
    QPoint main;
    QPoint sheet;
    // Empty when the main window stays where it is.
    std::optional<QPoint> mainMovedTo;
};

TEST(Placement, TheSheetOpensLeftOfTheMainWindowOrTheMainWindowMakesRoom) {
    // The sheet fits when the main window's x is at least the sheet's width, and then goes to x
    // minus width: 600 - 400 = 200. One pixel less, 399, and the sheet goes to 2 and the main
    // window to width + 2, so 386 gives 388. Both keep the main window's y.
    const PlacementCase cases[] = {
        {400, {600, 50}, {200, 50}, std::nullopt},
        {400, {400, 80}, {0, 80}, std::nullopt},  // exactly room enough
        {400, {399, 80}, {2, 80}, QPoint(402, 80)},
        {400, {0, 0}, {2, 0}, QPoint(402, 0)},
        {386, {100, 300}, {2, 300}, QPoint(388, 300)},
    };
    for (const auto& c : cases) {
        const BesidePlacement placement = PlaceBeside(c.sheetWidth, c.main);
        // The main window's x differs in every row, so printing it is enough to name the failing
        // one.
        EXPECT_EQ(placement.sheet, c.sheet) << c.main.x();
        EXPECT_EQ(placement.mainWindow, c.mainMovedTo) << c.main.x();
    }
}

TEST(Placement, RealWindowsMoveWithoutResizingAndTheSheetStaysOnTop) {
    // Relations between the frames, not absolute numbers: the platform decides how wide a frame is.
    QWidget mainWindow;
    // About 100 pixels to the left cannot hold a sheet 300 wide, so the first call has to move the
    // main window.
    mainWindow.setGeometry(100, 40, 500, 400);
    mainWindow.show();
    QWidget sheet;
    sheet.resize(300, 250);
    sheet.show();
    PlaceBesideMainWindow(sheet, mainWindow);
    const QRect sheetFrame = sheet.frameGeometry();
    EXPECT_EQ(sheetFrame.left(), 2);
    // The sheet covers columns 2 to width + 1, so the main window's frame begins in the very next
    // column, without gap or overlap.
    EXPECT_EQ(mainWindow.frameGeometry().left(), sheetFrame.width() + 2);
    EXPECT_EQ(sheetFrame.top(), mainWindow.frameGeometry().top());
    EXPECT_EQ(mainWindow.size(), QSize(500, 400));
    EXPECT_EQ(sheet.size(), QSize(300, 250));
    EXPECT_TRUE(sheet.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a shown widget when its window flags change, so adding the stay-on-top flag has to
    // be followed by showing the sheet again.
    EXPECT_TRUE(sheet.isVisible());

    // With room on the left the main window stays where it is and the sheet touches its left edge.
    mainWindow.move(700, 10);
    const QRect mainBefore = mainWindow.frameGeometry();
    PlaceBesideMainWindow(sheet, mainWindow);
    EXPECT_EQ(mainWindow.frameGeometry(), mainBefore);
    // QRect::right() is the last column inside the rectangle, left + width - 1, hence the + 1. A
    // frame 300 wide at 400 has right() 699 and touches a window at 700.
    EXPECT_EQ(sheet.frameGeometry().right() + 1, mainBefore.left());
    EXPECT_EQ(sheet.frameGeometry().top(), mainBefore.top());
}

// A page that records what happens to it.
class RecordingPage : public CPropertyPage {
public:
    // The page keeps a reference to the log and writes to it even from its destructor, so the log
    // must outlive the sheet that owns the page. The tests declare it before the sheet for that
    // reason.
    RecordingPage(Prompter& prompter, const char* name, std::vector<std::string>& log)
        : CPropertyPage(prompter), m_name(name), m_log(log) {
        // The sheet labels the page's tab with this title.
        setWindowTitle(QString::fromLatin1(name));
        setMinimumSize(200, 100);
    }
    ~RecordingPage() override { m_log.push_back(m_name + " deleted"); }

protected:
    bool OnInitDialog() override {
        m_log.push_back(m_name + " created");
        return CPropertyPage::OnInitDialog();
    }
    void OnDestroy() override { m_log.push_back(m_name + " destroyed"); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(Sheet, PagesAreMadeWhenFirstShownAndGoLastFirstWhenTheWindowCloses) {
    test::ScriptedPrompter prompter;
    std::vector<std::string> log;
    CMyPropSheet sheet(QStringLiteral("Adjust"), nullptr, 0);
    // Closing the sheet deletes its pages, so each opening needs a fresh set.
    const auto addPages = [&] {
        for (const char* name : {"one", "two", "three"}) sheet.AddPage(std::make_unique<RecordingPage>(prompter, name, log));
    };
    addPages();
    ASSERT_TRUE(sheet.Create());
    ASSERT_NE(sheet.Window(), nullptr);
    EXPECT_EQ(sheet.Window()->windowTitle(), "Adjust");
    EXPECT_TRUE(sheet.Window()->isVisible());
    ASSERT_EQ(sheet.Tabs()->count(), 3);
    EXPECT_EQ(sheet.Tabs()->tabText(0), "one");
    EXPECT_EQ(sheet.Tabs()->tabText(2), "three");
    EXPECT_TRUE(sheet.Window()->findChildren<QPushButton*>().empty()) << "no OK, Cancel or Apply";
    // All three tabs exist by now, yet only the page on view has been initialised.
    EXPECT_EQ(log, std::vector<std::string>{"one created"});

    sheet.SetActivePage(2);
    sheet.SetActivePage(0);
    sheet.SetActivePage(2);
    // Page "two" was never selected and so never created; going back to a page already made does
    // not initialise it again.
    EXPECT_EQ(log, (std::vector<std::string>{"one created", "three created"}));

    // The close box: made pages see their window go, then the pages go, last first.
    log.clear();
    sheet.Window()->close();
    EXPECT_EQ(sheet.Window(), nullptr);
    // The two passes run in opposite directions: windows go first to last, pages last to first.
    // "two" had no window made, so it is deleted without a "destroyed" entry.
    EXPECT_EQ(log, (std::vector<std::string>{"one destroyed", "three destroyed", "three deleted", "two deleted",
                                             "one deleted"}));
    EXPECT_EQ(sheet.GetPageCount(), 0);
    QApplication::processEvents();  // the old window is deleted from the event loop

    // The same sheet object opens again with new pages.
    log.clear();
    addPages();
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(log, std::vector<std::string>{"one created"});
    // Three tabs, not six: nothing of the first set is left in the sheet.
    EXPECT_EQ(sheet.Tabs()->count(), 3);
}

TEST(Sheet, EscapeAndEnterOnAPageCloseNothing) {
    test::ScriptedPrompter prompter;
    std::vector<std::string> log;
    CMyPropSheet sheet(QStringLiteral("Adjust"), nullptr, 0);
    sheet.AddPage(std::make_unique<RecordingPage>(prompter, "one", log));
    sheet.Create();
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent to the page itself; if the page does not accept the key, it passes up through the
        // parents to the sheet's window, which must not close on it either.
        QApplication::sendEvent(sheet.GetPage(0), &press);
    }
    EXPECT_NE(sheet.Window(), nullptr);
    EXPECT_TRUE(sheet.GetPage(0)->isVisible());
    // A page that had been closed or dropped would have added "destroyed" or "deleted" here.
    EXPECT_EQ(log, std::vector<std::string>{"one created"});
}

}  // namespace
}  // namespace pictavo

// The tests build widgets without making a QApplication themselves, and Qt needs one to exist
// before the first widget.
int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
