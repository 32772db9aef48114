// Key pre-translation with the key semantics the station's zoom keys are built on: a held key gives
// repeated key-downs and one key-up (X11 auto-repeat releases are dropped), and the keypad's plus
// and minus keys have their own virtual-key codes, distinct from the main keyboard's.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QKeyEvent;

namespace pictavo {

// Virtual-key codes the program's key handling uses (Windows numbers).
inline constexpr unsigned VK_SHIFT = 0x10;
inline constexpr unsigned VK_CONTROL = 0x11;
inline constexpr unsigned VK_LEFT = 0x25;
inline constexpr unsigned VK_UP = 0x26;
inline constexpr unsigned VK_RIGHT = 0x27;
inline constexpr unsigned VK_DOWN = 0x28;
inline constexpr unsigned VK_ADD = 0x6B;       // keypad plus
inline constexpr unsigned VK_SUBTRACT = 0x6D;  // keypad minus
inline constexpr unsigned VK_OEM_PLUS = 0xBB;  // main keyboard '=' / '+'
inline constexpr unsigned VK_OEM_MINUS = 0xBD;
inline constexpr unsigned VK_RETURN = 0x0D;
inline constexpr unsigned VK_ESCAPE = 0x1B;
inline constexpr unsigned VK_UNKNOWN = 0;

struct KeyMessage {
    bool down = true;
    unsigned vk = VK_UNKNOWN;
    bool autoRepeat = false;
};

// Maps a Qt key and its modifiers to a virtual-key code; VK_UNKNOWN for keys nobody handles.
unsigned VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

class CDialog;

// Installed on the application: sees every key event once, at the widget that has the focus,
// before the widget does, and hands it to the dialog that owns that widget.
//
// X11 repeats a held key as a release and a press. Qt marks such a pair as auto-repeat only when
// the press has already been read when the release is handled, which under load it may not have
// been; so a release of a key the dialog handles waits briefly, and a press of the same key in
// that time makes the pair a repeat.
class KeyFilter : public QObject {
    Q_OBJECT
public:
    explicit KeyFilter(CDialog& dialog);
    ~KeyFilter() override;

    // How long a release waits for the press that would make it an auto-repeat.
    static constexpr int kRepeatPairWindowMs = 30;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Deliver(const QKeyEvent& key, bool down, bool autoRepeat);
    void DeliverPendingRelease();

    CDialog& m_dialog;
    QTimer m_releaseTimer;
    std::unique_ptr<QKeyEvent> m_pendingRelease;
    QPointer<QWidget> m_pendingTarget;
    unsigned m_pendingVk = 0;
    bool m_replaying = false;
};

}  // namespace pictavo
