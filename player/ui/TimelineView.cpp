/*
 * Draws the day's recordings as one row per shown camera over a zoomable time axis, and turns
 * mouse, wheel and key input into jumps, frame steps, zooming and picture previews. Painting and
 * hit tests share the same conversions between slots, frames and pixels, with the zoomed scale and
 * the horizontal scroll taken into account, so a click finds what was drawn. A click moves the
 * marker at once, while the jump itself waits for a timer. A preview starts once the mouse rests,
 * is read by the loader's thread and comes back through a post to the window thread, where it is
 * shown only if its key is still the wanted one.
 */
#include "TimelineView.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "TextTable.h"
#include "TimetitleForm.h"
#include "uibase/WindowThread.h"

namespace tovira::ui {

namespace {

constexpr int kSlots = CStorage::kSlots;
constexpr int kSlotMinutes = 2;
// Mouse moves repaint a strip this high, not the whole view.
constexpr int kCursorStripHeight = 400;

// Slot 45 begins 90 minutes into the day and gives "01:30".
QString SlotTime(int slot) {
    const int minutes = kSlotMinutes * slot;
    return QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

// Whole seconds only: the frames within a second all give the same text.
QString FrameTime(std::int32_t frame) {
    const int seconds = frame / archive::kFramesPerSecond;
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

CTimelineView::CTimelineView(CStorage& storage, TimelineHost& host, CTimetitleForm& header, QWidget* parent)
    : QAbstractScrollArea(parent),
      storage_(storage),
      host_(host),
      header_(header),
      labelFont_(QStringLiteral("Arial Cyr")),
      cameraGlyph_(QStringLiteral(":/ui/bitmaps/timeline_camera_136.xpm")),
      markGlyph_(QStringLiteral(":/ui/bitmaps/timeline_mark_137.xpm")) {
    setObjectName(QStringLiteral("timelinePane"));
    labelFont_.setPixelSize(10);  // a 12-pixel character cell
    labelFont_.setWeight(QFont::Normal);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the axis never scrolls sideways
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    SetScrollHeight(0);

    clickTimer_.setObjectName(QStringLiteral("timer499011"));
    clickTimer_.setInterval(kClickDelayMs);
    connect(&clickTimer_, &QTimer::timeout, this, &CTimelineView::OnClickTimer);
    clickTimer_.start();

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The header draws the same axis, so it must follow each scroll. A preview is hidden because
    // the time under the mouse has changed.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        header_.SetAxis(Zoom(), AxisScroll());
        HidePreview();
        viewport()->update();
    });
    connect(&header_, &CTimetitleForm::ScaleChanged, this, &CTimelineView::UpdateHorizontalRange);

    preview_ = new CPreviewWindow(this);
    noPictureText_ = QStringLiteral("Нет записи до этого времени");
    earlierPictureText_ = QStringLiteral("Последний кадр до этого времени");
    previewTimer_.setSingleShot(true);
    previewTimer_.setInterval(kPreviewRestMs);
    connect(&previewTimer_, &QTimer::timeout, this, &CTimelineView::OnPreviewTimer);
    // The callback runs on the loader's thread, so it only posts. The key is compared later, on
    // the window thread, when the mouse may have moved on and the picture is no longer wanted.
    loader_ = std::make_unique<CPreviewLoader>(storage_, [this](const CPreviewLoader::Picture& picture) {
        ui::PostToThread(this, [this, picture] {
            if (previewKey_ == picture.key) ShowPreview(picture);
        });
    });
}

CTimelineView::~CTimelineView() {
    loader_.reset();  // its worker posts to this view
}

// Rounds down to a whole pixel. With 720 slots a day and 25 pixels an hour, slot 100 gives 2500 *
// 24 / 720 = 83.
int CTimelineView::SlotToOffset(int slot, int pixelsPerHour) {
    return slot * pixelsPerHour * 24 / kSlots;
}

// Rounds down too, so it does not exactly undo SlotToOffset: offset 83 at 25 pixels an hour gives
// slot 99, not 100. The result is not limited to the day; callers that need that clamp it.
int CTimelineView::OffsetToSlot(int offset, int pixelsPerHour) {
    if (pixelsPerHour <= 0) return 0;
    return offset * kSlots / (pixelsPerHour * 24);
}

std::vector<CTimelineView::NameLine> CTimelineView::NameLines(const std::string& name, int row) {
    const QString cut = QString::fromStdString(name).left(kMaxNameLength);
    const std::vector<std::string> lines = CStorage::BreakName(cut.toStdString(), kNameLineLength);
    const int top = kTopMargin + kRowHeight * row;
    std::vector<NameLine> placed;
    if (lines.size() < 2) {
        placed.push_back({QPoint(5, top + 8), cut});
        return placed;
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        placed.push_back({QPoint(5, top + 10 * static_cast<int>(k) + 1), QString::fromStdString(lines[k])});
    }
    return placed;
}

void CTimelineView::SetScrollHeight(int total) {
    scrollHeight_ = std::max(total, 0);
    UpdateScrollRange();
    // The height follows the rows, so their set changed: the day loading turns cameras on
    // without any other repaint of the timeline.
    viewport()->update();
}

void CTimelineView::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(viewport()->height(), 1));
    // The bar's maximum is the part that does not fit: 500 pixels of rows in a view of 300 give 0
    // to 200, and rows that fit give 0.
    bar->setRange(0, std::max(0, scrollHeight_ - viewport()->height()));
}

void CTimelineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void CTimelineView::RepaintTimeline() {
    // Many requests before the window thread gets round to it make one repaint: whoever finds the
    // flag already set leaves the work to the post under way.
    if (repaintQueued_.exchange(true)) return;
    ui::PostToThread(this, [this] {
        // Cleared before the update, so a request that comes from now on posts again and is not
        // lost.
        repaintQueued_ = false;
        viewport()->update();
    });
}

// --- Paint ----------------------------------------------------------------------------------

void CTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int sy = verticalScrollBar()->value();
    const QRect client = viewport()->rect();
    // Only the vertical scroll is put into the painter. The horizontal one is subtracted by hand
    // below, because names, glyphs and separators must not move sideways.
    painter.translate(0, -sy);
    painter.fillRect(client.translated(0, sy), Qt::white);

    // The rows of the cameras named here are the rows of their bars below.
    const std::vector<int> rows = Rows();
    if (rows.empty()) return;
    const int shown = static_cast<int>(rows.size());
    const int pph = storage_.PixelsPerHour();
    const int axisEnd = kLeftMargin + 24 * pph;
    // Zoomed, the axis is drawn at its own scale, moved left by the scroll and cut to its part.
    const int zpph = AxisPixelsPerHour();
    const int sx = AxisScroll();
    // The visible top and bottom in the painter's shifted coordinates, so that full-height lines
    // cover just what is on screen.
    const int top = client.top() + sy;
    const int bottom = client.bottom() + sy;
    const int rowsEnd = kTopMargin + kRowHeight * shown;

    painter.setFont(labelFont_);
    painter.setPen(Qt::black);
    const int ascent = painter.fontMetrics().ascent();
    for (int r = 0; r < shown; ++r) {
        const int camera = rows[static_cast<std::size_t>(r)];
        for (const NameLine& line : NameLines(storage_.CameraName(camera), r)) {
            painter.drawText(line.at + QPoint(0, ascent), line.text);
        }
        const int rowTop = kTopMargin + kRowHeight * r;
        painter.drawPixmap(kLeftMargin - 13, rowTop + 4, cameraGlyph_);
        painter.drawPixmap(kLeftMargin - 13, rowTop + 15, markGlyph_);
    }

    const bool zoomed = Zoom() > 1;
    const QRect axisPart(kLeftMargin - 1, top, axisEnd - kLeftMargin + 2, bottom - top + 1);
    painter.setClipRect(axisPart);
    // setClipRect also switches clipping on; this switches it off again when not zoomed, where
    // nothing can run out of the axis.
    painter.setClipping(zoomed);
    // The slot is read once so that both markers agree while playback moves it.
    const int markerX = kLeftMargin + SlotToOffset(storage_.ViewSlot(), zpph) - sx - 1;
    const auto fullHeight = [&](int x) { painter.drawLine(x, top, x, bottom); };
    painter.setPen(kMarkerColour);
    fullHeight(markerX);
    painter.setPen(kHourLineColour);
    // The hour lines end with the last row. Once the rows are scrolled out above the view, a line
    // from top to there would run upwards, so it is left out.
    if (rowsEnd - 1 >= top) {
        for (int h = 1; h <= 24; ++h) {
            const int x = kLeftMargin + h * zpph - sx;
            painter.drawLine(x, top, x, rowsEnd - 1);
        }
    }
    painter.setClipping(false);
    painter.setPen(kSeparatorColour);
    // One line more than there are rows, to close the last one.
    for (int r = 0; r <= shown; ++r) {
        const int y = kTopMargin + kRowHeight * r;
        painter.drawLine(client.left(), y, client.left() + axisEnd - 1, y);
    }
    painter.setClipRect(axisPart);
    painter.setClipping(zoomed);
    // Drawn a second time because the hour lines and separators have since crossed it.
    painter.setPen(kMarkerColour);
    fullHeight(markerX);
    painter.setPen(kCursorColour);
    // The cursor is kept as a viewport x, so no scroll is subtracted.
    fullHeight(cursorX_);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        DrawPresence(painter, rows[r], static_cast<int>(r), zpph, sx);
        if (rows[r] == motionCamera_) DrawMotion(painter, static_cast<int>(r), zpph, sx);
    }
}

