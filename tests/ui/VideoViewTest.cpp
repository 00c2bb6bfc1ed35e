// The video grid, its camera list and its full-screen window, driven with the mouse as the
// operator drives them, against a real engine drawing into the grid's surface and a fake main
// frame that records what the grid asks of it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackFixture.h"
#include "Prompts.h"
#include "TestSupport.h"
#include "WidgetsEnvironment.h"
#include "engine/Storage.h"
#include "platform/System.h"
#include "ui/FullScreen.h"
#include "ui/ListMenu.h"
#include "ui/VideoView.h"
#include "ui/VideoViewHost.h"

namespace tovira {
using ui::CFullScreen;
using ui::CListMenu;
using ui::CVideoView;
using ui::VideoViewHost;
namespace {

// The main frame as the grid sees it: settable states, and every request written down.
class FakeHost : public VideoViewHost {
  public:
    // The host keeps a reference, so the engine must be built before it and outlive it.
    explicit FakeHost(CStorage& storage) : storage_(storage) {}
    CStorage& Storage() override { return storage_; }
    bool DayLoaded() const override { return dayLoaded; }
    bool StripDragging() const override { return dragging; }
    bool FitTo54() const override { return fit; }
    bool MarkingMode() const override { return marking; }
    // Besides being recorded, the request changes what MarkingMode() answers from then on. The
    // playback requests below are just written down: PlayForward() leaves `paused` as it is, so a
    // test sets the state it needs itself.
    void SetMarkingMode(bool on) override {
        marking = on;
        calls.push_back(on ? "marking on" : "marking off");
    }
    bool PauseState() const override { return paused; }
    Direction LastDirection() const override { return direction; }
    void PlayForward() override { calls.push_back("play forward"); }
    void PlayBackward() override { calls.push_back("play backward"); }
    void Pause() override { calls.push_back("pause"); }
    void SpeedStep(int steps) override { calls.push_back("speed " + std::to_string(steps)); }
    void StepFrame(Direction d) override { calls.push_back("step " + std::to_string(LogNumber(d))); }
    void TileSelected(bool selected) override { calls.push_back(selected ? "selected" : "unselected"); }

    // Tests write these fields directly, which adds nothing to `calls`; an entry there therefore
    // comes from a request made through the interface. The defaults describe a loaded day that is
    // playing forward.
    bool dayLoaded = true, dragging = false, fit = false, marking = false, paused = false;
    Direction direction = Direction::Forward;
    std::vector<std::string> calls;

  private:
    CStorage& storage_;
};

// The alpha byte is part of the value, because QImage::pixel() returns it too and the comparisons
// are exact.
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// A 640 x 480 grid (a layout unit of 40 x 40 pixels) whose tile 0, the top left quarter, shows
// camera 0, and tile 1, the top right quarter, shows camera 1. Camera 0 has a half-height picture,
// black on its left half and white on its right half; camera 1 is shown but has no frame yet.
class GridTest : public ::testing::Test {
  protected:
    // At 40 pixels to a unit, tile 0 spans about 320 x 240 pixels. x = 400 is therefore past its
    // right edge, and y = 400 is below both tiles.
    static constexpr QPoint kInTile0{100, 100}, kInTile1{400, 100}, kOnNoTile{100, 400};

