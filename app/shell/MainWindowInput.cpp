// The operator's input on the main window: the zoom buttons held down, the keypad zoom with Shift
// and Ctrl choosing the speed, the arrow keys, the iris buttons and the flash and review choices.
#include "shell/CPIXSTA01Dlg.h"

#include "camera/CameraCommands.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "resources/Resources.h"

namespace pictavo {

namespace {

constexpr int kLowestFlashLevel = 1;
constexpr int kHighestFlashLevel = 26;
constexpr int kArrowCommandRepeats = 4;
const char kZoomLockedCaption[] = "Zoom Locked";
const char kZoomLockedComma[] = "Zoom is locked, See administrator";

int ZoomBySpeed(int ptzSpeed, int slow, int medium, int fast) {
    if (ptzSpeed == 0) return slow;
    if (ptzSpeed == 2) return fast;
    return medium;
}

}  // namespace

// Held modifiers win over PTZSpeed; when both are held, the buttons take Ctrl first and the keypad
// Shift first.
int CPIXSTA01Dlg::ZoomInCommand(bool ctrlFirst) const {
    if (m_ctrlHeld && (ctrlFirst || !m_shiftHeld)) return CMD_ZOOM_IN_FAST;
    if (m_shiftHeld) return CMD_ZOOM_IN_SLOW;
    return ZoomBySpeed(m_settings.ptzSpeed, CMD_ZOOM_IN_SLOW, CMD_ZOOM_IN_MED, CMD_ZOOM_IN_FAST);
}

int CPIXSTA01Dlg::ZoomOutCommand(bool ctrlFirst) const {
    if (m_ctrlHeld && (ctrlFirst || !m_shiftHeld)) return CMD_ZOOM_OUT_FAST;
    if (m_shiftHeld) return CMD_ZOOM_OUT_SLOW;
    return ZoomBySpeed(m_settings.ptzSpeed, CMD_ZOOM_OUT_SLOW, CMD_ZOOM_OUT_MED, CMD_ZOOM_OUT_FAST);
}

bool CPIXSTA01Dlg::OnSetCursor(QWidget* window, int hitTest, unsigned mouseMessage) {
    const bool zoomIn = window == GetDlgItem(IDC_ZOOMIN);
    const bool zoomOut = window == GetDlgItem(IDC_ZOOMOUT);
    if ((zoomIn || zoomOut) && mouseMessage == WM_LBUTTONDOWN) {
        if (m_settings.lockZoom == 1) {
            m_services.prompter.MessageBox(zoomIn ? kZoomLockedComma : "Zoom is locked. See administrator.",
                                           kZoomLockedCaption);
            return true;
        }
        if (m_zoomButtonActive == 1) return true;
        m_camera.SendCameraCommand(zoomIn ? ZoomInCommand(true) : ZoomOutCommand(true));
        m_zoomButtonActive = 1;
        return true;
    }
    if ((zoomIn || zoomOut) && mouseMessage == WM_MOUSEMOVE) {
        // The first movement after the release, still over the button, ends the zoom.
        if (m_zoomButtonActive == 1) {
            m_zoomButtonActive = 0;
            m_services.clock.Sleep(75);
            m_camera.SendCameraCommand(CMD_ZOOM_STOP);
        }
        return true;
    }
    if (m_zoomButtonActive == 1) {
        m_camera.SendCameraCommand(CMD_ZOOM_STOP);
        m_services.clock.Sleep(100);
        m_zoomButtonActive = 0;
        m_arrowRepeatCount = 0;
    }
    return CDialog::OnSetCursor(window, hitTest, mouseMessage);
}

bool CPIXSTA01Dlg::PreTranslateMessage(const KeyMessage& message) {
    constexpr bool kPassedOn = false;
    constexpr bool kConsumed = true;
    const auto modifierSwitch = [this](int inCommand, int outCommand) {
        if (AnyArrowHeld()) return;
        if (m_keypadZoomIn == 1) m_camera.SendCameraCommand(inCommand);
        else if (m_keypadZoomOut == 1) m_camera.SendCameraCommand(outCommand);
    };
    const auto keypadZoom = [this](int& running, int command) {
        if (m_settings.lockZoom == 1) {
            // The box is the key's whole answer: passed on, the key would go on to the window
            // itself when no control has the focus and bring up "Key Down" as a second box.
            m_services.prompter.MessageBox(kZoomLockedComma, kZoomLockedCaption);
            return kConsumed;
        }
        if (running == 1) return kConsumed;
        m_camera.SendCameraCommand(command);
        running = 1;
        return (m_shiftHeld || m_ctrlHeld) ? kPassedOn : kConsumed;
    };
    const auto arrowDown = [this](int& held) {
        if (m_arrowRepeatCount < kArrowCommandRepeats) {
            ++m_arrowRepeatCount;
            held = 0;
            return kPassedOn;
        }
        if (held == 1) return kConsumed;
        held = 1;
        return (m_shiftHeld || m_ctrlHeld) ? kPassedOn : kConsumed;
    };
    const auto keypadStop = [this](int& running) {
        running = 0;
        m_services.clock.Sleep(85);
        m_camera.SendCameraCommand(CMD_ZOOM_STOP);
        m_arrowRepeatCount = 0;
        return kConsumed;
    };

    // No key press reaches the station during a review. A release there ends only what its press
    // started before the review: a keypad key's release without a zoom of its own sends nothing.
    if (!message.down && m_capture->Reviewing() &&
        ((message.vk == VK_ADD && m_keypadZoomIn == 0) || (message.vk == VK_SUBTRACT && m_keypadZoomOut == 0)))
        return kConsumed;

    if (message.down) {
        switch (message.vk) {
        case VK_SHIFT:
            if (m_shiftHeld == 1) return kPassedOn;
            m_shiftHeld = 1;
            modifierSwitch(CMD_ZOOM_IN_SLOW, CMD_ZOOM_OUT_SLOW);
            return kPassedOn;
        case VK_CONTROL:
            if (m_ctrlHeld == 1) return kPassedOn;
            m_ctrlHeld = 1;
            modifierSwitch(CMD_ZOOM_IN_FAST, CMD_ZOOM_OUT_FAST);
            return kPassedOn;
        case VK_UP:
            if (m_arrowRepeatCount < kArrowCommandRepeats) {
                ++m_arrowRepeatCount;
                m_camera.SendCameraCommand(CMD_161);
                m_upHeld = 0;
            } else if (m_upHeld == 0) {
                m_upHeld = 1;
            }
            return kPassedOn;
        case VK_DOWN: return arrowDown(m_downHeld);
        case VK_LEFT: return arrowDown(m_leftHeld);
        case VK_RIGHT: return arrowDown(m_rightHeld);
        case VK_ADD: return keypadZoom(m_keypadZoomIn, ZoomInCommand(false));
        case VK_SUBTRACT: return keypadZoom(m_keypadZoomOut, ZoomOutCommand(false));
        default: return kPassedOn;
        }
    }
    switch (message.vk) {
    case VK_SHIFT:
        m_shiftHeld = 0;
        modifierSwitch(CMD_ZOOM_IN_MED, CMD_ZOOM_OUT_MED);
        return kPassedOn;
    case VK_CONTROL:
        m_ctrlHeld = 0;
        modifierSwitch(CMD_ZOOM_IN_MED, CMD_ZOOM_OUT_MED);
        return kPassedOn;
    case VK_UP:
        ClearKeyboardFocus();
        m_upHeld = 0;
        m_services.clock.Sleep(85);
        m_arrowRepeatCount = 0;
        return kConsumed;
    case VK_DOWN:
        m_downHeld = 0;
        m_services.clock.Sleep(85);
        m_arrowRepeatCount = 0;
        return kConsumed;
    case VK_LEFT:
        m_services.clock.Sleep(85);
        m_leftHeld = 0;
        m_arrowRepeatCount = 0;
        return kConsumed;
    case VK_RIGHT:
        // Right's release ends every sideways move: the left flag clears at once, the right one
        // after the wait.
        m_leftHeld = 0;
        m_services.clock.Sleep(85);
        m_rightHeld = 0;
        m_arrowRepeatCount = 0;
        return kConsumed;
    case VK_ADD: return keypadStop(m_keypadZoomIn);
    case VK_SUBTRACT: return keypadStop(m_keypadZoomOut);
    default: return kPassedOn;
    }
}

void CPIXSTA01Dlg::OnKeyDown(const KeyMessage&) { m_services.prompter.MessageBox("Key Down"); }

bool CPIXSTA01Dlg::IrisLocked() {
    if (m_settings.lockIris != 1) return false;
    m_services.prompter.MessageBox("Iris is Locked, see Administrator", "Notice");
    return true;
}

void CPIXSTA01Dlg::OnDarker() {
    if (IrisLocked()) return;
    if (m_settings.flashCapture != 0) {
        // One down, not below the lowest; written so that no stored level can overflow.
        m_settings.flashIrisLevel = std::max(m_settings.flashIrisLevel, kLowestFlashLevel + 1) - 1;
        UpdateSubjectDistance();
        return;
    }
    m_camera.SendCameraCommand(CMD_IRIS_DARKER);
}

void CPIXSTA01Dlg::OnIris() {
    if (IrisLocked()) return;
    if (m_settings.flashCapture != 0) {
        m_settings.flashIrisLevel =
            std::clamp(m_settings.flashIrisLevel, kLowestFlashLevel, kHighestFlashLevel - 1) + 1;
        UpdateSubjectDistance();
        return;
    }
    m_camera.SendCameraCommand(CMD_IRIS_BRIGHTER);
}

void CPIXSTA01Dlg::OnFlashOff() {
    UpdateData(true);
    ClearKeyboardFocus();
    SetDlgItemText(IDC_BRIGHTNESS_GROUP, QStringLiteral("Live Brightness"));
    m_camera.SetDistanceText("N.A.");
    UpdateData(false);
}

void CPIXSTA01Dlg::OnFlashOn() {
    UpdateData(true);
    ClearKeyboardFocus();
    SetDlgItemText(IDC_BRIGHTNESS_GROUP, QStringLiteral("Flash Intensity"));
    UpdateSubjectDistance();
    UpdateData(false);
}

void CPIXSTA01Dlg::OnPreviewNo() {
    UpdateData(true);
    ClearKeyboardFocus();
}

void CPIXSTA01Dlg::OnPreviewYes() {
    UpdateData(true);
    ClearKeyboardFocus();
}

}  // namespace pictavo
