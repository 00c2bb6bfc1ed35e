// The timeline and its hour header over a real engine and a small archive: the scale the header
// sets, the captions the mouse writes, the click that waits for its timer, the picture the view
// paints, and the jump that makes the main frame play.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QWheelEvent>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ArchiveFixture.h"
#include "Cp1251.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WaitFor.h"
#include "engine/Storage.h"
#include "ui/TextTable.h"
#include "ui/TimelineView.h"
#include "ui/TimetitleForm.h"

namespace tovira::test {
using ui::CMainFrame;
using ui::CPreviewWindow;
using ui::CTimelineView;
using ui::CTimetitleForm;
using ui::TimelineHost;
namespace {

constexpr int L = CTimelineView::kLeftMargin;
const std::string kDate = "12-03-2024";

// A style whose vertical scroll bar is a known width, so the column arithmetic is the same
// under every platform style.
class FixedScrollBarStyle : public QProxyStyle {
  public:
    explicit FixedScrollBarStyle(int extent) : extent_(extent) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        return metric == PM_ScrollBarExtent ? extent_ : QProxyStyle::pixelMetric(metric, option, widget);
    }

  private:
    int extent_;
};

class FakeHost : public TimelineHost {
  public:
    bool LayoutChosen() const override { return layoutChosen; }
    void LayoutPrompt() override { ++prompts; }
    void JumpTo(int slot) override { jumps.push_back(slot); }
    bool layoutChosen = true;
    int prompts = 0;
    std::vector<int> jumps;
};

class TimelineTest : public ::testing::Test {
  protected:
    TempDir dir;
    ScriptedPrompts prompts;
    CStorage storage{prompts, dir / "logs"};
    FakeHost host;
    FixedScrollBarStyle style{17};
    QWidget window;
    CTimetitleForm header{storage, &window};
    CTimelineView view{storage, host, header, &window};

    TimelineTest() {
        header.setStyle(&style);
        window.resize(1000, 300);
        header.setGeometry(0, 0, 1000, 23);
        view.setGeometry(0, 23, 1000, 277);
        window.show();
    }
    ~TimelineTest() override { storage.Stop(); }

