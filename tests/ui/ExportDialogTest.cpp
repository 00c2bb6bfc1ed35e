// The export dialog over a real engine and a small generated archive: the range bar driven with
// the mouse, the range entry's checks, and whole exports with a camera skipped on the way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ArchiveFixture.h"
#include "ChildById.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "WidgetsEnvironment.h"
#include "engine/ExportManifest.h"
#include "engine/Mp4Writer.h"
#include "engine/Storage.h"
#include "signing/ExportSigning.h"
#include "ui/ExportDlg.h"
#include "ui/InputTime.h"
#include "ui/TimeRangeBar.h"

// Readable failures for lists of lines.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace tovira {
namespace {

using test::WaitFor;
using ui::CTimeRangeBar;

QStringList Lines(const QListWidget& list) {
    QStringList lines;
    for (int row = 0; row < list.count(); ++row) lines << list.item(row)->text();
    return lines;
}

// A bar of `width` pixels with its range list, shown so that it takes mouse input.
struct Bar {
    explicit Bar(int width = 480) {
        bar.resize(width, 30);
        bar.show();
    }
    QStringList lines() const { return Lines(list); }
    QRgb Pixel(int x) { return bar.grab().toImage().pixel(x, 15); }
    QListWidget list;
    CTimeRangeBar bar{list};
};

TEST(TimeRangeBar, DragsMakeWholeSlotRanges) {
    struct Case {
        int width, press, release;
        QStringList lines;
    };
    const Case cases[] = {
        {480, 100, 150, {"05:00:00 - 07:30:00"}},  // B = 20: slots 150 and 225
        {480, 150, 100, {"05:00:00 - 07:30:00"}},  // right to left gives the same range
        {480, 100, 100, {}},                       // a click without movement adds nothing
        // 490 pixels: 24 parts of 20 and 10 pixels past the last slot, which stay in the day.
        {490, 470, 489, {"23:30:00 - 23:58:00"}},
        {480, 470, 700, {"23:30:00 - 23:56:00"}},  // released beside the bar: ends at its edge
    };
    for (const Case& c : cases) {
        Bar b(c.width);
        QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(c.press, 10));
        QTest::mouseMove(&b.bar, QPoint(std::min(c.release, c.width - 1), 10));
        QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(c.release, 10));
        EXPECT_EQ(b.lines(), c.lines) << c.press << " -> " << c.release;
        EXPECT_FALSE(b.bar.Dragging());
    }
    // The first range is painted over its slots, the end slot included, in its own colour.
    Bar b;
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(150, 10));
    const QRgb range = QColor(200, 50, 200).rgb(), white = QColor(Qt::white).rgb();
    EXPECT_EQ(b.Pixel(99), white);
    EXPECT_EQ(b.Pixel(100), range);
    EXPECT_EQ(b.Pixel(149), range);
    EXPECT_EQ(b.Pixel(151), white);
}

// A range shorter than a pixel's worth of slots still shows, a pixel wide, where it starts (the
// cursor line stands at x 0).
TEST(TimeRangeBar, EveryRangeIsAtLeastAPixelWide) {
    struct Case {
        int width, start, end, x;
    };
    const Case cases[] = {
        {480, 360, 370, 2},        // slot 3 of a bar with 2 pixels for 3 slots
        {240, 480, 490, 1},        // slot 4 of a bar with 1 pixel for 3 slots
        {480, 86340, 86399, 479},  // the day's last slot at the bar's last pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Bar b(c.width);
        b.bar.AddRange(c.start, c.end);
        EXPECT_EQ(b.Pixel(c.x), QColor(200, 50, 200).rgb());
        if (c.x + 1 < c.width) {
            EXPECT_EQ(b.Pixel(c.x + 1), QColor(Qt::white).rgb());
        }
    }
}