    // The initialisers rely on the order in which the members are declared: the engine takes the
    // prompts and the log folder, the host takes the engine, and the view takes the host.
    GridTest() : storage(prompts, logs.str()), host(storage), view(host) {
        view.resize(640, 480);
        view.show();
        // The window has to be on the screen before its surface is given to the engine. EXPECT is
        // used because the ASSERT macros return from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        storage.SetWnd(&view.Surface(), nullptr);
        // Layout rectangles are in grid units, 16 across and 12 down, given as left, top, right
        // and bottom. They become pixels in RecomputeScale(), so that call follows the layout: 8
        // units of 40 pixels make a tile 320 wide.
        storage.SetCellLayout(0, {0, 0, 8, 6});
        storage.SetCellLayout(1, {8, 0, 16, 6});
        storage.SetCellCamera(0, 0);
        storage.SetCellCamera(1, 1);
        view.RecomputeScale();
        for (int camera : {0, 1}) {
            storage.AddCamera(camera);
            storage.SetCameraShown(camera, true);
            storage.SetCameraName(camera, "Gate " + std::to_string(camera));
        }
        {
            // The enclosing block ends this camera view before the engine is called again.
            const CameraView camera = storage.LockCamera(0);
            std::uint8_t* picture = camera.Picture();
            for (int y = 0; y < 288; ++y) {
                // A row is 720 pixels of 3 bytes, 2160 bytes without padding, so 1080 bytes are
                // the left 360 pixels. The format set after the loop has to agree with these
                // numbers.
                std::memset(picture + y * 2160, 0, 1080);
                std::memset(picture + y * 2160 + 1080, 255, 1080);
            }
            camera.Format() = PictureFormat{720, 288, 24};
        }
        storage.SetFrameLength(0, 1000);
        // The order of these calls fixes the rows the tests click: row 0 is "No Camera", row 1 is
        // camera 0 and row 2 is camera 1. A camera's command is kFirstCamera plus its number.
        view.CameraMenu().AddEntry("No Camera", CVideoView::kNoCamera);
        view.CameraMenu().AddEntry("Gate 0", CVideoView::kFirstCamera + 0);
        view.CameraMenu().AddEntry("Gate 1", CVideoView::kFirstCamera + 1);
    }

    // `at` is a point of the picture the renderer drew last, not of the grid. The camera view is a
    // temporary that lasts until the pixel has been read.
    QRgb Drawn(int camera, QPoint at) {
        return storage.LockCamera(camera).Renderer()->LastPicture().pixel(at);
    }
    static int CountPixels(const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
        }
        return n;
    }
    // `delta` is the vertical angle in Qt's units, where one notch of an ordinary wheel is 120.
    // sendEvent() delivers the event before it returns, so the host's calls can be checked
    // straight afterwards.
    void Wheel(int delta) {
        QWheelEvent event(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    }
    // Right-clicks at `point`; while the camera list is open, `inList` acts on it.
    bool RightClick(QPoint point, const std::function<void(CListMenu&, QListWidget&)>& inList) {
        // The open list runs an event loop inside the click, so code after mouseClick() could not
        // reach it. The timer is started first and fires within that loop, where it acts on the
        // list and lets the click return.
        bool opened = false;
        // A timer of this call's own: when no list opens, it goes with the call instead of
        // firing later into another test.
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            CListMenu& menu = view.CameraMenu();
            // Without an open list the timer does nothing and `opened` stays false, which is the
            // answer for a click that opens none.
            if (!menu.isVisible()) return;
            opened = true;
            inList(menu, *menu.findChild<QListWidget*>("id1055"));
        });
        answer.start(0);
        QTest::mouseClick(&view, Qt::RightButton, {}, point);
        // A list that the timer did not get to act on is closed here, so that it does not stay
        // over the grid for the next click. The result is still false.
        if (!opened && view.CameraMenu().isVisible()) view.CameraMenu().reject();
        return opened;
    }
    // visualItemRect() is in the coordinates of the viewport, so the events go there and not to
    // the list itself. The pointer is moved first, as the list's current row follows the mouse.
    static void ClickRow(QListWidget& list, int row) {
        const QPoint at = list.visualItemRect(list.item(row)).center();
        QTest::mouseMove(list.viewport(), at);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    }

    // Members are destroyed from the last to the first: the view goes while its host and the
    // engine still exist, and the log folder outlives the engine that was given its path.
    test::TempDir logs;
    ScriptedPrompts prompts;
    CStorage storage;
    FakeHost host;
    CVideoView view;
};

