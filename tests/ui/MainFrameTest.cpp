// The main frame over a real engine and a small archive: command states through play, pause
// and stop, the play clock, the 5:4 option, the strip drag and the wheel, languages, and the
// settings that survive a close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "ArchiveFixture.h"
#include "ChildById.h"
#include "CommandIds.h"
#include "FrameToolbar.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WaitFor.h"
#include "settings/FrameSettings.h"

namespace tovira::test {
using ui::CMainFrame;
namespace {

namespace cmd = ui::cmd;
// Drives a CMainFrame through its commands, its public methods and synthetic mouse and wheel
// events, then compares the buttons and fields with what the engine reports. In the fixture tests
// SetUp writes camera 0's recording, Open builds and starts the frame, OpenDay shows the day
// stopped, and a layout must be applied before anything plays. Settings pass from one frame to the
// next through tovira.cfg, which close() writes, so tests of saved choices close, destroy and open
// again on the same folders. The two MainFrameText tests need neither an archive nor a frame.
const std::string kDate = "12-03-2024";
// A slot lasts two minutes: 300 x 120 s = 36000 s. At 25 frame numbers a second its first frame is
// 900000, the base of the positions expected below.
constexpr int kSlot = 300;  // 10:00

class MainFrameTest : public ::testing::Test {
  protected:
    // The order matters: registry is built from folders, and members are destroyed in reverse, so
    // the frame goes before the prompts, the environment variable and the folders it was given.
    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;

    // The 40 recorded frames are one second apart, so their numbers run 900000, 900025 and so on
    // to 900975. They must be on disk before a test opens the day.
    void SetUp() override { WriteTestSlot(folders.Day(kDate), 0, kSlot, 40); }
    void TearDown() override { frame.reset(); }