TEST(TimeRangeBar, TimeLabelFollowsTheMouse) {
    Bar b;
    QSignalSpy times(&b.bar, &CTimeRangeBar::timeUnderMouse);
    // Sent straight to the bar: a synthetic move to where the cursor already is would not arrive.
    QMouseEvent move(QEvent::MouseMove, QPointF(240, 10), b.bar.mapToGlobal(QPointF(240, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&b.bar, &move);
    ASSERT_EQ(times.size(), 1);
    EXPECT_EQ(times.last().at(0).toString(), "12:00:00");
    EXPECT_EQ(b.bar.CursorX(), 240);
}

TEST(TimeRangeBar, RangesThatMeetAreMerged) {
    constexpr int h = 3600;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> added;
        QStringList lines;
    };
    const Case cases[] = {
        {"overlap", {{10 * h, 11 * h}, {10 * h + 1800, 12 * h}}, {"10:00:00 - 12:00:00"}},
        {"touching at one second",
         {{10 * h, 11 * h}, {10 * h + 1800, 12 * h}, {12 * h, 13 * h}},
         {"10:00:00 - 13:00:00"}},
        {"apart, sorted",
         {{14 * h, 15 * h}, {9 * h, 10 * h}},
         {"09:00:00 - 10:00:00", "14:00:00 - 15:00:00"}},
        {"one covering two", {{9 * h, 10 * h}, {14 * h, 15 * h}, {8 * h, 16 * h}}, {"08:00:00 - 16:00:00"}},
        {"given backwards", {{11 * h, 10 * h}}, {"10:00:00 - 11:00:00"}},
        {"empty range dropped", {{10 * h, 11 * h}, {10 * h + 5, 10 * h + 5}}, {"10:00:00 - 11:00:00"}},
    };
    for (const Case& c : cases) {
        Bar b;
        for (const auto& [start, end] : c.added) b.bar.AddRange(start, end);
        EXPECT_EQ(b.lines(), c.lines) << c.what;
        int used = 0;
        for (int k = 0; k < CTimeRangeBar::kRanges; ++k) used += !b.bar.At(k).Free();
        EXPECT_EQ(used, c.lines.size()) << c.what;
        EXPECT_TRUE(b.bar.At(b.bar.Current()).Free()) << c.what;
    }
}

TEST(TimeRangeBar, RightClickDeletesAndDoubleClickSelects) {
    Bar b;
    b.bar.AddRange(5 * 3600, 6 * 3600);    // x 100 to 120
    b.bar.AddRange(12 * 3600, 13 * 3600);  // x 240 to 260
    QTest::mouseDClick(&b.bar, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(b.bar.Selected(), 1);
    ASSERT_NE(b.list.currentItem(), nullptr);
    EXPECT_EQ(b.list.currentItem()->text(), "12:00:00 - 13:00:00");
    QTest::mouseDClick(&b.bar, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(b.bar.Selected(), -1);
    EXPECT_TRUE(b.list.selectedItems().isEmpty());
    EXPECT_EQ(b.lines().size(), 2);  // neither double click made a range

    QTest::mouseClick(&b.bar, Qt::RightButton, {}, QPoint(110, 10));
    EXPECT_EQ(b.lines(), QStringList{"12:00:00 - 13:00:00"});
    EXPECT_TRUE(b.bar.At(0).Free());
    QTest::mouseClick(&b.bar, Qt::RightButton, {}, QPoint(300, 10));  // no range there
    EXPECT_EQ(b.lines().size(), 1);
}

TEST(TimeRangeBar, AHundredRangesAndOneMore) {
    Bar b;
    for (int k = 0; k < CTimeRangeBar::kRanges; ++k) b.bar.AddRange(k * 600, k * 600 + 60);
    ASSERT_EQ(b.lines().size(), 100);
    EXPECT_EQ(b.bar.Current(), 99);
    // All in use: the range in the current slot gives way, its line with it.
    b.bar.AddRange(80000, 80100);
    EXPECT_EQ(b.lines().size(), 100);
    EXPECT_EQ(CTimeRangeBar::RangeText(b.bar.At(99)), "22:13:20 - 22:15:00");
    EXPECT_FALSE(b.lines().contains(CTimeRangeBar::RangeText(99 * 600, 99 * 600 + 60)));
    // A slot freed by deleting a line is the one the next range takes: no other range is lost.
    const QString third = CTimeRangeBar::RangeText(1200, 1260);
    b.bar.FreeByText(third);
    delete b.list.findItems(third, Qt::MatchExactly).front();
    b.bar.AddRange(85000, 85100);
    EXPECT_EQ(b.lines().size(), 100);
    EXPECT_EQ(CTimeRangeBar::RangeText(b.bar.At(2)), "23:36:40 - 23:38:20");
    EXPECT_EQ(CTimeRangeBar::RangeText(b.bar.At(99)), "22:13:20 - 22:15:00");
}

ui::TextTable Texts() {
    ui::TextTable texts;
    for (int k = 60; k < 110; ++k) texts.Set(k, "e" + std::to_string(k));
    for (int k = 720; k < 740; ++k) texts.Set(k, "e" + std::to_string(k));
    for (int k = 770; k < 790; ++k) texts.Set(k, "e" + std::to_string(k));
    for (int k = 790; k < 800; ++k) texts.Set(k, "e" + std::to_string(k));
    return texts;
}

TEST(InputTime, AcceptsOnlyTimesOfTheDay) {
    ScriptedPrompts prompts;
    const ui::TextTable texts = Texts();
    ui::CInputTime dialog(prompts, texts);
    struct Case {
        ui::CInputTime::Fields fields;
        bool accepted;
    };
    const Case cases[] = {
        {{"00", "00", "00", "23", "59", "59"}, true},  {{"9", "5", "0", "10", "0", "0"}, true},
        {{"24", "00", "00", "23", "59", "59"}, false}, {{"00", "60", "00", "23", "59", "59"}, false},
        {{"00", "00", "00", "23", "59", "60"}, false}, {{"00", "", "00", "23", "59", "59"}, false},
    };
    for (const Case& c : cases) {
        dialog.SetFields(c.fields);
        dialog.show();
        const std::size_t before = prompts.Texts().size();
        QTest::mouseClick(dialog.findChild<QPushButton*>("id1"), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.fields[0].toStdString();
        EXPECT_EQ(prompts.Texts().size() - before, c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(prompts.Texts().back(), "e102");
        }
        dialog.hide();
    }
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.SetFields({"9", "5", "0", "10", "0", "0"});
    EXPECT_EQ(dialog.StartSeconds(), 9 * 3600 + 5 * 60);
    EXPECT_EQ(dialog.EndSeconds(), 10 * 3600);
}

TEST(InputTime, SpinningStaysInRangeAndDropsTheLeadingZero) {
    ScriptedPrompts prompts;
    const ui::TextTable texts = Texts();
    ui::CInputTime dialog(prompts, texts);
    dialog.SetFields({"23", "05", "00", "00", "59", "59"});
    QTest::mouseClick(dialog.findChild<QWidget*>("id1061")->findChild<QToolButton*>("up"), Qt::LeftButton);
    EXPECT_EQ(dialog.Field(1).text(), "6");
    dialog.Step(0, 1);  // 24 is no hour
    EXPECT_EQ(dialog.Field(0).text(), "23");
    dialog.Step(3, -1);
    EXPECT_EQ(dialog.Field(3).text(), "00");
    QTest::keyClick(&dialog.Field(4), Qt::Key_Down);
    EXPECT_EQ(dialog.Field(4).text(), "58");
    QTest::keyClick(&dialog.Field(4), Qt::Key_Up);
    QTest::keyClick(&dialog.Field(4), Qt::Key_Up);
    EXPECT_EQ(dialog.Field(4).text(), "59");
}

// --- The dialog over an engine ------------------------------------------------------------------

const char* const kDate = "12-07-2004";
constexpr int kSlot = 300;  // 10:00

class ExportDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cameras 0 and 1 shown with 3 and 5 frames; camera 2 recorded but not shown.
        const std::string day = root / kDate;
        test::WriteTestSlot(day, 0, kSlot, 3);
        test::WriteTestSlot(day, 1, kSlot, 5);
        test::WriteTestSlot(day, 2, kSlot, 4);
        storage = std::make_unique<CStorage>(prompts, logs.str());
        ASSERT_TRUE(storage->InitSystem(5, 4, std::vector<std::string>{root.str()}));
        ASSERT_TRUE(storage->SelectDate(kDate));
        for (const int camera : {0, 1, 2}) {
            storage->AddCamera(camera);
            storage->SetCameraName(camera, "Cam " + std::to_string(camera));
        }
        for (const int camera : {0, 1}) {
            storage->SetCameraShown(camera, true);
            storage->BuildSlotPresence(camera);
        }
        dialog = std::make_unique<ui::CExportDlg>(*storage, prompts, texts);
        dialog->SetUp();
        dialog->SetOutputFolder(out / "Export");
        dialog->show();
    }
    void TearDown() override { dialog.reset(); }

    void Check(int row) { dialog->Cameras().item(row)->setCheckState(Qt::Checked); }
    template <typename W = QWidget>
    W* Control(int id) {
        return test::ChildById<W>(dialog.get(), id);
    }
    void Click(int id) { QTest::mouseClick(Control<QPushButton>(id), Qt::LeftButton); }
    // The video files of the export folder, without the manifest and its signature and key.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        if (!std::filesystem::exists(out / "Export")) return files;
        for (const auto& e : std::filesystem::directory_iterator(out / "Export")) {
            const std::string name = e.path().filename().string();
            if (name != ExportManifest::kManifestName && name != ExportManifest::kSignatureName &&
                name != ExportManifest::kPublicKeyName) {
                files.push_back(e.path().string());
            }
        }
        return files;
    }
    // The final message's line for the key of the engine's home, which signs the exports.
    std::string SignedLine() const {
        std::string error;
        const auto key = signing::SigningKey::OpenOrCreate(logs.str(), error);
        return key ? "\ne770" + signing::Fingerprint(key->Public()) : error;
    }

    test::TempDir root, out, logs;
    ScriptedPrompts prompts;
    ui::TextTable texts = Texts();
    std::unique_ptr<CStorage> storage;
    std::unique_ptr<ui::CExportDlg> dialog;
};

TEST_F(ExportDialogTest, SetUpListsTheEnginesCamerasAndTheDaysRecordings) {
    ASSERT_EQ(dialog->Cameras().count(), 3);
    EXPECT_EQ(dialog->Cameras().item(2)->text(), "Cam 2");
    EXPECT_EQ(dialog->Cameras().item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialog->windowTitle(), "e62");
    EXPECT_EQ(Control<QPushButton>(1077)->text(), "e75");
    EXPECT_TRUE(Control<QRadioButton>(1073)->isChecked());
    // Slot 300 recorded: one line of the recordings' colour at x 200 of a 480-pixel bar.
    dialog->RangeBar().resize(480, 30);
    EXPECT_EQ(dialog->RangeBar().grab().toImage().pixel(200, 15), QColor(130, 130, 200).rgb());
}

TEST_F(ExportDialogTest, FolderChooserPutsExportInsideTheChosenFolder) {
    EXPECT_EQ(ui::CExportDlg::ExportFolderFor("/media/disk/"), "/media/disk/Export");
    EXPECT_EQ(ui::CExportDlg::ExportFolderFor("/media/Video"), "/media/Video/Export");
    prompts.ScriptPath("/media/Video");
    Click(1000);
    EXPECT_EQ(Control<QLineEdit>(1071)->text(), "/media/Video/Export");
    prompts.ScriptPath(std::nullopt);  // cancelled: the folder stays
    Click(1000);
    EXPECT_EQ(Control<QLineEdit>(1071)->text(), "/media/Video/Export");
}

TEST_F(ExportDialogTest, NothingStartsWithoutFolderCameraOrRange) {
    Check(0);
    dialog->RangeBar().AddRange(36000, 36060);
    prompts.Script(Prompts::Answer::Cancel);  // the folder is missing and is not to be made
    Click(1077);
    EXPECT_FALSE(std::filesystem::exists(out / "Export"));
    std::filesystem::create_directories(out / "Export");
    dialog->RangeBar().Clear();
    Click(1077);
    dialog->Cameras().item(0)->setCheckState(Qt::Unchecked);
    dialog->RangeBar().AddRange(36000, 36060);
    Click(1077);
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{"e97\"" + out / "Export" + "\"e98", "e86", "e85"}));
    EXPECT_FALSE(dialog->Running());
    EXPECT_TRUE(Files().empty());
}

