// An up-down (spin) control: two arrow buttons beside a read-only buddy box. A step (a click on
// an arrow, the arrow held down, or the Up and Down keys in the buddy box) first sends the
// "position about to change" notification with the current position and the signed step; unless
// the handler refuses it, the position then moves by the step within the range and is written
// into the buddy box as a decimal number. The notification is sent at the ends of the range too:
// a handler sees every press, even one that cannot move the position.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

class QToolButton;

namespace pictavo {

// What the "position about to change" notification carries.
struct NMUPDOWN {
    int iPos = 0;    // the position before the step
    int iDelta = 0;  // +1 for the up arrow, -1 for the down arrow
};

class CSpinButtonCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);
    ~CSpinButtonCtrl() override;

    // Lower and upper end of the range; lower <= upper. A position outside a new range is
    // brought into it.
    void SetRange(int lower, int upper);
    std::pair<int, int> GetRange() const { return {m_lower, m_upper}; }
    // Sets the position (brought into the range) and writes it into the buddy box; no notification.
    void SetPos(int position);
    int GetPos() const { return m_position; }

    // The box the position is written into; its Up and Down keys step the spin.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return m_buddy; }

    // The notification handler: returns true to keep the position where it is.
    using DeltaPosHandler = std::function<bool(const NMUPDOWN&)>;
    void SetDeltaPosHandler(DeltaPosHandler handler) { m_onDeltaPos = std::move(handler); }

    // One step as the operator makes it: +1 up, -1 down. Nothing happens while disabled.
    void Step(int delta);

    QToolButton* UpArrow() const { return m_up; }
    QToolButton* DownArrow() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void WriteBuddy();

    QToolButton* m_up;    // owned by this widget
    QToolButton* m_down;  // owned by this widget
    QPointer<QLineEdit> m_buddy;
    DeltaPosHandler m_onDeltaPos;
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
};

}  // namespace pictavo
