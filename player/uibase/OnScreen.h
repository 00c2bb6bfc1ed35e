#pragma once
// Windows placed beside another one are kept inside the screen they open on.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tovira::ui {

// Moves `window` (a top-level widget) the least distance that brings it inside the available
// area of the screen under its centre, or of its own screen when no screen is under it. A window
// larger than the area keeps its top-left corner in it.
inline void KeepOnScreen(QWidget& window) {
    // The frame's margins from the window system: the widget learns them only after showing.
    const QMargins margins = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    const QRect frame(window.pos(), window.size().grownBy(margins));
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = window.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    // A window's position is its frame's.
    if (x != frame.left() || y != frame.top()) window.move(x, y);
}

}  // namespace tovira::ui
