// CellGrid: the tiles' cameras and rectangles.

#include "engine/CellGrid.h"

#include <algorithm>

namespace tovira {
namespace {

// Turns a cell number into an array index. The caller checks the range first, since -1 would
// become a huge unsigned index.
std::size_t At(int cell) {
    return static_cast<std::size_t>(cell);
}

}  // namespace

CellGrid::CellGrid() {
    for (int cell = 0; cell < kCells; ++cell) camera_[At(cell)] = cell;
}

int CellGrid::Camera(int cell) const {
    if (!ValidCell(cell)) return -1;
    std::lock_guard lock(cellsMutex_);
    return camera_[At(cell)];
}

void CellGrid::SetCamera(int cell, int camera) {
    if (!ValidCell(cell)) return;
    std::lock_guard lock(cellsMutex_);
    // The camera number is stored unchecked; only the cell is held to its range.
    camera_[At(cell)] = camera;
}

CellRect CellGrid::Layout(int cell) const {
    if (!ValidCell(cell)) return {};
    std::lock_guard lock(cellsMutex_);
    return layout_[At(cell)];
}

void CellGrid::SetLayout(int cell, const CellRect& layout) {
    if (!ValidCell(cell)) return;
    std::lock_guard lock(cellsMutex_);
    // Leaves screen_ as it was: the new layout reaches Screen, CellUnder and the drawing
    // rectangles only with the next LayOut.
    layout_[At(cell)] = layout;
}

CellRect CellGrid::Screen(int cell) const {
    if (!ValidCell(cell)) return {};
    std::lock_guard lock(cellsMutex_);
    return screen_[At(cell)];
}

void CellGrid::LayOut(double scaleX, double scaleY) {
    // The surface is the video window: its screen origin is (0, 0).
    std::lock_guard lock(cellsMutex_);
    for (std::size_t i = 0; i < layout_.size(); ++i) {
        const CellRect& layout = layout_[i];
        if (!layout.IsSet()) {
            screen_[i] = CellRect{};  // a hidden cell stays hidden whatever the scale
            continue;
        }
        // The casts cut towards zero: at scale 1.5 a left of 101 gives 151 + 3 = 154. Cells that
        // share an edge in the layout get the same edge here, so no gap opens between them.
        screen_[i] = CellRect{
            static_cast<int>(layout.left * scaleX) + 3, static_cast<int>(layout.top * scaleY) + 2,
            static_cast<int>(layout.right * scaleX) + 3, static_cast<int>(layout.bottom * scaleY) + 2};
    }
}

int CellGrid::CellUnder(QPoint point) const {
    std::lock_guard lock(cellsMutex_);
    for (int cell = kCells - 1; cell >= 0; --cell) {
        const CellRect& r = screen_[At(cell)];
        // Right and bottom are exclusive, so a point on a shared edge belongs to one neighbour
        // only.
        if (r.IsSet() && point.x() >= r.left && point.x() < r.right && point.y() >= r.top &&
            point.y() < r.bottom) {
            return cell;
        }
    }
    return -1;
}

bool CellGrid::InVisibleCell(int camera) const {
    std::lock_guard lock(cellsMutex_);
    for (std::size_t i = 0; i < camera_.size(); ++i) {
        if (camera_[i] == camera && layout_[i].IsSet()) return true;
    }
    return false;
}

int CellGrid::ScreensOf(int camera, Rects& rects) const {
    int count = 0;
    std::lock_guard lock(cellsMutex_);
    for (std::size_t i = 0; i < camera_.size(); ++i) {
        // Count cannot pass kCells, the size of rects. Entries from the returned count on keep
        // their old contents.
        if (camera_[i] == camera && layout_[i].IsSet()) rects[At(count++)] = screen_[i];
    }
    return count;
}

QSize CellGrid::LargestTile(int camera) const {
    int width = 0, height = 0;
    std::lock_guard lock(cellsMutex_);
    for (std::size_t i = 0; i < camera_.size(); ++i) {
        if (camera_[i] != camera || !layout_[i].IsSet()) continue;
        // Each maximum is taken by itself: tiles of 400 x 100 and 200 x 300 give 400 x 300, a size
        // no tile need have.
        width = std::max(width, screen_[i].Width());
        height = std::max(height, screen_[i].Height());
    }
    return {width, height};
}

}  // namespace tovira
