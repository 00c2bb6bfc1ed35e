#pragma once
// A pane of the main frame whose view comes later (camera selection, command panel, hour header,
// timeline): an empty child window in its place, so that the layout is whole. The timeline pane
// also takes the engine's repaint requests.

#include <QWidget>

#include "engine/Storage.h"

namespace tovira::ui {

class PlaceholderPane : public QWidget, public TimelineListener {
    Q_OBJECT

  public:
    PlaceholderPane(const QString& name, const QColor& background, QWidget* parent);

    // From the engine's threads: repaints on the GUI thread.
    void RepaintTimeline() override;
};

}  // namespace tovira::ui
