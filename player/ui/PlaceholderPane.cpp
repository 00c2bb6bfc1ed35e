/*
 * A plain widget filled with one colour, whose repaint requests go through its thread's event
 * loop.
 */
#include "PlaceholderPane.h"

#include <QMetaObject>
#include <QPalette>

namespace tovira::ui {

PlaceholderPane::PlaceholderPane(const QString& name, const QColor& background, QWidget* parent)
    : QWidget(parent) {
    setObjectName(name);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);
}

void PlaceholderPane::RepaintTimeline() {
    // update() belongs to the GUI thread; queuing also lets the caller go on at once.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

}  // namespace tovira::ui
