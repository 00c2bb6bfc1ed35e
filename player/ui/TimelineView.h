#pragma once
// CTimelineView, the pane under the hour header: one row per shown camera with its name and a
// bar over each recorded 2-minute slot of the day, a red marker at the engine's current slot and
// a yellow line under the mouse. A click on the axis jumps there (after the click timer, so that
// quick clicks collapse into the last one); while paused, comma and full stop step frames. The
// events of a motion search lie under one camera's bars; a click on one asks for its first frame.
// Ctrl+wheel zooms the axis from the whole day down to one hour around the mouse, with a
// horizontal scroll bar; the mouse resting on a row shows that camera's picture of the time.
//
// Everything here runs on the GUI thread except RepaintTimeline, which the engine's threads call.

#include <QAbstractScrollArea>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TimelinePreview.h"
#include "engine/Storage.h"

namespace tovira::ui {

class CTimetitleForm;
class TextTable;

// What the timeline needs of the main frame. The main frame implements it; tests use a fake.
class TimelineHost {
  public:
    virtual ~TimelineHost() = default;
    // A video layout has been chosen; without one a jump runs the layout prompt instead.
    virtual bool LayoutChosen() const = 0;
    virtual void LayoutPrompt() = 0;
    // Plays forward from `slot`, with every state change of forward play.
    virtual void JumpTo(int slot) = 0;
};

class CTimelineView : public QAbstractScrollArea, public TimelineListener {
    Q_OBJECT

  public:
    static constexpr int kLeftMargin = 160;
    static constexpr int kTopMargin = 15;
    static constexpr int kRowHeight = 25;
    static constexpr int kClickDelayMs = 1500;  // timer 499011
    static constexpr int kHiddenCursor = -10;
    static constexpr int kMaxNameLength = 254;
    static constexpr int kNameLineLength = 28;

    static inline const QColor kMarkerColour{255, 50, 50};
    static inline const QColor kHourLineColour{200, 200, 200};
    static inline const QColor kSeparatorColour{240, 240, 240};
    static inline const QColor kCursorColour{200, 200, 0};
    static inline const QColor kUpperGuideColour{150, 150, 200};
    static inline const QColor kLowerGuideColour{150, 200, 150};
    static inline const QColor kBarColour{150, 80, 80};
    static inline const QColor kMotionColour{0, 150, 230};
    // A click this close to a motion event (pixels) hits it.
    static constexpr int kMotionHitPixels = 3;
    // The axis shows 24 / zoom hours; each Ctrl+wheel step moves one zoom along.
    static constexpr std::array<int, 6> kZooms{1, 2, 4, 8, 12, 24};
    // The mouse rests this long on a row before its picture is asked for.
    static constexpr int kPreviewRestMs = 300;

    CTimelineView(CStorage& storage, TimelineHost& host, CTimetitleForm& header, QWidget* parent = nullptr);
    ~CTimelineView() override;

    // Slot s starts at this x offset from hour 0, and an offset lies in this slot; both are 0
    // while the axis has no width. Offsets left of the axis give negative slots.
    static int SlotToOffset(int slot, int pixelsPerHour);
    static int OffsetToSlot(int offset, int pixelsPerHour);

    // Where the lines of a camera's name are drawn in row `row`: each line's top-left point.
    struct NameLine {
        QPoint at;
        QString text;
    };
    static std::vector<NameLine> NameLines(const std::string& name, int row);

    // The camera form sets the height of everything there is to scroll through.
    void SetScrollHeight(int total);
    int ScrollHeight() const { return scrollHeight_; }

    // The motion events drawn on `camera`'s row, each its first and last frame of the day; an
    // empty list (or camera -1) draws none.
    struct MotionSpan {
        std::int32_t first = 0, last = 0;
    };
    void SetMotionEvents(int camera, std::vector<MotionSpan> events);
    int MotionCamera() const { return motionCamera_; }
    const std::vector<MotionSpan>& MotionEvents() const { return motionEvents_; }
    // The x of a frame of the day on the axis (from the view's left edge).
    static int FrameToX(std::int32_t frame, int pixelsPerHour);
    // The first and last x an event covers: an event of a few seconds is still two pixels wide.
    static std::pair<int, int> EventColumns(const MotionSpan& event, int pixelsPerHour);
    // The first frame of the motion event under a point of the viewport, or -1.
    std::int32_t MotionEventAt(QPoint point) const;

