/*
 * Computes the pane rectangles from the client size, the column state and the bottom height, which
 * is the value a strip drag adjusts. BeginDrag must come before DragTo, which does nothing until a
 * press in the strip has set the grab offset.
 */
#include "PaneLayout.h"

#include <algorithm>

namespace tovira::ui {

void PaneLayout::SetClientSize(QSize client) {
    client_ = client;
    // 0 means not set yet; a later resize keeps the height in pixels.
    if (bottom_ == 0) bottom_ = UsableHeight() / 3;
}

PaneLayout::Panes PaneLayout::Compute() const {
    const int w = client_.width(), r = ColumnWidth(), a = UsableHeight() - bottom_;
    Panes p;
    p.video = QRect(0, 0, w - r - kRightMargin, a);
    p.cameras = QRect(w - r - kRightMargin, 0, r, a - kCommandPanelHeight);
    p.commands = QRect(w - r - kRightMargin, a - kCommandPanelHeight, r, kCommandPanelHeight);
    p.hourHeader = QRect(0, a, w - kRightMargin, kStripHeight);
    p.strip = p.hourHeader;
    p.timeline = QRect(0, a + kStripHeight, w - kRightMargin, bottom_ - kStripHeight);
    return p;
}

bool PaneLayout::InStrip(QPoint point) const {
    return Compute().strip.contains(point);
}

bool PaneLayout::BeginDrag(QPoint point) {
    if (!InStrip(point)) return false;
    grab_ = point.y() - Compute().strip.top();
    dragging_ = true;
    return true;
}

bool PaneLayout::DragTo(QPoint point) {
    if (!dragging_) return false;
    if (!QRect(QPoint(0, 0), QSize(client_.width(), UsableHeight())).contains(point)) {
        dragging_ = false;
        return false;
    }
    const int h = UsableHeight();
    // Keeps the strip under the pointer: with 972 usable and a bottom of 324 the strip starts at
    // 648; gripped at 650, grab_ is 2, and a move to 700 gives 274.
    int wanted = h + grab_ - point.y();
    // Smaller only while above the minimum, larger only while below a third of the height; a
    // fast move stops at the limit instead of passing it.
    if (wanted < bottom_) {
        if (bottom_ <= kMinBottom) return false;
        wanted = std::max(wanted, kMinBottom);
    } else if (wanted > bottom_) {
        if (bottom_ >= h / 3) return false;
        wanted = std::min(wanted, h / 3);
    } else {
        return false;
    }
    bottom_ = wanted;
    return true;
}

}  // namespace tovira::ui
