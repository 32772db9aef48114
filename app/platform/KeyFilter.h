// Key pre-translation with the key semantics of the original platform: a held key gives repeated
// key-downs and one key-up (X11 auto-repeat releases are dropped), and the keypad's plus and minus
// keys have their own virtual-key codes, distinct from the main keyboard's.
#pragma once

#include <QObject>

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
class KeyFilter : public QObject {
    Q_OBJECT
public:
    explicit KeyFilter(CDialog& dialog);
    ~KeyFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CDialog& m_dialog;
};

}  // namespace pictavo