    // Cameras with names, shown in list order, each recording `slots`.
    void ShowCameras(const std::vector<std::pair<std::string, std::vector<int>>>& cameras) {
        std::filesystem::create_directories(dir / "archive");
        const std::string day = dir / ("archive/" + kDate);
        for (std::size_t c = 0; c < cameras.size(); ++c) {
            for (const int slot : cameras[c].second) WriteTestSlot(day, static_cast<int>(c), slot, 1);
        }
        ASSERT_TRUE(storage.InitSystem(5, 4, std::vector<std::string>{dir / "archive"}));
        ASSERT_TRUE(storage.SelectDate(kDate));
        for (std::size_t c = 0; c < cameras.size(); ++c) {
            const int camera = static_cast<int>(c);
            storage.AddCamera(camera);
            storage.SetCameraName(camera, cameras[c].first);
            storage.SetCameraShown(camera, true);
            storage.BuildSlotPresence(camera);
        }
        view.SetScrollHeight(25 * static_cast<int>(cameras.size()) + 20);
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void MoveTo(int x, int y = 30) { Mouse(QEvent::MouseMove, QPoint(x, y)); }
    void Click(int x, int y = 30) { Mouse(QEvent::MouseButtonPress, QPoint(x, y), Qt::LeftButton); }
    QImage Picture() { return view.viewport()->grab().toImage(); }
    QString Caption(int h) { return header.HourLabel(h).text(); }
};

TEST_F(TimelineTest, HeaderWidthSetsTheScaleAndPlacesTheHourColumns) {
    struct Case {
        int width, extent, pixelsPerHour;
    } cases[] = {
        {1000, 17, 34},                                  // (1000 - 160 - 18) / 24
        {1000, 40, 33},                                  // a wider scroll bar leaves less room
        {160 + 18 + 24, 17, 1}, {160 + 18 + 23, 17, 0},  // too narrow: the axis has no width
        {100, 17, 0},                                    // narrower than the names: still 0, never negative
    };
    for (const Case& c : cases) {
        FixedScrollBarStyle local(c.extent);
        header.setStyle(&local);
        header.resize(c.width, 23);
        header.Layout();
        SCOPED_TRACE(c.width);
        EXPECT_EQ(storage.PixelsPerHour(), c.pixelsPerHour);
        for (int h : {0, 23}) {
            EXPECT_EQ(header.HourLabel(h).geometry(),
                      QRect(L + h * c.pixelsPerHour + 1, 1, c.pixelsPerHour, 21));
        }
    }
    header.setStyle(&style);
    header.resize(1000, 23);
    header.Layout();
    EXPECT_EQ(header.HourLabel(0).x(), 161);
    EXPECT_EQ(header.HourLabel(23).x(), 943);
}

TEST_F(TimelineTest, SlotsAndPixelsConvertBothWays) {
    struct Case {
        int pixelsPerHour, slot, offset;
    } toOffset[] = {{10, 359, 119}, {10, 360, 120}, {10, 719, 239}, {34, 300, 340}, {0, 500, 0}};
    for (const Case& c : toOffset) EXPECT_EQ(CTimelineView::SlotToOffset(c.slot, c.pixelsPerHour), c.offset);
    struct Back {
        int pixelsPerHour, offset, slot;
    } toSlot[] = {{10, 120, 360}, {10, 119, 357}, {10, 239, 717}, {34, 815, 719}, {0, 50, 0}, {10, -5, -15}};
    for (const Back& c : toSlot) EXPECT_EQ(CTimelineView::OffsetToSlot(c.offset, c.pixelsPerHour), c.slot);
}

TEST_F(TimelineTest, MouseWritesTheTimeIntoItsHourColumnAndRestoresTheOneItLeft) {
    storage.SetPixelsPerHour(10);
    EXPECT_EQ(Caption(12), QStringLiteral("13ч"));
    MoveTo(L + 119);  // 11:54 in column 11
    EXPECT_EQ(Caption(11), "11:54");
    MoveTo(L + 120);  // 12:00: column 11 gets its hour back, without the suffix
    EXPECT_EQ(Caption(11), "12 ");
    EXPECT_EQ(Caption(12), "12:00");
    EXPECT_EQ(view.CursorX(), L + 120);
    MoveTo(L + 121);  // the next slot of the same column
    EXPECT_EQ(Caption(12), "12:06");

    // Off the axis nothing changes, and the position is not remembered.
    MoveTo(L + 240);
    MoveTo(L - 1);
    EXPECT_EQ(view.CursorX(), L + 121);
    EXPECT_EQ(Caption(12), "12:06");
    MoveTo(L + 130);  // from L + 121: column 12 is restored, then written
    EXPECT_EQ(Caption(13), "13:00");
    EXPECT_EQ(Caption(12), "13 ");

    header.SetHourCaption(24, "x");  // outside the columns: ignored
    header.SetHourCaption(-1, "x");
    EXPECT_EQ(Caption(23), QStringLiteral("24ч"));
}

TEST_F(TimelineTest, ClicksWaitForTheTimerAndCollapseIntoTheLast) {
    ShowCameras({{"Door", {300}}});
    storage.SetPixelsPerHour(10);
    EXPECT_EQ(view.ClickTimer().objectName(), "timer499011");
    EXPECT_EQ(view.ClickTimer().interval(), 1500);
    EXPECT_TRUE(view.ClickTimer().isActive());

    Click(L + 120);
    EXPECT_EQ(storage.ViewSlot(), 360);  // the marker moves at once, the engine's slot does not
    EXPECT_EQ(storage.CurrentSlot(), -1);
    Click(L + 200);  // half a second later, within the same period
    EXPECT_EQ(storage.ViewSlot(), 600);
    EXPECT_TRUE(host.jumps.empty());
    view.OnClickTimer();
    view.OnClickTimer();
    EXPECT_EQ(host.jumps, std::vector<int>{600});

    struct Case {
        int x;
        std::optional<int> jump;
    } cases[] = {
        {L + 239, 717},
        {L - 100, 0},             // on the names: midnight
        {L + 240, std::nullopt},  // right of the axis
    };
    for (const Case& c : cases) {
        host.jumps.clear();
        Click(c.x);
        view.OnClickTimer();
        EXPECT_EQ(host.jumps, c.jump ? std::vector<int>{*c.jump} : std::vector<int>{}) << c.x;
        if (c.jump) {
            EXPECT_EQ(storage.ViewSlot(), *c.jump);
        }
    }

    // With no layout chosen the prompt runs and the click is dropped.
    host.jumps.clear();
    host.layoutChosen = false;
    Click(L + 50);
    view.OnClickTimer();
    EXPECT_EQ(host.prompts, 1);
    host.layoutChosen = true;
    view.OnClickTimer();
    EXPECT_TRUE(host.jumps.empty());

    // With no axis only clicks on the names count, and they go to midnight.
    storage.SetPixelsPerHour(0);
    Click(L);
    Click(L - 10);
    EXPECT_EQ(storage.ViewSlot(), 0);
    view.OnClickTimer();
    EXPECT_EQ(host.jumps, std::vector<int>{0});
}

TEST_F(TimelineTest, ClicksWithoutShownCamerasAreIgnored) {
    storage.SetPixelsPerHour(10);
    storage.SetViewSlot(5);
    Click(L + 20);
    view.OnClickTimer();
    EXPECT_EQ(view.PendingClickX(), -1);
    EXPECT_EQ(storage.ViewSlot(), 5);
    EXPECT_TRUE(host.jumps.empty());
}

TEST_F(TimelineTest, NamesBreakAtBlanksPastTwentyEightCharacters) {
    using Lines = std::vector<std::pair<QPoint, QString>>;
    struct Case {
        std::string name;
        int row;
        Lines lines;
    } cases[] = {
        {"Gate", 0, {{{5, 15 + 8}, "Gate"}}},
        {"Gate", 2, {{{5, 65 + 8}, "Gate"}}},
        {"Parking lot north side camera one",
         1,
         {{{5, 40 + 1}, "Parking lot north side"}, {{5, 40 + 11}, "camera one"}}},
        {"Corridor of the second floor near the lift hall",
         0,
         {{{5, 16}, "Corridor of the second floor"}, {{5, 26}, "near the lift hall"}}},
        {std::string(40, 'W'), 0, {{{5, 23}, QString(40, 'W')}}},
    };
    for (const Case& c : cases) {
        Lines got;
        for (const auto& line : CTimelineView::NameLines(c.name, c.row)) got.emplace_back(line.at, line.text);
        EXPECT_EQ(got, c.lines) << c.name;
    }
    EXPECT_EQ(CTimelineView::NameLines(std::string(300, 'a'), 0).at(0).text.size(), 254);
}

// Painted at 10 pixels per hour: camera 0 records slots 99 and 101 and the hour 10:00 - 10:58
// (300 - 329), camera 1 records slot 100.
TEST_F(TimelineTest, PaintsMarkerLinesCursorAndPresenceBars) {
    ShowCameras({{"Door", {99,  101, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313,
                           314, 315, 316, 317, 318, 319, 320, 321, 322, 323, 324, 325, 326, 327, 328, 329}},
                 {"Yard", {100}}});
    storage.SetPixelsPerHour(10);
    storage.SetViewSlot(450);  // 15:00, x offset 150
    MoveTo(L + 200);
    const QImage image = Picture();
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    const QColor white(Qt::white);

    // Marker over everything but the bars, full height; hour lines down to the last row.
    EXPECT_EQ(at(L + 149, 0), CTimelineView::kMarkerColour);
    EXPECT_EQ(at(L + 149, 15), CTimelineView::kMarkerColour);
    EXPECT_EQ(at(L + 149, 270), CTimelineView::kMarkerColour);
    EXPECT_EQ(at(L + 151, 0), white);
    EXPECT_EQ(at(L + 30, 5), CTimelineView::kHourLineColour);
    EXPECT_EQ(at(L + 240, 64), CTimelineView::kHourLineColour);
    EXPECT_EQ(at(L + 30, 66), white);
    EXPECT_EQ(at(L + 31, 5), white);
    // Separators at each row's top and under the last, from the left edge to the axis' end.
    for (int y : {15, 40, 65}) {
        EXPECT_EQ(at(0, y), CTimelineView::kSeparatorColour) << y;
        EXPECT_EQ(at(L + 239, y), CTimelineView::kSeparatorColour) << y;
        EXPECT_EQ(at(L + 241, y), white) << y;
    }
    EXPECT_EQ(at(L + 200, 100), CTimelineView::kCursorColour);
    // Guides 5 above and below each row's centre line (28, 53).
    EXPECT_EQ(at(L + 5, 23), CTimelineView::kUpperGuideColour);
    EXPECT_EQ(at(L + 5, 33), CTimelineView::kLowerGuideColour);
    EXPECT_EQ(at(L + 5, 58), CTimelineView::kLowerGuideColour);
    EXPECT_EQ(at(L + 239, 23), CTimelineView::kUpperGuideColour);
    EXPECT_EQ(at(L + 241, 23), white);

    // Bars are 10 pixels high, ending just above the centre line.
    const QColor bar = CTimelineView::kBarColour;
    const auto barColumns = [&](int centre, int from, int to) {
        std::vector<int> columns;
        for (int x = L + from; x <= L + to; ++x) {
            if (at(x, centre - 10) == bar) columns.push_back(x - L);
            EXPECT_EQ(at(x, centre - 10) == bar, at(x, centre - 1) == bar) << x;
            EXPECT_NE(at(x, centre), bar) << x;
            EXPECT_NE(at(x, centre - 11), bar) << x;
        }
        return columns;
    };
    // Slot 99 starts a pixel (x 33 after 32): two columns; 101 shares x 33 with 100: one.
    EXPECT_EQ(barColumns(28, 20, 40), (std::vector<int>{32, 33}));
    EXPECT_EQ(barColumns(53, 20, 40), (std::vector<int>{33}));
    // A run is one solid bar, from its first slot's predecessor's x to its last slot's x.
    std::vector<int> run;
    for (int x = 99; x <= 109; ++x) run.push_back(x);
    EXPECT_EQ(barColumns(28, 90, 120), run);
    // The glyphs sit left of the axis at each row.
    EXPECT_NE(at(L - 13 + 5, 15 + 4 + 5), white);
    EXPECT_NE(at(L - 13 + 5, 40 + 15 + 4), white);

    // A header too narrow for an axis: no bars and no guides.
    storage.SetPixelsPerHour(0);
    const QImage narrow = Picture();
    for (int y = 0; y < 70; ++y) {
        for (int x = L - 2; x < L + 20; ++x) {
            const QColor c(narrow.pixel(x, y));
            ASSERT_TRUE(c != bar && c != CTimelineView::kUpperGuideColour &&
                        c != CTimelineView::kLowerGuideColour)
                << x << "," << y;
        }
    }
}

// Records the area the view is asked to repaint.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
    ~PaintRecorder() override { widget_.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion painted;

  private:
    QWidget& widget_;
};

TEST_F(TimelineTest, MouseMovesRepaintOnlyTheStripTheCursorCrossed) {
    ShowCameras({{"Door", {300}}});
    storage.SetPixelsPerHour(10);
    MoveTo(L + 50);
    WaitFor([] { return false; }, std::chrono::milliseconds(50));
    PaintRecorder recorder(*view.viewport());
    MoveTo(L + 60);
    ASSERT_TRUE(WaitFor([&] { return !recorder.painted.isEmpty(); }));
    const QRect strip = recorder.painted.boundingRect();
    EXPECT_LE(strip.left(), L + 49);
    EXPECT_GE(strip.right(), L + 61);
    EXPECT_LT(strip.width(), 20);
}

TEST_F(TimelineTest, NothingIsPaintedWithoutShownCameras) {
    storage.SetPixelsPerHour(10);
    const QImage image = Picture();
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 5) ASSERT_EQ(QColor(image.pixel(x, y)), QColor(Qt::white));
    }
}

