/*
 * Lends the engine a surface of the screen's size to draw into and repaints the window from it as
 * it changes. Open hands the surface over and sets open_; done, or the destructor when done did
 * not run, takes it back, and open_ keeps that to one EndFullScreen for each Open. Changed areas
 * arrive in SurfaceChanged and go to repaint_, which paintEvent's drawing completes. The mouse
 * handlers pass window pixels to the engine unscaled and do nothing once open_ is false.
 */
#include "ui/FullScreen.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "engine/Storage.h"
#include "ui/VideoViewHost.h"

namespace tovira::ui {

namespace {

constexpr int kPictureWidth = 720, kPictureHeight = 288;
constexpr int kButtonLeft = 696, kButtonTop = 1, kButtonSize = 23;

}  // namespace

CFullScreen::CFullScreen(VideoViewHost& host, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), host_(host), surface_(QSize(1, 1)) {
    setObjectName("id141");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The template's cancel button: never seen, it only lets Escape close the window.
    auto* cancel = new QPushButton("Button1", this);
    cancel->setObjectName("id2");
    cancel->setAutoDefault(false);
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    surface_.SetListener(this);
}

// Covers a window destroyed without done(). The listener is taken off before the members go, so a
// late change of the surface cannot call into a half-destroyed object.
CFullScreen::~CFullScreen() {
    if (open_) host_.Storage().EndFullScreen();
    surface_.SetListener(nullptr);
}

QRect CFullScreen::MarkButton(QSize window) {
    const double sx = window.width() / static_cast<double>(kPictureWidth);
    const double sy = window.height() / static_cast<double>(kPictureHeight);
    // Each edge is scaled and cut to whole pixels by itself. A 1440 x 576 window scales by 2 both
    // ways: left 1392, top 2, right 1438, bottom 48, a square of 46 pixels.
    const int left = static_cast<int>(kButtonLeft * sx);
    const int top = static_cast<int>(kButtonTop * sy);
    const int right = static_cast<int>(kButtonLeft * sx + kButtonSize * sx);
    const int bottom = static_cast<int>(kButtonTop * sy + kButtonSize * sy);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));  // right and bottom exclusive
}

void CFullScreen::Open(int camera) {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 720, 576);
    setGeometry(area);
    surface_.Resize(area.size());
    CStorage& storage = host_.Storage();
    storage.SetFullScreenWindow(&surface_);
    open_ = true;
    // SelectSolo takes the index among the shown cameras, not the camera number, hence the search.
    // A camera that is not shown selects nothing.
    for (int n = 0; n < storage.CameraCount(); ++n) {
        if (storage.NthShownCamera(n) != camera) continue;
        if (storage.SoloCamera() != camera) storage.SelectSolo(n);
        break;
    }
    showFullScreen();
    activateWindow();
    storage.RepaintAll();
}

void CFullScreen::done(int result) {
    if (open_) {
        // Cleared first, so a second done() or the destructor does not end full screen again.
        open_ = false;
        host_.Storage().EndFullScreen();
    }
    QDialog::done(result);
}

void CFullScreen::SurfaceChanged(const QRect& area) {
    repaint_.Changed(area);
}

void CFullScreen::paintEvent(QPaintEvent* event) {
    SurfaceRepaint::Paint(*this, surface_, *event);
}

void CFullScreen::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !open_) return;
    const QPoint point = event->position().toPoint();
    CStorage& storage = host_.Storage();
    // Tested before the mode, so the button can also switch marking off; otherwise a click there
    // would set a corner.
    if (MarkButton(size()).contains(point)) {
        const bool on = !host_.MarkingMode();
        host_.SetMarkingMode(on);
        if (!on) storage.EndMark();
        storage.RepaintAll();
    } else if (host_.MarkingMode()) {
        storage.MarkPoint(CStorage::kMarkCorner, point);
        host_.MarkChanged();
    } else {
        reject();
    }
}

void CFullScreen::mouseMoveEvent(QMouseEvent* event) {
    if (open_ && host_.MarkingMode())
        host_.Storage().MarkPoint(CStorage::kMarkMove, event->position().toPoint());
}

void CFullScreen::keyPressEvent(QKeyEvent* event) {
    // Escape closes; no other key has an effect of its own.
    if (event->key() == Qt::Key_Escape) {
        reject();
    } else {
        // QDialog's own key handling, such as Enter pressing a button, is not reached.
        event->accept();
    }
}

}  // namespace tovira::ui
