// Going to a moment from the keyboard: a time typed into the time field and Enter leave playback
// paused at the first recorded frame at or after it (or refuse the text with a message and
// change nothing); each key of the main window does what its button does, only while that button
// is enabled, or goes to a recorded moment, from wherever the focus is except a text field; F1
// lists them and the buttons' tool tips name them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>

#include "ArchiveFixture.h"
#include "CommandIds.h"
#include "FrameKeys.h"
#include "FrameSeek.h"
#include "KeysHelpDlg.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WaitFor.h"
#include "WidgetsEnvironment.h"

namespace tovira::test {
using ui::CMainFrame;
using ui::FrameKeys;
namespace {

const std::string kDate = "12-03-2024";
constexpr int kSlot = 300, kLaterSlot = 302;  // 10:00, 10:04
// About two frames a second, off the seconds: a typed time is rarely a recorded frame.
constexpr int kOffset = 3, kEvery = 12, kCount = 100;
std::int32_t Recorded(int slot, int i) {
    return archive::FirstFrameOfSlot(slot) + kOffset + kEvery * i;
}

class FrameKeysTest : public ::testing::Test {
  protected:
    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;

    void SetUp() override {
        WriteBytes(folders.home + "language/en.lng", ReadBytes(TOVIRA_LANGUAGE_DIR "/en-english.lng"));
        for (const int slot : {kSlot, kLaterSlot}) {
            std::vector<demo::StoredFrame> frames;
            for (int i = 0; i < kCount; ++i) frames.push_back({Recorded(slot, i), TinyJpeg()});
            ASSERT_TRUE(demo::WriteSlot(folders.Day(kDate), 0, slot, frames));
        }
        frame = std::make_unique<CMainFrame>(prompts, folders.home);
        ASSERT_TRUE(StartFrame(*frame));
        ASSERT_NO_FATAL_FAILURE(OpenDayWithCamera0(*frame, kDate));
        frame->Stop();
        frame->ApplyLayout(WholeGrid());
    }
    void TearDown() override { frame.reset(); }

    QLineEdit& TimeField() { return frame->Toolbar().TimeField(); }
    void Type(const QString& text) {
        TimeField().setFocus();
        TimeField().selectAll();
        QTest::keyClicks(&TimeField(), text);
        QTest::keyClick(&TimeField(), Qt::Key_Return);
    }
    void WaitForSeek() {
        ASSERT_TRUE(WaitFor([&] { return !frame->Seeker().Running(); }, std::chrono::seconds(20)));
    }
    // Paused at `at`, the time field and the tile agreeing.
    void ExpectPausedAt(std::int32_t at) {
        ASSERT_NO_FATAL_FAILURE(WaitForSeek());
        CStorage& engine = frame->Storage();
        EXPECT_EQ(engine.PlaybackPosition(), at);
        EXPECT_TRUE(frame->PauseState());
        // A frame step leaves the field to the play clock's next tick.
        EXPECT_TRUE(WaitFor([&] { return TimeField().text() == CMainFrame::FormatPosition(at); }))
            << TimeField().text().toStdString();
        const std::optional<CStorage::PictureCopy> tile = engine.CopyPicture(0);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->overlay.frame, at) << "the tile shows another frame";
    }
    bool Playing() { return !frame->Storage().IsStopped() && !frame->PauseState(); }
};

TEST(FrameKeysTime, TheFieldsTextIsATimeOfTheDayOrSaysWhyNot) {
    using Kind = FrameKeys::TypedTime::Kind;
    const struct {
        const char* text;
        Kind kind;
        std::int32_t frame;
    } cases[] = {
        {"10:00:10", Kind::Frame, 900250},
        {"9:05", Kind::Frame, (9 * 3600 + 5 * 60) * 25},
        {" 23:59:59 ", Kind::Frame, 86399 * 25},
        {"00:00", Kind::Frame, 0},
        {"24:00", Kind::OutsideDay, 0},
        {"99:10:00", Kind::OutsideDay, 0},
        {"10:60", Kind::NotATime, 0},
        {"10:00:60", Kind::NotATime, 0},
        {"10", Kind::NotATime, 0},
        {"10:00:00:00", Kind::NotATime, 0},
        {"-1:00", Kind::NotATime, 0},
        {"ten o'clock", Kind::NotATime, 0},
        {"", Kind::NotATime, 0},
    };
    for (const auto& c : cases) {
        const FrameKeys::TypedTime typed = FrameKeys::ParseTime(QString::fromUtf8(c.text));
        EXPECT_EQ(typed.kind, c.kind) << c.text;
        if (c.kind == Kind::Frame) {
            EXPECT_EQ(typed.frame, c.frame) << c.text;
        }
    }
}

TEST_F(FrameKeysTest, ATypedTimeGoesToTheFirstRecordedFrameFromItAndABadOneChangesNothing) {
    // From a stopped player, into the middle of a slot: 10:00:10 is frame 250 of the slot.
    Type(QStringLiteral("10:00:10"));
    ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(Recorded(kSlot, 21)));
    EXPECT_NE(frame->focusWidget(), &TimeField()) << "the keys are the window's again";
    // Paused, into the gap after the slot: the later slot's first frame.
    Type(QStringLiteral("10:01"));
    ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(Recorded(kLaterSlot, 0)));
    EXPECT_TRUE(prompts.Texts().empty());
    // Escape leaves the field as it was.
    TimeField().setFocus();
    QTest::keyClicks(&TimeField(), QStringLiteral("12:3"));
    QTest::keyClick(&TimeField(), Qt::Key_Escape);
    EXPECT_NE(frame->focusWidget(), &TimeField());
    EXPECT_EQ(TimeField().text(), CMainFrame::FormatPosition(Recorded(kLaterSlot, 0)));
    EXPECT_FALSE(frame->Seeker().Running());

    const std::int32_t at = frame->Storage().PlaybackPosition();
    const struct {
        const char* typed;
        std::string message;
    } refused[] = {
        {"10:75", "Type the time as HH:MM:SS or HH:MM"},
        {"soon", "Type the time as HH:MM:SS or HH:MM"},
        {"24:00:00", "The day has no time 24:00:00"},
        {"10:05", "The shown cameras recorded nothing from 10:05:00 to the end of the day"},
    };
    for (const auto& r : refused) {
        const std::size_t before = prompts.Texts().size();
        Type(QString::fromUtf8(r.typed));
        ASSERT_EQ(prompts.Texts().size(), before + 1) << r.typed;
        EXPECT_EQ(prompts.Texts().back(), r.message);
        EXPECT_FALSE(frame->Seeker().Running()) << r.typed;
        EXPECT_EQ(frame->Storage().PlaybackPosition(), at) << r.typed;
        EXPECT_EQ(TimeField().text(), CMainFrame::FormatPosition(at)) << r.typed;
    }
}