TEST_F(TimelineTest, MarkerFollowsTheSlotMovedByAnotherThread) {
    ShowCameras({{"Door", {300}}});
    storage.SetPixelsPerHour(10);
    (void)Picture();
    std::thread engine([&] {
        storage.SetViewSlot(600);
        for (int i = 0; i < 1000; ++i) view.RepaintTimeline();  // a busy engine
    });
    engine.join();
    ASSERT_TRUE(WaitFor([&] { return QColor(Picture().pixel(L + 199, 0)) == CTimelineView::kMarkerColour; }));
}

TEST_F(TimelineTest, ScrollHeightFollowsTheShownRows) {
    view.resize(1000, 100);
    view.SetScrollHeight(25 * 8 + 20);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 220 - view.viewport()->height());
    view.SetScrollHeight(25 * 2 + 20);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}

// The timeline in the main frame: a click plays forward from its slot with the states of forward
// play, the marker follows, and the keys step frames only while paused.
class TimelineFrameTest : public ::testing::Test {
  protected:
    static constexpr int kSlot = 300;
    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;

    void SetUp() override {
        WriteTestSlot(folders.Day(kDate), 0, kSlot, 40);
        frame = std::make_unique<CMainFrame>(prompts, folders.home);
        ASSERT_TRUE(StartFrame(*frame));
        ASSERT_NO_FATAL_FAILURE(OpenDayWithCamera0(*frame, kDate));
        frame->Stop();
    }
    void TearDown() override { frame.reset(); }
    void Key(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&frame->Timeline(), &event);
    }
    bool Checked(int index) const { return frame->States().Checked(index); }
    bool Enabled(int index) const { return frame->States().Enabled(index); }
};

