// The motion search in the player: an area drawn on a tile with the mark button's two clicks is
// searched from the command panel; the events fill the window's list and the camera's timeline
// row, and a click on one, in the list or on the row, leaves playback paused at its first frame
// with the marker, the time field and the tile agreeing. Stop ends a search at once. Under Xvfb
// the same steps give the README's picture (TOVIRA_UPDATE_SCREENSHOT=1 writes
// docs/motion-search.png).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "ArchiveFormat.h"
#include "ChildProcess.h"
#include "CommandIds.h"
#include "DemoArchive.h"
#include "FrameSeek.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WaitFor.h"
#include "WidgetsEnvironment.h"
#include "XvfbServer.h"
#include "display/Jpeg.h"

namespace tovira::test {
using ui::CListMenu;
using ui::CMainFrame;
using ui::CTimelineView;
namespace {

namespace fs = std::filesystem;
using ui::CMotionSearchDlg;

const std::string kDate = "21-06-2024";
constexpr int kSlot = 300;  // 10:00
constexpr int kSeconds = 40;
// A box walks into the area 15 s into the slot and is gone 6 s later.
constexpr int kEnterSecond = 15, kLeaveSecond = 21;
const std::int32_t kEnterFrame = archive::FirstFrameOfSlot(kSlot) + kEnterSecond * archive::kFramesPerSecond;
// The area on the tiles' 720 x 288 picture space; the frames are 720 x 576.
const QRect kMark(200, 60, 240, 140);

// A 720 x 576 grey frame with a soft ramp, and a bright box at `box` when it is set.
std::vector<std::uint8_t> Frame(std::optional<QRect> box) {
    std::vector<std::uint8_t> pixels(720 * 576 * 3);
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 720; ++x) {
            const bool inBox = box && box->contains(x, y);
            const auto v = static_cast<std::uint8_t>(inBox ? 235 : 70 + x / 12 + y / 24);
            for (int c = 0; c < 3; ++c) pixels[static_cast<std::size_t>((y * 720 + x) * 3 + c)] = v;
        }
    }
    std::vector<std::uint8_t> jpeg(pixels.size());
    int length = 0;
    CJpeg::Encode(pixels.data(), 720, 576, 3, 80, jpeg.data(), 1, length);
    jpeg.resize(static_cast<std::size_t>(length));
    return jpeg;
}

// A second visit, in the afternoon, elsewhere in the area.
constexpr int kLaterSlot = 420;  // 14:00
constexpr int kLaterEnterSecond = 5, kLaterLeaveSecond = 10;
const std::int32_t kLaterEnterFrame =
    archive::FirstFrameOfSlot(kLaterSlot) + kLaterEnterSecond * archive::kFramesPerSecond;

// `slotCount` slots from kSlot and the later slot, each kSeconds long at 25 frames a second; the
// first and the later one hold a box.
void WriteDay(const std::string& day, int slotCount = 1) {
    const std::vector<std::uint8_t> empty = Frame(std::nullopt);
    // Both inside the area's rows 120..400 of the frame.
    const std::vector<std::uint8_t> boxed = Frame(QRect(290, 200, 70, 80));
    const std::vector<std::uint8_t> laterBoxed = Frame(QRect(220, 300, 90, 70));
    std::vector<int> slotsWritten;
    for (int s = 0; s < slotCount; ++s) slotsWritten.push_back(kSlot + s);
    slotsWritten.push_back(kLaterSlot);
    for (const int slot : slotsWritten) {
        std::vector<demo::StoredFrame> frames;
        for (int f = 0; f < kSeconds * archive::kFramesPerSecond; ++f) {
            const int second = f / archive::kFramesPerSecond;
            const std::vector<std::uint8_t>* picture = &empty;
            if (slot == kSlot && second >= kEnterSecond && second < kLeaveSecond) picture = &boxed;
            if (slot == kLaterSlot && second >= kLaterEnterSecond && second < kLaterLeaveSecond)
                picture = &laterBoxed;
            frames.push_back({archive::FirstFrameOfSlot(slot) + f, *picture});
        }
        ASSERT_TRUE(demo::WriteSlot(day, 0, slot, frames));
    }
}

class MotionSearchTest : public ::testing::Test {
  protected:
    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;

    void TearDown() override { frame.reset(); }

