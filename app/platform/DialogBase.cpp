#include "platform/DialogBase.h"

#include "platform/Prompter.h"
#include "platform/SpinButton.h"
#include "platform/StaleInput.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <charconv>

namespace pictavo {

namespace {

// How often a close that arrived during a window message's wait looks again for the reply.
constexpr int kCloseRetryMs = 50;

// Delivers the press-and-hold notification: a left press and every mouse movement without a
// button held, over any window of the dialog. A pressed push button holds the mouse until its
// release, so nothing is delivered while a button is down: the zoom buttons stop their zoom at the
// first movement after the release.
class MouseNotifier : public QObject {
public:
    explicit MouseNotifier(CDialog& dialog) : m_dialog(dialog) { qApp->installEventFilter(this); }
    ~MouseNotifier() override { qApp->removeEventFilter(this); }
    MouseNotifier(const MouseNotifier&) = delete;
    MouseNotifier& operator=(const MouseNotifier&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || !widget->isWidgetType() || widget->window() != &m_dialog) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A mouse event climbs to the parents the child did not accept it for; only the window
        // directly under the mouse is told.
        if (widget->childAt(mouse->position().toPoint()) != nullptr) return false;
        unsigned message = 0;
        if (type == QEvent::MouseMove) {
            if (mouse->buttons() != Qt::NoButton) return false;
            message = WM_MOUSEMOVE;
        } else {
            message = mouse->button() == Qt::LeftButton ? WM_LBUTTONDOWN : 0x0204;  // right down
        }
        // The notification never swallows the mouse event itself.
        m_dialog.OnSetCursor(widget, HTCLIENT, message);
        return false;
    }

private:
    CDialog& m_dialog;
};

// Swallows the mouse buttons, the wheel and key presses (and the shortcuts they make) while it is
// installed.
class InputSwallower : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return IsPressInput(*event) || event->type() == QEvent::Shortcut;
    }
};

}  // namespace

void CDialog::DiscardQueuedInput() {
    // On X the input's own time tells what was made before the new layout (platform/StaleInput.h):
    // a click made on it since it appeared is kept.
    if (LayoutMarksWork()) return;
    InputSwallower swallower;
    qApp->installEventFilter(&swallower);
    QGuiApplication::sync();  // what the window system sent before now has arrived
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&swallower);
}

void CDataExchange::Fail(int id, const std::string& message) {
    m_dialog.DialogPrompter().MessageBox(message);
    if (QWidget* control = m_dialog.GetDlgItem(id)) control->setFocus();
    m_failed = true;
}

CDialog::CDialog(Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      m_prompter(prompter),
      m_timers([this](int id) { OnTimer(id); }),
      m_keyFilter(std::make_unique<KeyFilter>(*this)),
      m_mouseFilter(std::make_unique<MouseNotifier>(*this)) {
    setMouseTracking(true);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && now->window() == this) m_focusCleared = false;
    });
}

CDialog::~CDialog() { m_timers.KillAll(); }

bool CDialog::Create() { return OnInitDialog(); }

int CDialog::DoModal() {
    Create();
    if (m_ended) return result();
    // The dialog's own loop ends with EndDialog only. QDialog::exec would also end when the
    // window is hidden, and a station a host hides must keep running until it is shown again.
    setAttribute(Qt::WA_ShowModal, true);
    show();
    QEventLoop loop;
    m_modalLoop = &loop;
    const int outerLevel = m_ownLoopLevel;
    m_ownLoopLevel = QThread::currentThread()->loopLevel() + 1;
    loop.exec(QEventLoop::DialogExec);
    m_ownLoopLevel = outerLevel;
    m_modalLoop = nullptr;
    return result();
}

bool CDialog::InsideNestedLoop() const { return QThread::currentThread()->loopLevel() > m_ownLoopLevel; }

void CDialog::EndDialog(int result) {
    m_ended = true;
    m_timers.KillAll();
    done(result);
    if (m_modalLoop != nullptr) m_modalLoop->exit();
}

void CDialog::WatchMouse(QWidget* control) { control->setMouseTracking(true); }