    // The window as start-up makes it, `size` being its client area.
    void Open(QSize size = QSize(1000, 728)) {
        // The new frame is built before the assignment destroys an old one. A test that opens
        // twice therefore resets frame first, or two frames would briefly share the same folders.
        frame = std::make_unique<CMainFrame>(prompts, folders.home);
        ASSERT_TRUE(StartFrame(*frame, size));
    }
    // The day opened with camera 0 shown, stopped.
    void OpenDay() {
        // A fatal assertion inside a helper returns only from that helper. The wrapper makes this
        // function return too, so Stop() is not reached on a day that failed to open.
        ASSERT_NO_FATAL_FAILURE(OpenDayWithCamera0(*frame, kDate));
        frame->Stop();
    }
    // Reads the action itself, so the tests see the state the user would see. An id without an
    // action gives a default Shown instead of a null dereference.
    ui::CommandStates::Shown Button(int id) const {
        const QAction* action = ChildById<QAction>(frame.get(), id);
        if (!action) return {};
        return {action->isEnabled(), action->isChecked()};
    }
    // This and Slider() dereference the lookup unchecked, so they may be called only while a
    // started frame exists.
    QLineEdit& TimeField() { return *frame->findChild<QLineEdit*>(QStringLiteral("id32781")); }
    QSlider& Slider() { return *frame->findChild<QSlider*>(QStringLiteral("id32779")); }
};

using Shown = ui::CommandStates::Shown;

TEST_F(MainFrameTest, CommandStatesThroughPlayPauseAndStop) {
    Open();
    // No camera shown: only the date choice and connect can be used.
    for (const int id : {cmd::kPlayForward, cmd::kPause, cmd::kPlayBackward, cmd::kChooseLayout, cmd::kFit54,
                         cmd::kRefreshPresence, cmd::kEngineOption}) {
        EXPECT_FALSE(Button(id).enabled) << id;
    }
    EXPECT_TRUE(Button(cmd::kChooseDate).enabled);
    EXPECT_TRUE(Button(cmd::kConnect).enabled);
    EXPECT_FALSE(Button(cmd::kRecorderWindow).enabled);  // no recorder window here

    OpenDay();
    // Without a layout the first play command would ask for one instead of playing.
    frame->ApplyLayout(WholeGrid());
    CStorage& engine = frame->Storage();
    const Shown on{true, true}, off{true, false}, disabled{false, false};
    // One command and the state expected after it. Buttons left out of `expected` are not checked,
    // and `held` counts only when `stopped` is false.
    struct Step {
        const char* name;
        std::function<void()> run;
        std::map<int, Shown> expected;
        bool stopped, held, clock;
    };
    // Each step starts from the state the one before it left, so the order is part of the test:
    // backward play is entered from a pause, and stop from backward play.
    const Step steps[] = {
        {"stopped",
         [] {},
         {{cmd::kPlayForward, off},
          {cmd::kPause, off},
          {cmd::kPlayBackward, off},
          {cmd::kRefreshPresence, off},
          {cmd::kChooseDate, off},
          {cmd::kChooseLayout, off},
          {cmd::kFit54, off},
          {cmd::kEngineOption, off}},
         true,
         false,
         false},
        {"play forward",
         [&] { frame->OnCommand(cmd::kPlayForward); },
         {{cmd::kPlayForward, on},
          {cmd::kPause, off},
          {cmd::kPlayBackward, off},
          {cmd::kRefreshPresence, disabled},
          {cmd::kChooseDate, disabled}},
         false,
         false,
         true},
        {"pause",
         [&] { frame->OnCommand(cmd::kPause); },
         {{cmd::kPlayForward, off},
          {cmd::kPause, on},
          {cmd::kPlayBackward, off},
          {cmd::kRefreshPresence, off},
          {cmd::kChooseDate, off}},
         false,
         true,
         true},
        {"play backward",
         [&] { frame->OnCommand(cmd::kPlayBackward); },
         {{cmd::kPlayForward, off},
          {cmd::kPause, off},
          {cmd::kPlayBackward, on},
          {cmd::kRefreshPresence, disabled},
          {cmd::kChooseDate, disabled}},
         false,
         false,
         true},
        {"stop",
         [&] { frame->OnCommand(cmd::kStop); },
         {{cmd::kPlayForward, off},
          {cmd::kPause, off},
          {cmd::kPlayBackward, off},
          {cmd::kRefreshPresence, off},
          {cmd::kChooseDate, off}},
         true,
         false,
         false},
    };
    for (const Step& step : steps) {
        step.run();
        for (const auto& [id, shown] : step.expected) EXPECT_EQ(Button(id), shown) << step.name << ": " << id;
        EXPECT_EQ(engine.IsStopped(), step.stopped) << step.name;
        // Stopped, the engine's hold flag says nothing (a dispatcher ending may leave it set).
        if (!step.stopped) {
            EXPECT_EQ(engine.IsHeld(), step.held) << step.name;
        }
        EXPECT_EQ(frame->PlayClockRunning(), step.clock) << step.name;
        // The time can be typed only while the picture stands still. Stopped, the clock is off, so
        // true; playing, it runs and nothing is held, so false; paused, the clock still runs but
        // the engine is held, so true.
        EXPECT_EQ(TimeField().isEnabled(), !step.clock || step.held) << step.name;
    }
    // Stop resets the time field but keeps the last direction, here the backward one from the step
    // before.
    EXPECT_EQ(frame->LastDirection(), Direction::Backward);
    EXPECT_EQ(TimeField().text(), "00:00:00");
}

TEST_F(MainFrameTest, PlayWithoutALayoutAsksForOneInstead) {
    Open();
    OpenDay();
    int asked = 0;
    // Empty stands for a cancelled choice. The chooser captures this variable by reference, so
    // assigning it later changes what the next question returns.
    std::optional<CMainFrame::LayoutChoice> answer;
    frame->SetLayoutChooser([&] {
        ++asked;
        return answer;
    });
    frame->OnCommand(cmd::kPlayForward);  // cancelled
    answer = WholeGrid(4);
    frame->OnCommand(cmd::kPlayForward);  // chosen, nothing plays yet
    // Both commands asked: the cancelled one left no layout behind, so the second had to ask
    // again.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(frame->Storage().IsStopped());
    EXPECT_FALSE(Button(cmd::kPlayForward).checked);
    EXPECT_EQ(frame->Storage().CellLayout(0), (CellRect{0, 0, 16, 12}));

    frame->OnCommand(cmd::kPlayForward);
    // The count stays at 2 because the layout chosen before is now in place, and the same command
    // plays.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(frame->Storage().IsStopped());
    EXPECT_EQ(frame->CurrentSettings().layout, 4);
}

TEST_F(MainFrameTest, ExportDialogOpensPausedAndKeepsItsFolder) {
    Open();
    OpenDay();
    frame->ApplyLayout(WholeGrid());
    frame->PlayForward();
    bool pausedWhenShown = false;
    const auto closeWhenShown = [&] {
        // The timer has to be queued before ShowExportDialog, which returns only once the dialog
        // is closed. It fires in the dialog's own event loop, looks at the state there and rejects
        // the dialog so that the call can return.
        QTimer::singleShot(0, [&] {
            pausedWhenShown =
                frame->PauseState() && frame->ExportDialog() && frame->ExportDialog()->isVisible();
            frame->ExportDialog()->reject();
        });
    };
    closeWhenShown();
    frame->ShowExportDialog();
    EXPECT_TRUE(pausedWhenShown);
    ASSERT_EQ(frame->ExportDialog()->Cameras().count(), 1);
    // Set while the dialog is closed, so the second showing has to leave the value alone.
    frame->ExportDialog()->SetOutputFolder("/media/Video/Export");
    closeWhenShown();
    frame->ShowExportDialog();
    EXPECT_EQ(frame->ExportDialog()->OutputFolder(), "/media/Video/Export");
}

TEST(MainFrameText, TimeFieldShowsHoursMinutesSecondsOfThePosition) {
    // Positions are divided by 25 and rounded down: 25 * 61 + 24 = 1549 is 61.96 s and shows
    // 00:01:01. 2159999 is the last frame of a day of 86400 x 25, and a negative position shows as
    // zero.
    const std::pair<std::int32_t, const char*> cases[] = {{90000, "01:00:00"},
                                                          {0, "00:00:00"},
                                                          {25 * 61 + 24, "00:01:01"},
                                                          {2159999, "23:59:59"},
                                                          {-1, "00:00:00"}};
    for (const auto& [frames, text] : cases) EXPECT_EQ(CMainFrame::FormatPosition(frames), text) << frames;
}

TEST(MainFrameText, ALongDateShrinksToTheDateFieldAndAShortOneKeepsItsFont) {
    ui::FrameToolbar toolbar;
    // The cast is unchecked and relies on the toolbar creating its date field as a FittingLabel.
    ui::FittingLabel& field = static_cast<ui::FittingLabel&>(toolbar.DateField());
    // The toolbar is never shown here, so the field gets its width by hand; the fitting is
    // measured against it.
    field.resize(ui::FrameToolbar::kDateWidth, 24);
    // QFontInfo gives the size of the font really used, while QFont::pixelSize() is -1 for a font
    // set in points.
    const int full = QFontInfo(field.font()).pixelSize();
    field.setText(QStringLiteral("12 May"));
    EXPECT_EQ(QFontInfo(field.FittedFont()).pixelSize(), full);
    field.setText(QString::fromUtf8("18 сентября 2026 г."));
    const QFont fitted = field.FittedFont();
    EXPECT_LT(QFontInfo(fitted).pixelSize(), full);
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(field.text()), field.contentsRect().width());
}

TEST_F(MainFrameTest, PlayClockShowsThePositionAndPausesWhenTheEngineHolds) {
    Open();
    OpenDay();
    frame->ApplyLayout(WholeGrid());
    Slider().setValue(10);  // 20 frame numbers a position: the 40 recorded seconds pass quickly
    frame->PlayForward();
    ASSERT_TRUE(WaitFor([&] { return frame->Storage().IsHeld(); }));
    // The engine held by itself at the end of the day; the clock notices and pauses (on a busy
    // machine its own tick may come first, while the test waits).
    frame->TickPlayClock();
    EXPECT_TRUE(frame->PauseState());
    EXPECT_EQ(Button(cmd::kPause), (Shown{true, true}));
    // The first of the 40 frames lies at second 0, so the last is at second 39: 900000 + 975 =
    // 900975, which is 36039 s, or 10:00:39.
    const std::int32_t last = archive::FirstFrameOfSlot(kSlot) + 39 * 25;
    EXPECT_EQ(frame->Storage().PlaybackPosition(), last);
    EXPECT_EQ(TimeField().text(), CMainFrame::FormatPosition(last));
    EXPECT_EQ(TimeField().text(), "10:00:39");
}

TEST_F(MainFrameTest, SpeedFieldShowsTheMeasuredPaceAndRealTimeIsKeptAcrossAClose) {
    Open();
    OpenDay();
    frame->ApplyLayout(WholeGrid());
    const QLabel& speed = *frame->findChild<QLabel*>(QStringLiteral("speedFactor"));
    EXPECT_TRUE(speed.text().isEmpty()) << "stopped";
    // The factor the field shows after a second of play clock ticks.
    const auto measured = [&] {
        // Five ticks with four sleeps of 250 ms between them span one second. The sleep handles no
        // Qt events on this thread, so these calls set the pace of the measurement.
        for (int tick = 0; tick < 5; ++tick) {
            if (tick > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            frame->TickPlayClock();
        }
        QString text = speed.text();
        return text.remove(QStringLiteral("\u00D7"))
            .replace(QStringLiteral("\u2212"), QStringLiteral("-"))
            .toDouble();
    };
    // A frame a second: the slider's middle goes to the next recorded frame each 40 ms pause, ×25.
    frame->PlayForward();
    const double skipping = measured();
    RecordProperty("factor_off", std::to_string(skipping));
    // About half of the nominal 25, leaving room for a slow machine.
    EXPECT_GT(skipping, 12.0) << speed.text().toStdString();
    frame->Pause();
    // Paused, the field shows a factor of zero; only a stopped player leaves it empty.
    EXPECT_EQ(speed.text(), QStringLiteral("\u00D70"));

    QAction& realTime = *ChildById<QAction>(frame.get(), cmd::kRealTime);
    EXPECT_FALSE(realTime.isChecked());
    realTime.trigger();
    EXPECT_TRUE(frame->Storage().RealTime());
    // Returns to the slot's start, since the fast run has used up about 25 of the 40 recorded
    // seconds. It also sets playback going again: no play command follows the pause, yet the next
    // measurement expects a pace near 1.
    frame->JumpTo(kSlot);
    const double paced = measured();
    RecordProperty("factor_real_time", std::to_string(paced));
    EXPECT_GT(paced, 0.7);
    EXPECT_LT(paced, 1.3);
    frame->Stop();
    EXPECT_TRUE(speed.text().isEmpty());

    frame->close();
    // Real time adds 20 bytes to the 434 that SettingsAndLanguageSurviveAClose finds without it.
    // The frame still exists here, so it is close() that saves, not the destructor.
    EXPECT_EQ(ReadBytes(folders.home + "tovira.cfg").size(), 434u + 20);
    frame.reset();
    Open();
    EXPECT_TRUE(ChildById<QAction>(frame.get(), cmd::kRealTime)->isChecked());
    EXPECT_TRUE(frame->Storage().RealTime());
}

TEST_F(MainFrameTest, WheelMovesTheSpeedOrStepsFramesWhilePaused) {
    Open();
    OpenDay();
    frame->ApplyLayout(WholeGrid());
    auto turn = [&](QWidget* target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The angle delta counts 120 for one notch of the wheel, so 240 is two notches and -60
        // half a notch back.
        const QPointF at(300, 5);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    QWidget* timeline = frame->findChild<QWidget*>(QStringLiteral("timelinePane"));
    turn(&Slider(), 120);
    turn(timeline, 240);
    // One notch over the slider and two over the timeline add up to 3, in the slider and the
    // engine alike.
    EXPECT_EQ(Slider().value(), 3);
    EXPECT_EQ(frame->Storage().Speed(), 3);
    turn(timeline, -60);  // half a notch turns nothing yet
    EXPECT_EQ(Slider().value(), 3);
    // The two halves make -120, a full notch back, so the value goes from 3 to 2.
    turn(timeline, -60);
    EXPECT_EQ(Slider().value(), 2);
    // With Ctrl the timeline's own: it zooms, the speed stays.
    turn(frame->Timeline().viewport(), 240, Qt::ControlModifier);
    EXPECT_EQ(frame->Timeline().Zoom(), 4);
    EXPECT_EQ(Slider().value(), 2);

    Slider().setValue(0);
    frame->PlayForward();
    ASSERT_TRUE(
        WaitFor([&] { return frame->Storage().PlaybackPosition() > archive::FirstFrameOfSlot(kSlot) + 25; }));
    frame->Pause();
    // Lets the engine finish the pictures still due after the pause, so that the position read
    // next is a settled one.
    ASSERT_TRUE(WaitFor([&] { return frame->Storage().CamerasToShow() == 0; }));
    const std::int32_t before = frame->Storage().PlaybackPosition();
    turn(timeline, 120);
    EXPECT_EQ(Slider().value(), 0);
    // Recorded frames are one second apart, so a step of one frame moves the position by 25
    // numbers. The slider stays at 0 because a paused player takes the notch as a step.
    EXPECT_EQ(frame->Storage().PlaybackPosition(), before + 25);  // the next recorded frame
}

TEST_F(MainFrameTest, FitTo54ScalesTheGridFromThePaneHeight) {
    // Collapsed column, bottom a third: the video pane is 1200 x 600.
    Open(QSize(1218, 928));
    ASSERT_EQ(frame->PaneGeometry().video.size(), QSize(1200, 600));
    CMainFrame::LayoutChoice choice = WholeGrid();
    // A single unit away from the grid's origin, so that both its edges depend on the scale and
    // its rounding.
    choice.cells[1] = {CellRect{1, 1, 2, 2}, 1};
    frame->ApplyLayout(choice);
    CStorage& engine = frame->Storage();
    // A unit of 75 x 50, then 46.875 x 50; screen cells are offset by (3, 2).
    EXPECT_EQ(engine.CellScreen(0), (CellRect{3, 2, 1203, 602}));
    // 3 + 75 = 78 and 3 + 150 = 153 across, 2 + 50 = 52 and 2 + 100 = 102 down.
    EXPECT_EQ(engine.CellScreen(1), (CellRect{78, 52, 153, 102}));
    frame->ToggleFit54();
    EXPECT_TRUE(frame->FitTo54());
    // The width now follows from the height: 600 x 5 / 4 = 750, so the right edge is 3 + 750 = 753
    // and the rows stay as they were.
    EXPECT_EQ(engine.CellScreen(0), (CellRect{3, 2, 753, 602}));
    // Fractions are cut off: 3 + 46.875 = 49.875 gives 49, and 3 + 93.75 = 96.75 gives 96.
    EXPECT_EQ(engine.CellScreen(1), (CellRect{49, 52, 96, 102}));
}

TEST_F(MainFrameTest, StripDragWithTheMouseResizesTheTimeline) {
    Open();
    QWidget* header = frame->findChild<QWidget*>(QStringLiteral("hourHeaderPane"));
    QWidget* timeline = frame->findChild<QWidget*>(QStringLiteral("timelinePane"));
    // Of the 728 rows 700 are shared between video and bottom; a third, rounded down, is 233, and
    // the timeline gets that less 23.
    ASSERT_EQ(timeline->height(), 233 - 23);
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        // As in Qt's own events, a move names no button of its own and reports the left one as
        // held, while a release names the left one and reports none held.
        QMouseEvent event(type, at, header->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(header, &event);
    };
    mouse(QEvent::MouseButtonPress, QPoint(100, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(frame->StripDragging());
    mouse(QEvent::MouseMove, QPoint(100, 5 + 60), Qt::NoButton, Qt::LeftButton);
    // Pulling the strip down by 60 makes the bottom smaller: 233 - 60 = 173. The header sits at
    // its top edge, so it moves down with it.
    EXPECT_EQ(frame->Layout().BottomHeight(), 173);
    EXPECT_EQ(timeline->height(), 173 - 23);
    EXPECT_EQ(header->y(), 700 - 173);
    mouse(QEvent::MouseButtonRelease, QPoint(100, 5 + 60), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(frame->StripDragging());
}

TEST_F(MainFrameTest, SettingsAndLanguageSurviveAClose) {
    // Written before Open, which loads the languages. It joins the fixture's English file and
    // becomes entry 1.
    WriteLanguage(folders.home + "language/ru.lng", PlayerTexts("Товира", "Архив"));
    Open();
    EXPECT_EQ(frame->windowTitle(), "Tovira - Archive");
    ASSERT_EQ(frame->LanguageMenu().Entries().size(), 2u);
    EXPECT_EQ(frame->LanguageMenu().Entries()[1].id, cmd::kLanguageBase + 1);
    EXPECT_TRUE(frame->OnCommand(cmd::kLanguageBase + 1));
    EXPECT_EQ(frame->windowTitle(), "Товира - Архив");
    EXPECT_EQ(frame->Languages().Code(), "ru");
    // Entries 0 and 1 exist, so the next id belongs to no language and the command is refused.
    EXPECT_FALSE(frame->OnCommand(cmd::kLanguageBase + 2));

    OpenDay();
    frame->ApplyLayout(WholeGrid(6));
    frame->ToggleFit54();
    frame->SetColumnExpanded(true);
    frame->Layout().SetBottomHeight(150);
    // The test puts this file there itself, so that its removal by close() can be seen.
    WriteBytes(folders.home + "tovira.pid", std::string(8, '\0'));
    frame->close();
    EXPECT_FALSE(std::filesystem::exists(folders.home + "tovira.pid"));
    const std::string saved = ReadBytes(folders.home + "tovira.cfg");
    ASSERT_EQ(saved.size(), 434u);
    frame.reset();

    // No day is opened this time: what follows comes from the saved settings alone.
    Open();
    EXPECT_EQ(frame->windowTitle(), "Товира - Архив");
    EXPECT_TRUE(frame->FitTo54());
    EXPECT_EQ(frame->PaneGeometry().cameras.width(), 160);
    EXPECT_EQ(frame->PaneGeometry().timeline.height(), 150 - 23);
    EXPECT_EQ(frame->Storage().CellLayout(0), (CellRect{0, 0, 16, 12}));
    EXPECT_EQ(frame->Storage().CellCamera(1), -1);
    EXPECT_EQ(frame->CurrentSettings().layout, 6);
}

TEST_F(MainFrameTest, LanguageChoiceFallsBackAndNoLanguageFails) {
    ui::FrameSettings settings;
    // An index past the single language in the folder; start-up has to fall back to entry 0
    // instead of failing.
    settings.language = 7;  // that file has gone
    ASSERT_TRUE(ui::SettingsFile::Write(folders.home + "tovira.cfg", settings, 20));
    Open();
    EXPECT_EQ(frame->Languages().Current(), 0);
    frame.reset();

    // Without files of its own the player takes the installed ones; without those it cannot start.
    const std::string installed = folders.dir / "installed";
    std::filesystem::create_directories(installed);
    // A move, not a copy: the player's own folder is left without a language file, so the one
    // language counted below can only come from the shared folder.
    std::filesystem::rename(folders.home + "language/en.lng", installed + "/en.lng");
    CMainFrame shared(prompts, folders.home);
    shared.SetSharedLanguageFolder(installed);
    EXPECT_TRUE(shared.Create());
    EXPECT_EQ(shared.Languages().Count(), 1);

    std::filesystem::remove_all(folders.home + "language");
    CMainFrame bare(prompts, folders.home);
    // Set before Create(), which looks for the languages. With the player's own folder deleted as
    // well, neither place has any.
    bare.SetSharedLanguageFolder(folders.dir / "nothing");
    EXPECT_FALSE(bare.Create());
}

TEST_F(MainFrameTest, AfterStartUpTheWindowHasNoCaptionAndStaysInPlace) {
    Open();
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QPoint place = frame->pos();
    frame->move(place + QPoint(40, 30));
    // Lets the window handle the move before its place is compared.
    QApplication::processEvents();
    EXPECT_EQ(frame->pos(), place);
}

TEST_F(MainFrameTest, TheWindowGoesWithAFullScreenPictureStillOpen) {
    Open();
    OpenDay();
    frame->ApplyLayout(WholeGrid());
    frame->VideoView().OpenFullScreen(0);
    ASSERT_NE(frame->VideoView().FullScreen(), nullptr);
    ASSERT_TRUE(frame->Storage().IsFullScreen());
    // Nothing closes the full-screen window first; the test passes when the destruction gets
    // through with it open.
    frame.reset();  // the full-screen window ends its display on a live engine
}

TEST_F(MainFrameTest, MarkingModeStartsOffAndFollowsItsButton) {
    Open();
    OpenDay();
    EXPECT_FALSE(frame->MarkingMode());
    // The command needs a camera shown, hence OpenDay: without one its button is disabled.
    frame->OnCommand(cmd::kEngineOption);
    EXPECT_TRUE(frame->MarkingMode());
    EXPECT_EQ(Button(cmd::kEngineOption), (Shown{true, true}));
    // Set directly, not through the command, and the button has to follow all the same.
    frame->SetMarkingMode(false);
    EXPECT_EQ(Button(cmd::kEngineOption), (Shown{true, false}));
}

}  // namespace
}  // namespace tovira::test
