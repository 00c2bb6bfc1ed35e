#pragma once
// The video window's picture: a 32-bit image the size of the window, drawn into by the renderers
// from any thread. A listener (the video view) is told which part changed and repaints it from
// the GUI thread; headless users read the pixels.

#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>
#include <mutex>

class QPainter;

namespace tovira {

class VideoSurfaceListener {
  public:
    virtual ~VideoSurfaceListener() = default;
    // Called on the drawing thread after `area` changed; must not draw or block.
    virtual void SurfaceChanged(const QRect& area) = 0;
};

class VideoSurface {
  public:
    explicit VideoSurface(QSize size = QSize(720, 576));
    VideoSurface(const VideoSurface&) = delete;
    VideoSurface& operator=(const VideoSurface&) = delete;

    void SetListener(VideoSurfaceListener* listener);
    // Resizing keeps nothing of the old picture.
    void Resize(QSize size);
    QSize Size() const;
    QRect Rect() const;

    // Stretches `picture` into `target`, clipped to the surface, then tells the listener.
    void Present(const QImage& picture, const QRect& target);
    // Paints with `paint` under the surface's lock, then tells the listener about `area`. `paint`
    // must not call the surface (its lock is not recursive).
    void Paint(const QRect& area, const std::function<void(QPainter&)>& paint);
    // A copy of the current picture.
    QImage Snapshot() const;
    // The pixel at (x, y) as 0xAARRGGBB; 0 outside the surface.
    QRgb Pixel(int x, int y) const;

  private:
    void Changed(const QRect& area);

    mutable std::mutex mutex_;
    QImage image_;                              // guarded by mutex_
    VideoSurfaceListener* listener_ = nullptr;  // guarded by mutex_
};

}  // namespace tovira
