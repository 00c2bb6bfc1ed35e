#pragma once
// Controls placed by hand grow to their captions: the width a caption needs, as the style sizes
// a control for its text.

#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace tovira::ui {

// The width `button` needs for its caption (and icon): at least `least`, the template's width.
inline int ButtonWidthFor(const QPushButton& button, int least) {
    const QStyle* style = button.style();
    const int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    const int needed = button.fontMetrics().horizontalAdvance(button.text()) + icon +
                       style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
                       2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    return std::max(least, needed);
}

// A window laid out by its layout keeps at least its template's size `least` and grows to what
// its captions need now (a window given a minimum size of its own is not grown by its layout).
inline void GrowToLayout(QWidget& window, QSize least) {
    // Measured once the layouts have taken the new captions in (their requests are queued first).
    QMetaObject::invokeMethod(
        &window,
        [&window, least] {
            window.setMinimumSize(window.layout() ? least.expandedTo(window.layout()->minimumSize()) : least);
        },
        Qt::QueuedConnection);
}

}  // namespace tovira::ui
