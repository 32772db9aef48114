// The "&Adjust" button: the password gate, then the Adjust sheet with fresh pages when it has no
// window, placed beside the main window, and brought to the top.
#pragma once

class QWidget;

namespace pictavo {

class CMyPropSheet;
class PasswordRetryDelay;
struct AdjustContext;

// passwordAccepted: the main dialog's flag, set by the prompt. A wrong entry, or a prompt closed
// any other way than OK, opens nothing and says nothing.
// retryDelay: how long the prompt waits after wrong entries (kept by the main dialog).
void OpenAdjustSheet(CMyPropSheet& sheet, AdjustContext& station, QWidget& mainWindow, bool& passwordAccepted,
                     PasswordRetryDelay& retryDelay);

// Creates the four pages in tab order and adds them to the sheet.
void AddAdjustPages(CMyPropSheet& sheet, AdjustContext& station);

}  // namespace pictavo