void CDialog::RegisterControl(int id, QWidget* control) {
    m_controls[id] = control;
    control->setProperty("controlId", id);
    WatchMouse(control);
}

QPushButton* CDialog::AddButton(int id, const QString& caption, bool isDefault) {
    auto* button = new QPushButton(caption, this);  // owned by the dialog's child tree
    button->setDefault(isDefault);
    button->setAutoDefault(true);
    RegisterControl(id, button);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(Notify::Clicked, id); });
    return button;
}

QRadioButton* CDialog::AddRadio(int id, const QString& caption, bool firstOfGroup) {
    auto* radio = new QRadioButton(caption, this);
    if (firstOfGroup || m_radioGroups.empty()) m_radioGroups.push_back({id, {}, new QButtonGroup(this)});
    auto& group = m_radioGroups.back();
    group.members.push_back(radio);
    group.buttons->addButton(radio);
    RegisterControl(id, radio);
    connect(radio, &QRadioButton::clicked, this, [this, id] { OnCommand(Notify::Clicked, id); });
    return radio;
}

QCheckBox* CDialog::AddCheck(int id, const QString& caption) {
    auto* box = new QCheckBox(caption, this);
    RegisterControl(id, box);
    connect(box, &QCheckBox::clicked, this, [this, id] { OnCommand(Notify::Clicked, id); });
    return box;
}

QGroupBox* CDialog::AddGroup(int id, const QString& caption) {
    auto* group = new QGroupBox(caption, this);
    RegisterControl(id, group);
    return group;
}

QLabel* CDialog::AddStatic(int id, const QString& caption) {
    auto* label = new QLabel(caption, this);
    RegisterControl(id, label);
    return label;
}

QLineEdit* CDialog::AddEdit(int id, bool readOnly) {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(readOnly);
    RegisterControl(id, edit);
    // Only the operator's typing notifies: filling the box from a member must not start a
    // handler that reads the other boxes half-filled.
    connect(edit, &QLineEdit::textEdited, this, [this, id] { OnCommand(Notify::Changed, id); });
    return edit;
}

CSpinButtonCtrl* CDialog::AddSpin(int id, int buddyId) {
    auto* spin = new CSpinButtonCtrl(this);  // owned by the dialog's child tree
    RegisterControl(id, spin);
    if (auto* buddy = Item<QLineEdit>(buddyId)) {
        spin->SetBuddy(buddy);
        const QRect box = buddy->geometry();
        const int width = std::min(14, box.width() / 2);
        spin->setGeometry(box.right() + 1 - width, box.top(), width, box.height());
        buddy->setTextMargins(0, 0, width, 0);
    }
    spin->SetDeltaPosHandler([this, id](const NMUPDOWN& notify) {
        int result = 0;
        OnDeltaPos(id, notify, &result);
        return result != 0;
    });
    return spin;
}

QSlider* CDialog::AddVerticalSlider(int id) {
    auto* slider = new QSlider(Qt::Vertical, this);
    slider->setTickPosition(QSlider::NoTicks);
    // A vertical track bar has its minimum at the top, and the up key moves towards it.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    RegisterControl(id, slider);
    connect(slider, &QSlider::valueChanged, this, [this, id] { OnCommand(Notify::VScroll, id); });
    return slider;
}

QWidget* CDialog::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CDialog::SetDlgItemText(int id, const QString& text) {
    QWidget* control = GetDlgItem(id);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control)) group->setTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(text);
}

QString CDialog::GetDlgItemText(int id) const {
    QWidget* control = GetDlgItem(id);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    return {};
}

const std::vector<QRadioButton*>* CDialog::RadioGroup(int firstId) const {
    for (const auto& group : m_radioGroups)
        if (group.firstId == firstId) return &group.members;
    return nullptr;
}

void CDialog::ClearKeyboardFocus() {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    m_focusCleared = true;
}

void CDialog::GotoDlgCtrl(QWidget* control) {
    if (control == nullptr) return;
    control->setFocus(Qt::OtherFocusReason);
    m_focusCleared = false;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return !dx.Failed();
}

