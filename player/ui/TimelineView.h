#pragma once
// CTimelineView, the pane under the hour header: one row per shown camera with its name and a
// bar over each recorded 2-minute slot of the day, a red marker at the engine's current slot and
// a yellow line under the mouse. A click on the axis jumps there (after the click timer, so that
// quick clicks collapse into the last one); while paused, comma and full stop step frames. The
// events of a motion search lie under one camera's bars; a click on one asks for its first frame.
//
// Everything here runs on the GUI thread except RepaintTimeline, which the engine's threads call.

#include <QAbstractScrollArea>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/Storage.h"

namespace tovira::ui {

class CTimetitleForm;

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

    CTimelineView(CStorage& storage, TimelineHost& host, CTimetitleForm& header, QWidget* parent = nullptr);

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

  private:
    int AxisWidth() const { return 24 * storage_.PixelsPerHour(); }
    void DrawPresence(QPainter& painter, int camera, int row, int pixelsPerHour);
    void DrawMotion(QPainter& painter, int row, int pixelsPerHour);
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
    int scrollHeight_ = 0;
    int motionCamera_ = -1;
    std::vector<MotionSpan> motionEvents_;
    // Set by the first repaint request of the engine's threads until the GUI thread serves it,
    // so that a busy engine queues one repaint, not thousands.
    std::atomic<bool> repaintQueued_{false};
};

}  // namespace tovira::ui