// Three cameras checked, the second skipped while it runs, the third not shown in the player.
TEST_F(ExportDialogTest, CameraLabelsThroughASkippedCamera) {
    for (const int row : {0, 1, 2}) Check(row);
    dialog->RangeBar().AddRange(36000, 36119);
    QTest::mouseClick(Control<QRadioButton>(1074), Qt::LeftButton);
    QStringList labels;
    bool runningState = false;
    // The second camera's video file becomes a pipe fed from here: its export waits after the first
    // frame until the skip is set.
    const std::string video = archive::VideoPath(root / kDate, 1, kSlot);
    std::string bytes;
    {
        std::ifstream in(video, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GE(bytes.size(), archive::kFrameHeaderSize);
    const std::size_t firstRecord =
        archive::kFrameHeaderSize + static_cast<std::uint32_t>(archive::GetInt32(
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4));
    std::filesystem::remove(video);
    ASSERT_EQ(mkfifo(video.c_str(), 0600), 0);
    std::atomic<bool> skipped{false};
    std::thread feeder([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < until) {
            fd = open(video.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the export opens it
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd < 0) return;
        const auto put = [fd](const char* data, std::size_t n) {
            while (n > 0) {
                const ssize_t written = write(fd, data, n);
                if (written < 0 && errno != EAGAIN) return;
                if (written > 0) data += written, n -= static_cast<std::size_t>(written);
            }
        };
        put(bytes.data(), firstRecord);
        while (!skipped && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        put(bytes.data() + firstRecord, bytes.size() - firstRecord);
        close(fd);
    });
    QObject::connect(dialog.get(), &ui::CExportDlg::cameraLabelChanged, [&](const QString& text) {
        labels << text;
        if (labels.size() != 2) return;
        runningState = !Control(1077)->isEnabled() && !Control(2)->isEnabled() &&
                       !Control(1070)->isEnabled() && Control(1078)->isEnabled() &&
                       Control(1004)->isEnabled() && dialog->findChild<QTimer*>("timer778600")->isActive();
    });
    prompts.Script(Prompts::Answer::Ok);  // the folder is made
    QSignalSpy finished(dialog.get(), &ui::CExportDlg::exportFinished);
    Click(1077);
    EXPECT_TRUE(WaitFor([&] {
        if (!skipped && labels.size() == 2 && storage->ExportTotal() == 5 &&
            storage->ExportProcessed() >= 1) {
            Click(1004);
            skipped = true;
        }
        return !finished.isEmpty();
    }));
    skipped = true;
    feeder.join();

    EXPECT_EQ(labels,
              (QStringList{"Экспорт камеры 1 из 3", "Экспорт камеры 2 из 3", "Экспорт камеры 3 из 3"}));
    EXPECT_TRUE(runningState);
    const std::string folder = out / "Export";
    EXPECT_EQ(storage->ExportCameraAt(0).width, 384);
    EXPECT_EQ(storage->ExportCameraAt(0).height, 288);
    // Files of the two shown cameras, none of the third; the skipped one's says it is not whole,
    // and the final message names it.
    const auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    std::string partial;
    for (const auto& f : files) {
        EXPECT_EQ(f.find("_cam2_"), std::string::npos) << f;
        EXPECT_EQ(f.ends_with("_partial.avi"), f.find("_cam1_") != std::string::npos) << f;
        if (f.ends_with("_partial.avi")) partial = f;
    }
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{"e97\"" + folder + "\"e98", "e99\ne100",
                                                         "e88\ne721" + partial + SignedLine()}));
    // Idle again: the job's controls back on, the timer stopped, the counters' line cleared.
    EXPECT_TRUE(Control(1077)->isEnabled());
    EXPECT_TRUE(Control(1071)->isEnabled());
    EXPECT_FALSE(dialog->findChild<QTimer*>("timer778600")->isActive());
    EXPECT_EQ(Control<QLabel>(1082)->text(), "");
    EXPECT_EQ(Control<QProgressBar>(1076)->value(), 0);
}

// A camera with nothing in the ranges is passed over and named in the final message; only when no
// camera has anything does the export end with the empty-area message alone.
TEST_F(ExportDialogTest, CamerasWithNothingInTheRangesArePassedOver) {
    test::WriteTestSlot(root / kDate, 3, kSlot + 100, 2);  // camera 3 recorded at 13:20 only
    storage->AddCamera(3);
    storage->SetCameraName(3, "Cam 3");
    storage->SetCameraShown(3, true);
    storage->BuildSlotPresence(3);
    dialog->SetUp();
    std::filesystem::create_directories(out / "Export");
    struct Case {
        const char* what;
        std::pair<int, int> range;
        std::vector<std::string> texts;
        std::size_t files;
    };
    const Case cases[] = {
        {"camera 0 recorded, camera 3 not", {36000, 36060}, {"e88\ne720Cam 3" + SignedLine()}, 1},
        {"neither recorded", {50000, 50100}, {"Выбрана пустая область. Экспорт завершен"}, 0},
    };
    Check(0);
    Check(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out / "Export");
        std::filesystem::create_directories(out / "Export");
        const auto before = static_cast<std::ptrdiff_t>(prompts.Texts().size());
        dialog->RangeBar().Clear();
        dialog->RangeBar().AddRange(c.range.first, c.range.second);
        QSignalSpy finished(dialog.get(), &ui::CExportDlg::exportFinished);
        Click(1077);
        ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }));
        const auto shown = prompts.Texts();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + before, shown.end()), c.texts);
        const auto files = Files();
        ASSERT_EQ(files.size(), c.files);
        for (const auto& f : files) EXPECT_NE(f.find("_cam0_"), std::string::npos) << f;
    }
}