TEST_F(TimelineFrameTest, ClickJumpsAndPlaysForwardThenKeysStepWhilePaused) {
    using S = ui::CommandStates;
    CStorage& engine = frame->Storage();
    CTimelineView& view = frame->Timeline();
    const int pph = engine.PixelsPerHour();
    ASSERT_GT(pph, 10);  // set by the header's layout
    // Frame width 1000: the header is 995 wide.
    EXPECT_EQ(pph, CTimetitleForm::PixelsPerHour(995, frame->HourHeader().ScrollBarWidth()));

    frame->ApplyLayout(WholeGrid());

    // A click at 9:00 plays the next recorded slot, 10:00.
    const QPoint at(L + CTimelineView::SlotToOffset(270, pph) + 1, 30);
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    view.OnClickTimer();
    ASSERT_TRUE(WaitFor([&] { return engine.PlaybackPosition() > archive::FirstFrameOfSlot(kSlot) + 25; }));
    EXPECT_EQ(engine.CurrentSlot(), kSlot);
    EXPECT_TRUE(Checked(S::kPlayForward));
    EXPECT_FALSE(Checked(S::kPause) || Checked(S::kPlayBackward) || Checked(S::kStop));
    EXPECT_FALSE(Enabled(S::kRefreshPresence) || Enabled(S::kChooseDate));
    EXPECT_TRUE(Enabled(S::kPlayForward) && Enabled(S::kPlayBackward) && Enabled(S::kStop) &&
                Enabled(S::kPause));
    EXPECT_FALSE(frame->Toolbar().TimeField().isEnabled());
    QWidget* exportButton = frame->findChild<QWidget*>(QStringLiteral("id1005"));
    ASSERT_NE(exportButton, nullptr);
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_TRUE(frame->PlayClockRunning());
    EXPECT_FALSE(frame->PauseState());
    const int markerX = L + CTimelineView::SlotToOffset(kSlot, pph) - 1;
    ASSERT_TRUE(WaitFor([&] {
        return QColor(view.viewport()->grab().toImage().pixel(markerX, 0)) == CTimelineView::kMarkerColour;
    }));

    // Paused, full stop and comma step one frame; stopped, they do nothing.
    frame->Pause();
    ASSERT_TRUE(WaitFor([&] { return engine.CamerasToShow() == 0; }));
    const std::int32_t paused = engine.PlaybackPosition();
    Key(Qt::Key_Period);
    EXPECT_EQ(engine.PlaybackPosition(), paused + 25);  // the next recorded frame
    // Stepping back turns round first; within a few presses it is back where it paused.
    for (int i = 0; i < 3 && engine.PlaybackPosition() != paused; ++i) Key(Qt::Key_Comma);
    EXPECT_EQ(engine.PlaybackPosition(), paused);
    frame->Stop();
    const std::int32_t stopped = engine.PlaybackPosition();
    Key(Qt::Key_Period);
    EXPECT_EQ(engine.PlaybackPosition(), stopped);
}