// A unit is a sixteenth of the width by a twelfth of the height, not rounded. With the fit option,
// a pane wider than 5:4 counts as 5:4: 600 high allows 750 wide, and 750 / 16 = 46.875 instead of
// 1200 / 16 = 75.
TEST(GridUnitTest, UnitFollowsThePaneAndTheFitOption) {
    struct Case {
        QSize pane;
        bool fit;
        QSizeF unit;
    } cases[] = {
        {{1200, 600}, true, {46.875, 50}},
        {{1200, 600}, false, {75, 50}},
        {{641, 481}, false, {641 / 16.0, 481 / 12.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVideoView::GridUnit(c.pane, c.fit), c.unit)
            << c.pane.width() << "x" << c.pane.height() << c.fit;
    }
}

TEST_F(GridTest, ResizingLaysTheTilesOutAgain) {
    EXPECT_EQ(storage.CellScreen(0), (CellRect{3, 2, 323, 242}));
    host.fit = true;
    view.resize(1200, 600);  // unit 46.875 x 50
    // 8 units of 46.875 are 375 pixels and 6 units of 50 are 300; the grid's offset of 3 and 2
    // gives 378 and 302. The surface still takes the whole pane, including the part that the
    // fitted tiles leave free.
    EXPECT_EQ(storage.CellScreen(0), (CellRect{3, 2, 378, 302}));
    EXPECT_EQ(view.Surface().Size(), QSize(1200, 600));
}

// Records the areas a widget is asked to paint, from the time the repaints of showing it are over.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QWidget& widget) : widget_(widget) {
        // The wait runs the event loop, so paints left over from show() are delivered before the
        // filter is in place. Installed earlier, the filter would record them and WaitFor() could
        // succeed without a new repaint.
        QTest::qWait(100);
        widget_.installEventFilter(this);
    }
    // The widget must still exist here, which holds for a recorder that is local to a test while
    // the view belongs to the fixture.
    ~PaintRecorder() override { widget_.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_ += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the widget is really painted while it is being
        // watched.
        return false;
    }
    // Waits until every part of `area` has been painted.
    bool WaitFor(const QRect& area) {
        // Events are processed during the wait, up to two seconds, so that queued repaints can
        // arrive.
        return QTest::qWaitFor([&] { return painted_.contains(area); }, 2000);
    }

  private:
    QWidget& widget_;
    // Grows with each paint event and is not cleared, so areas may be waited for in another order
    // than they were painted.
    QRegion painted_;
};

TEST_F(GridTest, StoppedGridIsDrawnEmptyAndReachesTheScreen) {
    PaintRecorder recorder(view);
    view.Redraw();
    // The outline of tile 0 and its grey inside; camera 1's name in the tile without a frame.
    EXPECT_EQ(view.Surface().Pixel(3, 2), kBlack);
    // Camera 0 does have a picture in memory, but Redraw() on a stopped grid leaves its tile grey
    // instead of showing it.
    EXPECT_EQ(view.Surface().Pixel(100, 200), 0xFF7F7F7Fu);
    EXPECT_GT(CountPixels(view.Surface().Snapshot(), 0xFFC8C8C8), 0);
    EXPECT_TRUE(recorder.WaitFor(QRect(3, 2, 640 - 3, 240))) << "the tiles are repainted";
    // grab() has the widget paint itself, so this checks the way from the surface to the window
    // and not just the surface.
    EXPECT_EQ(view.grab().toImage().pixel(100, 200), 0xFF7F7F7Fu);

    host.dragging = true;
    // Red is a colour the grid does not use here, so a Redraw() that drew anything at this point
    // would show.
    view.Surface().Paint(view.Surface().Rect(), [](QPainter& p) { p.fillRect(0, 0, 640, 480, Qt::red); });
    view.Redraw();
    EXPECT_EQ(view.Surface().Pixel(100, 200), 0xFFFF0000u) << "nothing is drawn while the strip is dragged";
}

// In the second case the fitted width is 480 * 5 / 4 = 600, a unit of 37.5, so tile 1 ends at 603
// instead of 643 and x = 620 falls outside. The point (400, 200) lies in tile 1 under both scales.
TEST_F(GridTest, NothingOfAnEarlierLayoutOrScaleStaysOutsideTheTiles) {
    struct Case {
        const char* what;
        std::function<void()> change;
        QPoint outside;  // inside a tile before the change
    } cases[] = {
        {"a layout without tile 0", [&] { storage.SetCellLayout(0, {}); }, {250, 100}},
        {"pictures in 5:4", [&] { host.fit = true; }, {620, 100}},
    };
    for (const Case& c : cases) {
        // Each case starts from the full layout at the full scale, undoing the change of the case
        // before.
        storage.SetCellLayout(0, {0, 0, 8, 6});
        host.fit = false;
        view.RecomputeScale();
        storage.RepaintAll();
        // The point must show something other than black first; otherwise the check after the
        // change would pass without anything having been erased.
        ASSERT_NE(view.Surface().Pixel(c.outside.x(), c.outside.y()), kBlack) << c.what;
        c.change();
        view.RecomputeScale();
        view.Redraw();
        EXPECT_EQ(view.Surface().Pixel(c.outside.x(), c.outside.y()), kBlack) << c.what;
        EXPECT_EQ(view.Surface().Pixel(400, 200), 0xFF7F7F7Fu) << c.what << ": tile 1 is drawn";
    }
}

