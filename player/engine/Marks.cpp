// Marks: the corners of the mark on a picture.

#include "engine/Marks.h"

#include <algorithm>
#include <cstdlib>

#include "display/VideoDraw.h"

namespace tovira {

int Marks::Clear() {
    const int cell = cell_;
    cell_ = -1;
    first_ = second_ = mouse_ = kUnset;
    return cell;
}

void Marks::Take(int cell, MarkKind kind, QPoint at) {
    cell_ = cell;
    if (kind == MarkKind::Move) {
        mouse_ = at;
    } else if (first_.x() >= 0 && second_.x() >= 0) {
        // The third click is not itself kept as a corner; the next one becomes the first. The tile
        // stays set.
        first_ = second_ = mouse_ = kUnset;  // a third click starts over
    } else if (first_.x() < 0) {
        first_ = at;
    } else if (at.x() != first_.x() && at.y() != first_.y()) {
        second_ = at;
    }
}

std::optional<QRect> Marks::Area() const {
    if (cell_ < 0 || first_.x() < 0 || second_.x() < 0) return std::nullopt;
    // Corners (100, 50) and (40, 200) give top left (40, 50) and size 60 x 150, so columns 40 to
    // 99 and rows 50 to 199, whichever corner was clicked first. Parts beyond the picture are then
    // cut off.
    const QPoint topLeft(std::min(first_.x(), second_.x()), std::min(first_.y(), second_.y()));
    const QSize size(std::abs(first_.x() - second_.x()), std::abs(first_.y() - second_.y()));
    const QRect area = QRect(topLeft, size) & QRect(0, 0, CVideoDraw::kWidth, CVideoDraw::kHalfHeight);
    if (area.isEmpty()) return std::nullopt;
    return area;
}

}  // namespace tovira
