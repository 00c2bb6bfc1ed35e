#pragma once
// CVideoView, the video grid: the pane in which the engine's renderers draw the tiles of up to 20
// cameras. It owns the video surface they draw into and copies it to the screen; it turns mouse
// input into engine requests: select a tile, choose a tile's camera from a pop-up list, full
// screen on a double click, pause and resume on a middle click, speed or frame steps on the
// wheel, and marking a rectangle on a picture.
//
// The main frame gives Surface() to the engine (SetWnd) and, before it destroys the view, stops
// the engine's drawing threads. It calls Redraw() where the grid must be drawn again (Stop, a new
// layout) and RecomputeScale() when the fit-to-5:4 option or the layout changes.

#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include "display/VideoSurface.h"
#include "ui/SurfaceRepaint.h"

namespace tovira::ui {

class CFullScreen;
class CListMenu;
class VideoViewHost;

class CVideoView : public QWidget, public VideoSurfaceListener {
    Q_OBJECT

  public:
    // The camera list's command ids: empty the tile, or put camera (id - kFirstCamera) into it.
    static constexpr int kNoCamera = 59999;
    static constexpr int kFirstCamera = 60000;
    static constexpr int kLastCamera = 60099;
    // The layout grid over the pane.
    static constexpr int kGridColumns = 16;
    static constexpr int kGridRows = 12;

    explicit CVideoView(VideoViewHost& host, QWidget* parent = nullptr);
    ~CVideoView() override;

    VideoSurface& Surface() { return surface_; }
    // The camera list of the right click; the camera selection form keeps its entries.
    CListMenu& CameraMenu() { return *menu_; }
    // The full-screen window while one is open.
    CFullScreen* FullScreen() const { return fullScreen_; }

    // The engine draws the grid again: the empty grid while it is stopped, else the current frame
    // of every tile; nothing while the main frame's strip is being dragged.
    void Redraw();
    // The size of one layout grid unit from the pane's size, handed to the engine's cell layout.
    void RecomputeScale();
    static QSizeF GridUnit(QSize pane, bool fitTo54);

    // A command of the camera list for the tile under the last right click. False when `id` is
    // not one of the list's commands.
    bool MenuCommand(int id);
    // Shows `camera` over the whole screen.
    void OpenFullScreen(int camera);

    // Drawing threads: the changed area is repainted from the GUI thread.
    void SurfaceChanged(const QRect& area) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    // The tile under a point of the pane (the highest index of overlapping tiles), or -1.
    int CellAt(QPoint point) const;
    void FullScreenClosed();

    VideoViewHost& host_;
    VideoSurface surface_;
    CListMenu* menu_;                   // child of the view
    QPointer<CFullScreen> fullScreen_;  // child of the view while open
    int menuCell_ = -1;                 // the tile under the last right click
    int wheelRest_ = 0;                 // eighths of a degree not yet turned into a step
    SurfaceRepaint repaint_{*this};
};

}  // namespace tovira::ui
