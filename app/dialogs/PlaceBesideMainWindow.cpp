#include "dialogs/PlaceBesideMainWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace pictavo {

namespace {
// The gap kept at the screen's left edge when the main window has to move.
constexpr int kEdgeGap = 2;
// How long, and how often, the placement is checked again while the window manager frames a
// window shown anew.
constexpr int kFrameWaitMs = 2000;
constexpr int kFramePollMs = 20;
constexpr int kChecksInPlace = 5;

// Whether the window manager has put its frame around the window (without a window manager the
// frame is the window itself, and there is nothing to wait for).
bool Framed(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

// A corner that keeps a frame of `size` on the screen that holds `at`, title bar and close box
// first: the top and left edges win over the bottom and right ones.
QPoint OnScreen(QPoint at, QSize size) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return at;
    const QRect area = screen->availableGeometry();
    const int x = std::max(std::min(at.x(), area.right() + 1 - size.width()), area.left());
    const int y = std::max(std::min(at.y(), area.bottom() + 1 - size.height()), area.top());
    return {x, y};
}

// Moves the sheet's (and, for room, the main window's) frame as PlaceBeside says; whether
// anything had to move.
bool PlaceFrames(QWidget& sheet, QWidget& mainWindow) {
    const BesidePlacement placement = PlaceBeside(sheet.frameGeometry().width(), mainWindow.frameGeometry().topLeft());
    bool moved = false;
    if (placement.mainWindow && mainWindow.frameGeometry().topLeft() != *placement.mainWindow) {
        mainWindow.move(*placement.mainWindow);  // a window's move places its frame
        mainWindow.raise();
        moved = true;
    }
    const QPoint target = OnScreen(placement.sheet, sheet.frameGeometry().size());
    if (sheet.frameGeometry().topLeft() != target) {
        sheet.move(target);
        moved = true;
    }
    return moved;
}

// Places the frames again while the window manager frames the sheet shown anew: until it has,
// the frame's size is not known and a move may be taken for the client area's (the title bar
// then lands above the screen). Stops once the frames have stayed in place for a few checks, after
// a while in any case, and with either window.
void PlaceAgainWhileFraming(QWidget& sheet, QWidget& mainWindow) {
    auto* timer = new QTimer(&sheet);
    timer->setInterval(kFramePollMs);
    struct Progress {
        int waited = 0;
        int inPlace = 0;
    };
    auto progress = std::make_shared<Progress>();
    QObject::connect(timer, &QTimer::timeout, &sheet,
                     [timer, progress, main = QPointer<QWidget>(&mainWindow), sheet = &sheet] {
                         progress->waited += kFramePollMs;
                         if (main && Framed(*sheet)) progress->inPlace = PlaceFrames(*sheet, *main) ? 0 : progress->inPlace + 1;
                         if (!main || progress->inPlace >= kChecksInPlace || progress->waited >= kFrameWaitMs)
                             timer->deleteLater();
                     });
    timer->start();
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
    // Topmost: set before the move, since changing a shown window's flags shows it anew.
    if (!sheet.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        sheet.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        sheet.show();
    }
    PlaceFrames(sheet, mainWindow);
    PlaceAgainWhileFraming(sheet, mainWindow);
}

}  // namespace pictavo
