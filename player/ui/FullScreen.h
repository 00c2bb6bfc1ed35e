#pragma once
// CFullScreen: one camera over the whole screen. The engine draws the camera into the window's
// own surface. A click on the mark button (top right corner of the picture) switches marking
// mode; in marking mode other clicks set the mark's corners; otherwise a click, Escape or the
// window's close ends full screen.

#include <QDialog>
#include <QRect>
#include <QSize>

#include "display/VideoSurface.h"
#include "ui/SurfaceRepaint.h"

namespace tovira::ui {

class VideoViewHost;

class CFullScreen : public QDialog, public VideoSurfaceListener {
    Q_OBJECT

  public:
    CFullScreen(VideoViewHost& host, QWidget* parent = nullptr);
    ~CFullScreen() override;

    // Covers the screen, becomes the engine's full-screen window for `camera` and shows its
    // current frame.
    void Open(int camera);
    VideoSurface& Surface() { return surface_; }

    // The mark button in window coordinates: the square (696, 1) to (719, 24) of the 720 x 288
    // picture space, scaled to a window of `window` pixels.
    static QRect MarkButton(QSize window);

    void SurfaceChanged(const QRect& area) override;
    // Every way of closing ends the engine's full-screen display once.
    void done(int result) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    VideoViewHost& host_;
    VideoSurface surface_;
    bool open_ = false;  // the engine draws into this window
    SurfaceRepaint repaint_{*this};
};

}  // namespace tovira::ui