TEST_F(FrameKeysTest, EachKeyGoesWhereItSaysFromWhereverTheFocusIs) {
    Type(QStringLiteral("10:00:10"));
    ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(Recorded(kSlot, 21)));
    QWidget* timeline = frame->findChild<QWidget*>(QStringLiteral("timelinePane"));
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t reached;
    } steps[] = {
        {"Right", Qt::Key_Right, {}, Recorded(kSlot, 22)},
        {"Left", Qt::Key_Left, {}, Recorded(kSlot, 21)},
        // 10 s on is frame 505 of the slot.
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, Recorded(kSlot, 42)},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, Recorded(kSlot, 21)},
        {"Shift+Left at the start", Qt::Key_Left, Qt::ShiftModifier, Recorded(kSlot, 0)},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, Recorded(kLaterSlot, 0)},
        {"Shift+Left into the gap", Qt::Key_Left, Qt::ShiftModifier, Recorded(kSlot, kCount - 1)},
        {"Shift+Right over the gap", Qt::Key_Right, Qt::ShiftModifier, Recorded(kLaterSlot, 0)},
        {"End", Qt::Key_End, {}, Recorded(kLaterSlot, kCount - 1)},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, Recorded(kSlot, 0)},
        {"Right again", Qt::Key_Right, {}, Recorded(kSlot, 1)},
        {"End again", Qt::Key_End, {}, Recorded(kLaterSlot, kCount - 1)},
        {"Home", Qt::Key_Home, {}, Recorded(kSlot, 0)},
    };
    bool onTimeline = false;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Every other key goes to the timeline, which has the focus then.
        QWidget* target = onTimeline ? timeline : static_cast<QWidget*>(frame.get());
        target->setFocus();
        onTimeline = !onTimeline;
        QTest::keyClick(target, s.key, s.modifiers);
        ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(s.reached));
    }

    // A text field keeps its own keys.
    TimeField().setFocus();
    QTest::keyClick(&TimeField(), Qt::Key_End);
    QTest::keyClick(&TimeField(), Qt::Key_Space);
    EXPECT_FALSE(frame->Seeker().Running());
    EXPECT_FALSE(Playing());
    EXPECT_EQ(frame->Storage().PlaybackPosition(), Recorded(kSlot, 0));
    frame->setFocus();

    // Space plays and pauses as the buttons do; a move while playing plays on from where it leads.
    QSlider& slider = frame->Toolbar().Slider();
    QTest::keyClick(frame.get(), Qt::Key_Plus, Qt::ShiftModifier);
    QTest::keyClick(frame.get(), Qt::Key_Equal);
    EXPECT_EQ(slider.value(), 2);
    QTest::keyClick(frame.get(), Qt::Key_Minus);
    EXPECT_EQ(slider.value(), 1);
    EXPECT_EQ(frame->Storage().Speed(), 1);
    QTest::keyClick(frame.get(), Qt::Key_Space);
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(frame->Toolbar().Button(ui::cmd::kPlayForward)->isChecked());
    QTest::keyClick(frame.get(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_NO_FATAL_FAILURE(WaitForSeek());
    EXPECT_TRUE(Playing()) << "the walk to the frame paused; playback went on from it";
    EXPECT_GE(frame->Storage().PlaybackPosition(), Recorded(kSlot, 21));
    QTest::keyClick(timeline, Qt::Key_Space);
    EXPECT_TRUE(frame->PauseState());
    EXPECT_TRUE(frame->Toolbar().Button(ui::cmd::kPause)->isChecked());
}

TEST_F(FrameKeysTest, AKeyOfADisabledCommandDoesNothing) {
    QTest::keyClick(frame.get(), Qt::Key_Home);
    ASSERT_NO_FATAL_FAILURE(ExpectPausedAt(Recorded(kSlot, 0)));
    QPushButton* saveFrame = frame->CommandForm().Button(ui::CCommandForm::kSaveFrame);
    ASSERT_FALSE(saveFrame->isEnabled()) << "no tile selected";
    prompts.ScriptPath(folders.dir / "frame.jpg");
    for (const Qt::Key key : {Qt::Key_S, Qt::Key_P}) QTest::keyClick(frame.get(), key, Qt::ControlModifier);
    QTest::keyClick(frame.get(), Qt::Key_F);
    EXPECT_EQ(frame->VideoView().FullScreen(), nullptr);

    // Playing: export is disabled.
    QTest::keyClick(frame.get(), Qt::Key_Space);
    ASSERT_TRUE(Playing());
    QTest::keyClick(frame.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(frame->ExportDialog(), nullptr);
    // Paused: it opens, as its button opens it.
    QTest::keyClick(frame.get(), Qt::Key_Space);
    ASSERT_TRUE(frame->PauseState());
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = frame->ExportDialog() && frame->ExportDialog()->isVisible();
        if (frame->ExportDialog()) frame->ExportDialog()->reject();
    });
    QTest::keyClick(frame.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(shown);

    // A selected tile: the frame is saved and F shows it over the whole screen.
    const CellRect tile = frame->Storage().CellScreen(0);
    QTest::mouseClick(&frame->VideoView(), Qt::LeftButton, {}, QPoint(tile.left + 20, tile.top + 20));
    ASSERT_TRUE(saveFrame->isEnabled());
    QTest::keyClick(frame.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(std::filesystem::exists(folders.dir / "frame.jpg"));
    QTest::keyClick(frame.get(), Qt::Key_F);
    ASSERT_NE(frame->VideoView().FullScreen(), nullptr);
    EXPECT_TRUE(frame->Storage().IsFullScreen());
    frame->VideoView().FullScreen()->reject();

    // No camera shown: the play buttons are disabled, and so is Space.
    frame->Stop();
    frame->SetShownCount(0);
    QTest::keyClick(frame.get(), Qt::Key_Space);
    EXPECT_TRUE(frame->Storage().IsStopped());
}

TEST_F(FrameKeysTest, F1ListsTheKeysAndTheButtonsTipsNameThem) {
    QTest::keyClick(frame.get(), Qt::Key_F1);
    ui::CKeysHelpDlg* help = frame->Keys().HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Keys"));
    QTreeWidget& list = help->List();
    ASSERT_EQ(list.topLevelItemCount(), static_cast<int>(FrameKeys::HelpRows().size()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        EXPECT_FALSE(list.topLevelItem(i)->text(0).isEmpty()) << i;
        EXPECT_FALSE(list.topLevelItem(i)->text(1).isEmpty()) << i;
    }
    EXPECT_EQ(list.topLevelItem(3)->text(0), QStringLiteral("Ctrl+\u2190 / Ctrl+\u2192"));
    EXPECT_EQ(list.topLevelItem(3)->text(1), QStringLiteral("The previous / next recording"));

    EXPECT_EQ(frame->Toolbar().Button(ui::cmd::kPause)->toolTip(), QStringLiteral("Pause (Space)"));
    EXPECT_EQ(frame->CommandForm().Button(ui::CCommandForm::kExport)->toolTip(),
              QStringLiteral("Export (Ctrl+E)"));
    EXPECT_TRUE(TimeField().toolTip().contains(QStringLiteral("HH:MM:SS")));
    // A second language switch names each key once.
    ASSERT_TRUE(frame->LoadLanguage(0));
    EXPECT_EQ(frame->Toolbar().Button(ui::cmd::kPause)->toolTip(), QStringLiteral("Pause (Space)"));
}

}  // namespace
}  // namespace tovira::test
