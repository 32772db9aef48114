// The Adjust pages' camera operations, carried out by the main dialog's camera procedures.
#pragma once

#include "dialogs/AdjustContext.h"
#include "shell/CPIXSTA01Dlg.h"

namespace pictavo {

// Forwards each camera operation to the main dialog and keeps no state but a reference to it.
// Commands and waits run as the dialog's own methods; the getters read its fields at the moment of
// the call, so a read-back is whatever the dialog holds then.
class DialogAdjustCamera final : public AdjustCamera {
public:
    explicit DialogAdjustCamera(CPIXSTA01Dlg& dialog) : m_dialog(dialog) {}
    void SendCameraCommand(int code) override { m_dialog.SendCameraCommand(code); }
    void SendCameraCommandWithParam(int code, int parameter, uint32_t pauseMs) override {
        m_dialog.SendCameraCommandWithParam(code, parameter, pauseMs);
    }
    void WaitForStatus(int kind, int expected) override { m_dialog.WaitForStatus(kind, expected); }
    void ReadWhiteBalanceGains() override { m_dialog.ReadWhiteBalanceGains(); }
    int RedGainReadBack() const override { return m_dialog.redGainReadBack; }
    int BlueGainReadBack() const override { return m_dialog.blueGainReadBack; }
    int CameraClass() const override { return m_dialog.m_cameraClass; }

private:
    // Not owned: the dialog must outlive this object.
    CPIXSTA01Dlg& m_dialog;
};

}  // namespace pictavo
