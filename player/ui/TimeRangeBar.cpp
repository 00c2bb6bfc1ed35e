/*
 * Shows one day as a strip on which the user marks time ranges with the mouse, and mirrors each
 * range as a line in a list widget. A left drag runs from press to release and then through
 * AddRange, TargetSlot and Merge, which stores the range and writes its line. The line's text is
 * the only link between the list and ranges_, so both sides must use RangeText. Ranges are kept in
 * seconds, while the mouse and the painting work in slots.
 */
#include "TimeRangeBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace tovira::ui {
namespace {

constexpr int kLastSlot = archive::kSlotsPerDay - 1;

}  // namespace

CTimeRangeBar::CTimeRangeBar(QListWidget& list, QWidget* parent) : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("id1075"));
    // The lines sort as text; the zero-padded times make that the order of the day.
    list_.setSortingEnabled(true);
    setMouseTracking(true);  // the time label follows the mouse without a button held
    setMinimumHeight(24);
}

// Leaves the list's lines and the recorded slots as they are; Clear is the one that empties the
// list.
void CTimeRangeBar::Reset() {
    ranges_.fill(Range{});
    current_ = 0;
    selected_ = -1;
    cursorX_ = 0;
    dragging_ = false;
    update();
}

QString CTimeRangeBar::TimeText(int seconds) {
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QString CTimeRangeBar::RangeText(int start, int end) {
    return TimeText(start) + QStringLiteral(" - ") + TimeText(end);
}

int CTimeRangeBar::SlotAt(int x) const {
    // Rounded down to a multiple of 24, so that every hour is equally many whole pixels. A width
    // of 500 gives 480, 20 an hour, and x = 100 falls in slot 100 * 720 / 480 = 150.
    const int span = width() / 24 * 24;
    if (span <= 0) return 0;
    // A bar wider than 24 whole parts has a few pixels past the last slot: they stay in the day.
    return std::clamp(static_cast<int>(static_cast<std::int64_t>(x) * archive::kSlotsPerDay / span), 0,
                      kLastSlot);
}

int CTimeRangeBar::XOfSlot(int slot) const {
    // The reverse of SlotAt, in 64 bits as well because it multiplies before dividing. A slot one
    // past the last gives the strip's right end, which paintEvent relies on.
    return static_cast<int>(static_cast<std::int64_t>(slot) * (width() / 24 * 24) / archive::kSlotsPerDay);
}

void CTimeRangeBar::SetRecorded(const std::bitset<archive::kSlotsPerDay>& recorded) {
    recorded_ = recorded;
    update();
}

int CTimeRangeBar::LowestFree() const {
    for (int k = 0; k < kRanges; ++k) {
        if (At(k).Free()) return k;
    }
    return -1;
}

// Not a plain query: it may move current_, and with no slot free it discards a range to make room.
int CTimeRangeBar::TargetSlot() {
    if (!At(current_).Free()) {
        const int free = LowestFree();
        if (free >= 0) {
            current_ = free;
        } else {
            // All in use: the range in the current slot gives way, and its line with it.
            RemoveLine(RangeText(At(current_)));
            FreeSlot(current_);
        }
    }
    return current_;
}

void CTimeRangeBar::FreeSlot(int k) {
    ranges_[static_cast<std::size_t>(k)] = Range{};
    if (selected_ == k) selected_ = -1;
}

void CTimeRangeBar::RemoveLine(const QString& text) {
    const QList<QListWidgetItem*> found = list_.findItems(text, Qt::MatchExactly);
    // Deleting an item also takes it out of its list widget.
    if (!found.isEmpty()) delete found.front();
}

void CTimeRangeBar::AddRange(int start, int end) {
    // A drag to the left arrives with its ends swapped.
    if (end < start) std::swap(start, end);
    if (start == end) return;  // an empty range is dropped and takes no slot from another
    const int k = TargetSlot();
    ranges_[static_cast<std::size_t>(k)] = {start, end};
    Merge(k);
}

// Joins the range in slot c with those it overlaps or touches, then writes one line for the
// result. Adding 02:00:00 - 03:00:00 beside 01:00:00 - 02:00:00 leaves 01:00:00 - 03:00:00.
void CTimeRangeBar::Merge(int c) {
    Range& added = ranges_[static_cast<std::size_t>(c)];
    std::vector<int> met;
    for (int k = 0; k < kRanges; ++k) {
        const Range& r = At(k);
        // Both comparisons include equality, so ranges that merely meet are joined. One pass is
        // enough: the stored ranges were kept apart by earlier merges, so growing over one of them
        // reaches no further one.
        if (k != c && !r.Free() && r.start <= added.end && added.start <= r.end) met.push_back(k);
    }
    if (added.start == added.end) {
        FreeSlot(c);
        return;
    }
    for (const int k : met) {
        added.start = std::min(added.start, At(k).start);
        added.end = std::max(added.end, At(k).end);
        // The line goes before the slot is freed, as its text is made from the range.
        RemoveLine(RangeText(At(k)));
        FreeSlot(k);
    }
    list_.addItem(RangeText(added));
    // With no slot free current_ stays at c, so the next range added replaces this one.
    if (const int free = LowestFree(); free >= 0) current_ = free;
}

void CTimeRangeBar::SelectByStart(int t) {
    selected_ = -1;
    for (int k = 0; k < kRanges; ++k) {
        if (!At(k).Free() && At(k).start == t) {
            selected_ = k;
            break;
        }
    }
    update();
}

void CTimeRangeBar::Clear() {
    list_.clear();
    ranges_.fill(Range{});
    current_ = 0;
    selected_ = -1;
    update();
}

int CTimeRangeBar::FindByText(const QString& text) const {
    int found = -1;
    for (int k = 0; k < kRanges; ++k) {
        if (!At(k).Free() && RangeText(At(k)) == text) found = k;
    }
    return found;
}

// Frees the slot only: the line in the list stays and no repaint is requested.
void CTimeRangeBar::FreeByText(const QString& text) {
    for (int k = 0; k < kRanges; ++k) {
        if (!At(k).Free() && RangeText(At(k)) == text) FreeSlot(k);
    }
}

void CTimeRangeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int h = height();
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(130, 130, 200));
    // Later layers cover earlier ones: recorded slots, ranges, the drag in progress, then the
    // cursor line.
    for (int s = 0; s < archive::kSlotsPerDay; ++s) {
        if (recorded_.test(static_cast<std::size_t>(s))) painter.drawLine(XOfSlot(s), 0, XOfSlot(s), h - 1);
    }
    for (int k = 0; k < kRanges; ++k) {
        const Range& r = At(k);
        if (r.Free()) continue;
        const QColor colour = k == selected_ ? QColor(255, 153, 0) : QColor(200, (50 + 10 * k) % 256, 200);
        // The right edge is taken from the slot after the one holding the end, so that the end's
        // slot is painted whole; the rectangle's corners are inclusive, hence the - 1.
        const int left = XOfSlot(r.start / kSecondsPerSlot);
        // A pixel wide at least: on a bar narrower than the day's 720 slots a short range would vanish.
        const int right = std::max(XOfSlot(r.end / kSecondsPerSlot + 1), left + 1);
        painter.fillRect(QRect(QPoint(left, 0), QPoint(right - 1, h - 1)), colour);
    }
    if (dragging_) {
        const int from = XOfSlot(dragStart_ / kSecondsPerSlot);
        painter.fillRect(QRect(QPoint(std::min(from, cursorX_), 0), QPoint(std::max(from, cursorX_), h - 1)),
                         QColor(230, 230, 230));
    }
    painter.setPen(QColor(100, 0, 100));
    painter.drawLine(cursorX_, 0, cursorX_, h - 1);
}