TEST_F(GridTest, PicturesDrawnOnAPlaybackThreadAreRepaintedFromTheGuiThread) {
    PaintRecorder recorder(view);
    std::thread drawer([&] {
        VideoSurface& surface = view.Surface();
        // The painter uses coordinates of the whole surface, not of the area passed in: the second
        // rectangle is filled at (500, 400) although its area starts there.
        surface.Paint(QRect(0, 0, 64, 48), [](QPainter& p) { p.fillRect(0, 0, 64, 48, Qt::green); });
        surface.Paint(QRect(500, 400, 10, 10), [](QPainter& p) { p.fillRect(500, 400, 10, 10, Qt::blue); });
    });
    // Once joined, the thread has finished drawing. What remains is the repaint of the window,
    // which happens when the GUI thread processes events in WaitFor().
    drawer.join();
    EXPECT_TRUE(recorder.WaitFor(QRect(0, 0, 64, 48)));
    EXPECT_TRUE(recorder.WaitFor(QRect(500, 400, 10, 10)));
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(shown.pixel(505, 405), 0xFF0000FFu);
}

// A click on the selected tile, on a tile without a frame or beside the tiles each reports
// "unselected", even when nothing was selected before. Without a loaded day a click reports
// nothing, so the count stays at four.
TEST_F(GridTest, LeftClickSelectsAndUnselectsATile) {
    QTest::mouseClick(&view, Qt::LeftButton, {}, kInTile0);
    EXPECT_EQ(storage.HighlightedCell(), 0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, kInTile0);
    EXPECT_EQ(storage.HighlightedCell(), -1);
    QTest::mouseClick(&view, Qt::LeftButton, {}, kInTile1);  // camera 1 has no frame yet
    QTest::mouseClick(&view, Qt::LeftButton, {}, kOnNoTile);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"selected", "unselected", "unselected", "unselected"}));

    host.dayLoaded = false;
    QTest::mouseClick(&view, Qt::LeftButton, {}, kInTile0);
    EXPECT_EQ(storage.HighlightedCell(), -1);
    EXPECT_EQ(host.calls.size(), 4u);
}

TEST_F(GridTest, CameraListPutsTheChosenCameraIntoTheTile) {
    struct Case {
        const char* what;
        int row;  // -1: Escape
        int camera;
        bool nameDrawn;  // camera 1 has no frame: the empty grid writes its name
    } cases[] = {
        {"No Camera", 0, -1, false},
        {"another camera", 2, 1, true},
        {"the camera already there", 1, 0, false},
        {"cancel", -1, 0, false},
    };
    for (const Case& c : cases) {
        storage.SetCellCamera(0, 0);
        // Tile 1 is emptied so that camera 1 is in no tile until the list puts it into tile 0.
        storage.SetCellCamera(1, -1);
        // Wipes the name that the case before may have left in the tile.
        view.Redraw();
        const bool opened = RightClick(kInTile0, [&](CListMenu& menu, QListWidget& list) {
            if (c.row < 0) {
                QTest::keyClick(&menu, Qt::Key_Escape);
            } else {
                ClickRow(list, c.row);
            }
        });
        EXPECT_TRUE(opened) << c.what;
        EXPECT_EQ(storage.CellCamera(0), c.camera) << c.what;
        // Exactly tile 0, from (3, 2) to (323, 242), so the count takes in no text drawn elsewhere
        // in the grid.
        const QImage tile = view.Surface().Snapshot().copy(3, 2, 320, 240);
        EXPECT_EQ(CountPixels(tile, 0xFFC8C8C8) > 0, c.nameDrawn) << c.what;
    }
}

TEST_F(GridTest, CameraListOpensOnlyOverATileOutsideMarkingMode) {
    // If a list does open against expectation, this closes it, and the test fails instead of
    // waiting for an answer.
    const auto cancel = [](CListMenu& menu, QListWidget&) { menu.reject(); };
    EXPECT_FALSE(RightClick(kOnNoTile, cancel));
    host.marking = true;
    EXPECT_FALSE(RightClick(kInTile0, cancel));
    host.marking = false;
    host.dayLoaded = false;
    EXPECT_FALSE(RightClick(kInTile0, cancel));
    EXPECT_EQ(storage.CellCamera(0), 0);
}