    void Open(int slotCount = 1) {
        ASSERT_NO_FATAL_FAILURE(WriteDay(folders.Day(kDate), slotCount));
        // The shipped English texts, as the picture shows them.
        WriteBytes(folders.home + "language/en.lng", ReadBytes(TOVIRA_LANGUAGE_DIR "/en-english.lng"));
        frame = std::make_unique<CMainFrame>(prompts, folders.home);
        ASSERT_TRUE(StartFrame(*frame));
        ASSERT_NO_FATAL_FAILURE(OpenDayWithCamera0(*frame, kDate));
        frame->Storage().SetCameraName(0, "Entrance");
        frame->Stop();
        frame->ApplyLayout(WholeGrid());
    }
    // The mark button, then the area's two corners on the tile.
    void DrawArea(QRect mark) {
        frame->OnCommand(ui::cmd::kEngineOption);
        const CellRect tile = frame->Storage().CellScreen(0);
        const auto onScreen = [&](QPoint p) {
            // The middle of the screen pixel that maps to picture point p.
            return QPoint(tile.left + (2 * p.x() + 1) * tile.Width() / (2 * 720),
                          tile.top + (2 * p.y() + 1) * tile.Height() / (2 * 288));
        };
        QTest::mouseClick(&frame->VideoView(), Qt::LeftButton, {}, onScreen(mark.topLeft()));
        QTest::mouseClick(&frame->VideoView(), Qt::LeftButton, {},
                          onScreen(mark.topLeft() + QPoint(mark.width(), mark.height())));
    }
    QPushButton& PanelButton() {
        return *frame->CommandForm().findChild<QPushButton*>(
            QStringLiteral("id%1").arg(ui::CCommandForm::kMotionSearch));
    }
    CMotionSearchDlg& Dialog() { return *frame->MotionSearchDialog(); }
    QPushButton& DialogButton(int id) {
        return *Dialog().findChild<QPushButton*>(QStringLiteral("id%1").arg(id));
    }
    QLineEdit& TimeField() { return *frame->findChild<QLineEdit*>(QStringLiteral("id32781")); }

    // Paused at `frame` with everything that shows the position agreeing.
    void ExpectPausedAt(std::int32_t at) {
        ASSERT_TRUE(WaitFor([&] { return !frame->Seeker().Running(); }, std::chrono::seconds(20)));
        CStorage& engine = frame->Storage();
        EXPECT_EQ(engine.PlaybackPosition(), at);
        EXPECT_TRUE(frame->PauseState());
        EXPECT_TRUE(engine.IsHeld());
        EXPECT_EQ(engine.CurrentSlot(), at / archive::kFramesPerSlot);
        EXPECT_EQ(TimeField().text(), CMainFrame::FormatPosition(at));
        const std::optional<CStorage::PictureCopy> tile = engine.CopyPicture(0);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->overlay.frame, at) << "the tile shows another frame";
        EXPECT_EQ(engine.Speed(), Slider().value()) << "the walk's steps left their speed behind";
    }
    QSlider& Slider() { return *frame->findChild<QSlider*>(QStringLiteral("id32779")); }
};

TEST(MotionSearchAreaTest, TheMarkBecomesTheFramesOwnPixels) {
    const struct {
        QRect mark;
        int frameHeight;
        QRect area;
    } cases[] = {
        {QRect(200, 60, 240, 140), 576, QRect(200, 120, 240, 280)},  // full-height frames: rows twice as many
        {QRect(200, 60, 240, 140), 288, QRect(200, 60, 240, 140)},   // half-height frames as the tile
        {QRect(0, 287, 720, 1), 576, QRect(0, 574, 720, 2)},         // the last row keeps both of its rows
        {QRect(10, 10, 5, 5), 0, QRect(10, 20, 5, 10)},              // no frame decoded yet: full height
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CMotionSearchDlg::PictureArea(c.mark, c.frameHeight), c.area) << c.frameHeight;
    }
}

