#pragma once
// The repaint of a widget that shows a VideoSurface: the drawing threads report the areas they
// change, which collect into one queued repaint at a time on the GUI thread; the paint copies the
// surface's pixels of the painted area, black where the surface does not reach (a resize on its
// way). Shared by the video grid and the full-screen window.

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <mutex>

#include "display/VideoSurface.h"

namespace tovira {

class SurfaceRepaint {
  public:
    explicit SurfaceRepaint(QWidget& widget) : widget_(widget) {}
    SurfaceRepaint(const SurfaceRepaint&) = delete;
    SurfaceRepaint& operator=(const SurfaceRepaint&) = delete;

    // Any thread. A call queued to the widget goes with it.
    void Changed(const QRect& area) {
        {
            std::lock_guard lock(mutex_);
            const bool pending = !changed_.isEmpty();
            changed_ |= area;
            if (pending) return;
        }
        QMetaObject::invokeMethod(
            &widget_, [this] { Flush(); }, Qt::QueuedConnection);
    }

    // From the widget's paintEvent.
    static void Paint(QWidget& widget, const VideoSurface& surface, const QPaintEvent& event) {
        QPainter painter(&widget);
        const QImage picture = surface.Snapshot();
        const QRect area = event.rect();
        painter.fillRect(area, Qt::black);
        painter.drawImage(area.topLeft(), picture, area);
    }

  private:
    void Flush() {
        QRect area;
        {
            std::lock_guard lock(mutex_);
            area = changed_;
            changed_ = QRect();
        }
        if (!area.isEmpty()) widget_.update(area);
    }

    QWidget& widget_;
    // Areas changed since the last repaint; one queued call is pending while it is not empty.
    std::mutex mutex_;
    QRect changed_;  // guarded by mutex_
};

}  // namespace tovira