// What the dialog exports, the recipient verifies: the files against the signed manifest, and the
// archive files against the manifest's digests of them.
TEST_F(ExportDialogTest, AnExportFromTheDialogVerifies) {
    Check(0);
    Check(1);
    dialog->RangeBar().AddRange(36000, 36119);
    std::filesystem::create_directories(out / "Export");
    QSignalSpy finished(dialog.get(), &ui::CExportDlg::exportFinished);
    Click(1077);
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }));
    ASSERT_EQ(prompts.Texts(), (std::vector<std::string>{"e88" + SignedLine()}));
    const auto verified = test::RunShell(test::Quote(test::BinaryPath("tovira-archive")) + " verify-export " +
                                         test::Quote(out / "Export") + " --root " + test::Quote(root.str()));
    EXPECT_EQ(verified.status, 0) << verified.out;

    std::string error;
    const auto manifest = ExportManifest::Parse(test::ReadBytes(out / "Export/manifest.json"), error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(manifest->program, "tovira");
    ASSERT_EQ(manifest->cameras.size(), 2u);
    EXPECT_EQ(manifest->cameras[1].name, "Cam 1");
    EXPECT_EQ(manifest->cameras[1].frames, 5);
    EXPECT_FALSE(manifest->cameras[1].partial);
    EXPECT_EQ(manifest->cameras[1].ranges, (std::vector<std::pair<int, int>>{{36000, 36119}}));
}

