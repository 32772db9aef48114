/*
 * Ends an earlier station first, so its camera is closed before the new dialog opens it.
 */
#include "shell/CPIXSTA01App.h"

#include "platform/WindowMessages.h"
#include "shell/CPIXSTA01Dlg.h"

namespace pictavo {

void CPIXSTA01App::CloseEarlierInstance() {
    const auto earlier = FindWindow(kStationWindowTitle);
    if (!earlier) return;
    SendMessage(*earlier, WM_SYSCOMMAND, SC_RESTORE);
    SendMessage(*earlier, WM_CLOSE);
}

void CPIXSTA01App::InitInstance() {
    CloseEarlierInstance();
    CPIXSTA01Dlg dialog(m_services);
    // Told before DoModal, whose start-up can already show message boxes; the pointer is valid
    // only until this function returns.
    if (m_onMainWindow) m_onMainWindow(&dialog);
    dialog.DoModal();
}

}  // namespace pictavo
