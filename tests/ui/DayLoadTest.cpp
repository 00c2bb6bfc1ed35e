// Opening a day through the main frame on generated archives: on this machine's disk and from a
// real kalmor on loopback, with the cache check of network mode.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>

#include "ArchiveFixture.h"
#include "CommandIds.h"
#include "KalmorFixture.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WaitFor.h"
#include "net/ServerList.h"

namespace tovira::test {
using ui::CCacheSize;
using ui::CMainFrame;
namespace {

constexpr int kSlot = 300;  // 10:00

std::vector<int> ShownBoxes(CMainFrame& frame) {
    std::vector<int> shown;
    for (int c = 0; c < ui::CCamerasForm::kBoxes; ++c) {
        if (frame.CamerasForm().BoxShown(c)) shown.push_back(c);
    }
    return shown;
}

std::vector<int> ShownCameras(CStorage& engine) {
    std::vector<int> shown;
    for (int c = 0; c < CStorage::kCameras; ++c) {
        if (engine.IsCameraShown(c)) shown.push_back(c);
    }
    return shown;
}

// Answers the cache settings dialog once it shows: `size` typed, then "Применить" (1) or
// "Отмена" (2).
void AnswerCacheDialog(CMainFrame& frame, const char* size, int button) {
    auto* timer = new QTimer(&frame);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [&frame, timer, text = QString::fromLatin1(size), button] {
                         CCacheSize& dialog = frame.CacheSizeDlg();
                         if (!dialog.isVisible()) return;
                         timer->stop();
                         timer->deleteLater();
                         dialog.findChild<QLineEdit*>(QStringLiteral("id1099"))->setText(text);
                         dialog.findChild<QPushButton*>(QStringLiteral("id%1").arg(button))->click();
                     });
    timer->start();
}

std::unique_ptr<CMainFrame> OpenFrame(Prompts& prompts, const std::string& home) {
    auto frame = std::make_unique<CMainFrame>(prompts, home);
    EXPECT_TRUE(StartFrame(*frame));
    return frame;
}

TEST(DayLoadTest, OpensADayFromTheDisk) {
    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    const std::string day = folders.Day("12-03-2024"), empty = folders.Day("13-03-2024");
    WriteTestSlot(day, 4, kSlot);
    WriteTestSlot(day, 1, kSlot + 1);
    WriteBytes(day + "/names.cam", "02\xC2\xEE\xF0\xEE\xF2\xE0\n99Nobody\n");  // camera 1: "Ворота"
    // A day folder whose only camera folder holds an index but no video.
    WriteBytes(empty + "/cam2/300.idx", "");
    auto frame = OpenFrame(prompts, folders.home);
    CStorage& engine = frame->Storage();
    ui::CCamerasForm& form = frame->CamerasForm();

    ASSERT_TRUE(frame->OpenDate("12-03-2024"));
    EXPECT_EQ(ShownBoxes(*frame), (std::vector<int>{1, 4}));
    EXPECT_EQ(form.Box(1)->y(), 40);
    EXPECT_EQ(form.Box(4)->y(), 70);
    EXPECT_EQ(form.Box(1)->text(), QStringLiteral("Ворота"));
    EXPECT_EQ(form.Box(4)->text(), QStringLiteral("Камера 4"));  // the default name
    EXPECT_EQ(engine.CameraName(9), "Камера 9");
    EXPECT_TRUE(form.Box(1)->isChecked() && form.Box(4)->isChecked());
    EXPECT_TRUE(form.ButtonsShown());
    EXPECT_EQ(form.SelectAllButton().text(), QStringLiteral("text 35"));  // the language's captions
    EXPECT_EQ(form.ClearAllButton().text(), QStringLiteral("text 36"));
    EXPECT_EQ(ShownCameras(engine), (std::vector<int>{1, 4}));
    EXPECT_EQ(frame->ShownCount(), 2);
    EXPECT_EQ(frame->TimelineScrollHeight(), 70);
    EXPECT_EQ(engine.SlotPresence(1, kSlot + 1), 1);
    EXPECT_EQ(engine.SlotPresence(4, kSlot), 1);
    EXPECT_EQ(engine.SlotPresence(4, kSlot + 1), 0);
    EXPECT_EQ(frame->PreLoadDialog().Progress(), 100);
    EXPECT_FALSE(frame->PreLoadDialog().isVisible());
    EXPECT_TRUE(frame->DayLoaded());
    EXPECT_EQ(frame->LastLoadResult(), 0);
    EXPECT_EQ(frame->GridCameraMenu().Entries().size(), 3u);
    EXPECT_TRUE(prompts.Texts().empty());

    // Another day replaces the whole camera set: no box, no button, nothing shown.
    ASSERT_TRUE(frame->OpenDate("13-03-2024"));
    EXPECT_TRUE(ShownBoxes(*frame).empty());
    EXPECT_FALSE(form.ButtonsShown());
    EXPECT_TRUE(ShownCameras(engine).empty());
    EXPECT_EQ(engine.CameraCount(), 0);
    EXPECT_EQ(frame->ShownCount(), 0);
    EXPECT_EQ(form.ScrollTotal(), 50);
    EXPECT_TRUE(frame->DayLoaded());

    // A day the archive does not hold opens nothing; the date field shows today.
    EXPECT_FALSE(frame->OpenDate("01-01-1999"));
    EXPECT_EQ(frame->Toolbar().DateField().text().toStdString(), frame->Calendar().TodayText());
    EXPECT_TRUE(prompts.Texts().empty());
}

// From start-up to a chosen day by the mouse: the date command shows the calendar offering the
// archive's days, a click opens the day; the next start opens it again.
TEST(DayLoadTest, ChosenDayOpensByMouseAndAgainAtTheNextStart) {
    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const std::string date = today.toString(QStringLiteral("dd-MM-yyyy")).toStdString();
    auto frame = OpenFrame(prompts, folders.home);
    // No day chosen yet: nothing opens, the date field shows today.
    EXPECT_FALSE(frame->DayLoaded());
    EXPECT_EQ(frame->Toolbar().DateField().text().toStdString(), frame->Calendar().TodayText());

    // The day is recorded after start-up: the date command reads the day folders again.
    WriteTestSlot(folders.Day(date), 2, kSlot);
    WriteTestSlot(folders.Day(date), 5, kSlot);
    ui::CCalendar& calendar = frame->Calendar();
    QTimer::singleShot(0, &calendar, [&] {
        auto* cell = calendar.findChild<QWidget*>(
            QStringLiteral("id%1").arg(ui::CCalendar::kFirstCellId + calendar.FirstCell() + today.day() - 2));
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton);
    });
    ASSERT_TRUE(frame->OnCommand(ui::cmd::kChooseDate));
    EXPECT_FALSE(calendar.isVisible());
    EXPECT_TRUE(frame->DayLoaded());
    EXPECT_EQ(ShownCameras(frame->Storage()), (std::vector<int>{2, 5}));
    EXPECT_EQ(frame->Toolbar().DateField().text().toStdString(), calendar.LongDate());
    EXPECT_NE(calendar.LongDate(), "");

