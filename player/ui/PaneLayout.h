#pragma once
// Where the five panes go for a client area, and the drag of the strip between the video area
// and the timeline. The client area holds the 28-pixel toolbar at its top; the pane rectangles
// are given below it.

#include <QRect>
#include <QSize>

namespace tovira::ui {

class PaneLayout {
  public:
    static constexpr int kToolbarHeight = 28;
    static constexpr int kColumnExpanded = 160;
    static constexpr int kColumnCollapsed = 13;
    static constexpr int kMinBottom = 80;
    static constexpr int kStripHeight = 23;
    static constexpr int kCommandPanelHeight = 140;
    static constexpr int kRightMargin = 5;

    struct Panes {
        QRect video, cameras, commands, hourHeader, timeline, strip;
    };

    // Takes a new client size; a bottom height of 0 becomes a third of the usable height.
    void SetClientSize(QSize client);
    QSize ClientSize() const { return client_; }
    int UsableHeight() const { return client_.height() - kToolbarHeight; }

    void SetBottomHeight(int pixels) { bottom_ = pixels; }
    int BottomHeight() const { return bottom_; }
    void SetColumnExpanded(bool on) { expanded_ = on; }
    bool ColumnExpanded() const { return expanded_; }
    int ColumnWidth() const { return expanded_ ? kColumnExpanded : kColumnCollapsed; }

    Panes Compute() const;

    // The strip drag, `y` in pane-area coordinates. Begin is true when `y` lies in the strip.
    bool InStrip(QPoint point) const;
    bool BeginDrag(QPoint point);
    // True when the bottom height changed. Outside the pane area the drag ends.
    bool DragTo(QPoint point);
    void EndDrag() { dragging_ = false; }
    bool Dragging() const { return dragging_; }

  private:
    QSize client_;
    int bottom_ = 0;
    bool expanded_ = false;
    bool dragging_ = false;
    int grab_ = 0;
};

}  // namespace tovira::ui
