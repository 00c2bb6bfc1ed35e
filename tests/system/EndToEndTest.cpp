// The whole system on loopback: a generated archive served by the real kalmor, and the player's
// main frame with its real dialogs (offscreen, driven as a user would through their controls)
// connecting through the connection dialog with caching on, opening the day, playing two cameras,
// stepping a frame, saving a snapshot and exporting a range. What the player wrote is checked
// against what the server holds: the snapshot against tovira-archive's frame of the served
// archive, the AVI files with ffprobe, the cache byte for byte.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "ArchiveFormat.h"
#include "ChildById.h"
#include "Cp1251.h"
#include "DemoArchive.h"
#include "KalmorFixture.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "net/ServerList.h"

namespace tovira::test {
using ui::CMainFrame;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDate = "05-06-2025";
const std::string kUser = "operator", kPassword = "s3cret-word";
constexpr int kFirstSlot = 240, kLastSlot = 241;  // 08:00 to 08:04
constexpr int kFps = 2;
constexpr int kExportFrom = 8 * 3600 + 60, kExportTo = 8 * 3600 + 239;  // seconds of the day

// Runs `step` on every tick while a modal dialog of `name` is up, until it returns true.
void WhenModal(const QString& name, std::function<bool(QDialog&)> step) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, name, step] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != name || !step(*dialog)) return;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

// The engine log's last lines, for a failure's message.
std::string LogTail(CStorage& engine, std::size_t lines = 40) {
    engine.Log().Flush();
    const std::string text = Cp1251::ToUtf8(ReadBytes(engine.Log().Path()));
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= lines && at > 0; ++n) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at);
}

std::string Ffprobe(const std::string& file, const std::string& entries) {
    return RunShell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
                    " -of default=noprint_wrappers=1:nokey=1 " + Quote(file))
        .out;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        demo::Options demo;
        demo.root = world.root;
        demo.date = kDate;
        demo.cameras = 2;
        demo.fromMinute = 8 * 60;
        demo.minutes = 4;
        demo.fps = kFps;
        // The renderer's full width: a narrower picture is widened on black before it is saved.
        demo.width = 720;
        demo.height = 288;
        demo.gaps = false;
        ASSERT_TRUE(demo::WriteDemo(demo).error.empty());
        world.values["ScanSubnets"] = "127.0.0";
        world.WriteUsers({kalmortest::UserRecord(kUser, kPassword, {"127.0.0.1"})});
        kalmor = kalmortest::StartKalmor(world);
        ASSERT_TRUE(kalmor);

        // The player's home: the shipped language files, and the server chosen earlier with its cache.
        for (const auto& file : fs::directory_iterator(TOVIRA_LANGUAGE_DIR)) {
            if (file.path().extension() == ".lng") {
                WriteBytes(home + "language/" + file.path().filename().string(), ReadBytes(file.path()));
            }
        }
        fs::create_directories(cache);
        ASSERT_TRUE(WriteServerList(
            home + "kelmo.cfg",
            {{*Cp1251::FromUtf8("Пост 1"), {127, 0, 0, 1}, 1, 200, *Cp1251::FromUtf8(cache)}}));
    }
    void TearDown() override {
        if (kalmor) kalmor->Stop();
    }

    kalmortest::World world;
    ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    std::unique_ptr<kalmortest::KalmorProcess> kalmor;
    TempDir player;
    const std::string home = player / "home/", cache = player / "cache", out = player / "out";
    ScopedEnv dataHome{"XDG_DATA_HOME", player / "data"};  // where tovira-archive logs
    ScriptedPrompts prompts;
};