    // From any thread: the view repaints on the GUI thread soon after.
    void RepaintTimeline() override;
    // Acts on the click waiting for the timer (timer 499011 calls it).
    void OnClickTimer();

    // The zoom in use (one of kZooms), the pixels per hour it draws at and how far the axis is
    // scrolled (pixels of the zoomed axis left of the visible part).
    int Zoom() const { return kZooms[static_cast<std::size_t>(zoomIndex_)]; }
    int AxisPixelsPerHour() const { return storage_.PixelsPerHour() * Zoom(); }
    int AxisScroll() const;
    // The frame of the day at an x of the viewport on the axis, or -1 off it.
    std::int32_t FrameAtX(int x) const;

    // The picture window's texts in the language in use.
    void ApplyTexts(const ui::TextTable& texts);
    // Forgets the pictures and waits for the one being read: the archive is about to change.
    void StopPreviews();
    CPreviewWindow& PreviewWindow() { return *preview_; }
    QTimer& PreviewTimer() { return previewTimer_; }

    int CursorX() const { return cursorX_; }
    int PendingClickX() const { return pendingClickX_; }
    QTimer& ClickTimer() { return clickTimer_; }

  signals:
    // A click on a motion event: its first frame.
    void MotionEventClicked(std::int32_t frame);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    int AxisWidth() const { return 24 * storage_.PixelsPerHour(); }
    // The zoom becomes kZooms[index], keeping the time under `anchorX` where it is.
    void SetZoomIndex(int index, int anchorX);
    void UpdateHorizontalRange();
    // The camera of the row under a point of the viewport, or -1.
    int CameraAtY(int y) const;
    void TrackPreview(QPoint point);
    void HidePreview();
    void OnPreviewTimer();
    void RequestPreview(const CPreviewLoader::Key& key);
    void ShowPreview(const CPreviewLoader::Picture& picture);
    // The time under `x` into its hour column of the header.
    void UpdateCaption(int x);
    // At the axis' scale, its first `scroll` pixels left of the view.
    void DrawPresence(QPainter& painter, int camera, int row, int pixelsPerHour, int scroll);
    void DrawMotion(QPainter& painter, int row, int pixelsPerHour, int scroll);
    // The shown cameras in the order of their rows.
    std::vector<int> Rows() const;
    void UpdateScrollRange();

    CStorage& storage_;
    TimelineHost& host_;
    CTimetitleForm& header_;
    QFont labelFont_;
    QPixmap cameraGlyph_;  // bitmap 136
    QPixmap markGlyph_;    // bitmap 137
    QTimer clickTimer_;
    int cursorX_ = kHiddenCursor;
    QPoint lastMouse_{0, 0};
    int pendingClickX_ = -1;
    // The click's place on the axis and the zoom it was made at, so that a scroll before the
    // timer does not move the jump.
    int pendingClickOffset_ = 0;
    int pendingClickZoom_ = 1;
    int zoomIndex_ = 0;
    int captionHour_ = -1;  // the header column showing the mouse's time
    int wheelAngle_ = 0;    // eighths of a degree not yet a zoom step
    QTimer previewTimer_;
    std::optional<CPreviewLoader::Key> previewKey_;  // under the resting mouse
    QPoint previewAt_;
    QString noPictureText_, earlierPictureText_;
    CPreviewWindow* preview_;  // a window of its own, owned as a child
    int scrollHeight_ = 0;
    int motionCamera_ = -1;
    std::vector<MotionSpan> motionEvents_;
    // Set by the first repaint request of the engine's threads until the GUI thread serves it,
    // so that a busy engine queues one repaint, not thousands.
    std::atomic<bool> repaintQueued_{false};
    // Last: its worker, which posts to this view, ends before the rest goes.
    std::unique_ptr<CPreviewLoader> loader_;
};

}  // namespace tovira::ui
