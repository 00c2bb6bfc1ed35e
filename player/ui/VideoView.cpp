/*
 * Shows the grid of camera pictures and turns mouse input on it into engine and player commands.
 * Redraw asks the engine to draw, changes reported for surface_ go to repaint_, and paintEvent
 * shows that surface through SurfaceRepaint. Cell positions live in the engine: resizing lays them
 * out again, and CellAt reads them back to find the tile under the mouse. Playback, marking and
 * day state come from the host, so handlers ask it on each event. The tile of a right click is
 * kept in menuCell_ until the menu's command uses it.
 */
#include "ui/VideoView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include "engine/Storage.h"
#include "ui/FullScreen.h"
#include "ui/ListMenu.h"
#include "ui/VideoViewHost.h"

namespace tovira::ui {

CVideoView::CVideoView(VideoViewHost& host, QWidget* parent)
    : QWidget(parent), host_(host), surface_(QSize(1, 1)), menu_(new CListMenu(this)) {
    setObjectName("videoView");
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The surface covers every pixel: nothing of the background shows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_.SetListener(this);
}

// Runs before the members are destroyed, so surface_ can no longer call back into a view that is
// going away.
CVideoView::~CVideoView() {
    surface_.SetListener(nullptr);
}

// With fitTo54 the width follows from the height alone: a pane 1000 x 400 spreads its columns over
// 400 * 1.25 = 500 pixels instead of 1000. Rows always share the full height.
QSizeF CVideoView::GridUnit(QSize pane, bool fitTo54) {
    const double height = pane.height() / double(kGridRows);
    const double width = fitTo54 ? pane.height() * 1.25 / kGridColumns : pane.width() / double(kGridColumns);
    return {width, height};
}

void CVideoView::RecomputeScale() {
    const QSizeF unit = GridUnit(size(), host_.FitTo54());
    host_.Storage().LayOutCells(unit.width(), unit.height());
}

void CVideoView::Redraw() {
    if (host_.StripDragging()) return;
    CStorage& storage = host_.Storage();
    if (storage.IsStopped()) {
        storage.DrawCellFrames();
    } else {
        storage.RepaintAll();
    }
}

void CVideoView::SurfaceChanged(const QRect& area) {
    repaint_.Changed(area);
}

void CVideoView::paintEvent(QPaintEvent* event) {
    SurfaceRepaint::Paint(*this, surface_, *event);
}

void CVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The order matters: the surface gets its new size first, then the cells are laid out for it,
    // and only then are they drawn. A pane collapsed to nothing still keeps a 1 x 1 surface.
    surface_.Resize(size().expandedTo(QSize(1, 1)));
    RecomputeScale();
    Redraw();
    update();
}

// Searches from the highest cell down, so where cells overlap the higher number wins. Right and
// bottom edges are exclusive: with cells at 0..100 and 100..200, x = 100 hits only the second.
// Returns -1 outside every set cell.
int CVideoView::CellAt(QPoint point) const {
    const CStorage& storage = host_.Storage();
    for (int cell = CStorage::kCells - 1; cell >= 0; --cell) {
        const CellRect r = storage.CellScreen(cell);
        if (r.IsSet() && point.x() >= r.left && point.x() < r.right && point.y() >= r.top &&
            point.y() < r.bottom) {
            return cell;
        }
    }
    return -1;
}