TEST_F(TimelineFrameTest, PlaybackStaysInItsSlotUntilTheJumpAndAJumpEndsWithMarkerTimeAndPictureAgreeing) {
    CStorage& engine = frame->Storage();
    CTimelineView& view = frame->Timeline();
    const int pph = engine.PixelsPerHour();
    constexpr int kLong = 310;  // two minutes of frames, one a second
    WriteTestSlot(folders.Day(kDate), 0, kLong, 120);
    ASSERT_TRUE(engine.BuildSlotPresence(0));
    frame->ApplyLayout(WholeGrid());
    const auto click = [&](int slot) {
        const QPoint at(L + CTimelineView::SlotToOffset(slot, pph) + 1, 30);
        QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &press);
    };
    click(kLong);
    view.OnClickTimer();
    ASSERT_TRUE(WaitFor([&] { return engine.PlaybackPosition() > archive::FirstFrameOfSlot(kLong) + 25; }));

    // A click at 20:00, after the day's last recording: until the timer only the marker moves.
    click(600);
    EXPECT_EQ(engine.ViewSlot(), 600);
    EXPECT_EQ(engine.CurrentSlot(), kLong);
    const std::int32_t clicked = engine.PlaybackPosition();
    EXPECT_TRUE(
        WaitFor([&] { return engine.PlaybackPosition() > clicked + 5 * 25; }, std::chrono::seconds(3)));
    EXPECT_EQ(engine.CurrentSlot(), kLong);

    // The jump goes to the nearest recording before it; then marker, time and picture agree.
    const int changes = engine.SlotChanges();
    view.OnClickTimer();
    ASSERT_TRUE(
        WaitFor([&] { return engine.SlotChanges() > changes && engine.PlaybackPosition() / 3000 == kLong; }));
    frame->Pause();
    ASSERT_TRUE(WaitFor([&] { return engine.CamerasToShow() == 0; }));
    const std::int32_t at = engine.PlaybackPosition();
    EXPECT_TRUE(
        WaitFor([&] { return frame->Toolbar().TimeField().text() == CMainFrame::FormatPosition(at); }));
    EXPECT_EQ(engine.ViewSlot(), kLong);
    EXPECT_EQ(engine.CurrentSlot(), kLong);
    EXPECT_EQ(engine.LockCamera(0).Overlay().frame, at);
    engine.Log().Flush();
    const std::string log = ReadBytes(engine.Log().Path());
    EXPECT_EQ(log.find(*Cp1251::FromUtf8("Ошибка кадра в слоте")), std::string::npos);
}

// --- Zoom --------------------------------------------------------------------------------------

// A header 900 pixels wide: 30 pixels an hour, so that a slot is a whole number of pixels at
// every zoom (1 at the whole day, 24 at one hour) and the expectations need no rounding.
class TimelineZoomTest : public TimelineTest {
  protected:
    static constexpr int kVisible = 24 * 30;
    TimelineZoomTest() {
        header.resize(900, 23);
        header.Layout();
    }
    void Wheel(int x, int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        const QPointF at(x, 30);
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }
    // Where slot `s` starts in the viewport at the zoom and scroll in use.
    int SlotX(int s) { return L + s * view.Zoom() - view.AxisScroll(); }
    // Scrolls slot `s` to 200 pixels into the axis where the day's ends allow.
    void ScrollTo(int s) { view.horizontalScrollBar()->setValue(s * view.Zoom() - 200); }
};