// The position in the result is the row on screen. It is built afresh for each use, so painting
// and hit tests follow a change of the shown cameras.
std::vector<int> CTimelineView::Rows() const {
    std::vector<int> rows;
    for (int i = 0; i < storage_.CameraCount(); ++i) {
        const int camera = storage_.CameraAt(i);
        if (storage_.IsCameraShown(camera)) rows.push_back(camera);
    }
    return rows;
}

int CTimelineView::FrameToX(std::int32_t frame, int pixelsPerHour) {
    constexpr std::int64_t kDayFrames = std::int64_t{kSlots} * CStorage::kFramesPerSlot;
    // The product is formed in 64 bits, since a frame number of the day times the zoomed scale can
    // outgrow an int. The scroll is not included; callers account for it.
    return kLeftMargin + static_cast<int>(std::int64_t{frame} * 24 * pixelsPerHour / kDayFrames);
}

std::pair<int, int> CTimelineView::EventColumns(const MotionSpan& event, int pixelsPerHour) {
    const int left = FrameToX(event.first, pixelsPerHour);
    // The right column is inclusive and at least one past the left, so an event shorter than a
    // pixel at x 200 still covers 200 and 201.
    return {left, std::max(FrameToX(event.last, pixelsPerHour), left + 1)};
}

void CTimelineView::SetMotionEvents(int camera, std::vector<MotionSpan> events) {
    // Events are kept for one camera at a time; a new call replaces the former camera's.
    motionCamera_ = camera;
    motionEvents_ = std::move(events);
    viewport()->update();
}

void CTimelineView::DrawMotion(QPainter& painter, int row, int pixelsPerHour, int scroll) {
    if (pixelsPerHour <= 0) return;
    // Under the presence bar, so that both stay visible.
    const int centre = kRowHeight * row + kTopMargin + 13;
    for (const MotionSpan& event : motionEvents_) {
        const auto [left, right] = EventColumns(event, pixelsPerHour);
        painter.fillRect(left - scroll, centre + 1, right - left + 1, 9, kMotionColour);
    }
}

// Returns the first frame of the event at a viewport point, or -1. It measures against the columns
// DrawMotion fills, by adding the scroll to the point instead of subtracting it from the event.
std::int32_t CTimelineView::MotionEventAt(QPoint point) const {
    if (motionEvents_.empty()) return -1;
    const std::vector<int> rows = Rows();
    const int y = point.y() + verticalScrollBar()->value() - kTopMargin;
    // Needed before the division, which rounds towards zero and would put a point just above the
    // rows into row 0.
    if (y < 0) return -1;
    const auto row = static_cast<std::size_t>(y / kRowHeight);
    if (row >= rows.size() || rows[row] != motionCamera_) return -1;
    const int pph = AxisPixelsPerHour();
    const int x = point.x() + AxisScroll();
    // The nearest event within reach: events a pixel apart stay apart.
    std::int32_t best = -1;
    // One more than the reach, so that an event exactly kMotionHitPixels away still counts. Of two
    // equally near events the one earlier in the list wins.
    int bestDistance = kMotionHitPixels + 1;
    for (const MotionSpan& event : motionEvents_) {
        const auto [left, right] = EventColumns(event, pph);
        const int distance = x < left ? left - x : x > right ? x - right : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = event.first;
        }
    }
    return best;
}