void CVideoView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    CStorage& storage = host_.Storage();
    if (!host_.DayLoaded()) return;
    switch (event->button()) {
        case Qt::LeftButton:
            // Only the left button is ignored in full screen; the cases below do not test for it.
            if (storage.IsFullScreen()) return;
            if (host_.MarkingMode()) {
                storage.MarkPoint(CStorage::kMarkCorner, point);
                host_.MarkChanged();
            } else {
                host_.TileSelected(storage.HitCell(point) >= 0);
            }
            return;
        case Qt::RightButton: {
            if (host_.MarkingMode()) {
                if (const int cell = CellAt(point); cell >= 0) host_.MarkMenu(cell, mapToGlobal(point));
                return;
            }
            menuCell_ = CellAt(point);
            if (menuCell_ < 0) return;
            const int id = menu_->ShowAt(this, point);
            if (id != CListMenu::kCancel) MenuCommand(id);
            return;
        }
        case Qt::MiddleButton:
            // The middle button toggles: it pauses running play, and from pause resumes in the
            // direction last played.
            if (!host_.PauseState()) {
                host_.Pause();
            } else if (host_.LastDirection() == Direction::Backward) {
                host_.PlayBackward();
            } else {
                host_.PlayForward();
            }
            return;
        default:
            return;
    }
}

void CVideoView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);  // a quick second middle or right click counts as a click
        return;
    }
    if (host_.MarkingMode() || !host_.DayLoaded()) return;
    CStorage& storage = host_.Storage();
    if (storage.IsFullScreen()) return;
    const int cell = CellAt(event->position().toPoint());
    const int camera = storage.CellCamera(cell);
    if (cell < 0 || camera < 0 || !storage.IsCameraShown(camera)) return;
    OpenFullScreen(camera);
}

void CVideoView::mouseMoveEvent(QMouseEvent* event) {
    // Focus follows the mouse without a click, on each move over the view.
    setFocus(Qt::MouseFocusReason);
    CStorage& storage = host_.Storage();
    if (host_.MarkingMode() && host_.DayLoaded() && !storage.IsFullScreen()) {
        storage.MarkPoint(CStorage::kMarkMove, event->position().toPoint());
    }
}

void CVideoView::wheelEvent(QWheelEvent* event) {
    event->accept();
    // One step per notch (120 eighths of a degree); fine-grained wheels add up to a notch.
    wheelRest_ += event->angleDelta().y();
    // An event of 300 makes two steps and leaves 60, so a further 60 completes the third. The
    // remainder keeps its sign, so turning back first cancels it.
    while (wheelRest_ >= 120 || wheelRest_ <= -120) {
        const bool away = wheelRest_ > 0;
        wheelRest_ += away ? -120 : 120;
        if (host_.PauseState()) {
            host_.StepFrame(away ? Direction::Forward : Direction::Backward);
        } else {
            host_.SpeedStep(away ? 1 : -1);
        }
    }
}

// Returns true for an id in the camera range or kNoCamera, even if no tile changes, and false for
// other ids. The id kFirstCamera + 3 means camera 3; -1 passes "no camera" to the engine.
bool CVideoView::MenuCommand(int id) {
    int camera = 0;
    if (id == kNoCamera) {
        camera = -1;
    } else if (id >= kFirstCamera && id <= kLastCamera) {
        camera = id - kFirstCamera;
        // Only cameras the engine has can be put into a tile.
        if (camera >= CStorage::kCameras) return true;
    } else {
        return false;
    }
    if (menuCell_ < 0) return true;
    host_.Storage().ChangeCellCamera(menuCell_, camera);
    // Also while playing: the tile's earlier camera must not stay until the next frame.
    Redraw();
    return true;
}

void CVideoView::OpenFullScreen(int camera) {
    if (fullScreen_) return;
    fullScreen_ = new CFullScreen(host_, this);
    // Connected before Open, so that a finish during that call is noticed too.
    connect(fullScreen_, &QDialog::finished, this, &CVideoView::FullScreenClosed);
    fullScreen_->Open(camera);
}

void CVideoView::FullScreenClosed() {
    // The dialog's own signal leads here, so it must not be deleted until control is back in the
    // event loop. Clearing the pointer lets OpenFullScreen work again.
    if (fullScreen_) fullScreen_->deleteLater();
    fullScreen_ = nullptr;
    // The grid was hidden behind the full-screen window and is drawn again.
    Redraw();
}

}  // namespace tovira::ui