TEST_F(MotionSearchTest, AnAreaDrawnOnATileIsSearchedAndAClickOnAnEventShowsItsFirstFramePaused) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(PanelButton().isEnabled()) << "no area marked yet";
    DrawArea(kMark);
    const std::optional<CStorage::MarkedArea> mark = frame->Storage().Marked();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->camera, 0);
    EXPECT_LE((mark->area.topLeft() - kMark.topLeft()).manhattanLength(), 2);
    ASSERT_TRUE(PanelButton().isEnabled());
    EXPECT_EQ(PanelButton().toolTip(), QStringLiteral("Search motion in area"));

    PanelButton().click();
    ASSERT_NE(frame->MotionSearchDialog(), nullptr);
    ASSERT_TRUE(Dialog().isVisible());
    EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Motion search"));
    EXPECT_EQ(Dialog().Camera(), 0);
    const QRect area = Dialog().Area();
    EXPECT_NEAR(area.top(), 2 * kMark.top(), 4) << "the area is in the frame's 576 rows";
    EXPECT_NEAR(area.height(), 2 * kMark.height(), 4);
    EXPECT_EQ(Dialog().FromField().time(), QTime(0, 0, 0));
    EXPECT_EQ(Dialog().ToField().time(), QTime(23, 59, 59));

    // The window thread stays free while the search runs: a timer on it keeps its pace.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer pulse;
    QObject::connect(&pulse, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    pulse.start(5);
    DialogButton(CMotionSearchDlg::kSearchId).click();
    EXPECT_TRUE(Dialog().Searching());
    ASSERT_TRUE(WaitFor([&] { return !Dialog().Searching(); }, std::chrono::seconds(60)));
    pulse.stop();
    EXPECT_LT(longestGap, 2000);
    ASSERT_FALSE(Dialog().LastReport().failed) << Dialog().LastReport().error;
    EXPECT_EQ(Dialog().ProgressBar().value(), 100);

    ASSERT_EQ(Dialog().Events().size(), 2u) << Dialog().StatusLabel().text().toStdString();
    const MotionEvent event = Dialog().Events()[0], later = Dialog().Events()[1];
    EXPECT_NEAR(event.startFrame, kEnterFrame, archive::kFramesPerSecond);
    EXPECT_NEAR(later.startFrame, kLaterEnterFrame, archive::kFramesPerSecond);
    QTreeWidget& list = Dialog().EventList();
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(0)->text(0), CMotionSearchDlg::FrameTime(event.startFrame));
    EXPECT_EQ(list.topLevelItem(1)->text(0), CMotionSearchDlg::FrameTime(later.startFrame));
    EXPECT_TRUE(WaitFor(
        [&] { return !list.topLevelItem(0)->icon(2).isNull() && !list.topLevelItem(1)->icon(2).isNull(); },
        std::chrono::seconds(10)))
        << "no picture of the peak";

    // The events lie on camera 0's row in their own colour, under the recorded slots' bars.
    CTimelineView& timeline = frame->Timeline();
    ASSERT_EQ(timeline.MotionCamera(), 0);
    ASSERT_EQ(timeline.MotionEvents().size(), 2u);
    const int pph = frame->Storage().PixelsPerHour();
    const int x = CTimelineView::FrameToX(event.startFrame, pph);
    const QImage row = timeline.viewport()->grab().toImage();
    const int centre = CTimelineView::kTopMargin + 13;
    EXPECT_EQ(row.pixelColor(x, centre + 5), CTimelineView::kMotionColour);
    EXPECT_EQ(row.pixelColor(x, centre - 5), CTimelineView::kBarColour) << "the presence bar is still drawn";

    // A click on the row, from a stopped player: the jump to the slot, then steps to the frame.
    QTest::mouseClick(timeline.viewport(), Qt::LeftButton, {}, QPoint(x, centre + 5));
    EXPECT_EQ(timeline.PendingClickX(), -1) << "an event's click is no jump to its slot";
    ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(event.startFrame));

    // A click in the list, from a few frames further on: back to the same frame, without a jump.
    for (int i = 0; i < 5; ++i) frame->StepFrame(Direction::Forward);
    ASSERT_GT(frame->Storage().PlaybackPosition(), event.startFrame);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.topLevelItem(0)).center());
    ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(event.startFrame));

    // The later one, in another slot, from a paused player.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.topLevelItem(1)).center());
    ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(later.startFrame));

    // A click on the row away from the events stays an ordinary jump.
    QTest::mouseClick(timeline.viewport(), Qt::LeftButton, {}, QPoint(x + 40, centre + 5));
    EXPECT_EQ(timeline.PendingClickX(), x + 40);

    if (const char* shot = std::getenv("TOVIRA_MOTION_SCREENSHOT"); shot && *shot) {
        // The picture shows the event chosen in the list and the frame it stands on.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.topLevelItem(0)).center());
        ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(event.startFrame));
        QTest::qWait(500);
        const QRect whole = frame->frameGeometry() | Dialog().frameGeometry();
        ASSERT_TRUE(frame->screen()
                        ->grabWindow(0, whole.x(), whole.y(), whole.width(), whole.height())
                        .save(QString::fromLocal8Bit(shot), "PNG"));
    }
}

