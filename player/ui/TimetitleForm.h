#pragma once
// CTimetitleForm, the thin bar above the timeline that labels its 24 hour columns. Its layout
// sets the timeline's scale (the engine's pixels per hour) from its own width, and the timeline
// writes the time under the mouse into the hour column the cursor is in.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>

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

  private:
    CStorage& storage_;
    QLabel* title_;
    std::array<QLabel*, kHours> hours_{};
    QString hourSuffix_;  // empty: a restored caption reads "05 "
    QString initialSuffix_ = QStringLiteral("ч");  // of the first captions
};

}  // namespace tovira::ui
