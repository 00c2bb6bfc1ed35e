#include "display/VideoSurface.h"

#include <QPainter>

namespace tovira {

namespace {

QImage NewImage(QSize size) {
    QImage image(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

}  // namespace

VideoSurface::VideoSurface(QSize size) : image_(NewImage(size)) {}

void VideoSurface::SetListener(VideoSurfaceListener* listener) {
    std::lock_guard lock(mutex_);
    listener_ = listener;
}

void VideoSurface::Resize(QSize size) {
    std::lock_guard lock(mutex_);
    image_ = NewImage(size);
}

QSize VideoSurface::Size() const {
    std::lock_guard lock(mutex_);
    return image_.size();
}

QRect VideoSurface::Rect() const {
    std::lock_guard lock(mutex_);
    return image_.rect();
}

void VideoSurface::Present(const QImage& picture, const QRect& target) {
    if (picture.isNull() || target.isEmpty()) return;
    QRect changed;
    {
        std::lock_guard lock(mutex_);
        changed = target & image_.rect();
        if (changed.isEmpty()) return;
        QPainter painter(&image_);
        // Nearest-pixel stretching: a tile is redrawn 25 times a second and smoothing would cost
        // more than the decode the picture came from. The painter clips to the image.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, picture, picture.rect());
    }
    Changed(changed);
}

void VideoSurface::Paint(const QRect& area, const std::function<void(QPainter&)>& paint) {
    QRect changed;
    {
        std::lock_guard lock(mutex_);
        changed = area & image_.rect();
        QPainter painter(&image_);
        paint(painter);
    }
    if (!changed.isEmpty()) Changed(changed);
}

QImage VideoSurface::Snapshot() const {
    std::lock_guard lock(mutex_);
    return image_.copy();
}

QRgb VideoSurface::Pixel(int x, int y) const {
    std::lock_guard lock(mutex_);
    return image_.valid(x, y) ? image_.pixel(x, y) : 0;
}

// Told outside the lock, so that a listener that reads the surface (Snapshot, Pixel) cannot
// deadlock; the listener is read under it.
void VideoSurface::Changed(const QRect& area) {
    VideoSurfaceListener* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener->SurfaceChanged(area);
}

}  // namespace tovira