TEST_F(GridTest, MenuCommandsOutsideTheCameraRangeChangeNothing) {
    RightClick(kInTile0, [](CListMenu& menu, QListWidget&) { menu.reject(); });  // remembers tile 0
    // False means that the number is not a camera command. A command in the range but past the
    // last camera, number 19, is taken and answered with true, yet leaves the tile as it was.
    EXPECT_FALSE(view.MenuCommand(100000));
    EXPECT_TRUE(view.MenuCommand(CVideoView::kFirstCamera + 20));  // no such camera
    EXPECT_EQ(storage.CellCamera(0), 0);
    // The command applies to the tile of the last right click, even though that list was
    // cancelled.
    EXPECT_TRUE(view.MenuCommand(CVideoView::kFirstCamera + 19));
    EXPECT_EQ(storage.CellCamera(0), 19);
}

// While playing, the click pauses whatever the direction; the direction matters just for resuming.
// The click lands beside the tiles, so it needs no tile under it.
TEST_F(GridTest, MiddleClickPausesAndResumesInTheLastDirection) {
    struct Case {
        bool paused;
        Direction direction;
        bool dayLoaded;
        std::vector<std::string> calls;
    } cases[] = {
        {false, Direction::Forward, true, {"pause"}},
        {false, Direction::Backward, true, {"pause"}},
        {true, Direction::Forward, true, {"play forward"}},
        {true, Direction::Backward, true, {"play backward"}},
        {true, Direction::Backward, false, {}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.paused = c.paused;
        host.direction = c.direction;
        host.dayLoaded = c.dayLoaded;
        QTest::mouseClick(&view, Qt::MiddleButton, {}, kOnNoTile);
        EXPECT_EQ(host.calls, c.calls) << c.paused << LogNumber(c.direction) << c.dayLoaded;
    }
}

// Turns add up until they reach 120: 60 + 30 + 30 gives one step, 240 gives two, and -60 alone
// gives nothing. Playing or paused decides whether a notch becomes a speed change or a frame step.
TEST_F(GridTest, WheelChangesTheSpeedWhilePlayingAndStepsFramesWhilePaused) {
    struct Case {
        bool paused;
        std::vector<int> deltas;
        std::vector<std::string> calls;
    } cases[] = {
        {false, {120, -120}, {"speed 1", "speed -1"}},
        {true, {120, -120}, {"step 0", "step 1"}},
        {true, {240}, {"step 0", "step 0"}},
        {true, {60, 30, 30}, {"step 0"}},  // a fine-grained wheel steps once per notch
        {false, {-60}, {}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.paused = c.paused;
        Wheel(-60);  // leaves the view's remainder at zero whatever the case before left
        Wheel(60);
        // Drops whatever the two settling turns above recorded.
        host.calls.clear();
        for (int delta : c.deltas) Wheel(delta);
        EXPECT_EQ(host.calls, c.calls) << c.paused << c.deltas.size();
    }
}

TEST_F(GridTest, MarkingEnlargesTheMarkedPartAndAThirdClickClearsIt) {
    const QPoint bottomLeft(100, 250);  // of the 720 x 288 picture, on its black half
    // Draws the stored picture once, so that the renderer has a last picture to read before any
    // mark is made.
    storage.RepaintAll();
    ASSERT_EQ(Drawn(0, bottomLeft), kBlack);
    host.marking = true;

    // Tile 0 shows 720 x 288 pixels in 320 x 240, starting at (3, 2). x = 200 is picture column
    // 197 * 2.25 = 443, and x = 300 is column 668. Both are right of column 360, so the marked
    // part is white throughout.
    QTest::mouseClick(&view, Qt::LeftButton, {}, {200, 50});  // the white half of the picture
    // The band follows the pointer with no button held, since a mark is made by two clicks and not
    // by dragging.
    QTest::mouseMove(&view, {300, 200});
    EXPECT_GT(CountPixels(storage.LockCamera(0).Renderer()->LastPicture(), CVideoDraw::kBandColour), 0)
        << "rubber band";
    QTest::mouseClick(&view, Qt::LeftButton, {}, {300, 200});
    EXPECT_EQ(Drawn(0, bottomLeft), kWhite) << "the marked part fills the picture";
    EXPECT_EQ(CountPixels(storage.LockCamera(0).Renderer()->LastPicture(), CVideoDraw::kBandColour), 0);
    EXPECT_EQ(storage.HighlightedCell(), -1) << "clicks in marking mode select no tile";

    QTest::mouseClick(&view, Qt::LeftButton, {}, {250, 150});
    EXPECT_EQ(Drawn(0, bottomLeft), kBlack);
    // Marking was switched on in the host directly and clicks that mark report nothing, so no call
    // is expected.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(GridTest, DoubleClickOpensFullScreenOnlyForAShownCamera) {
    // A tile holding a camera is not enough: the camera must be shown as well. The other refusals
    // are a point outside the tiles and marking mode.
    storage.SetCellCamera(1, 2);  // camera 2 is not shown
    QTest::mouseDClick(&view, Qt::LeftButton, {}, kInTile1);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, kOnNoTile);
    host.marking = true;
    QTest::mouseDClick(&view, Qt::LeftButton, {}, kInTile0);
    EXPECT_FALSE(storage.IsFullScreen());
    EXPECT_EQ(view.FullScreen(), nullptr);

    host.marking = false;
    QTest::mouseDClick(&view, Qt::LeftButton, {}, kInTile0);
    ASSERT_NE(view.FullScreen(), nullptr);
    EXPECT_TRUE(storage.IsFullScreen());
    EXPECT_EQ(storage.SoloCamera(), 0);
    // The window is gone by the time the key press returns, so `FullScreen()` answers null at once
    // and the engine has no solo camera any more.
    QTest::keyClick(view.FullScreen(), Qt::Key_Escape);
    EXPECT_EQ(view.FullScreen(), nullptr);
    EXPECT_FALSE(storage.IsFullScreen());
    EXPECT_EQ(storage.SoloCamera(), -1);
}

// The grid playing slot 100 of a small archive: camera 0 records its first 40 frames, camera 1
// its first 100.
class PlayingGridTest : public GridTest {
  protected:
    static constexpr int kSlot = 100;
    static constexpr QPoint kTile1Centre{483, 150};
    // Frame numbers run through the whole day, so frame k of the slot, counted from 0, is base +
    // k.
    const std::int32_t base = kSlot * CStorage::kFramesPerSlot;

    // The recordings are written before the date is selected and the slot presence is built,
    // because both work on what the day's folder holds. The listener is attached last, so it
    // starts with an empty log.
    PlayingGridTest() {
        const std::string day = root / test::kDate;
        test::Record(day, 0, kSlot, test::Every(1, 40));
        test::Record(day, 1, kSlot, test::Every(1, 100));
        EXPECT_TRUE(storage.InitSystem(5, 4, std::vector<std::string>{root.str()}));
        EXPECT_TRUE(storage.SelectDate(test::kDate));
        for (int camera : {0, 1}) storage.BuildSlotPresence(camera);
        storage.SetPositionListener(&positions);
    }
    // This class's members are destroyed before those of GridTest, so the engine outlives
    // `positions`. Playback is stopped and the listener detached here, or a playback thread could
    // report into a log that no longer exists.
    ~PlayingGridTest() override {
        storage.Stop();
        storage.SetPositionListener(nullptr);
    }
    // Pausing takes effect on other threads. The position and the pictures are settled once the
    // engine is held and no camera is left to show.
    bool WaitHeld() {
        return test::WaitFor([&] { return storage.IsHeld() && storage.CamerasToShow() == 0; });
    }

    test::TempDir root;
    test::PositionLog positions;
};

TEST_F(PlayingGridTest, ACameraChosenWhilePausedIsDrawnAtOnceAndTilesSetTheFrameRange) {
    storage.SetCellCamera(1, -1);
    storage.Play(Direction::Forward, kSlot);
    ASSERT_TRUE(test::WaitFor([&] { return positions.Count() >= 5; }));
    storage.Pause();
    ASSERT_TRUE(WaitHeld());
    const std::int32_t paused = storage.PlaybackPosition();
    // The pause must come before camera 0's last frame, so that there is still a range beyond the
    // paused position to compare.
    ASSERT_LT(paused, base + 39);
    EXPECT_EQ(storage.SlotLastFrame(), base + 39) << "camera 1 is in no tile";

    // Row 2 is camera 1, whose 100 frames move the slot's end from base + 39 to base + 99. Its
    // overlay must carry the paused frame, which shows that its picture was fetched without
    // playing on.
    ASSERT_TRUE(RightClick(kInTile1, [&](CListMenu&, QListWidget& list) { ClickRow(list, 2); }));
    EXPECT_EQ(storage.SlotLastFrame(), base + 99);
    EXPECT_EQ(storage.LockCamera(1).Overlay().frame, paused);
    const int grey = qGreen(view.Surface().Pixel(kTile1Centre.x(), kTile1Centre.y()));
    EXPECT_TRUE(test::Near(grey, test::Shade(paused))) << grey << " for " << int(test::Shade(paused));

    // With "No Camera" in the tile, camera 1 no longer counts and the end falls back to camera 0's
    // last frame. The position stays where it was paused.
    ASSERT_TRUE(RightClick(kInTile1, [&](CListMenu&, QListWidget& list) { ClickRow(list, 0); }));
    EXPECT_EQ(storage.SlotLastFrame(), base + 39);
    EXPECT_EQ(view.Surface().Pixel(kTile1Centre.x(), kTile1Centre.y()), 0xFF7F7F7Fu) << "the tile is empty";
    EXPECT_EQ(storage.PlaybackPosition(), paused);
}

TEST_F(PlayingGridTest, FullScreenComesAndGoesWhileThePlaybackThreadsDrawIntoIt) {
    storage.Play(Direction::Forward, kSlot);
    for (int round = 0; round < 5; ++round) {
        // Counted before the window opens; waiting for two more positions makes sure playback
        // advances while it is open. Playback is not stopped between rounds, so the window also
        // closes while the engine is playing.
        const std::size_t shown = positions.Count();
        view.OpenFullScreen(0);
        ASSERT_NE(view.FullScreen(), nullptr);
        ASSERT_TRUE(test::WaitFor([&] { return positions.Count() >= shown + 2; })) << round;
        QTest::keyClick(view.FullScreen(), Qt::Key_Escape);
        ASSERT_EQ(view.FullScreen(), nullptr);
        EXPECT_FALSE(storage.IsFullScreen());
    }

    // Camera 0's last picture is from 2.4 s before the rest at camera 1's last frame.
    view.OpenFullScreen(0);
    ASSERT_NE(view.FullScreen(), nullptr);
    // Playback runs to the end of the slot and holds there by itself. Camera 0 is then 99 - 39 =
    // 60 frames behind, and its old picture is drawn at half brightness.
    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(storage.PlaybackPosition(), base + 99);
    // The surface belongs to the window, so it is read before Escape closes it.
    const VideoSurface& full = view.FullScreen()->Surface();
    const int grey = qGreen(full.Pixel(full.Size().width() / 2, full.Size().height() / 2));
    EXPECT_TRUE(test::Near(grey, test::Shade(base + 39) / 2)) << grey << ": dimmed in full screen too";
    QTest::keyClick(view.FullScreen(), Qt::Key_Escape);
}

// The button spans columns 696 to 719 and rows 1 to 24 of a 720 x 288 window, ends excluded. Each
// edge is scaled and cut to a whole pixel, then the last pixel is one less. At 800 wide, 719 * 800
// / 720 = 798.9 becomes 798, so the right column is 797.
TEST(MarkButtonTest, ScalesWithTheWindow) {
    struct Case {
        QSize window;
        QRect button;
    } cases[] = {
        {{720, 288}, QRect(QPoint(696, 1), QPoint(718, 23))},
        {{1440, 576}, QRect(QPoint(1392, 2), QPoint(1437, 47))},
        {{800, 600}, QRect(QPoint(773, 2), QPoint(797, 49))},
    };
    for (const Case& c : cases) EXPECT_EQ(CFullScreen::MarkButton(c.window), c.button) << c.window.width();
}

TEST_F(GridTest, FullScreenMarkButtonTogglesMarkingAndOtherClicksMarkOrClose) {
    QTest::mouseDClick(&view, Qt::LeftButton, {}, kInTile0);
    CFullScreen* full = view.FullScreen();
    ASSERT_NE(full, nullptr);
    const QSize size = full->size();
    // The window takes the size of the screen, so every point in this test is worked out from that
    // size.
    const QRect button = CFullScreen::MarkButton(size);
    const QPoint left(size.width() / 8, size.height() * 7 / 8);  // the picture's black half
    VideoSurface& surface = full->Surface();
    EXPECT_EQ(surface.Pixel(left.x(), left.y()), kBlack) << "the camera is drawn at once";

    QTest::mouseClick(full, Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(host.marking);
    // Both corners are in the right, white half. Enlarging the part between them therefore turns
    // the black point at `left` white.
    QTest::mouseClick(full, Qt::LeftButton, {}, {size.width() * 3 / 4, size.height() / 6});
    QTest::mouseClick(full, Qt::LeftButton, {}, {size.width() * 7 / 8, size.height() * 5 / 6});
    EXPECT_EQ(view.FullScreen(), full) << "clicks in marking mode keep full screen";
    EXPECT_EQ(surface.Pixel(left.x(), left.y()), kWhite) << "the marked part fills the screen";

    // The corner pixel belongs to the button: the click toggles marking instead of setting another
    // mark.
    QTest::mouseClick(full, Qt::LeftButton, {}, button.topLeft());
    EXPECT_FALSE(host.marking);
    EXPECT_EQ(surface.Pixel(left.x(), left.y()), kBlack) << "marking off clears the mark";

    QTest::mouseClick(full, Qt::RightButton, {}, left);
    EXPECT_EQ(view.FullScreen(), full) << "a right click has no effect";
    // This closes the window, so `full` must not be used below.
    QTest::mouseClick(full, Qt::LeftButton, {}, left);
    EXPECT_EQ(view.FullScreen(), nullptr);
    EXPECT_FALSE(storage.IsFullScreen());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"marking on", "marking off"}));
}