    // The day plays; meanwhile the camera boxes cannot change the shown set.
    frame->ApplyLayout(WholeGrid(0, 2));
    ASSERT_TRUE(frame->OnCommand(ui::cmd::kPlayForward));
    EXPECT_FALSE(frame->CamerasForm().Box(2)->isEnabled());
    EXPECT_FALSE(frame->CamerasForm().SelectAllButton().isEnabled());
    WaitFor([&] { return frame->Storage().PlaybackPosition() >= archive::FirstFrameOfSlot(kSlot); },
            std::chrono::seconds(20));
    EXPECT_GE(frame->Storage().PlaybackPosition(), archive::FirstFrameOfSlot(kSlot));
    ASSERT_TRUE(frame->OnCommand(ui::cmd::kPause));
    EXPECT_TRUE(frame->CamerasForm().Box(2)->isEnabled());
    // A camera hidden from elsewhere while it plays: playback stops first.
    ASSERT_TRUE(frame->OnCommand(ui::cmd::kPlayForward));
    ASSERT_FALSE(frame->Storage().IsStopped());
    frame->CamerasForm().ToggleCamera(5, false);
    EXPECT_TRUE(frame->Storage().IsStopped());
    EXPECT_EQ(frame->ShownCount(), 1);
    EXPECT_FALSE(frame->CamerasForm().Box(5)->isChecked());
    EXPECT_TRUE(frame->CamerasForm().Box(2)->isEnabled());
    frame->close();
    frame.reset();

    frame = OpenFrame(prompts, folders.home);
    EXPECT_TRUE(frame->DayLoaded());
    EXPECT_EQ(frame->Calendar().SelectedDate(), date);
    EXPECT_EQ(ShownCameras(frame->Storage()), (std::vector<int>{2, 5}));
    EXPECT_EQ(frame->ShownCount(), 2);
    EXPECT_TRUE(prompts.Texts().empty());
}

