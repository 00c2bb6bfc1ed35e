/*
 * Checks the archive storage from start to finish with real folders, log files and drawing
 * surfaces instead of mocks. The fixture points the registry at a temporary folder, and the tests
 * write slot files under temporary roots before they initialise the storage. For archive reads the
 * order is fixed: initialise, select a date, build the presence row of a camera, then ask about
 * slots or frames. Drawing tests attach a surface, lay out cells, mark a camera as shown and give
 * it a frame length, then compare pixels. One test draws from a second thread to check that
 * leaving full screen waits for it.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "ArchiveFixture.h"
#include "Cp1251.h"
#include "GuiEnvironment.h"
#include "TestSupport.h"
#include "display/VideoSurface.h"
#include "engine/RecordedFrames.h"
#include "engine/Storage.h"

using tovira::CellRect;
using tovira::CStorage;
using tovira::ScriptedPrompts;
using tovira::test::TempDir;
using tovira::test::WriteBytes;

namespace {

// Path relative to the registry folder. The key is a plain file of Name=value lines, so a test can
// leave it out, shorten it or put a directory in its place.
const char* const kKey = "HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex";

class StorageTest : public ::testing::Test {
  protected:
    // Declaration order matters: env reads registry.str(), and storage takes prompts and
    // logs.str(), so these must be built first. Destruction runs in reverse, so storage goes
    // before the folders it works in.
    TempDir registry, logs, rootA, rootB;
    tovira::test::ScopedEnv env{"TOVIREX_REGISTRY", registry.str()};
    ScriptedPrompts prompts;
    std::unique_ptr<CStorage> storage = std::make_unique<CStorage>(prompts, logs.str());

    // Closes the log before reading it, so tests call this once, after their last action on the
    // storage. The bytes are CP1251 and are converted so that they can be compared with the UTF-8
    // literals here.
    std::string LogText() {
        storage->Log().Close();
        return tovira::Cp1251::ToUtf8(tovira::test::ReadBytes(storage->Log().Path()));
    }
};

}  // namespace

TEST_F(StorageTest, InitSystemReportsEachRegistryFailure) {
    // No key: message box and log line. A key without HomeDir1: log line only.
    EXPECT_FALSE(storage->InitSystem(5, 4, CStorage::kLocal));
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Ошибка реестра!"});
    // HomeDir2 alone does not help: without HomeDir1 the set-up fails and no root is kept.
    WriteBytes(registry / kKey, "HomeDir2=" + rootA.str() + "\n");
    EXPECT_FALSE(storage->InitSystem(5, 4, CStorage::kLocal));
    EXPECT_EQ(storage->RootCount(), 0);
    // ScriptedPrompts keeps adding to one list, so a size still at 1 shows that this failure
    // opened no message box.
    EXPECT_EQ(prompts.Texts().size(), 1u);
    // The file has to go first, because a directory cannot be created under a name that a file
    // holds.
    std::filesystem::remove(registry / kKey);
    std::filesystem::create_directories(registry / kKey);  // there, but unreadable
    EXPECT_FALSE(storage->InitSystem(5, 4, CStorage::kLocal));
    EXPECT_EQ(prompts.Texts().size(), 2u);

    // One log holds the lines of all three attempts, so each failure is recognised by its own
    // text.
    const std::string log = LogText();
    EXPECT_NE(log.find("Система проинициализирована для 5 плат. Количество портов 4"), std::string::npos);
    EXPECT_NE(log.find("Ошибка реестра. Невозможно открыть ключ HomeDir1."), std::string::npos);
    EXPECT_NE(log.find("Ошибка реестра. Невозможно открыть ключ Software\\Velmaro\\Tovirex."),
              std::string::npos);
    EXPECT_NE(log.find("Ошибка реестра. Доступ запрещен."), std::string::npos);
}

// Slot 315 of camera 3 exists under both roots, 316 and 317 only under rootB. This separates the
// choice of the first folder from the search through the later one.
TEST_F(StorageTest, DateUnderTwoRootsTakesTheFirstFolderForASlot) {
    const std::string day = "07-04-2005";
    tovira::test::WriteTestSlot(rootA / day, 3, 315);
    tovira::test::WriteTestSlot(rootB / day, 3, 315);
    tovira::test::WriteTestSlot(rootB / day, 3, 316);
    tovira::test::WriteTestSlot(rootB / day, 4, 317);
    std::filesystem::create_directory(rootA / "08-04-2005");
    // HomeDir2 is left out on purpose: the gap must not stop HomeDir3 from being read, so two
    // roots are expected.
    WriteBytes(registry / kKey, "HomeDir1=" + rootA.str() + "\nHomeDir3=" + rootB.str() + "\n");

    ASSERT_TRUE(storage->InitSystem(5, 4, CStorage::kLocal));
    // Capacity is boards times ports: 5 * 4 = 20.
    EXPECT_EQ(storage->CameraCapacity(), 20);
    EXPECT_EQ(storage->RootCount(), 2);
    // Folders are counted per root, so the shared date counts twice: two under rootA and one under
    // rootB. Index 3 is then one past the end and gives an empty path.
    EXPECT_EQ(storage->DayFolderCount(), 3);
    EXPECT_EQ(storage->DayFolderPathAt(3), "");
    EXPECT_FALSE(storage->SelectDate("09-04-2005"));
    ASSERT_TRUE(storage->SelectDate(day));
    EXPECT_EQ(storage->CurrentDayFolder(), rootA / day);
    // Cameras 20 and 0 have no slot under either root on this day, so there is nothing to build
    // and the result is false.
    EXPECT_FALSE(storage->BuildSlotPresence(20));
    EXPECT_FALSE(storage->BuildSlotPresence(0));
    ASSERT_TRUE(storage->BuildSlotPresence(3));
    ASSERT_TRUE(storage->BuildSlotPresence(4));
    // Presence is 0 for no recording, otherwise the folder's number counted from 1. Slot 315 is in
    // both folders and keeps 1, 316 is only in the second and gets 2, and 317 belongs to camera 4,
    // so camera 3 has 0.
    EXPECT_EQ(storage->SlotPresence(3, 315), 1);
    EXPECT_EQ(storage->SlotPresence(3, 316), 2);
    EXPECT_EQ(storage->SlotPresence(3, 317), 0);

    // Only shown cameras answer for a slot's folder, in camera-number order.
    EXPECT_EQ(storage->FolderOfSlot(316), -1);
    storage->SetCameraShown(4, true);
    EXPECT_EQ(storage->FolderOfSlot(317), 1);
    storage->SetCameraShown(3, true);
    // FolderOfSlot counts from 0, one less than the presence value: 316 has presence 2 and so
    // folder 1. It answers only now because camera 3, which recorded it, has just been shown.
    EXPECT_EQ(storage->FolderOfSlot(316), 1);
    EXPECT_EQ(storage->FolderOfSlot(315), 0);
    EXPECT_EQ(storage->FolderOfSlot(-1), -1);
}

TEST_F(StorageTest, OpeningAnotherDayClearsThePresenceRowOfEveryCamera) {
    tovira::test::WriteTestSlot(rootA / "07-04-2005", 3, 315);
    tovira::test::WriteTestSlot(rootA / "07-04-2005", 4, 316);
    tovira::test::WriteTestSlot(rootA / "08-04-2005", 4, 400);
    // This overload takes the roots directly, so the test needs no registry key.
    ASSERT_TRUE(storage->InitSystem(5, 4, std::vector<std::string>{rootA.str()}));
    ASSERT_TRUE(storage->SelectDate("07-04-2005"));
    ASSERT_TRUE(storage->BuildSlotPresence(3));
    ASSERT_TRUE(storage->BuildSlotPresence(4));

    ASSERT_TRUE(storage->SelectDate("08-04-2005"));
    // Camera 3 has no recording on the new day and its row is not rebuilt, so SelectDate itself
    // must clear it. Otherwise slot 315 of the old day would still seem present.
    EXPECT_EQ(storage->SlotPresence(3, 315), 0) << "a camera the new day does not build again";
    EXPECT_EQ(storage->SlotPresence(4, 316), 0);
    ASSERT_TRUE(storage->BuildSlotPresence(4));
    EXPECT_EQ(storage->SlotPresence(4, 400), 1);
    EXPECT_EQ(storage->SlotPresence(4, 316), 0);
}

TEST_F(StorageTest, NetworkSetUpBuildsTheCacheFolders) {
    TempDir cache;
    storage->SetupNetwork("10.0.0.1", true, cache.str(), 0);
    EXPECT_EQ(storage->CacheFolder(), cache / "Temp/0a000001");
    EXPECT_TRUE(std::filesystem::is_directory(storage->CacheFolder()));
    storage->SetupNetwork("192.168.0.10", false, cache.str(), 0);
    // With the flag false the earlier cache folder is not kept: the path becomes empty.
    EXPECT_EQ(storage->CacheFolder(), "");
    storage->SetupNetwork("192.168.0.10", true, cache.str(), 0);
    EXPECT_EQ(storage->CacheFolder(), cache / "Temp/c0a8000a");
    for (int i = 0; i < 300; ++i) storage->AddRemoteRoot("/r" + std::to_string(i));  // at most 256 kept
}

TEST_F(StorageTest, CameraListAndSoloFollowTheirRules) {
    // Camera numbers run from 0 to 20, so 21 and -1 lie just outside and are dropped without an
    // error.
    storage->AddCamera(21);
    storage->AddCamera(-1);
    EXPECT_EQ(storage->CameraCount(), 0);
    // The second 5 is ignored and the order of adding is kept, giving 5, 2, 9.
    for (const int c : {5, 2, 5, 9}) storage->AddCamera(c);
    EXPECT_EQ(storage->CameraCount(), 3);
    EXPECT_EQ(storage->CameraAt(0), 5);
    EXPECT_EQ(storage->CameraAt(-1), -1);
    storage->SetCameraShown(2, true);
    storage->SetCameraShown(9, true);
    storage->SetCameraShown(21, true);  // ignored
    EXPECT_EQ(storage->ShownCount(), 2);
    // The index counts shown cameras only, so 5, which is in the list but not shown, is passed
    // over.
    EXPECT_EQ(storage->NthShownCamera(0), 2);
    EXPECT_EQ(storage->NthShownCamera(1), 9);
    EXPECT_EQ(storage->NthShownCamera(2), -1);
    // SelectSolo takes a position among the shown cameras, not a camera number: position 1 is
    // camera 9. Choosing the same position again clears the solo camera.
    storage->SelectSolo(1);
    EXPECT_EQ(storage->SoloCamera(), 9);
    storage->SelectSolo(1);
    EXPECT_EQ(storage->SoloCamera(), -1);

    // The list already holds 5, 2 and 9, so 18 numbers are new. Seventeen fill the remaining
    // places and one is refused.
    for (int c = 0; c <= 20; ++c) storage->AddCamera(c);  // 21 numbers, 20 places
    EXPECT_EQ(storage->CameraCount(), 20);
    storage->ClearCameraList();
    EXPECT_EQ(storage->CameraCount(), 0);
    EXPECT_EQ(storage->CameraAt(0), -1);

    // Names do not depend on the list, which has just been emptied; only the number has to be in
    // range.
    storage->SetCameraName(20, "Двадцатая");
    storage->SetCameraName(21, "never");
    EXPECT_EQ(storage->CameraName(20), "Двадцатая");
    EXPECT_EQ(storage->CameraName(21), "");
    // Both values fit 1 << (camera + 1): camera 0 gives 2 and camera 19 gives 1 << 20.
    EXPECT_EQ(CStorage::CameraMask(0), 2u);
    EXPECT_EQ(CStorage::CameraMask(19), 1u << 20);
}

TEST(StorageNames, BreakAtTheLastBlankOnceALineIsFull) {
    // The limit n counts characters, not bytes: the first name is 12 characters but 23 bytes in
    // UTF-8, and still fits in 20. With 6 it breaks at the blank, which is dropped, and the
    // 7-letter second word stays whole. An empty name gives one empty line, not an empty list.
    const struct {
        const char* name;
        int n;
        std::vector<std::string> lines;
    } cases[] = {
        {"Вход главный", 20, {"Вход главный"}},
        {"Вход главный", 6, {"Вход", "главный"}},
        {"ab cdefgh ij", 5, {"ab", "cdefgh", "ij"}},  // a line without a blank runs on to the next blank
        {"abcdefghij", 3, {"abcdefghij"}},
        {"a b c d", 1, {"a", "b", "c", "d"}},
        {"", 5, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CStorage::BreakName(c.name, c.n), c.lines) << c.name << " / " << c.n;
}

TEST_F(StorageTest, CellsLayOutHitAndDrawTheEmptyGrid) {
    tovira::VideoSurface surface(QSize(400, 300));
    storage->LayOutCells(10, 10);  // no window yet: nothing happens
    EXPECT_FALSE(storage->CellScreen(0).IsSet());
    storage->SetWnd(&surface, nullptr);
    // Layouts are in grid units that LayOutCells multiplies by the two scales.
    storage->SetCellLayout(0, CellRect{0, 0, 8, 12});
    storage->SetCellLayout(1, CellRect{4, 0, 16, 12});  // overlaps cell 0
    storage->LayOutCells(20.0, 20.0);
    // Units times 20 plus an offset of 3 across and 2 down: the right edge is 8 * 20 + 3 = 163 and
    // the bottom 12 * 20 + 2 = 242. Cell 1 starts at 4 * 20 + 3 = 83, so the two overlap from 83
    // to 163.
    EXPECT_EQ(storage->CellScreen(0), (CellRect{3, 2, 163, 242}));
    EXPECT_EQ(storage->CellScreen(1), (CellRect{83, 2, 323, 242}));
    EXPECT_FALSE(storage->CellScreen(2).IsSet());  // hidden cells stay hidden
    storage->LayOutCells(0.5, 0.5);
    EXPECT_FALSE(storage->CellScreen(2).IsSet());
    storage->LayOutCells(20.0, 20.0);

    // A cell whose camera is shown but has no frame yet cannot be highlighted.
    storage->SetCameraShown(1, true);
    EXPECT_EQ(storage->HitCell(QPoint(100, 100)), -1);
    // No SetCellCamera call was made, so cell 1 shows camera 1. A frame length above zero is what
    // counts as having a frame.
    storage->SetFrameLength(1, 1000);
    EXPECT_EQ(storage->HitCell(QPoint(100, 100)), 1);   // both cells contain it: the higher wins
    EXPECT_EQ(storage->HitCell(QPoint(100, 100)), -1);  // a second click clears
    EXPECT_EQ(storage->HitCell(QPoint(100, 100)), 1);
    // This point lies beyond both cells, which end at 323 and 242. A miss also removes the
    // highlight that the click before it set.
    EXPECT_EQ(storage->HitCell(QPoint(390, 290)), -1);
    EXPECT_EQ(storage->HighlightedCell(), -1);

    // The empty grid: black, then white (blue when highlighted), then grey; names where no frame.
    storage->SetCameraShown(0, true);
    storage->SetCameraName(0, "Вход");
    // A length of zero takes the frame away again, so cell 1 returns to the empty grid.
    storage->SetFrameLength(1, 0);
    storage->DrawCellFrames();
    EXPECT_EQ(surface.Pixel(3, 100), qRgb(0, 0, 0));
    // White and not blue, because the last click cleared the highlight.
    EXPECT_EQ(surface.Pixel(4, 100), qRgb(255, 255, 255));
    EXPECT_EQ(surface.Pixel(5, 100), qRgb(127, 127, 127));
    // The right edge is exclusive: cell 1 ends at 323, so its last column is 322.
    EXPECT_EQ(surface.Pixel(322, 100), qRgb(0, 0, 0));
    // Counts bright pixels where the name is drawn. The grey background is 127, below the limit of
    // 150, so it adds nothing, and the low threshold keeps the check independent of the exact
    // font.
    int text = 0;
    for (int y = 12; y < 30; ++y) {
        for (int x = 13; x < 60; ++x) text += qGray(surface.Pixel(x, y)) > 150 ? 1 : 0;
    }
    EXPECT_GT(text, 10);
}

TEST_F(StorageTest, CameraPictureReachesEveryCellThatShowsIt) {
    tovira::VideoSurface surface(QSize(640, 480));
    storage->SetWnd(&surface, nullptr);
    storage->SetCellLayout(0, CellRect{0, 0, 8, 6});
    storage->SetCellLayout(1, CellRect{8, 0, 16, 6});
    storage->SetCellLayout(2, CellRect{0, 6, 8, 12});
    storage->SetCellCamera(2, 5);  // camera 5 shows in cells 2 and 3
    storage->SetCellLayout(3, CellRect{8, 6, 16, 12});
    storage->SetCellCamera(3, 5);
    storage->LayOutCells(40.0, 40.0);
    storage->SetCameraShown(5, true);
    storage->SetFileOpen(5, true);

    // A pure red picture with its caption.
    {
        // The inner block ends the view before the storage is called again to draw.
        const tovira::CameraView view = storage->LockCamera(5);
        std::uint8_t* picture = view.Picture();
        // Bytes are in blue, green, red order, so 255 in the third makes red. Writing i + 2 relies
        // on kPictureBytes being a multiple of three.
        for (std::size_t i = 0; i < CStorage::kPictureBytes; i += 3) {
            picture[i] = 0;
            picture[i + 1] = 0;
            picture[i + 2] = 255;
        }
        view.Format() = tovira::PictureFormat{720, 576, 24};
        std::snprintf(view.Overlay().text.data(), view.Overlay().text.size(), "%s", "Склад");
        view.Overlay().frame = 10 * 3600 * 25;
    }
    storage->SetFrameLength(5, 1234);
    storage->DrawCellFrames();
    storage->DrawCamera(5, CStorage::NeedFile::Open);

    // Reads the layout at each call. A cell is 6 * 40 = 240 pixels high, so a point 40 below the
    // middle is still inside it.
    const auto centre = [&](int cell) {
        const CellRect r = storage->CellScreen(cell);
        return surface.Pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2 + 40);
    };
    EXPECT_EQ(centre(2), qRgb(255, 0, 0));
    EXPECT_EQ(centre(3), qRgb(255, 0, 0));
    EXPECT_EQ(centre(0), qRgb(127, 127, 127));  // cells of other cameras keep the empty grid
    const CellRect r = storage->CellScreen(2);
    EXPECT_EQ(surface.Pixel(r.left, r.top + 100), qRgb(0, 0, 0));  // the outline stays around the picture

    // A hidden camera is not drawn; RepaintAll redraws the empty grid and every camera with a frame.
    surface.Paint(surface.Rect(), [](QPainter& p) { p.fillRect(0, 0, 640, 480, Qt::black); });
    storage->SetCameraShown(5, false);
    // The surface was painted black just before, so a draw that slipped through would show up as
    // red.
    storage->DrawCamera(5, CStorage::NeedFile::Open);
    EXPECT_EQ(centre(2), qRgb(0, 0, 0));
    storage->SetCameraShown(5, true);
    storage->RepaintAll();
    EXPECT_EQ(centre(2), qRgb(255, 0, 0));
    // Grey over the black fill proves that RepaintAll drew the empty grid again, not only the
    // camera.
    EXPECT_EQ(centre(1), qRgb(127, 127, 127));
}

TEST_F(StorageTest, MarkingModeReachesTheFullScreenRendererAlsoAfterItIsMadeAgain) {
    tovira::VideoSurface grid(QSize(640, 480)), full(QSize(720, 576));
    storage->SetWnd(&grid, nullptr);
    storage->AddCamera(2);
    storage->SetCameraShown(2, true);
    storage->SelectSolo(0);
    ASSERT_EQ(storage->SoloCamera(), 2);
    // A uniform picture leaves the button as the only thing that can change the copied corner.
    // Each LockCamera view is a temporary that ends with its statement, before the next lock is
    // taken.
    std::fill_n(storage->LockCamera(2).Picture(), CStorage::kPictureBytes, 60);
    storage->LockCamera(2).Format() = tovira::PictureFormat{720, 576, 24};
    storage->SetFrameLength(2, 100);
    // The mark button sits in the picture's top right corner.
    const auto button = [&] { return full.Snapshot().copy(QRect(640, 2, 76, 30)); };

    storage->SetFullScreenWindow(&full);
    storage->RepaintAll();
    const QImage off = button();
    storage->SetMarkingMode(true);
    storage->RepaintAll();
    const QImage on = button();
    EXPECT_NE(on, off);
    storage->EndFullScreen();
    // SelectSolo toggles, so this picks camera 2 again only if EndFullScreen has dropped the solo
    // choice.
    storage->SelectSolo(0);
    storage->SetFullScreenWindow(&full);
    storage->RepaintAll();
    // SetMarkingMode is not called again, so the mode must have come from the storage, not from
    // the earlier renderer.
    EXPECT_EQ(button(), on);
    EXPECT_TRUE(storage->MarkingMode());
}

TEST_F(StorageTest, LeavingFullScreenWaitsForADrawIntoItsWindow) {
    // A draw that is slow to hand its picture over, as a busy window thread makes it.
    class SlowListener final : public tovira::VideoSurfaceListener {
      public:
        void SurfaceChanged(const QRect&) override {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            left = true;
        }
        // Atomic because the drawing thread sets them while the test thread reads them.
        std::atomic<bool> entered{false}, left{false};
    };
    tovira::VideoSurface grid(QSize(640, 480)), full(QSize(720, 576));
    SlowListener listener;
    // Only the full-screen surface has the listener, so entered means that a draw into that window
    // is under way.
    full.SetListener(&listener);
    storage->SetWnd(&grid, nullptr);
    storage->AddCamera(2);
    storage->SetCameraShown(2, true);
    storage->SelectSolo(0);
    storage->LockCamera(2).Format() = tovira::PictureFormat{720, 576, 24};
    storage->SetFrameLength(2, 100);
    storage->SetFullScreenWindow(&full);

    std::thread playback([&] { storage->RepaintAll(); });
    while (!listener.entered) std::this_thread::yield();
    // Called during the 300 ms sleep, so it has to block until the draw has finished.
    storage->EndFullScreen();
    // Read before join, which would itself wait for the draw and hide an early return. EXPECT
    // rather than ASSERT lets a failure still reach join; destroying a joinable thread would end
    // the process.
    EXPECT_TRUE(listener.left) << "the renderer and the window went while a draw used them";
    playback.join();
    EXPECT_FALSE(storage->IsFullScreen());
}

TEST_F(StorageTest, RecordedMomentsComeFromTheShownCamerasIndexesInEveryFolder) {
    namespace archive = tovira::archive;
    using tovira::Direction;
    const std::string day = "07-04-2005";
    const auto f = [](int slot) { return archive::FirstFrameOfSlot(slot); };
    // Camera 3 at +0, +25, +50 of 315 (root A) and 316 (root B); camera 4 between them in 315
    // and in 318; camera 5, never shown, in 317.
    tovira::test::WriteTestSlot(rootA / day, 3, 315);
    tovira::test::WriteTestSlot(rootB / day, 3, 316);
    const auto jpeg = tovira::test::TinyJpeg();
    // Frames at +10 and +60 fall between and after those of camera 3, so the nearest frame changes
    // from one camera to the other within a slot.
    ASSERT_TRUE(tovira::demo::WriteSlot(rootA / day, 4, 315, {{f(315) + 10, jpeg}, {f(315) + 60, jpeg}}));
    tovira::test::WriteTestSlot(rootA / day, 4, 318);
    tovira::test::WriteTestSlot(rootA / day, 5, 317);
    WriteBytes(registry / kKey, "HomeDir1=" + rootA.str() + "\nHomeDir2=" + rootB.str() + "\n");
    ASSERT_TRUE(storage->InitSystem(5, 4, CStorage::kLocal));
    ASSERT_TRUE(storage->SelectDate(day));
    // Camera 5 gets its row too, so being hidden is the only thing that keeps slot 317 out of the
    // results.
    for (const int camera : {3, 4, 5}) ASSERT_TRUE(storage->BuildSlotPresence(camera));
    storage->SetCameraShown(3, true);
    storage->SetCameraShown(4, true);

    // Both searches include the starting frame, so f(315) finds itself both ways. From f(315) + 59
    // the next is camera 4 at +60 and the previous camera 3 at +50. A start outside the day, -1 or
    // kFramesPerDay, gives nothing in either direction.
    const struct {
        std::int32_t from;
        std::optional<std::int32_t> first, last;
    } frames[] = {
        {f(315), f(315), f(315)},
        {f(315) + 1, f(315) + 10, f(315)},        // the nearest of both cameras
        {f(315) + 59, f(315) + 60, f(315) + 50},  // camera 4's, camera 3's
        {f(315) + 61, f(316), f(315) + 60},       // the next slot, under the other root
        {f(316) + 51, f(318), f(316) + 50},       // past camera 5's slot, not shown
        {f(318) + 51, std::nullopt, f(318) + 50},
        {f(315) - 1, f(315), std::nullopt},
        {-1, std::nullopt, std::nullopt},
        {archive::kFramesPerDay, std::nullopt, std::nullopt},
    };
    for (const auto& c : frames) {
        EXPECT_EQ(tovira::FirstRecordedFrom(*storage, c.from), c.first) << c.from;
        EXPECT_EQ(tovira::LastRecordedUpTo(*storage, c.from), c.last) << c.from;
    }
    // Here the starting slot is excluded: 316 forward gives 318, passing over the hidden 317.
    // Unlike the frame searches, -1 and kSlots are accepted as starts just outside the day, which
    // finds the first and the last recorded slot.
    const struct {
        int slot;
        Direction direction;
        std::optional<int> neighbour;
    } neighbours[] = {
        {315, Direction::Forward, 316},
        {316, Direction::Forward, 318},
        {318, Direction::Forward, {}},
        {318, Direction::Backward, 316},
        {315, Direction::Backward, {}},
        {-1, Direction::Forward, 315},
        {CStorage::kSlots, Direction::Backward, 318},
    };
    for (const auto& c : neighbours) {
        EXPECT_EQ(tovira::NeighbourRecordedSlot(*storage, c.slot, c.direction), c.neighbour) << c.slot;
    }
}