// The height is 13 pixels for each entry and 13 more: 3 entries give 52, 100 give 1313. A list
// that would cross an edge is moved back by its size: 1024 - 100 = 924 and 768 - 52 = 716. The top
// is then held at 0.
TEST(ListMenuTest, SizeAndPlacementKeepTheListOnTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        QPoint at;
        int entries, longest;
        QRect expected;
    } cases[] = {
        {{100, 100}, 3, 12, {100, 100, 100, 52}},
        {{1000, 760}, 3, 12, {924, 716, 100, 52}},  // near the bottom right corner
        {{1000, 100}, 1, 25, {824, 100, 200, 26}},
        {{5, 5}, 100, 12, {5, 0, 100, 1313}},  // taller than the screen: its top stays on it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CListMenu::Placement(c.at, screen, c.entries, c.longest), c.expected)
            << c.at.x() << "," << c.at.y();
    }
}

TEST(ListMenuTest, OpensInsideTheScreenCornerAndAnswersTheChosenEntry) {
    CListMenu menu;
    menu.AddEntry("No Camera", 59999);
    menu.AddEntry("Gate 123456A", 60003);  // 12 characters
    menu.AddEntry("Gate 123456A", 60004);  // the same name on another camera
    menu.AddEntry(QString(200, 'x'), 60005);
    EXPECT_EQ(menu.Entries().back().text.size(), CListMenu::kMaxText);
    // The 200-character entry has to go, as it would widen the list; the size of 100 x 52 checked
    // below is that of three short entries.
    menu.RemoveAll();
    menu.AddEntry("No Camera", 59999);
    menu.AddEntry("Gate 123456A", 60003);
    menu.AddEntry("Gate 123456A", 60004);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        int row;
        int answer;
    } cases[] = {{2, 60004}, {0, 59999}, {-1, CListMenu::kCancel}};
    // The same menu is opened three times. Rows 1 and 2 have the same text, so the answer has to
    // come from the row's own number and not from its name.
    for (const Case& c : cases) {
        QRect shown;
        // ShowAt() does not return until the list is answered, so the answer is queued first and
        // runs inside its event loop. That also keeps the locals captured by reference alive.
        QTimer::singleShot(0, [&] {
            // Taken while the list is open, for the checks made after it has closed.
            shown = menu.geometry();
            auto* list = menu.findChild<QListWidget*>("id1055");
            if (c.row < 0) {
                QTest::keyClick(&menu, Qt::Key_Escape);
                return;
            }
            const QPoint at = list->visualItemRect(list->item(c.row)).center();
            QTest::mouseMove(list->viewport(), at);
            EXPECT_EQ(list->currentRow(), c.row) << "the list follows the mouse";
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        });
        EXPECT_EQ(menu.ShowAt(nullptr, screen.bottomRight() - QPoint(10, 10)), c.answer) << c.row;
        EXPECT_EQ(shown.size(), QSize(100, 52));
        EXPECT_TRUE(screen.contains(shown)) << "the list opens shifted up and left";
    }
}

}  // namespace
}  // namespace tovira
