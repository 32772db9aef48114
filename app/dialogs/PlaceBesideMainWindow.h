// Where the Adjust sheet opens: just left of the main window, top edges aligned, above other
// windows. Without room on the left, the main window moves right to make room.
#pragma once

#include <QPoint>

#include <optional>

class QWidget;

namespace pictavo {

struct BesidePlacement {
    QPoint sheet;                    // the sheet window's new top-left corner
    std::optional<QPoint> mainWindow;  // the main window's, when it has to move
};

// sheetWidth: the sheet window's width with its frame; mainTopLeft: the main window's frame
// corner on the screen.
BesidePlacement PlaceBeside(int sheetWidth, QPoint mainTopLeft);

// Moves (never resizes) both windows as PlaceBeside says and keeps the sheet above other windows.
void PlaceBesideMainWindow(QWidget& sheet, QWidget& mainWindow);

}  // namespace pictavo
