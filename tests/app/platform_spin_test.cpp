// The up-down control: the "position about to change" notification before every step (also at
// the ends of the range), a handler's refusal, the buddy box, arrow keys, and a disabled spin.
#include "platform/DialogBase.h"
#include "platform/SpinButton.h"
#include "support/ScriptedPrompter.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QKeyEvent>
#include <QToolButton>

#include <array>
#include <vector>

namespace pictavo {
namespace {

// Drives a spin control inside a small dialog and checks what the dialog's handler was told, the
// position the spin holds and the text in the box. Steps come from direct Step calls, arrow clicks
// or key events, and an accepted or refused step shows up in the dialog's record because
// OnDeltaPos stores it before it answers. Each test builds its own dialog, so no record carries
// over.
constexpr int kBox = 1000;
constexpr int kSpin = 1001;

// A dialog with one value box and its spin; its handler records each notification and answers
// with `refuse`.
class SpinDialog : public CDialog {
public:
    explicit SpinDialog(Prompter& prompter) : CDialog(prompter) {
        AddEdit(kBox, true)->setGeometry(10, 10, 60, 20);
        spin = AddSpin(kSpin, kBox);
    }
    // The record is made before the answer is given, so a refused step is counted too. A result of
    // 1 refuses the step and 0 lets it happen.
    bool OnDeltaPos(int id, const NMUPDOWN& notify, int* result) override {
        seen.push_back({id, notify.iPos, notify.iDelta});
        *result = refuse ? 1 : 0;
        return true;
    }
    struct Seen {
        int id, pos, delta;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    bool refuse = false;
    CSpinButtonCtrl* spin;
    QLineEdit* Box() { return Item<QLineEdit>(kBox); }
};

// sendEvent delivers the event before it returns, so callers can check the box on the next line,
// and the event can live on the stack.
void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

struct StepCase {
    int start;
    int delta;
    int expectedPos;
};

TEST(Spin, EveryStepIsAnnouncedWithThePositionBeforeItAndMovesWithinTheRange) {
    test::ScriptedPrompter prompter;
    // At a limit the announcement still comes: from 50 with +1 the handler sees position 50 and
    // delta +1, while the position stays 50.
    const std::array cases = {
        StepCase{0, +1, 1},    StepCase{0, -1, -1},   StepCase{50, +1, 50},
        StepCase{-50, -1, -50}, StepCase{49, +1, 50}, StepCase{-49, -1, -50},
    };
    for (const auto& c : cases) {
        SpinDialog dialog(prompter);
        dialog.spin->SetRange(-50, 50);
        dialog.spin->SetPos(c.start);
        dialog.spin->Step(c.delta);
        // An assertion that stops the test, because the next line reads seen[0].
        ASSERT_EQ(dialog.seen.size(), 1u) << c.start << " " << c.delta;
        EXPECT_EQ(dialog.seen[0], (SpinDialog::Seen{kSpin, c.start, c.delta}));
        EXPECT_EQ(dialog.spin->GetPos(), c.expectedPos) << c.start << " " << c.delta;
        EXPECT_EQ(dialog.Box()->text(), QString::number(c.expectedPos));
    }
}

TEST(Spin, ARefusingHandlerKeepsThePositionAndTheBox) {
    test::ScriptedPrompter prompter;
    SpinDialog dialog(prompter);
    dialog.spin->SetRange(1, 15);
    dialog.spin->SetPos(7);
    dialog.refuse = true;
    dialog.spin->Step(+1);
    EXPECT_EQ(dialog.spin->GetPos(), 7);
    EXPECT_EQ(dialog.Box()->text(), "7");
    EXPECT_EQ(dialog.seen.size(), 1u);
}

TEST(Spin, ArrowsClickedKeysInTheBoxAndATypedNumberStep) {
    test::ScriptedPrompter prompter;
    SpinDialog dialog(prompter);
    dialog.spin->SetRange(0, 4);
    dialog.spin->SetPos(2);
    dialog.show();
    dialog.spin->UpArrow()->click();
    EXPECT_EQ(dialog.Box()->text(), "3");
    dialog.spin->DownArrow()->click();
    dialog.spin->DownArrow()->click();
    EXPECT_EQ(dialog.Box()->text(), "1");
    PressKey(dialog.Box(), Qt::Key_Up);
    EXPECT_EQ(dialog.Box()->text(), "2");
    PressKey(dialog.Box(), Qt::Key_Down);
    EXPECT_EQ(dialog.Box()->text(), "1");
    // A number put into the box (typed into an editable one) is where the next step starts.
    dialog.Box()->setText("4");
    // The spin itself last stood at 1, so a notification with 4 proves that the box was read
    // first.
    dialog.spin->Step(-1);
    EXPECT_EQ(dialog.seen.back(), (SpinDialog::Seen{kSpin, 4, -1}));
    EXPECT_EQ(dialog.Box()->text(), "3");
    // One click up, two down, two keys and one Step call make six.
    EXPECT_EQ(dialog.seen.size(), 6u);
}

TEST(Spin, ADisabledSpinNeitherNotifiesNorMoves) {
    test::ScriptedPrompter prompter;
    SpinDialog dialog(prompter);
    dialog.spin->SetRange(-50, 50);
    dialog.spin->SetPos(0);
    dialog.spin->setEnabled(false);
    dialog.spin->Step(+1);
    // The box is still enabled and receives the key; the disabled spin has to ignore it.
    PressKey(dialog.Box(), Qt::Key_Up);
    EXPECT_TRUE(dialog.seen.empty());
    EXPECT_EQ(dialog.Box()->text(), "0");
}

TEST(Spin, SetPosAndANarrowerRangeKeepThePositionInside) {
    test::ScriptedPrompter prompter;
    SpinDialog dialog(prompter);
    dialog.spin->SetRange(1, 15);
    dialog.spin->SetPos(99);
    EXPECT_EQ(dialog.spin->GetPos(), 15);
    EXPECT_EQ(dialog.Box()->text(), "15");
    // Narrowing the range is enough to pull 15 down to 4, without another SetPos.
    dialog.spin->SetRange(0, 4);
    EXPECT_EQ(dialog.spin->GetPos(), 4);
    // Setting a position or a range is not a step, so the handler hears nothing.
    EXPECT_TRUE(dialog.seen.empty());
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