// "MP4 (H.264)" writes an H.264 file of each camera's frames at their recorded seconds, with the
// quality chosen; the pause has no part in it and is off while MP4 is chosen.
TEST_F(ExportDialogTest, Mp4ChosenWritesH264AtTheRecordedTime) {
    if (test::RunShell("ffprobe -version").status != 0) GTEST_SKIP() << "ffprobe not installed";
    auto* format = Control<QComboBox>(ui::CExportDlg::kFormatList);
    auto* quality = Control<QComboBox>(ui::CExportDlg::kQualityList);
    EXPECT_EQ(format->currentIndex(), 0);  // AVI unless chosen
    EXPECT_EQ(format->itemText(1), "e792");
    EXPECT_FALSE(quality->isEnabled());
    format->setCurrentIndex(1);
    EXPECT_FALSE(Control(1149)->isEnabled());
    ASSERT_TRUE(quality->isEnabled());
    quality->setCurrentIndex(0);
    EXPECT_EQ(dialog->QualityRateFactor(), Mp4Writer::kQualities[0].rateFactor);
    // The codec settings tell libx264's settings at the chosen quality.
    texts.Set(TextId::H264RateFactor, "rate %1, preset %2");
    texts.Set(TextId::H264KeyFrame, "key %1, threads %2");
    Click(1097);
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_TRUE(prompts.Texts()[0].ends_with("(libx264), MP4\nrate 18, preset veryfast\nkey 250, threads 4"))
        << prompts.Texts()[0];

    Check(1);
    dialog->RangeBar().AddRange(36000, 36060);
    std::filesystem::create_directories(out / "Export");
    QSignalSpy finished(dialog.get(), &ui::CExportDlg::exportFinished);
    Click(1077);
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }));
    ASSERT_EQ(prompts.Texts().size(), 2u);
    EXPECT_EQ(prompts.Texts()[1], "e88" + SignedLine());
    EXPECT_EQ(storage->ExportFileFormat(), CStorage::ExportFormat::Mp4);
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".mp4")) << files[0];
    // H.264, five frames a second apart.
    const auto probed = test::RunShell(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=codec_name:frame=pts_time -of csv=p=0 " +
        test::Quote(files[0]));
    std::istringstream lines(probed.out);
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);) {
        // The key frame's line carries an empty field and an empty line for its side data.
        if (!line.empty()) read.push_back(line.substr(0, line.find(',')));
    }
    EXPECT_EQ(read,
              (std::vector<std::string>{"0.000000", "1.000000", "2.000000", "3.000000", "4.000000", "h264"}));
    EXPECT_TRUE(quality->isEnabled());  // idle again
}

}  // namespace
}  // namespace tovira
