#include "dialogs/PlaceBesideMainWindow.h"

#include <QWidget>

namespace pictavo {

namespace {
// The gap kept at the screen's left edge when the main window has to move.
constexpr int kEdgeGap = 2;
// Puts a window's frame corner at topLeft: a window shown anew may take a move as its client
// area's until its frame is known.
void MoveFrameTo(QWidget& window, QPoint topLeft) {
    window.move(topLeft);
    const QPoint off = window.frameGeometry().topLeft() - topLeft;
    if (!off.isNull()) window.move(topLeft - off);
}

}  // namespace

BesidePlacement PlaceBeside(int sheetWidth, QPoint mainTopLeft) {
    BesidePlacement placement;
    int x = mainTopLeft.x() - sheetWidth;
    if (x < 0) {
        placement.mainWindow = QPoint(sheetWidth + kEdgeGap, mainTopLeft.y());
        x = kEdgeGap;
    }
    placement.sheet = QPoint(x, mainTopLeft.y());
    return placement;
}

void PlaceBesideMainWindow(QWidget& sheet, QWidget& mainWindow) {
    const BesidePlacement placement = PlaceBeside(sheet.frameGeometry().width(), mainWindow.frameGeometry().topLeft());
    if (placement.mainWindow) {
        MoveFrameTo(mainWindow, *placement.mainWindow);
        mainWindow.raise();
    }
    // Topmost: set before the move, since changing a shown window's flags shows it anew.
    if (!sheet.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        sheet.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        sheet.show();
    }
    MoveFrameTo(sheet, placement.sheet);
}

}  // namespace pictavo