void CTimelineView::DrawPresence(QPainter& painter, int camera, int row, int pixelsPerHour, int scroll) {
    const int axis = 24 * pixelsPerHour;
    const int centre = kRowHeight * row + kTopMargin + 13;
    if (axis <= 0) return;  // a header too narrow leaves no axis to draw on
    // Only the columns of the visible part: the whole day at the finest zoom is tens of
    // thousands of them.
    const int first = scroll, end = std::min(axis, scroll + AxisWidth());
    if (end <= first) return;
    painter.setPen(kUpperGuideColour);
    painter.drawLine(kLeftMargin, centre - 5, kLeftMargin + end - first - 1, centre - 5);
    painter.setPen(kLowerGuideColour);
    painter.drawLine(kLeftMargin, centre + 5, kLeftMargin + end - first - 1, centre + 5);
    // Each recorded slot fills the columns back to its predecessor's x, so a run of recorded
    // slots is one solid bar. The columns are gathered first and drawn as runs. Zoomed, where a
    // slot is several pixels wide, it fills its own columns instead: from its x to the next's.
    std::vector<bool> filled(static_cast<std::size_t>(end - first), false);
    const bool own = Zoom() > 1;
    // Before the first slot there is no predecessor; the clamp to the visible columns below takes
    // care of the -1.
    int prev = -1;
    for (int s = 0; s < kSlots; ++s) {
        const int x = SlotToOffset(s, pixelsPerHour);
        if (storage_.SlotPresence(camera, s) != 0) {
            // Unzoomed, with 720 slots over 960 pixels, slots 2 and 3 lie at x 2 and 4. Slot 3
            // fills 2 to 4, so column 3, where no slot begins, leaves no hole in the bar.
            const int from = own ? x : prev, to = own ? SlotToOffset(s + 1, pixelsPerHour) - 1 : x;
            for (int c = std::max(from, first); c <= std::min(to, end - 1); ++c) {
                filled[static_cast<std::size_t>(c - first)] = true;
            }
        }
        prev = x;
    }
    for (int c = 0; c < static_cast<int>(filled.size());) {
        if (!filled[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        // A run is drawn as one rectangle: columns 1 and 2 filled between empty ones give x 1 and
        // width 2.
        int stop = c;
        while (stop < static_cast<int>(filled.size()) && filled[static_cast<std::size_t>(stop)]) ++stop;
        painter.fillRect(kLeftMargin + c, centre - 10, stop - c, 10, kBarColour);
        c = stop;
    }
}

// --- Mouse, keys, timer ---------------------------------------------------------------------

void CTimelineView::mouseMoveEvent(QMouseEvent* event) {
    // Gives the view the keyboard as soon as the mouse moves over it, so the frame keys work
    // without a click.
    setFocus();
    const QPoint point = event->position().toPoint();
    const int x = point.x();
    const int pph = storage_.PixelsPerHour();
    // Done before the range check, so that moving off the axis also hides the preview.
    TrackPreview(point);
    if (x < kLeftMargin || x >= kLeftMargin + 24 * pph) return;
    cursorX_ = point.y() < 0 ? kHiddenCursor : x;
    UpdateCaption(x);
    // The strip covers the old and the new cursor line with a pixel to spare: from x 100 to 120 it
    // is 99 to 121. Without the old x the former line would stay on screen.
    const int left = std::min(x, lastMouse_.x()) - 1, right = std::max(x, lastMouse_.x()) + 1;
    viewport()->update(QRect(left, 0, right - left + 1, kCursorStripHeight));
    lastMouse_ = point;
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CTimelineView::UpdateCaption(int x) {
    const int zpph = AxisPixelsPerHour();
    if (x <= kLeftMargin || zpph <= 0) return;
    const int offset = x - kLeftMargin + AxisScroll();
    const int hour = offset / zpph;
    // One hour cell carries the time at once, so the former cell is emptied when the mouse enters
    // another.
    if (hour != captionHour_) header_.SetHourCaption(captionHour_, QString());
    // At 60 pixels an hour, offset 90 lies in hour 1 and, with 720 slots, in slot 45, so that cell
    // reads "01:30".
    header_.SetHourCaption(hour, SlotTime(OffsetToSlot(offset, zpph)));
    captionHour_ = hour;
}

void CTimelineView::mousePressEvent(QMouseEvent* event) {
    HidePreview();
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (storage_.ShownCount() == 0) return;
    const int x = event->position().toPoint().x();
    const int pph = storage_.PixelsPerHour();
    if (x >= kLeftMargin + 24 * pph) return;
    if (const std::int32_t frame = MotionEventAt(event->position().toPoint()); frame >= 0) {
        // The event's own frame, not the slot the click timer would jump to.
        pendingClickX_ = -1;
        // Motion events come before the ordinary click: the marker is left alone and an earlier
        // click still waiting has just been cancelled.
        emit MotionEventClicked(frame);
        return;
    }
    pendingClickX_ = x;
    // The offset and zoom are kept with the click, so that scrolling or zooming before the timer
    // fires does not change the time that was clicked.
    pendingClickOffset_ = x - kLeftMargin + AxisScroll();
    pendingClickZoom_ = Zoom();
    // Left of the axis is midnight; the marker never goes before it. Only the marker moves now:
    // playback stays in its slot until the jump.
    storage_.SetViewSlot(x < kLeftMargin ? 0 : OffsetToSlot(pendingClickOffset_, AxisPixelsPerHour()));
    viewport()->update();
    QAbstractScrollArea::mousePressEvent(event);
}

// The timer runs all the time, so a click waits for its next tick, at most about one interval. A
// second click before that replaces the first.
void CTimelineView::OnClickTimer() {
    if (pendingClickX_ == -1) return;
    const int x = pendingClickX_;
    // Cleared before the host is called, so that a further tick during a prompt or jump does not
    // handle the same click again.
    pendingClickX_ = -1;
    if (!host_.LayoutChosen()) {
        host_.LayoutPrompt();
        return;
    }
    // The header may have narrowed since the click; the jump stays inside the day.
    const int slot =
        x < kLeftMargin ? 0 : OffsetToSlot(pendingClickOffset_, storage_.PixelsPerHour() * pendingClickZoom_);
    host_.JumpTo(std::clamp(slot, 0, kSlots - 1));
}

void CTimelineView::keyPressEvent(QKeyEvent* event) {
    if (!storage_.IsHeld()) {
        // Leaves the key to the parent widget while playback is not held.
        event->ignore();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Comma:
        case Qt::Key_Less:
            storage_.StepFrame(Direction::Backward);
            break;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            storage_.StepFrame(Direction::Forward);
            break;
        case Qt::Key_F5:
            storage_.WakeCameras();
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void CTimelineView::wheelEvent(QWheelEvent* event) {
    event->accept();  // the wheel never scrolls the timeline
    if (!(event->modifiers() & Qt::ControlModifier)) return;
    // Fine-grained wheels send parts of a step; they add up to whole steps.
    wheelAngle_ += event->angleDelta().y();
    // A usual wheel notch is 120. Three events of 50 make 150: one step, with 30 carried over.
    // Scrolling back works alike, as the division rounds towards zero.
    const int steps = wheelAngle_ / 120;
    wheelAngle_ -= steps * 120;
    if (steps != 0) SetZoomIndex(zoomIndex_ + steps, event->position().toPoint().x());
}

// --- Zoom -----------------------------------------------------------------------------------

int CTimelineView::AxisScroll() const {
    // The bar may still hold a value from a wider axis or higher zoom, so it is limited here to
    // what the present scale allows.
    return std::clamp(horizontalScrollBar()->value(), 0, std::max(0, AxisWidth() * (Zoom() - 1)));
}

// Gives the first frame that belongs to the pixel, as the division rounds down, or -1 off the
// axis. The product needs 64 bits.
std::int32_t CTimelineView::FrameAtX(int x) const {
    const int pph = storage_.PixelsPerHour();
    if (pph <= 0 || x < kLeftMargin || x >= kLeftMargin + AxisWidth()) return -1;
    const std::int64_t offset = x - kLeftMargin + AxisScroll();
    return static_cast<std::int32_t>(offset * archive::kFramesPerDay /
                                     (24 * std::int64_t{AxisPixelsPerHour()}));
}

void CTimelineView::SetZoomIndex(int index, int anchorX) {
    index = std::clamp(index, 0, static_cast<int>(kZooms.size()) - 1);
    if (index == zoomIndex_) return;
    HidePreview();
    const std::int64_t visible = AxisWidth();
    const std::int64_t anchor = std::clamp<std::int64_t>(anchorX - kLeftMargin, 0, visible);
    // The offset under the mouse at the old zoom; it must be taken before zoomIndex_ changes,
    // since AxisScroll depends on it.
    const std::int64_t before = std::int64_t{AxisScroll()} + anchor;
    const std::int64_t oldZoom = Zoom();
    zoomIndex_ = index;
    // The new range must be in place first, because setValue limits the value to it.
    UpdateHorizontalRange();
    // The time under the mouse stays under it, as far as the day's ends allow.
    horizontalScrollBar()->setValue(static_cast<int>(before * Zoom() / oldZoom - anchor));
    header_.SetAxis(Zoom(), AxisScroll());
    // The mouse has not moved, but its x can now stand for another time.
    UpdateCaption(lastMouse_.x());
    viewport()->update();
}

void CTimelineView::UpdateHorizontalRange() {
    const int visible = AxisWidth();
    QScrollBar* bar = horizontalScrollBar();
    setHorizontalScrollBarPolicy(Zoom() > 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // An axis 720 pixels wide at zoom 4 is 2880 long, so the scroll runs from 0 to 2160.
    bar->setRange(0, std::max(0, visible * (Zoom() - 1)));
    bar->setPageStep(std::max(visible, 1));
    bar->setSingleStep(std::max(1, AxisPixelsPerHour() / 6));  // ten minutes
    header_.SetAxis(Zoom(), AxisScroll());
    viewport()->update();
}

// --- Previews -------------------------------------------------------------------------------

void CTimelineView::ApplyTexts(const ui::TextTable& texts) {
    noPictureText_ =
        QString::fromStdString(texts.Text(TextId::PreviewNothingRecorded, "Нет записи до этого времени"));
    earlierPictureText_ =
        QString::fromStdString(texts.Text(TextId::PreviewEarlierPicture, "Последний кадр до этого времени"));
}

void CTimelineView::StopPreviews() {
    // Hiding also forgets the wanted key, so a picture already posted to this thread is ignored
    // when it arrives after the stop.
    HidePreview();
    loader_->Stop();
}

// The row's camera at a viewport y, or -1 in the top margin, above the view or below the last row.
int CTimelineView::CameraAtY(int y) const {
    const int inRows = y + verticalScrollBar()->value() - kTopMargin;
    if (y < 0 || inRows < 0) return -1;
    const std::vector<int> rows = Rows();
    const auto row = static_cast<std::size_t>(inRows / kRowHeight);
    return row < rows.size() ? rows[row] : -1;
}

void CTimelineView::TrackPreview(QPoint point) {
    const int camera = CameraAtY(point.y());
    const std::int32_t frame = FrameAtX(point.x());
    if (camera < 0 || frame < 0) {
        HidePreview();
        return;
    }
    // Updated even when the key stays the same, so a picture still being read appears at the
    // latest mouse position.
    previewAt_ = point;
    const CPreviewLoader::Key key{camera, frame};
    if (previewKey_ == key) return;
    if (preview_->isVisible()) {
        // Shown already: the picture follows the mouse without waiting for it to rest.
        RequestPreview(key);
        return;
    }
    // Forgets the former key, so its late result cannot open the window while the mouse is moving.
    // Starting a running timer restarts it, so only a full rest lets it fire.
    previewKey_.reset();
    previewTimer_.start();
}

void CTimelineView::OnPreviewTimer() {
    // Looked up again because the rows or the scroll may have changed while the mouse rested.
    const int camera = CameraAtY(previewAt_.y());
    const std::int32_t frame = FrameAtX(previewAt_.x());
    if (camera >= 0 && frame >= 0) RequestPreview({camera, frame});
}

void CTimelineView::RequestPreview(const CPreviewLoader::Key& key) {
    // Set before the request, since the loader's result is shown only when it matches this key.
    previewKey_ = key;
    if (const auto picture = loader_->Cached(key)) {
        ShowPreview(*picture);
        return;
    }
    loader_->Request(key);
}

void CTimelineView::ShowPreview(const CPreviewLoader::Picture& picture) {
    // The time is the one asked for, even if the picture is from an earlier slot; the added line
    // then says so.
    QString caption = QString::fromStdString(storage_.CameraName(picture.key.camera)) + QStringLiteral("  ") +
                      FrameTime(picture.key.frame);
    if (picture.image.isNull()) {
        caption += QLatin1Char('\n') + noPictureText_;
    } else if (picture.earlier) {
        caption += QLatin1Char('\n') + earlierPictureText_;
    }
    preview_->Show(picture.image, caption, viewport()->mapToGlobal(previewAt_));
}

// All three are needed: the timer could still start a request, and a read under way could still
// deliver a picture that reopens the window.
void CTimelineView::HidePreview() {
    previewTimer_.stop();
    previewKey_.reset();
    preview_->hide();
}

bool CTimelineView::viewportEvent(QEvent* event) {
    // No mouse move arrives once the mouse is outside, so leaving must hide the preview here.
    if (event->type() == QEvent::Leave) HidePreview();
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace tovira::ui