TEST_F(TimelineZoomTest, CtrlWheelZoomsAroundTheMouseWithAScrollBarAndFinerHeaderMarks) {
    ShowCameras({{"Door", {360}}});
    ASSERT_EQ(storage.PixelsPerHour(), 30);
    const int noon = L + 12 * 30;
    constexpr std::int32_t kNoon = 12 * 3600 * 25;
    ASSERT_EQ(view.FrameAtX(noon), kNoon);
    QScrollBar& bar = *view.horizontalScrollBar();

    Wheel(noon, 120, Qt::NoModifier);  // the plain wheel still does nothing
    EXPECT_EQ(view.Zoom(), 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);

    struct Step {
        int delta, zoom, markMinutes;  // 0: no marks
    } steps[] = {
        {120, 2, 60},   {120, 4, 60}, {60, 4, 60}, {60, 8, 10},  // two half steps make one
        {240, 24, 2},   {120, 24, 2},                            // one hour is the finest
        {-120, 12, 10}, {-600, 1, 0},                            // back to the whole day, no marks
    };
    for (const Step& step : steps) {
        Wheel(noon, step.delta);
        QApplication::processEvents();
        SCOPED_TRACE(step.zoom);
        ASSERT_EQ(view.Zoom(), step.zoom);
        EXPECT_EQ(view.AxisPixelsPerHour(), 30 * step.zoom);
        EXPECT_EQ(view.FrameAtX(noon), kNoon) << "the time under the mouse stays under it";
        EXPECT_EQ(bar.maximum(), kVisible * (step.zoom - 1));
        EXPECT_EQ(bar.isVisible(), step.zoom > 1);
        const std::vector<CTimetitleForm::Mark> marks = header.Marks();
        if (step.markMinutes == 0) {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        ASSERT_GE(marks.size(), 2u);
        EXPECT_EQ(marks[1].minute - marks[0].minute, step.markMinutes);
        // The visible part spans 24 / zoom hours, marks at both ends included.
        EXPECT_EQ(static_cast<int>(marks.size()), 24 * 60 / step.zoom / step.markMinutes + 1);
    }
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(header.HourLabel(23).geometry(), QRect(L + 23 * 30 + 1, 1, 30, 21))
        << "the day's columns again";

    // Zoomed with the mouse right of the axis: the day's end stays at the axis' end.
    Wheel(L + kVisible + 50, 120 * 5);
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_EQ(view.FrameAtX(L + kVisible - 1), archive::kFramesPerDay - 125);  // 5 s a pixel
}

// At each zoom and scroll: a click jumps to the slot drawn there, and the marker, the presence
// bars, the motion events and the header's columns, marks and caption agree with it.
TEST_F(TimelineZoomTest, ClicksMarkerBarsEventsAndHeaderStayExactAtEveryZoom) {
    ShowCameras({{"Door", {300, 301, 361}}, {"Yard", {}}});
    const CTimelineView::MotionSpan event{361 * 3000 + 500, 361 * 3000 + 750};
    view.SetMotionEvents(0, {event});
    const QColor bar = CTimelineView::kBarColour;
    for (const int wheelSteps : {0, 2, 1, 2}) {  // zoom 1, 4, 8, 24
        Wheel(L + 300, 120 * wheelSteps);
        SCOPED_TRACE(view.Zoom());
        struct Case {
            int slot;
            bool recorded;
        } cases[] = {{300, true}, {301, true}, {315, false}, {330, false}, {361, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.slot);
            ScrollTo(c.slot);
            const int x = SlotX(c.slot);
            ASSERT_TRUE(x >= L && x < L + kVisible);
            MoveTo(x);
            const QLabel& column = header.HourLabel(c.slot / 30);
            EXPECT_EQ(column.text(), QString::asprintf("%02d:%02d", c.slot / 30, c.slot * 2 % 60));
            EXPECT_TRUE(column.isVisible());
            EXPECT_LE(column.geometry().left(), x + 1);
            EXPECT_GE(column.geometry().right(), x);
            // On Yard's row: a click on Door's there would hit the motion event.
            Click(x - 1, 55);
            EXPECT_EQ(storage.ViewSlot(), c.slot - 1) << "the pixel before is the slot before";
            Click(x, 55);
            EXPECT_EQ(storage.ViewSlot(), c.slot);
            view.OnClickTimer();
            EXPECT_EQ(host.jumps.back(), c.slot);
            const QImage image = Picture();
            EXPECT_EQ(QColor(image.pixel(x - 1, 2)), CTimelineView::kMarkerColour);
            EXPECT_EQ(QColor(image.pixel(x, 20)) == bar, c.recorded);
            if (view.Zoom() > 1) {
                // A slot several pixels wide is drawn over its own time, not the slot's before.
                EXPECT_EQ(QColor(image.pixel(x - 1, 20)) == bar, c.slot == 301);
                EXPECT_EQ(QColor(image.pixel(SlotX(c.slot + 1) - 1, 20)) == bar, c.recorded);
            }
            EXPECT_NE(QColor(image.pixel(x, 45)), bar) << "Yard records nothing";
        }
        // The header's marks lie where the timeline's slots start.
        for (const CTimetitleForm::Mark& mark : header.Marks()) {
            if (mark.x >= L + kVisible) continue;
            Click(mark.x, 55);
            EXPECT_EQ(storage.ViewSlot(), mark.minute / 2) << mark.minute;
        }
        // The motion event between the bars' guides, and a click on its last column.
        ScrollTo(361);
        const auto [left, right] = CTimelineView::EventColumns(event, view.AxisPixelsPerHour());
        const int scroll = view.AxisScroll();
        EXPECT_EQ(QColor(Picture().pixel(left - scroll, 15 + 13 + 5)), CTimelineView::kMotionColour);
        EXPECT_EQ(view.MotionEventAt(QPoint(right - scroll, 30)), event.first);
        EXPECT_EQ(view.MotionEventAt(QPoint(right - scroll + CTimelineView::kMotionHitPixels + 1, 30)), -1);
    }
    ASSERT_EQ(view.Zoom(), 24);

    // A click keeps its slot when the axis is scrolled before the timer acts on it.
    host.jumps.clear();
    ScrollTo(301);
    const int x = SlotX(301);
    Click(x, 55);
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value() + 100);
    EXPECT_EQ(QColor(Picture().pixel(x - 100, 20)), bar) << "the bars move with the scroll";
    view.OnClickTimer();
    EXPECT_EQ(host.jumps, std::vector<int>{301});
}

