#pragma once
// CTimetitleForm, the thin bar above the timeline that labels its 24 hour columns. Its layout
// sets the timeline's scale (the engine's pixels per hour) from its own width, and the timeline
// writes the time under the mouse into the hour column the cursor is in. Zoomed, the columns
// follow the timeline's scale and scroll, and marks every hour, 10 or 2 minutes divide them.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

namespace tovira {
class CStorage;
}

namespace tovira::ui {

class TextTable;

class CTimetitleForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kLeftMargin = 160;  // the timeline's x of hour 0
    static constexpr int kHours = 24;
    static constexpr int kFirstHourId = 1026;

    explicit CTimetitleForm(CStorage& storage, QWidget* parent = nullptr);

    // Places the hour columns over the timeline's axis and stores their width in the engine.
    // The main frame calls it each time it re-arranges its panes.
    void Layout();
    // The title and the hour suffix of the language in use.
    void ApplyTexts(const ui::TextTable& texts);
    // Hour column `h` (0..23) shows `text`; an empty text restores the column's hour number.
    // Other indexes are ignored.
    void SetHourCaption(int h, const QString& text);

    QLabel& HourLabel(int h) { return *hours_[static_cast<std::size_t>(h)]; }
    // The pixels per hour for a header `width` pixels wide whose timeline keeps room for a
    // vertical scroll bar `scrollBar` pixels wide; never negative.
    static int PixelsPerHour(int width, int scrollBar);
    // The width the columns leave for the timeline's vertical scroll bar.
    int ScrollBarWidth() const;

    // The timeline's zoom (the axis is `zoom` times the header's scale) and how many pixels of
    // the zoomed axis are scrolled out on the left.
    void SetAxis(int zoom, int scroll);
    // Minutes between two marks at a scale: a mark every hour, 10 or 2 minutes, the finest whose
    // marks stay kMarkSpacing apart.
    static constexpr int kMarkSpacing = 24;
    static int MarkMinutes(int pixelsPerHour);
    // Whether the marks carry their times (every 10 minutes) at a scale.
    static bool MarksLabelled(int pixelsPerHour);
    struct Mark {
        int x = 0;       // in the header, the same x as on the timeline
        int minute = 0;  // of the day
        bool labelled = false;
    };
    // The marks of the visible part while zoomed; none at the whole day.
    std::vector<Mark> Marks() const;

  signals:
    // Layout has stored the scale (it may be unchanged).
    void ScaleChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void PlaceColumns();

    CStorage& storage_;
    int zoom_ = 1, scroll_ = 0;
    QLabel* title_;
    std::array<QLabel*, kHours> hours_{};
    QString hourSuffix_;                           // empty: a restored caption reads "05 "
    QString initialSuffix_ = QStringLiteral("ч");  // of the first captions
};

}  // namespace tovira::ui
