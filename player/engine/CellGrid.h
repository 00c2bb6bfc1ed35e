#pragma once
// The screen's tiles: which camera each of the 20 cells shows, its layout (units of the video
// pane) and its rectangle on the surface, the highlighted cell, and the full-screen and marking
// modes.
//
// Threads: written by the window thread; the cells are read by the playback threads as they
// draw, under cellsMutex_. The flags are atomics.

#include <QPoint>
#include <QSize>
#include <array>
#include <atomic>
#include <mutex>

#include "display/VideoDraw.h"

namespace tovira {

class CellGrid {
  public:
    static constexpr int kCells = 20;
    using Rects = std::array<CellRect, kCells>;

    // Cell n shows camera n.
    CellGrid();

    static bool ValidCell(int cell) { return cell >= 0 && cell < kCells; }

    // -1 for a cell out of range.
    int Camera(int cell) const;
    void SetCamera(int cell, int camera);
    CellRect Layout(int cell) const;
    void SetLayout(int cell, const CellRect& layout);
    CellRect Screen(int cell) const;
    // The screen rectangles of the layouts at a scale; a hidden cell stays hidden.
    void LayOut(double scaleX, double scaleY);
    // The cell whose screen rectangle holds the point (the highest of overlapping cells), or -1.
    int CellUnder(QPoint point) const;
    // Some cell with a visible layout shows the camera.
    bool InVisibleCell(int camera) const;
    // The screen rectangles of the visible cells that show the camera, in cell order; their count.
    int ScreensOf(int camera, Rects& rects) const;
    // The largest width and the largest height among them (0 x 0 for none).
    QSize LargestTile(int camera) const;

    int Highlighted() const { return highlighted_; }
    void SetHighlighted(int cell) { highlighted_ = cell; }
    bool FullScreen() const { return fullScreen_; }
    void SetFullScreen(bool on) { fullScreen_ = on; }
    bool MarkingMode() const { return markingMode_; }
    void SetMarkingMode(bool on) { markingMode_ = on; }

  private:
    mutable std::mutex cellsMutex_;
    std::array<int, kCells> camera_{};  // guarded by cellsMutex_
    Rects layout_{};                    // guarded by cellsMutex_
    Rects screen_{};                    // guarded by cellsMutex_
    std::atomic<int> highlighted_{-1};
    std::atomic<bool> fullScreen_{false};
    std::atomic<bool> markingMode_{false};
};

}  // namespace tovira
