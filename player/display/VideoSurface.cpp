#include "display/VideoSurface.h"

#include <QPainter>
#include <vector>

namespace tovira {

namespace {

QImage NewImage(QSize size) {
    QImage image(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Nearest-pixel stretching of a 32-bit picture: each pixel of `area` (inside `target`) takes the
// picture's pixel under its centre. Done here on the drawing thread: Qt's painter splits a stretch
// over its own pool of threads, which beside a drawing thread per camera costs more in hand-overs
// than it saves.
void Stretch(const QImage& picture, const QRect& target, QImage& image, const QRect& area) {
    const long long sourceWidth = picture.width(), sourceHeight = picture.height();
    thread_local std::vector<int> columns;
    columns.resize(static_cast<std::size_t>(area.width()));
    for (int i = 0; i < area.width(); ++i) {
        columns[static_cast<std::size_t>(i)] = static_cast<int>(
            (2LL * (area.left() + i - target.left()) + 1) * sourceWidth / (2LL * target.width()));
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto row =
            static_cast<int>((2LL * (y - target.top()) + 1) * sourceHeight / (2LL * target.height()));
        const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y)) + area.left();
        for (std::size_t i = 0; i < columns.size(); ++i) to[i] = from[columns[i]];
    }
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
        // Nearest-pixel stretching: a tile is redrawn 25 times a second and smoothing would cost
        // more than the decode the picture came from.
        if (picture.format() == QImage::Format_RGB32 && image_.format() == QImage::Format_RGB32) {
            Stretch(picture, target, image_, changed);
        } else {
            QPainter painter(&image_);  // it clips to the image
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, picture, picture.rect());
        }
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
