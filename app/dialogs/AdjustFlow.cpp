/*
 * Asks for the password when one is set, builds the sheet's pages and window if there is no
 * window, and then raises it. While the sheet is open a further press reuses its window and pages,
 * but still passes the password prompt first.
 */
#include "dialogs/AdjustFlow.h"

#include "dialogs/AdjustContext.h"
#include "dialogs/CCaptureType.h"
#include "dialogs/CMyPropSheet.h"
#include "dialogs/CPass.h"
#include "dialogs/CPropAdjust.h"
#include "dialogs/CPropAdvanced.h"
#include "dialogs/CPropFraming.h"
#include "dialogs/CPropPageCrop.h"
#include "dialogs/PlaceBesideMainWindow.h"
#include "settings/PasswordProtection.h"
#include "settings/StationSettings.h"

#include <QWidget>

#include <memory>

namespace pictavo {

void AddAdjustPages(CMyPropSheet& sheet, AdjustContext& station) {
    sheet.AddPage(std::make_unique<CPropAdjust>(station));
    sheet.AddPage(std::make_unique<CPropAdvanced>(station));
    sheet.AddPage(std::make_unique<CCaptureType>(station));
    sheet.AddPage(std::make_unique<CPropPageCrop>(station));
    sheet.AddPage(std::make_unique<CPropFraming>(station));
}

void OpenAdjustSheet(CMyPropSheet& sheet, AdjustContext& station, QWidget& mainWindow, bool& passwordAccepted,
                     PasswordRetryDelay& retryDelay) {
    if (!IsNoPassword(station.settings.password)) {
        // Cleared before each prompt, because closing it by any way other than OK leaves the flag
        // untouched, and an earlier right entry would then open the sheet.
        passwordAccepted = false;
        CPass prompt(station.prompter, &mainWindow, station.settings.password, passwordAccepted, &retryDelay);
        prompt.DoModal();
        if (!passwordAccepted) return;
    }
    // The sheet drops its pages when its window closes, so a missing window means that the pages
    // have to be added again before Create.
    if (sheet.Window() == nullptr) {
        AddAdjustPages(sheet, station);
        sheet.Create();
        PlaceBesideMainWindow(*sheet.Window(), mainWindow);
    }
    sheet.Window()->raise();
    sheet.Window()->activateWindow();
}

}  // namespace pictavo