TEST_F(EndToEndTest, ConnectPlayStepSnapshotAndExportAgainstTheRealServer) {
    CMainFrame frame(prompts, home);
    frame.resize(1280, 1000);
    ASSERT_TRUE(frame.Create());
    frame.show();
    frame.FinishStartup();
    CStorage& engine = frame.Storage();

    // Connect: the chosen server, authorized through the authorization dialog.
    ui::CNetworkDlg& net = frame.NetworkDlg();
    bool authorized = false;
    WhenModal("id195", [&](QDialog& author) {
        ChildById<QLineEdit>(&author, 1090)->setText(QString::fromStdString(kUser));
        ChildById<QLineEdit>(&author, 1091)->setText(QString::fromStdString(kPassword));
        author.accept();
        return authorized = true;
    });
    // The date choice that follows: the day is clicked in the calendar, on its month's page.
    bool dayClicked = false;
    WhenModal("id145", [&](QDialog& dialog) {
        auto& calendar = static_cast<ui::CCalendar&>(dialog);
        const int wanted = 2025 * 12 + 6;
        while (calendar.ShownYear() * 12 + calendar.ShownMonth() < wanted) calendar.NextMonth();
        while (calendar.ShownYear() * 12 + calendar.ShownMonth() > wanted) calendar.PreviousMonth();
        for (int k = 1; k <= 42; ++k) {
            auto* cell = ChildById<QLabel>(&dialog, ui::CCalendar::kFirstCellId + k - 1);
            if (cell && cell->isEnabled() && cell->text() == QStringLiteral("5")) {
                dayClicked = true;
                QTest::mouseClick(cell, Qt::LeftButton);
                break;
            }
        }
        return true;
    });
    QTimer::singleShot(0, [&] {
        auto* chosen = ChildById<QTreeWidget>(&net, 1142);
        chosen->setCurrentItem(chosen->topLevelItem(0));
        ChildById<QPushButton>(&net, 1090)->click();
    });
    frame.Connect();
    ASSERT_TRUE(authorized);
    ASSERT_EQ(frame.NetworkMode(), CStorage::kNetwork)
        << "texts: " << ::testing::PrintToString(prompts.Texts());
    ASSERT_TRUE(engine.Caching());
    ASSERT_TRUE(dayClicked) << "the day was not offered in the calendar";
    ASSERT_TRUE(frame.DayLoaded()) << "load result " << frame.LastLoadResult();

    // Two tiles side by side, as the layout command leaves them, and a camera in each.
    CMainFrame::LayoutChoice layout;
    layout.index = 1;
    for (auto& cell : layout.cells) cell = {CellRect{}, -1};
    layout.cells[0] = {CellRect{0, 0, 8, 6}, 0};
    layout.cells[1] = {CellRect{8, 0, 16, 6}, 1};
    frame.ApplyLayout(layout);

    // Two cameras, played from 08:00 at the fastest speed to the end of the day.
    frame.CamerasForm().ToggleCamera(0, true);
    frame.CamerasForm().ToggleCamera(1, true);
    ASSERT_EQ(frame.ShownCount(), 2);
    // Whatever the loading left queued has run, and both cameras' slot rows are there to jump by.
    ASSERT_TRUE(WaitFor([&] {
        for (const int camera : {0, 1}) {
            if (!engine.IsCameraShown(camera) || engine.SlotPresence(camera, kFirstSlot) == 0) return false;
        }
        return true;
    }));
    frame.SpeedStep(10);
    frame.JumpTo(kFirstSlot);
    ASSERT_TRUE(WaitFor([&] { return engine.CurrentSlot() == kLastSlot && engine.IsHeld(); }, 60s))
        << "slot " << engine.CurrentSlot() << " position " << engine.PlaybackPosition() << "\n"
        << LogTail(engine);
    frame.Pause();

    // A frame back, with the speed back to normal: the first press after forward play turns
    // round on the frame shown, the second goes to the frame recorded before it.
    frame.SpeedStep(-10);
    const std::int32_t before = engine.PlaybackPosition();
    for (int press = 0; press < 2; ++press) {
        frame.StepFrame(Direction::Backward);
        ASSERT_TRUE(WaitFor([&] { return !engine.IsMapNotReady(); }));
    }
    EXPECT_LT(engine.PlaybackPosition(), before);
    EXPECT_GE(engine.PlaybackPosition(), before - archive::kFramesPerSecond / kFps - 1);

    // The snapshot of camera 1's tile, chosen with a click on it.
    const CellRect tile = engine.CellScreen(1);
    ASSERT_TRUE(tile.IsSet());
    QTest::mouseClick(&frame.VideoView(), Qt::LeftButton, {},
                      QPoint((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2));
    ASSERT_TRUE(WaitFor([&] { return engine.HighlightedCell() == 1; }, 5s));
    const auto picture = engine.CopyPicture(1);
    ASSERT_TRUE(picture);
    const std::string snapshot = player / "snapshot.jpg";
    prompts.ScriptPath(snapshot);
    frame.CommandForm().SaveFrame();
    const std::int32_t shown = picture->overlay.frame;
    const int seconds = shown / archive::kFramesPerSecond;
    char at[32];
    std::snprintf(at, sizeof at, "%02d:%02d:%02d.%02d", seconds / 3600, seconds / 60 % 60, seconds % 60,
                  shown % archive::kFramesPerSecond);
    const std::string reference = player / "reference.jpg";
    ASSERT_EQ(RunShell(Quote(BinaryPath("tovira-archive")) + " frame --root " + Quote(world.root) +
                       " --date " + kDate + " --camera 1 --at " + at + " --out " + Quote(reference))
                  .status,
              0);
    ASSERT_FALSE(ReadBytes(snapshot).empty());
    EXPECT_EQ(ReadBytes(snapshot), ReadBytes(reference)) << "the snapshot of frame " << shown;

    // The export of both cameras over 08:01:00 to 08:03:59, through the export dialog.
    bool started = false, finished = false;
    WhenModal("id172", [&](QDialog& dialog) {
        auto* exporter = qobject_cast<ui::CExportDlg*>(&dialog);
        if (!started) {
            exporter->SetOutputFolder(out);
            for (int row = 0; row < exporter->Cameras().count(); ++row) {
                exporter->Cameras().item(row)->setCheckState(Qt::Checked);
            }
            exporter->RangeBar().AddRange(kExportFrom, kExportTo);
            ChildById<QPushButton>(&dialog, 1077)->click();
            started = true;
            return false;
        }
        if (exporter->Running()) return false;
        finished = true;
        dialog.reject();
        return true;
    });
    frame.ShowExportDialog();
    ASSERT_TRUE(finished);

    // What the player wrote, against what the server holds.
    std::map<int, int> records;  // frames of each camera the export takes
    for (const int camera : {0, 1}) {
        for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
            const std::string day = world.root + "/" + kDate + "/cam" + std::to_string(camera) + "/";
            for (const char* kind : {".vid", ".idx"}) {
                const std::string name = std::to_string(slot) + kind;
                const std::string copy =
                    engine.DateCacheFolder() + "/cam" + std::to_string(camera) + "/" + name;
                EXPECT_EQ(ReadBytes(copy), ReadBytes(day + name)) << copy;
            }
            // The export starts at the range's first second and runs to the end of its last slot.
            const std::string index = ReadBytes(day + std::to_string(slot) + ".idx");
            for (const archive::IndexRecord& r : archive::ParseIndex(std::span<const std::uint8_t>(
                     reinterpret_cast<const std::uint8_t*>(index.data()), index.size()))) {
                if (r.frame >= kExportFrom * archive::kFramesPerSecond) ++records[camera];
            }
        }
    }
    std::vector<std::string> avis;
    if (fs::exists(out)) {
        for (const auto& e : fs::directory_iterator(out)) {
            if (e.path().extension() == ".avi") avis.push_back(e.path().string());
        }
    }
    std::sort(avis.begin(), avis.end());
    ASSERT_EQ(avis.size(), 2u) << "texts: " << ::testing::PrintToString(prompts.Texts());
    // The manifest's digests of the slot files, taken of the bytes the server sent, are those of
    // the files the server holds.
    const auto verified = RunShell(Quote(BinaryPath("tovira-archive")) + " verify-export " + Quote(out) +
                                   " --root " + Quote(world.root));
    EXPECT_EQ(verified.status, 0) << verified.out;
    if (RunShell("command -v ffprobe").status != 0) GTEST_SKIP() << "ffprobe is not installed";
    for (const int camera : {0, 1}) {
        const std::string& avi = avis[static_cast<std::size_t>(camera)];
        EXPECT_NE(avi.find("_cam" + std::to_string(camera) + "_"), std::string::npos) << avi;
        EXPECT_EQ(Ffprobe(avi, "codec_name,nb_read_frames"),
                  "mpeg4\n" + std::to_string(records[camera]) + "\n")
            << avi;
    }
    frame.close();
}

}  // namespace
}  // namespace tovira::test
