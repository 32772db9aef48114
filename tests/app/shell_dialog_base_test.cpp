// The dialog base: key translation (held keys repeat, one key-up), data exchange with range
// checks, window timers, and the handler table.
#include "platform/DialogBase.h"
#include "platform/WindowMessages.h"
#include "support/FakeFolder.h"
#include "support/Station.h"
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace pictavo {
namespace {

using test::ShownBox;

// Stands in for a real dialog: two radio groups (10 and 11, 20 and 21), a number edit and a
// button, with overrides that only record what the base class hands them. The flag given to
// AddRadio marks the button that starts a new group.
class SampleDialog : public CDialog {
public:
    explicit SampleDialog(Prompter& prompter) : CDialog(prompter) {
        AddRadio(10, "A", true);
        AddRadio(11, "B", false);
        AddRadio(20, "C", true);
        AddRadio(21, "D", false);
        AddEdit(30, false);
        AddButton(40, "Go");
    }
    // Every translated key is kept for the tests to compare. Returning false means the key was not
    // consumed, so it goes on to the focused control.
    bool PreTranslateMessage(const KeyMessage& message) override {
        keys.push_back(message);
        return false;
    }
    bool OnCommand(Notify code, int id) override {
        // The table is asked first and the base class only when no entry matches, so one click is
        // never handled twice.
        return DispatchMessageMap<SampleDialog>(kMap, *this, code, id) || CDialog::OnCommand(code, id);
    }
    void OnGo() { ++goClicks; }
    void OnTimer(int id) override { ticks.push_back(id); }
    // Counts the request without calling the base class, so a test can see how often and when a
    // close was let through.
    void OnClose() override { ++closes; }

    // first and second hold the position of the checked button within its group, counted from 0,
    // and -1 when none is checked.
    int first = -1, second = -1, number = 0, goClicks = 0, closes = 0;
    std::vector<KeyMessage> keys;
    std::vector<int> ticks;

protected:
    // One routine serves both directions: UpdateData(false) writes the members to the controls and
    // UpdateData(true) reads them back. The range check has to follow the DDX_Text of the same
    // field, because it judges the number just read.
    void DoDataExchange(CDataExchange& dx) override {
        DDX_Radio(dx, 10, first);
        DDX_Radio(dx, 20, second);
        DDX_Text(dx, 30, number);
        DDV_MinMaxInt(dx, 30, number, -5, 99);
    }

private:
    static constexpr std::array<MessageEntry<SampleDialog>, 1> kMap{{{Notify::Clicked, 40, &SampleDialog::OnGo}}};
};

class DialogBase : public ::testing::Test {
protected:
    test::ScriptedPrompter prompter;
    // Declared after prompter because the dialog is built with a reference to it; members are
    // destroyed in reverse order, so the prompter outlives the dialog.
    SampleDialog dialog{prompter};
};

TEST(VirtualKeys, KeypadPlusAndMinusAreToldApartFromTheMainKeyboard) {
    // Qt gives both plus keys the same key code, so only the keypad modifier separates VK_ADD from
    // VK_OEM_PLUS. Shift does not change the keypad result, arrows ignore the keypad modifier, and
    // a key without a translation gives VK_UNKNOWN.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        unsigned vk;
    } cases[] = {
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
        {Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier, VK_ADD},
        {Qt::Key_Plus, Qt::ShiftModifier, VK_OEM_PLUS},
        {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT},
        {Qt::Key_Minus, Qt::NoModifier, VK_OEM_MINUS},
        {Qt::Key_Shift, Qt::ShiftModifier, VK_SHIFT},
        {Qt::Key_Control, Qt::ControlModifier, VK_CONTROL},
        {Qt::Key_Up, Qt::KeypadModifier, VK_UP},
        {Qt::Key_Left, Qt::NoModifier, VK_LEFT},
        {Qt::Key_A, Qt::NoModifier, VK_UNKNOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromQt(c.key, c.modifiers), c.vk) << c.key;
}

TEST_F(DialogBase, RadioGroupsExchangeIndependently) {
    dialog.first = 1;
    dialog.second = -1;
    ASSERT_TRUE(dialog.UpdateData(false));
    EXPECT_TRUE(dialog.Item<QRadioButton>(11)->isChecked());
    EXPECT_FALSE(dialog.Item<QRadioButton>(20)->isChecked() || dialog.Item<QRadioButton>(21)->isChecked());

    // A click in the second group gives it position 0, while the first group must keep the 1
    // written earlier.
    dialog.Item<QRadioButton>(20)->click();
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(std::pair(dialog.first, dialog.second), std::pair(1, 0));

    // Going back from a choice to none is a case of its own: Qt keeps one button checked in an
    // exclusive group, so unchecking it alone does not clear the group.
    dialog.first = -1;
    dialog.UpdateData(false);
    EXPECT_FALSE(dialog.Item<QRadioButton>(10)->isChecked() || dialog.Item<QRadioButton>(11)->isChecked());
}

TEST_F(DialogBase, IntegerEditsAreCheckedAndRangeLimited) {
    // Both limits belong to the range: -5 passes and -6 does not. Blanks around the number are
    // accepted, while trailing letters and an empty text fail as no integer before any range is
    // considered.
    const struct {
        const char* text;
        bool ok;
        int value;
        const char* message;
    } cases[] = {
        {"42", true, 42, ""},
        {" -5 ", true, -5, ""},
        {"100", false, 0, "Please enter an integer between -5 and 99."},
        {"-6", false, 0, "Please enter an integer between -5 and 99."},
        {"4x", false, 0, "Please enter an integer."},
        {"", false, 0, "Please enter an integer."},
    };
    for (const auto& c : cases) {
        prompter.boxes.clear();
        // 7 is none of the expected results, so a value that was never read from the edit cannot
        // pass as a success.
        dialog.number = 7;
        dialog.SetDlgItemText(30, c.text);
        EXPECT_EQ(dialog.UpdateData(true), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dialog.number, c.value);
            EXPECT_TRUE(prompter.boxes.empty());
        } else {
            // The whole list is compared, so a text that is no integer must bring up one box and
            // not a range message as well.
            EXPECT_EQ(prompter.boxes, (std::vector<ShownBox>{{c.message, "", false}})) << c.text;
        }
    }
}

TEST_F(DialogBase, HandlerTableAndTimers) {
    dialog.Item<QPushButton>(40)->click();
    EXPECT_EQ(dialog.goClicks, 1);

    dialog.SetTimer(1, 20);
    EXPECT_EQ(dialog.Timers().Period(1), 20);
    dialog.SetTimer(1, 25);
    EXPECT_EQ(dialog.Timers().Period(1), 25) << "re-arming takes the new period";
    dialog.SetTimer(2, 5);
    dialog.KillTimer(1);
    EXPECT_FALSE(dialog.Timers().IsRunning(1));
    // 60 ms is long enough for timer 1 to tick at its 25 ms period, had KillTimer not stopped it.
    test::RunEventsFor(60);
    // Needed before the next check, since all_of is true for an empty list.
    ASSERT_FALSE(dialog.ticks.empty());
    EXPECT_TRUE(std::all_of(dialog.ticks.begin(), dialog.ticks.end(), [](int id) { return id == 2; }));
}

// A window of another program that answers one request after a while (on its own thread).
class SlowWindow {
public:
    // The socket is bound and listening before the constructor returns, so a sender can connect at
    // once and wait in the queue until the thread accepts it.
    SlowWindow(const std::filesystem::path& socketPath, std::chrono::milliseconds delay, int64_t answer) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 1) == 0;
        if (!bound_) return;
        thread_ = std::thread([this, delay, answer] {
            const int peer = accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            uint8_t request[24];
            // A stream socket may hand over fewer bytes than asked for, so reading goes on until
            // all 24 have come or the peer stops.
            for (size_t got = 0; got < sizeof request;) {
                const ssize_t n = read(peer, request + got, sizeof request - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            std::this_thread::sleep_for(delay);
            uint8_t reply[8];
            // The answer goes out lowest byte first: 7 becomes one byte 7 followed by seven zeros.
            // The cast to unsigned makes the shifts plain bit moves for negative answers too.
            for (int i = 0; i < 8; ++i) reply[i] = static_cast<uint8_t>(static_cast<uint64_t>(answer) >> (8 * i));
            (void)!write(peer, reply, sizeof reply);
            close(peer);
        });
    }
    ~SlowWindow() {
        // The thread uses this object and its listening socket, so it has to finish before either
        // goes away.
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    bool Listening() const { return bound_; }

private:
    int listener_ = -1;
    bool bound_ = false;
    std::thread thread_;
};

// While a message to another program waits for its reply, the event loop runs (the clipboard is
// served, windows repaint), but the window's timers do not tick and a close waits: the code that
// sent is halfway through its work. Both come once the answer is in.
TEST_F(DialogBase, WhileAMessageWaitsForItsReplyTimersAndTheCloseWait) {
    test::FakeFolder folder;
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
    // Points the message code at the test's folder, where the window with handle 4242 is reached
    // through the socket 4242.sock.
    test::ScopedEnv windows("PICTAVO_WINDOWS_DIR", folder.Path().string());
    constexpr WindowHandle kHost = 4242;
    SlowWindow host(folder / "4242.sock", std::chrono::milliseconds(400), 7);
    ASSERT_TRUE(host.Listening());

    dialog.show();
    dialog.SetTimer(2, 5);
    bool loopRan = false, waiting = false;
    // Fires 100 ms into the 400 ms wait, so it can only run then if SendMessage keeps the event
    // loop going.
    QTimer::singleShot(100, [&] {
        loopRan = true;
        waiting = WaitingForReply();
        // From here until the reply no tick may be recorded, although timer 2 has a period of 5
        // ms.
        dialog.ticks.clear();
        dialog.close();
    });
    EXPECT_EQ(SendMessage(kHost, WM_PICTAVO_PICTURE_DELIVERED), 7);
    EXPECT_TRUE(loopRan) << "the event loop stood still during the wait";
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(WaitingForReply());
    EXPECT_TRUE(dialog.ticks.empty()) << "a timer ticked in the middle of the sender's work";
    EXPECT_EQ(dialog.closes, 0) << "closed in the middle of the sender's work";
    // With the reply in, the held-back close arrives exactly once and the timer ticks again.
    test::RunEventsFor(300);
    EXPECT_FALSE(dialog.ticks.empty());
    EXPECT_EQ(dialog.closes, 1);
}

// Key events as X11 delivers a held key: a release and a press for every repeat, which Qt marks as
// auto-repeat only sometimes. The dialog sees repeated key-downs and one key-up either way.
TEST_F(DialogBase, AHeldKeyGivesRepeatedKeyDownsAndOneKeyUp) {
    dialog.show();
    dialog.activateWindow();
    QWidget* target = dialog.GetDlgItem(40);
    target->setFocus();
    test::RunEventsFor(50, [&] { return QApplication::focusWidget() == target; });
    if (QApplication::focusWidget() != target) GTEST_SKIP() << "this platform gives the window no keyboard focus";

    auto send = [&](QEvent::Type type, bool markedRepeat) {
        QKeyEvent key(type, Qt::Key_Plus, Qt::KeypadModifier, QString("+"), markedRepeat);
        QCoreApplication::sendEvent(target, &key);
    };
    send(QEvent::KeyPress, false);
    send(QEvent::KeyRelease, true);   // a repeat Qt recognised
    send(QEvent::KeyPress, true);
    send(QEvent::KeyRelease, false);  // a repeat Qt did not recognise: its press follows at once
    send(QEvent::KeyPress, false);
    send(QEvent::KeyRelease, false);  // the real release
    // A release is only known to be real once no press has followed it within the pairing window,
    // so the single key-up arrives late and the test waits four windows for it.
    test::RunEventsFor(KeyFilter::kRepeatPairWindowMs * 4);

    std::vector<std::pair<bool, unsigned>> seen;
    for (const auto& key : dialog.keys) seen.emplace_back(key.down, key.vk);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, unsigned>>{{true, VK_ADD}, {true, VK_ADD}, {true, VK_ADD},
                                                            {false, VK_ADD}}));
    ASSERT_EQ(dialog.keys.size(), 4u);
    EXPECT_FALSE(dialog.keys[0].autoRepeat);
    // The third key-down came from an event Qt had not marked; the filter has to mark it as a
    // repeat itself.
    EXPECT_TRUE(dialog.keys[1].autoRepeat && dialog.keys[2].autoRepeat);
}

// Hiding or minimising a modal dialog leaves its loop running; only EndDialog ends it.
TEST_F(DialogBase, HidingOrMinimisingDoesNotEndTheModalLoop) {
    std::vector<std::string> steps;
    // The steps are scheduled beforehand because DoModal blocks until EndDialog. The 40 ms between
    // them give the loop time to end, if hiding or minimising wrongly ended it.
    QTimer::singleShot(20, &dialog, [&] {
        dialog.hide();
        steps.push_back("hidden");
    });
    QTimer::singleShot(60, &dialog, [&] {
        steps.push_back(dialog.Ended() ? "ended" : "running");
        dialog.show();
        dialog.OnSysCommand(SC_MINIMIZE);
    });
    QTimer::singleShot(100, &dialog, [&] {
        steps.push_back(dialog.Ended() ? "ended" : "running");
        dialog.EndDialog(7);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(steps, (std::vector<std::string>{"hidden", "running", "running"}));
    EXPECT_TRUE(dialog.Ended());
    EXPECT_TRUE(dialog.isHidden());
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