void CTimeRangeBar::mousePressEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (event->button() == Qt::LeftButton && Inside(x)) {
        dragStart_ = SlotAt(x) * kSecondsPerSlot;
        dragging_ = true;
    } else if (event->button() == Qt::RightButton) {
        const int t = SlotAt(x) * kSecondsPerSlot;
        for (int k = 0; k < kRanges; ++k) {
            if (!At(k).Contains(t)) continue;
            RemoveLine(RangeText(At(k)));
            FreeSlot(k);
        }
        update();
    }
}

void CTimeRangeBar::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    // While a button is held, moves outside the widget arrive too; they leave the cursor at its
    // last place inside.
    if (!Inside(x)) return;
    cursorX_ = x;
    emit timeUnderMouse(TimeText(SlotAt(x) * kSecondsPerSlot));
    update();
}

void CTimeRangeBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    // A drag that ends beside the bar ends at its edge rather than staying open.
    const int x = std::clamp(event->position().toPoint().x(), 0, std::max(0, width() - 1));
    dragging_ = false;
    // A click without movement gives equal ends, which AddRange drops.
    AddRange(dragStart_, SlotAt(x) * kSecondsPerSlot);
    update();
}

// Qt sends this in place of the second press, so no drag is open when the second release comes and
// that release is ignored.
void CTimeRangeBar::mouseDoubleClickEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (event->button() != Qt::LeftButton || !Inside(x)) return;
    const int t = SlotAt(x) * kSecondsPerSlot;
    for (int k = 0; k < kRanges; ++k) {
        if (!At(k).Contains(t)) continue;
        // A second double click on the selected range deselects it, in the list as well.
        selected_ = selected_ == k ? -1 : k;
        if (selected_ < 0) {
            list_.setCurrentRow(-1);
            list_.clearSelection();
            continue;
        }
        const QString start = TimeText(At(k).start);
        for (int row = 0; row < list_.count(); ++row) {
            // The start time alone identifies the line, since ranges kept apart cannot share a
            // start.
            if (list_.item(row)->text().startsWith(start)) {
                list_.setCurrentRow(row);
                break;
            }
        }
    }
    update();
}

}  // namespace tovira::ui
