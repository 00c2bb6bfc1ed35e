#pragma once
// Windows placed beside another one are kept inside the screen they open on.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tovira::ui {

// Moves `window` (a top-level widget) the least distance that brings it inside the available
// area of the screen under its centre, or of its own screen when no screen is under it. A window
// larger than the area keeps its top-left corner in it.
inline void KeepOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = window.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top()) window.move(window.pos() + QPoint(x - frame.left(), y - frame.top()));
}

}  // namespace tovira::ui
