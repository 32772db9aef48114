#include "platform/KeyFilter.h"

#include "platform/DialogBase.h"

#include <QApplication>
#include <QKeyEvent>

namespace pictavo {

unsigned VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    switch (qtKey) {
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: return VK_UNKNOWN;
    }
}

KeyFilter::KeyFilter(CDialog& dialog) : m_dialog(dialog) {
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, [this] { DeliverPendingRelease(); });
    qApp->installEventFilter(this);
}

KeyFilter::~KeyFilter() { qApp->removeEventFilter(this); }

bool KeyFilter::Deliver(const QKeyEvent& key, bool down, bool autoRepeat) {
    KeyMessage message;
    message.down = down;
    message.vk = VirtualKeyFromQt(key.key(), key.modifiers());
    message.autoRepeat = autoRepeat;
    return m_dialog.PreTranslateMessage(message);
}

void KeyFilter::DeliverPendingRelease() {
    if (!m_pendingRelease) return;
    const std::unique_ptr<QKeyEvent> release = std::move(m_pendingRelease);
    const QPointer<QWidget> target = m_pendingTarget;
    m_pendingVk = 0;
    if (m_dialog.m_focusCleared || Deliver(*release, false, false) || target == nullptr) return;
    // Passed on: the widget gets the release it was held back from.
    m_replaying = true;
    QCoreApplication::sendEvent(target, release.get());
    m_replaying = false;
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The application sees a key event again at every parent it propagates to; only its first
    // delivery counts, which goes to the focus widget (or to the window when nothing has focus).
    if (widget == nullptr || widget->window() != &m_dialog) return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr ? widget != focus : widget != &m_dialog) return false;

    if (m_replaying) return false;

    const auto* key = static_cast<QKeyEvent*>(event);
    // X11 sends a release before every auto-repeated press; a held key must look like repeated
    // key-downs and a single key-up.
    if (type == QEvent::KeyRelease && key->isAutoRepeat()) return true;
    const unsigned vk = VirtualKeyFromQt(key->key(), key->modifiers());
    if (type == QEvent::KeyPress) {
        const bool repeatPair = m_pendingRelease && m_pendingVk == vk;
        if (repeatPair) {
            m_releaseTimer.stop();
            m_pendingRelease.reset();
            m_pendingVk = 0;
        } else {
            DeliverPendingRelease();  // another key: the earlier release was a real one
        }
        // With the focus taken from every window, keys arrive as system keys that nothing handles.
        if (m_dialog.m_focusCleared || m_dialog.IgnoresKeyPresses()) return true;
        return Deliver(*key, true, key->isAutoRepeat() || repeatPair);
    }
    if (m_dialog.m_focusCleared) return true;
    if (vk == VK_UNKNOWN) return false;
    DeliverPendingRelease();
    m_pendingRelease = std::make_unique<QKeyEvent>(QEvent::KeyRelease, key->key(), key->modifiers(),
                                                   key->nativeScanCode(), key->nativeVirtualKey(),
                                                   key->nativeModifiers(), key->text());
    m_pendingTarget = widget;
    m_pendingVk = vk;
    m_releaseTimer.start(kRepeatPairWindowMs);
    return true;
}

}  // namespace pictavo
