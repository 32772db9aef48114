// The dialog base the program's dialogs are built on: controls registered under numeric IDs,
// handler tables that read like a message map, data exchange between controls and members,
// window timers by ID, the press-and-hold mouse notification and key pre-translation (a held key
// gives repeated key-downs and one key-up; see KeyFilter.h and DialogTimers.h).
#pragma once

#include "platform/DialogTimers.h"
#include "platform/KeyFilter.h"
#include "platform/WindowMessages.h"

#include <QDialog>
#include <QString>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QAbstractButton;
class QEventLoop;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QSlider;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pictavo {

class Prompter;

// Notifications a handler table can bind to a control ID: a button click, a slider move, an
// edit box's text changed by the operator.
enum class Notify { Clicked, VScroll, Changed };

// Mouse messages carried by the press-and-hold notification (Windows numbers).
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr int HTCLIENT = 1;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// One row of a dialog's handler table.
template <class Dialog>
struct MessageEntry {
    Notify code;
    int id;
    void (Dialog::*handler)();
};

// Runs the handler bound to (code, id) in table; false when none is bound.
template <class Dialog>
bool DispatchMessageMap(std::span<const MessageEntry<Dialog>> table, Dialog& dialog, Notify code,
                        int id) {
    for (const auto& entry : table) {
        if (entry.code == code && entry.id == id) {
            (dialog.*entry.handler)();
            return true;
        }
    }
    return false;
}

struct NMUPDOWN;
class CSpinButtonCtrl;

// One row of a dialog's table of spin notifications ("position about to change"); the handler
// sets *result to non-zero to keep the spin where it is.
template <class Dialog>
struct DeltaPosEntry {
    int id;
    void (Dialog::*handler)(const NMUPDOWN& notify, int* result);
};

// Runs the handler bound to id in table; false when none is bound.
template <class Dialog>
bool DispatchDeltaPosMap(std::span<const DeltaPosEntry<Dialog>> table, Dialog& dialog, int id,
                         const NMUPDOWN& notify, int* result) {
    for (const auto& entry : table) {
        if (entry.id == id) {
            (dialog.*entry.handler)(notify, result);
            return true;
        }
    }
    return false;
}

class CDialog;

// One pass of data exchange: controls to members (saveAndValidate) or members to controls.
class CDataExchange {
public:
    CDataExchange(CDialog& dialog, bool saveAndValidate) : m_dialog(dialog), m_save(saveAndValidate) {}
    CDialog& Dialog() const { return m_dialog; }
    bool SaveAndValidate() const { return m_save; }
    bool Failed() const { return m_failed; }
    // Shows the message, gives the control the focus and stops the pass.
    void Fail(int id, const std::string& message);

private:
    CDialog& m_dialog;
    bool m_save;
    bool m_failed = false;
};

// Radio group starting at firstId: index of the checked button, -1 when none is.
void DDX_Radio(CDataExchange& dx, int firstId, int& value);
void DDX_Check(CDataExchange& dx, int id, int& value);
void DDX_Text(CDataExchange& dx, int id, std::string& value);
void DDX_Text(CDataExchange& dx, int id, int& value);
// Range check after DDX_Text of an int: a value outside shows the range and keeps the focus there.
void DDV_MinMaxInt(CDataExchange& dx, int id, int value, int minimum, int maximum);
template <class Control>
void DDX_Control(CDataExchange& dx, int id, Control*& control);

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(Prompter& prompter, QWidget* parent = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally: OnInitDialog, then the dialog's own loop until EndDialog (hiding or
    // minimising the window does not end it); returns the end code.
    int DoModal();
    // Only the initialisation (OnInitDialog), for a dialog shown without its own loop.
    bool Create();
    bool Ended() const { return m_ended; }
    void EndDialog(int result);
    // A message box, a modal dialog or a menu opened by this dialog's handlers is running its own
    // loop, inside the dialog's (or, for a dialog shown without its own loop, inside none).
    bool InsideNestedLoop() const;

    // Controls by numeric ID. Adding a control registers it and routes its notifications.
    QPushButton* AddButton(int id, const QString& caption, bool isDefault = false);
    QRadioButton* AddRadio(int id, const QString& caption, bool firstOfGroup);
    QCheckBox* AddCheck(int id, const QString& caption);
    QGroupBox* AddGroup(int id, const QString& caption);
    QLabel* AddStatic(int id, const QString& caption);
    QLineEdit* AddEdit(int id, bool readOnly);
    QSlider* AddVerticalSlider(int id);
    // A spin attached to the buddy edit buddyId, placed inside the box's right end.
    CSpinButtonCtrl* AddSpin(int id, int buddyId);
    void RegisterControl(int id, QWidget* control);
    QWidget* GetDlgItem(int id) const;
    template <class Control>
    Control* Item(int id) const { return qobject_cast<Control*>(GetDlgItem(id)); }
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    // The radio buttons of the group that starts at firstId, in order; null when there is none.
    const std::vector<QRadioButton*>* RadioGroup(int firstId) const;

    bool UpdateData(bool saveAndValidate = true);

    // Window timers: a timer re-armed with SetTimer restarts with the new period.
    void SetTimer(int id, int milliseconds) { m_timers.Set(id, milliseconds); }
    void KillTimer(int id) { m_timers.Kill(id); }
    const DialogTimers& Timers() const { return m_timers; }

    // Removes the keyboard focus from every window: key presses then reach no handler until a
    // control takes the focus again (the station's radio buttons hand the keys back this way).
    void ClearKeyboardFocus();
    // Gives a control the keyboard focus (now, or when the window is next activated): keys are
    // handled again.
    void GotoDlgCtrl(QWidget* control);

    // Drops the mouse clicks and key presses the window system has queued up to now (a round trip
    // to it first, so that nothing it sent before this call is left). After a change of layout that
    // puts other controls where the operator clicked, a click made before the change must not
    // reach the control now in its place. On X, where the layout marked when it was shown
    // (platform/StaleInput.h), it does nothing: the marks drop exactly the input made before.
    static void DiscardQueuedInput();

    Prompter& DialogPrompter() const { return m_prompter; }

    // Notifications of the platform; public so that event filters and tests can deliver them.
    virtual bool OnCommand(Notify code, int id);
    // A spin's "position about to change"; returns true when a handler ran.
    virtual bool OnDeltaPos(int id, const NMUPDOWN& notify, int* result);
    virtual void OnTimer(int id);
    // Press-and-hold: returns true when handled (the default cursor processing is skipped).
    virtual bool OnSetCursor(QWidget* window, int hitTest, unsigned mouseMessage);
    // Key pre-translation: returns true when the message is consumed.
    virtual bool PreTranslateMessage(const KeyMessage& message);
    // A key-down that reaches the dialog window itself (it has the keyboard focus).
    virtual void OnKeyDown(const KeyMessage& message);
    // While this holds, key presses on the dialog's windows are dropped before anything sees them
    // (key releases still arrive, so that what a held key started is ended).
    virtual bool IgnoresKeyPresses() const { return false; }
    virtual void OnSysCommand(unsigned id);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange& dx);
    virtual void OnOK();
    virtual void OnCancel();
    // Title-bar close and Alt+F4; the default ends the dialog with IDCANCEL.
    virtual void OnClose();

    void accept() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class KeyFilter;
    void WatchMouse(QWidget* control);

    Prompter& m_prompter;
    std::map<int, QWidget*> m_controls;  // owned by Qt's parent-child tree
    struct RadioGroupInfo {
        int firstId;
        std::vector<QRadioButton*> members;
        QButtonGroup* buttons;  // owned by the dialog
    };
    std::vector<RadioGroupInfo> m_radioGroups;
    DialogTimers m_timers;
    std::unique_ptr<KeyFilter> m_keyFilter;
    std::unique_ptr<QObject> m_mouseFilter;
    bool m_focusCleared = false;
    bool m_ended = false;
    QEventLoop* m_modalLoop = nullptr;  // the running DoModal loop
    int m_ownLoopLevel = 0;             // the thread's loop level inside that loop
};

template <class Control>
void DDX_Control(CDataExchange& dx, int id, Control*& control) {
    if (control == nullptr) control = dx.Dialog().template Item<Control>(id);
}

}  // namespace pictavo