TEST_F(MotionSearchTest, StopEndsTheSearchAndTheTileMenuOpensTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open(12));
    DrawArea(kMark);
    // The marked tile's menu (a right click in marking mode) has the command.
    bool offered = false;
    QTimer answer;  // goes with the test should no menu open
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        CListMenu& menu = frame->MarkMenu();
        if (!menu.isVisible()) return;
        offered = menu.Entries().size() == 1 && menu.Entries()[0].id == ui::cmd::kMotionSearch;
        auto& rows = *menu.findChild<QListWidget*>(QStringLiteral("id1055"));
        const QPoint at = rows.visualItemRect(rows.item(0)).center();
        QTest::mouseMove(rows.viewport(), at);
        QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, at);
    });
    answer.start(0);
    const CellRect tile = frame->Storage().CellScreen(0);
    QTest::mouseClick(&frame->VideoView(), Qt::RightButton, {}, QPoint(tile.left + 20, tile.top + 20));
    ASSERT_TRUE(offered);
    ASSERT_NE(frame->MotionSearchDialog(), nullptr);
    ASSERT_TRUE(Dialog().isVisible());

    DialogButton(CMotionSearchDlg::kSearchId).click();
    ASSERT_TRUE(Dialog().Searching());
    EXPECT_TRUE(DialogButton(CMotionSearchDlg::kStopId).isEnabled());
    DialogButton(CMotionSearchDlg::kStopId).click();
    ASSERT_TRUE(WaitFor([&] { return !Dialog().Searching(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(Dialog().LastReport().cancelled);
    EXPECT_LT(Dialog().ProgressBar().value(), 100);
    EXPECT_TRUE(DialogButton(CMotionSearchDlg::kSearchId).isEnabled());
    EXPECT_FALSE(DialogButton(CMotionSearchDlg::kStopId).isEnabled());

    // A search runs again after a stop, and a new day ends one under way and clears its events.
    DialogButton(CMotionSearchDlg::kSearchId).click();
    ASSERT_TRUE(Dialog().Searching());
    frame->OpenDate(kDate);
    EXPECT_FALSE(Dialog().Searching());
    EXPECT_TRUE(Dialog().Events().empty());
    EXPECT_TRUE(frame->Timeline().MotionEvents().empty());
}

// The README's picture: the steps above in the real window system of an X server.
TEST(MotionSearchScreenshot, TheSearchWindowUnderXvfb) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("1280x1024x24"));
    const std::string shot = dir / "motion-search.png";
    std::vector<std::string> environment = PlayerEnvironment(xvfb, dir / "registry", dir.path());
    environment.push_back("TOVIRA_MOTION_SCREENSHOT=" + shot);
    ChildProcess test;
    ASSERT_TRUE(test.Start(fs::read_symlink("/proc/self/exe").string(),
                           {"--gtest_filter=MotionSearchTest."
                            "AnAreaDrawnOnATileIsSearchedAndAClickOnAnEventShowsItsFirstFramePaused"},
                           environment));
    EXPECT_EQ(test.WaitExit(std::chrono::seconds(120)), 0);
    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    // The event's colour is on the timeline of the picture.
    bool eventShown = false;
    for (int y = 0; y < screen.height() && !eventShown; ++y) {
        for (int x = 0; x < screen.width() && !eventShown; ++x) {
            eventShown = screen.pixelColor(x, y) == CTimelineView::kMotionColour;
        }
    }
    EXPECT_TRUE(eventShown);
    if (const char* update = std::getenv("TOVIRA_UPDATE_SCREENSHOT"); update && std::string(update) == "1") {
        fs::create_directories(TOVIRA_SOURCE_DIR "/docs");
        fs::copy_file(shot, TOVIRA_SOURCE_DIR "/docs/motion-search.png",
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace tovira::test
