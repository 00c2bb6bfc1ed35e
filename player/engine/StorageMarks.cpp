// CStorage: the mark on a picture, set with the mouse in marking mode and drawn by the
// renderer of the tile (or the full-screen picture) it is on.

#include "display/VideoSurface.h"
#include "engine/Storage.h"

namespace tovira {

CVideoDraw* CStorage::MarkRenderer(int cell, int& camera) {
    camera = cell == kCells ? SoloCamera() : CellCamera(cell);
    if (cell == kCells) return fullScreenRenderer_.get();
    return ValidCamera(camera) ? LockCamera(camera).Renderer() : nullptr;
}

void CStorage::ClearMark() {
    const int cell = marks_.Clear();
    if (cell < 0) return;
    int camera = -1;
    CVideoDraw* renderer = MarkRenderer(cell, camera);
    if (!renderer) return;
    renderer->SetMark(Marks::kUnset, Marks::kUnset, Marks::kUnset);
    DrawCamera(camera, NeedFile::No);
}

void CStorage::MarkPoint(MarkKind kind, QPoint point) {
    int cell = -1, camera = -1;
    CellRect rect;
    CVideoDraw* renderer = nullptr;
    if (cells_.FullScreen() && ValidCamera(SoloCamera()) && fullScreenRenderer_ && fullScreenSurface_) {
        cell = kCells;
        const QSize size = fullScreenSurface_->Size();
        rect = CellRect{0, 0, size.width(), size.height()};
    } else {
        // The cell under the point, without HitCell's change of the highlighted cell: a mouse
        // move would otherwise switch the highlight on every event.
        cell = cells_.CellUnder(point);
        if (cell < 0 || !ValidCamera(CellCamera(cell))) return;
        rect = CellScreen(cell);
    }
    renderer = MarkRenderer(cell, camera);
    if (!renderer || rect.Width() <= 0 || rect.Height() <= 0) return;
    const QPoint at((point.x() - rect.left) * CVideoDraw::kWidth / rect.Width(),
                    (point.y() - rect.top) * CVideoDraw::kHalfHeight / rect.Height());
    if (cell != marks_.Cell()) ClearMark();
    marks_.Take(cell, kind, at);
    renderer->SetMark(marks_.First(), marks_.Second(), marks_.Mouse());
    DrawCamera(camera, NeedFile::No);
}

std::optional<CStorage::MarkedArea> CStorage::Marked() const {
    const int cell = marks_.Cell();
    const std::optional<QRect> area = marks_.Area();
    if (!area) return std::nullopt;
    const int camera = cell == kCells ? SoloCamera() : CellCamera(cell);
    if (!ValidCamera(camera)) return std::nullopt;
    return MarkedArea{cell, camera, *area};
}

void CStorage::EndMark() {
    ClearMark();
}

void CStorage::SetDragging(bool on) {
    marks_.SetDragging(on);
    if (!on) EndMark();
}

}  // namespace tovira