bool CDialog::OnInitDialog() {
    CDataExchange dx(*this, false);
    DoDataExchange(dx);
    return true;
}

void CDialog::DoDataExchange(CDataExchange&) {}

bool CDialog::OnCommand(Notify code, int id) {
    if (code != Notify::Clicked) return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool CDialog::OnDeltaPos(int, const NMUPDOWN&, int*) { return false; }

void CDialog::OnTimer(int) {}

bool CDialog::OnSetCursor(QWidget*, int, unsigned) { return false; }

bool CDialog::PreTranslateMessage(const KeyMessage&) { return false; }

void CDialog::OnKeyDown(const KeyMessage&) {}

void CDialog::OnSysCommand(unsigned id) {
    if (id == SC_MINIMIZE) showMinimized();
    else if (id == SC_RESTORE) showNormal();
    else if (id == SC_CLOSE) OnClose();
}

void CDialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnClose() { OnCancel(); }

void CDialog::accept() { OnOK(); }

void CDialog::reject() { OnCancel(); }

void CDialog::closeEvent(QCloseEvent* event) {
    // The dialog decides in OnClose whether it ends; Qt must not close it on its own.
    event->ignore();
    if (m_ended) return;
    if (WaitingForReply()) {
        // The window manager's close arrived while a window message waits for its reply, in the
        // middle of the code that sent it: the close is taken once the answer is in.
        QTimer::singleShot(kCloseRetryMs, this, [this] {
            if (!m_ended) close();
        });
        return;
    }
    OnClose();
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    // Only a key that reached the dialog window itself, not one climbing up from a control.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus == this) {
        KeyMessage message;
        message.vk = VirtualKeyFromQt(event->key(), event->modifiers());
        message.autoRepeat = event->isAutoRepeat();
        OnKeyDown(message);
    }
    QDialog::keyPressEvent(event);
}

void DDX_Radio(CDataExchange& dx, int firstId, int& value) {
    const auto* group = dx.Dialog().RadioGroup(firstId);
    if (group == nullptr || dx.Failed()) return;
    if (dx.SaveAndValidate()) {
        auto checked = std::find_if(group->begin(), group->end(), [](auto* r) { return r->isChecked(); });
        value = checked == group->end() ? -1 : static_cast<int>(checked - group->begin());
        return;
    }
    // Unchecking every button of an exclusive group needs its exclusivity lifted for a moment.
    auto* buttons = (*group)[0]->group();
    if (buttons != nullptr) buttons->setExclusive(false);
    for (size_t i = 0; i < group->size(); ++i) (*group)[i]->setChecked(static_cast<int>(i) == value);
    if (buttons != nullptr) buttons->setExclusive(true);
}

void DDX_Check(CDataExchange& dx, int id, int& value) {
    auto* box = dx.Dialog().Item<QAbstractButton>(id);
    if (box == nullptr || dx.Failed()) return;
    if (dx.SaveAndValidate()) value = box->isChecked() ? 1 : 0;
    else box->setChecked(value != 0);
}

void DDX_Text(CDataExchange& dx, int id, std::string& value) {
    if (dx.Failed()) return;
    if (dx.SaveAndValidate()) value = dx.Dialog().GetDlgItemText(id).toStdString();
    else dx.Dialog().SetDlgItemText(id, QString::fromStdString(value));
}

void DDX_Text(CDataExchange& dx, int id, int& value) {
    if (dx.Failed()) return;
    if (!dx.SaveAndValidate()) {
        dx.Dialog().SetDlgItemText(id, QString::number(value));
        return;
    }
    const std::string text = dx.Dialog().GetDlgItemText(id).trimmed().toStdString();
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        dx.Fail(id, "Please enter an integer.");
        return;
    }
    value = parsed;
}

void DDV_MinMaxInt(CDataExchange& dx, int id, int value, int minimum, int maximum) {
    if (!dx.SaveAndValidate() || dx.Failed()) return;
    if (value < minimum || value > maximum)
        dx.Fail(id, "Please enter an integer between " + std::to_string(minimum) + " and " +
                        std::to_string(maximum) + ".");
}

}  // namespace pictavo
