/*
 * Turns arrow clicks and the buddy's Up and Down keys into calls of Step, which settles the
 * starting position, asks the handler and then moves through SetPos. SetPos is the path that
 * writes the buddy's text. The buddy's keys arrive through an event filter, installed by SetBuddy
 * and removed when the buddy is replaced or the spin is destroyed.
 */
#include "platform/SpinButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace pictavo {

namespace {

// Held down, an arrow repeats: first after 400 ms, then every 100 ms.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
    auto* button = new QToolButton(parent);  // owned by the spin
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(kRepeatDelayMs);
    button->setAutoRepeatInterval(kRepeatIntervalMs);
    // Clicking an arrow leaves the keyboard focus in the buddy box, so its keys go on working.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent)
    : QWidget(parent), m_up(MakeArrow(this, Qt::UpArrow)), m_down(MakeArrow(this, Qt::DownArrow)) {
    // With auto-repeat on, clicked also fires for each repeat, so a held arrow goes through Step
    // every time.
    connect(m_up, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    resize(12, 20);
}

CSpinButtonCtrl::~CSpinButtonCtrl() {
    if (m_buddy) m_buddy->removeEventFilter(this);
}

void CSpinButtonCtrl::SetRange(int lower, int upper) {
    // std::clamp needs its bounds in order, so swapped ends are sorted first: SetRange(100, 0)
    // gives 0 to 100.
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
    m_position = std::clamp(m_position, m_lower, m_upper);
}

void CSpinButtonCtrl::SetPos(int position) {
    m_position = std::clamp(position, m_lower, m_upper);
    WriteBuddy();
}

void CSpinButtonCtrl::SetBuddy(QLineEdit* buddy) {
    if (m_buddy) m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy) m_buddy->installEventFilter(this);
}

void CSpinButtonCtrl::Step(int delta) {
    if (!isEnabled() || delta == 0) return;
    // A number typed into the buddy box is where the step starts from.
    if (m_buddy) {
        bool ok = false;
        // Empty or non-numeric text leaves ok false and the stored position stands. With the range
        // 0 to 100, a typed 250 starts the step from 100.
        const int typed = m_buddy->text().trimmed().toInt(&ok);
        if (ok) m_position = std::clamp(typed, m_lower, m_upper);
    }
    const NMUPDOWN notify{m_position, delta};
    // A refusal leaves the box's text alone, but a number typed there has already become
    // m_position.
    if (m_onDeltaPos && m_onDeltaPos(notify)) return;
    SetPos(m_position + delta);
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Returning true keeps the key from the line edit itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CSpinButtonCtrl::resizeEvent(QResizeEvent*) {
    // The down arrow takes the spare pixel of an odd height: 21 splits into 10 and 11.
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}

void CSpinButtonCtrl::WriteBuddy() {
    if (m_buddy) m_buddy->setText(QString::number(m_position));
}

}  // namespace pictavo
