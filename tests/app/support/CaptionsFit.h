// Whether every caption of a window's visible group boxes, buttons, radio buttons and check boxes
// fits inside its frame in the window's own font: a group's title with the room its frame keeps
// to the left and right, a push button's text with a margin on each side, a radio button's or
// check box's mark and text as its style lays them out.
#pragma once

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

namespace pictavo::test {

// The captions that do not fit, as "caption: needs N, has M" lines; empty when all fit.
inline std::vector<std::string> CaptionsThatDoNotFit(const QWidget& window) {
    constexpr int kGroupTitleRoom = 7 + 2 * 2 + 10;  // indent, title padding, a piece of the top line
    constexpr int kButtonMargin = 4;                // each side
    std::vector<std::string> misfits;
    const auto check = [&](const QWidget& control, QString caption, int room) {
        caption.remove(QLatin1Char('&'));
        if (caption.isEmpty() || !control.isVisibleTo(&window)) return;
        const int needs = QFontMetrics(control.font()).horizontalAdvance(caption) + room;
        if (needs > control.width())
            misfits.push_back(caption.toStdString() + ": needs " + std::to_string(needs) + ", has " +
                              std::to_string(control.width()));
    };
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) check(*group, group->title(), kGroupTitleRoom);
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        check(*button, button->text(), 2 * kButtonMargin);
    // Radio buttons and check boxes: the mark, the gap and the text, as the style lays them out.
    for (const QAbstractButton* box : window.findChildren<QAbstractButton*>()) {
        if (qobject_cast<const QPushButton*>(box) != nullptr || box->text().isEmpty() || !box->isVisibleTo(&window))
            continue;
        const int needs = box->sizeHint().width();
        if (needs > box->width())
            misfits.push_back(box->text().toStdString() + ": needs " + std::to_string(needs) + ", has " +
                              std::to_string(box->width()));
    }
    return misfits;
}

}  // namespace pictavo::test