// Ten cameras through a real kalmor, with caching: 240 MB are needed.
TEST(DayLoadTest, OpensADayFromAServerAndChecksTheCache) {
    kalmortest::World world;
    const std::string date = "07-04-2005", day = world.root + "/" + date;
    for (int c = 0; c < 10; ++c) WriteTestSlot(day, c, kSlot + c, 1);
    WriteBytes(day + "/names.cam", "10Yard\n");
    WriteLanguage(world.home + "language/en.lng", PlayerTexts());
    world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    auto kalmor = kalmortest::StartKalmor(world);
    ASSERT_TRUE(kalmor);
    ASSERT_EQ(kalmortest::Authorize(world.portAuth, "operator", "s3cret"), 1);
    ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    const std::string cache = world.temp.Path() + "/cache";
    ASSERT_TRUE(WriteServerList(world.home + "/kelmo.cfg", {{"Yard", {127, 0, 0, 1}, 1, 239, cache}}));
    ScriptedPrompts prompts;
    auto frame = OpenFrame(prompts, world.home);
    CStorage& engine = frame->Storage();
    // The server chosen in the connection dialog, whose cache settings the dialog edits.
    ui::CNetworkDlg& connection = frame->NetworkDlg();
    connection.show();
    auto* chosen = connection.findChild<QTreeWidget*>(QStringLiteral("id1142"));
    ASSERT_EQ(chosen->topLevelItemCount(), 1);
    chosen->setCurrentItem(chosen->topLevelItem(0));
    connection.reject();

    ui::ServerAccess access;
    access.address = "127.0.0.1";
    access.roots = {world.root};
    access.caching = true;
    access.cacheFolder = cache;
    access.cacheSizeMb = 239;
    frame->SetServerAccess(access);
    frame->ApplyServerAccess();
    ASSERT_TRUE(engine.InitSystem(CMainFrame::kBoards, CMainFrame::kPorts, CStorage::kNetwork));
    const std::string warning =
        "Недостаточный размер кэша! Минимальный размер кэша для вашего архива составляет 240Mb";

    // Refused: the boxes are there, no camera is turned on.
    prompts.Script(Prompts::Answer::Ok);
    AnswerCacheDialog(*frame, "500", 2);
    ASSERT_TRUE(frame->OpenDate(date));
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_EQ(prompts.Texts()[0], warning);
    EXPECT_EQ(frame->LastLoadResult(), ui::CDayLoader::kRefused);
    EXPECT_EQ(frame->CacheSizeDlg().DateName(), date);
    EXPECT_EQ(frame->CurrentServerAccess().cacheSizeMb, 239);
    EXPECT_EQ(ShownBoxes(*frame).size(), 10u);
    EXPECT_EQ(frame->CamerasForm().Box(9)->text(), QStringLiteral("Yard"));
    EXPECT_TRUE(ShownCameras(engine).empty());
    EXPECT_EQ(frame->ShownCount(), 0);

    // Accepted: the cache grows to what is needed and every camera comes on, its presence read
    // through the server; the share is 240 / (10 x 8) slots.
    prompts.Script(Prompts::Answer::Ok);
    AnswerCacheDialog(*frame, "240", 1);
    ASSERT_TRUE(frame->OpenDate(date));
    EXPECT_EQ(prompts.Texts().size(), 2u);
    EXPECT_EQ(frame->LastLoadResult(), ui::CDayLoader::kLoaded);
    EXPECT_EQ(frame->CurrentServerAccess().cacheSizeMb, 240);
    EXPECT_EQ(ReadServerList(connection.ListPath()).at(0).cacheMegabytes, 240);
    EXPECT_EQ(engine.Cache().Capacity(), 3);
    EXPECT_EQ(ShownCameras(engine).size(), 10u);
    EXPECT_EQ(frame->ShownCount(), 10);
    for (int c = 0; c < 10; ++c) EXPECT_EQ(engine.SlotPresence(c, kSlot + c), 1) << c;

    // 240 MB suffice: no question at all.
    ASSERT_TRUE(frame->OpenDate(date));
    EXPECT_EQ(prompts.Texts().size(), 2u);
    EXPECT_EQ(frame->ShownCount(), 10);
    frame.reset();
    EXPECT_EQ(kalmor->Stop(), 0);
}

}  // namespace
}  // namespace tovira::test