// --- Previews ----------------------------------------------------------------------------------

// A flat grey frame of `width` x `height`.
std::vector<std::uint8_t> ShadeJpeg(int shade, int width = 64, int height = 48) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3),
                                     static_cast<std::uint8_t>(shade));
    std::vector<std::uint8_t> out(pixels.size());
    int length = 0;
    if (!CJpeg::Encode(pixels.data(), width, height, 3, 90, out.data(), 0, length)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Door and Yard record slot 300 (10:00-10:02), a frame every 10 s, each of its own shade. The
// axis is zoomed to an hour around 10:00: 5 s a pixel.
class TimelinePreviewTest : public TimelineZoomTest {
  protected:
    static constexpr std::int32_t kStart = 300 * 3000;
    static int DoorShade(int i) { return 20 + 18 * i; }
    static int YardShade(int i) { return 230 - 18 * i; }
    TimelinePreviewTest() {
        const std::string day = dir / ("archive/" + kDate);
        std::filesystem::create_directories(day);
        for (int camera = 0; camera < 2; ++camera) {
            std::vector<demo::StoredFrame> frames;
            for (int i = 0; i < 12; ++i) {
                frames.push_back({kStart + 250 * i, ShadeJpeg(camera == 0 ? DoorShade(i) : YardShade(i))});
            }
            EXPECT_TRUE(demo::WriteSlot(day, camera, 300, frames));
        }
        ShowCameras({{"Door", {}}, {"Yard", {}}});
        ui::TextTable texts;
        texts.Set(TextId::PreviewNothingRecorded, "nothing before");
        texts.Set(TextId::PreviewEarlierPicture, "from earlier");
        view.ApplyTexts(texts);
        Wheel(L + 300, 120 * 5);  // 10:00 stays where it is: 09:35 to 10:35
    }
    // The first pixel whose time is at or after `frame`.
    int XOf(std::int32_t frame) {
        for (int x = L; x < L + kVisible; ++x) {
            if (view.FrameAtX(x) >= frame) return x;
        }
        return -1;
    }
    static QString Time(std::int32_t frame) {
        const int s = frame / 25;
        return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    }
    bool Shows(const QString& name, std::int32_t frame) {
        return WaitFor([&] {
            return view.PreviewWindow().isVisible() &&
                   view.PreviewWindow().Caption().startsWith(name + "  " + Time(frame));
        });
    }
};

TEST_F(TimelinePreviewTest, RestingOnARowShowsItsCamerasLatestFrameAtOrBeforeTheTime) {
    CPreviewWindow& popup = view.PreviewWindow();
    struct Case {
        int y;
        const char* name;
        std::int32_t at;
        int shade;         // -1: no picture
        const char* note;  // the caption's last line, or empty
    } cases[] = {
        {30, "Door", kStart + 250 * 3 + 100, DoorShade(3), ""},  // between two frames: the one before
        {55, "Yard", kStart + 250 * 3 + 100, YardShade(3), ""},  // the row below: its own camera
        {30, "Door", kStart + 250 * 11, DoorShade(11), ""},      // on a frame: that frame
        {30, "Door", kStart, DoorShade(0), ""},
        {30, "Door", 302 * 3000 + 1000, DoorShade(11), "from earlier"},  // a gap: the last frame before it
        {55, "Yard", kStart - 1000, -1, "nothing before"},               // before the day's recording
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        const int x = XOf(c.at);
        ASSERT_GE(x, L);
        const std::int32_t asked = view.FrameAtX(x);
        SCOPED_TRACE(Time(asked).toStdString());
        MoveTo(x, c.y);
        ASSERT_TRUE(Shows(c.name, asked)) << popup.Caption().toStdString();
        EXPECT_EQ(popup.Caption().section('\n', 1), QString::fromUtf8(c.note));
        if (c.shade < 0) {
            EXPECT_TRUE(popup.Image().isNull());
            continue;
        }
        ASSERT_EQ(popup.Image().size(), QSize(16, 12)) << "a quarter of each side";
        EXPECT_NEAR(QColor(popup.Image().pixel(8, 6)).red(), c.shade, 6);
    }
    // The first picture waited for the mouse to rest; the later ones followed it.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CTimelineView::kPreviewRestMs));

    // Off the rows the window goes; back on a time seen before, its picture comes from memory:
    // the archive is gone by then.
    MoveTo(XOf(kStart + 900), 100);
    EXPECT_FALSE(popup.isVisible());
    std::filesystem::remove_all(dir / "archive");
    const int seen = XOf(kStart + 250 * 3 + 100);
    MoveTo(seen, 30);
    ASSERT_TRUE(Shows("Door", view.FrameAtX(seen)));
    EXPECT_NEAR(QColor(popup.Image().pixel(8, 6)).red(), DoorShade(3), 6);
    const int unseen = XOf(kStart + 250 * 5 + 100);
    MoveTo(unseen, 30);
    ASSERT_TRUE(Shows("Door", view.FrameAtX(unseen)));
    EXPECT_TRUE(popup.Image().isNull());

    // A zoom or a click puts it away.
    Wheel(seen, -120);
    EXPECT_FALSE(popup.isVisible());
}

// The README's picture of the timeline: an hour of a demo day zoomed in, the mouse resting on a
// camera's row and that camera's picture beside it. With TOVIRA_UPDATE_SCREENSHOT=1 it replaces
// docs/timeline-zoom.png.
TEST(TimelineScreenshot, AZoomedHourWithAPicture) {
    TempDir dir;
    ScriptedPrompts prompts;
    CStorage storage{prompts, dir / "logs"};
    FakeHost host;
    FixedScrollBarStyle style{17};
    QWidget window;
    CTimetitleForm header{storage, &window};
    CTimelineView view{storage, host, header, &window};
    header.setStyle(&style);

    // Four cameras from 08:00 to 09:00, a frame every 20 s, with the demo day's gaps.
    const std::string day = dir / ("archive/" + kDate);
    std::filesystem::create_directories(day);
    const std::vector<std::string> names{"Entrance", "Yard", "Parking", "Corridor"};
    std::vector<std::uint8_t> rgb, jpeg(720 * 576 * 3);
    for (int camera = 0; camera < 4; ++camera) {
        for (int slot = 240; slot < 270; ++slot) {
            if (!demo::DemoRecords(camera, slot)) continue;
            std::vector<demo::StoredFrame> frames;
            for (int i = 0; i < 6; ++i) {
                const std::int32_t frame = archive::FirstFrameOfSlot(slot) + 500 * i;
                demo::RenderFrame(camera, frame, 720, 576, rgb);
                int length = 0;
                ASSERT_TRUE(CJpeg::Encode(rgb.data(), 720, 576, 3, 80, jpeg.data(), 0, length));
                frames.push_back({frame, {jpeg.begin(), jpeg.begin() + length}});
            }
            ASSERT_TRUE(demo::WriteSlot(day, camera, slot, frames));
        }
    }
    ASSERT_TRUE(storage.InitSystem(5, 4, std::vector<std::string>{dir / "archive"}));
    ASSERT_TRUE(storage.SelectDate(kDate));
    for (int camera = 0; camera < 4; ++camera) {
        storage.AddCamera(camera);
        storage.SetCameraName(camera, names[static_cast<std::size_t>(camera)]);
        storage.SetCameraShown(camera, true);
        storage.BuildSlotPresence(camera);
    }
    window.resize(1000, 23 + 15 + 4 * 25 + 8 + 17);
    header.setGeometry(0, 0, 1000, 23);
    view.setGeometry(0, 23, 1000, window.height() - 23);
    view.SetScrollHeight(4 * 25 + 20);
    window.show();
    header.Layout();
    storage.SetViewSlot(255);

    const QPointF at(L + 8 * 34, 30);
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * 5), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    ASSERT_EQ(view.Zoom(), 24);
    view.horizontalScrollBar()->setValue(8 * 24 * 34);  // 08:00 to 09:00
    const QPoint rest(L + 565, 15 + 25 + 12);           // Yard at 08:41:32
    QMouseEvent move(QEvent::MouseMove, rest, view.viewport()->mapToGlobal(rest), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    CPreviewWindow& popup = view.PreviewWindow();
    ASSERT_TRUE(WaitFor([&] { return popup.isVisible() && !popup.Image().isNull(); }));
    EXPECT_EQ(popup.Image().size(), QSize(180, 144));
    EXPECT_EQ(popup.Caption(), "Yard  08:41:32");
    EXPECT_EQ(header.MarkMinutes(view.AxisPixelsPerHour()), 2);

    // The window and the picture's window, where the screen shows them.
    QApplication::processEvents();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    const QRect popupRect(popup.pos() - origin, popup.size());
    QImage shot(window.rect().united(popupRect).size(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    {
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, window.grab());
        painter.drawPixmap(popupRect.topLeft(), popup.grab());
    }
    const std::string file = dir / "timeline-zoom.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file)));
    if (const char* update = std::getenv("TOVIRA_UPDATE_SCREENSHOT"); update && std::string(update) == "1") {
        std::filesystem::create_directories(TOVIRA_SOURCE_DIR "/docs");
        std::filesystem::copy_file(file, TOVIRA_SOURCE_DIR "/docs/timeline-zoom.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    storage.Stop();
}

}  // namespace
}  // namespace tovira::test
