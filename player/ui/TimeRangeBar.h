#pragma once
// CTimeRangeBar: the export dialog's 24-hour bar on which time ranges are dragged with the mouse.
// It holds up to 100 ranges (seconds of the day) and keeps the dialog's sorted range list in step:
// each range is one line of that list, and a range that meets others is merged with them at once.

#include <QListWidget>
#include <QWidget>
#include <array>
#include <bitset>

#include "ArchiveFormat.h"

namespace tovira::ui {

class CTimeRangeBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRanges = 100;
    static constexpr int kSecondsPerSlot = 120;
    struct Range {
        int start = -1, end = -1;  // -1 in both: a free slot
        bool Free() const { return start < 0; }
        bool Contains(int t) const { return !Free() && start <= t && t <= end; }
    };

    // `list` is the dialog's sorted range list, which the bar edits as ranges come and go.
    explicit CTimeRangeBar(QListWidget& list, QWidget* parent = nullptr);

    // Every slot free, nothing selected, cursor at 0, not dragging.
    void Reset();
    // Puts (start, end), swapped when end < start, into the current slot and merges.
    void AddRange(int start, int end);
    // Highlights the range that starts at `t`, or none.
    void SelectByStart(int t);
    // Frees every slot and empties the list.
    void Clear();
    // The last slot whose range text is `text`, or -1.
    int FindByText(const QString& text) const;
    // Frees every slot whose range text is `text` (the list is the caller's).
    void FreeByText(const QString& text);
    void FreeSlot(int k);

    // Which slots of the day have a recording of any camera.
    void SetRecorded(const std::bitset<archive::kSlotsPerDay>& recorded);

    const Range& At(int k) const { return ranges_[static_cast<std::size_t>(k)]; }
    int Current() const { return current_; }
    int Selected() const { return selected_; }
    bool Dragging() const { return dragging_; }
    int CursorX() const { return cursorX_; }
    // The bar's scale: the slot of the day at x, and the x where slot s begins.
    int SlotAt(int x) const;
    int XOfSlot(int slot) const;

    static QString TimeText(int seconds);          // "HH:MM:SS"
    static QString RangeText(int start, int end);  // "HH:MM:SS - HH:MM:SS"
    static QString RangeText(const Range& r) { return RangeText(r.start, r.end); }

  signals:
    // The time under the mouse as "HH:MM:SS", for the dialog's time label.
    void timeUnderMouse(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // Joins the range in slot `c` with every range it meets; an empty range is dropped.
    void Merge(int c);
    void RemoveLine(const QString& text);
    int LowestFree() const;
    // The slot a new range goes into: the current one while it is free, else the lowest free
    // one, and only when all are in use the current one, whose range is then replaced.
    int TargetSlot();
    bool Inside(int x) const { return x >= 0 && x < width(); }

    QListWidget& list_;
    std::array<Range, kRanges> ranges_{};
    std::bitset<archive::kSlotsPerDay> recorded_;
    int current_ = 0;
    int selected_ = -1;
    int cursorX_ = 0;
    int dragStart_ = 0;  // seconds of the day where the drag began
    bool dragging_ = false;
};

}  // namespace tovira::ui
