#pragma once
// The mark on a picture: the tile it was set on and its corners in the 720 x 288 picture space,
// the mouse point of the rubber band, and the splitter drag that ends it.
//
// Threads: the window thread only.

#include <QPoint>
#include <QRect>
#include <optional>

namespace tovira {

enum class MarkKind { Corner, Move };

// A mark with both corners set: its tile, the tile's camera and the rectangle in the 720 x 288
// picture space.
struct MarkedArea {
    int cell = -1;
    int camera = -1;
    QRect area;
};

class Marks {
  public:
    static constexpr QPoint kUnset{-1, -1};

    // The tile the mark is on (the grid's cell count for the full-screen picture), or -1.
    int Cell() const { return cell_; }
    // Forgets the mark; returns the tile it was on, or -1.
    int Clear();
    // Forgets the corners and the tile, not the mouse point (a jump).
    void ForgetCorners() {
        cell_ = -1;
        first_ = second_ = kUnset;
    }
    // A click (a corner) or a move on `cell` at `at`, picture space. The tile must be the mark's
    // (Clear first otherwise). A third click starts over; a second one on the first corner's row
    // or column is not taken.
    void Take(int cell, MarkKind kind, QPoint at);
    QPoint First() const { return first_; }
    QPoint Second() const { return second_; }
    QPoint Mouse() const { return mouse_; }
    // The part of the picture the tile enlarges once both corners are set: the far corner's row
    // and column are outside it.
    std::optional<QRect> Area() const;

    bool Dragging() const { return dragging_; }
    void SetDragging(bool on) { dragging_ = on; }

  private:
    int cell_ = -1;
    QPoint first_ = kUnset, second_ = kUnset, mouse_ = kUnset;
    bool dragging_ = false;
};

}  // namespace tovira
