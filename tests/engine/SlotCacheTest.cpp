// The slot cache over a local archive (CRemoteFile reads local files the same way), and once
// through a real kalmor on loopback.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "Cp1251.h"
#include "KalmorFixture.h"
#include "TestSupport.h"
#include "Wire.h"
#include "engine/SlotCache.h"
#include "net/ArchiveAccess.h"
#include "net/RemoteArchiveAccess.h"
#include "platform/Events.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// File sizes below are built from the copy's own piece size, so they keep falling on and beside
// piece boundaries if that constant changes.
constexpr std::size_t kPiece = SlotCache::kCopyPiece;

// A xorshift generator: the same seed gives the same bytes, so files can be recreated for
// comparison. A state of zero would stay zero for ever, and the large starting value keeps the
// small seeds used here away from it.
std::string PatternBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u + seed;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

// Counts matches that do not overlap, because the search resumes past the end of each one. The
// part must not be empty, or the search would never move on.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Polls for about ten seconds (2000 rounds of 5 ms) and checks once more after the last sleep, so
// a condition met during that sleep still counts.
bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Runs at the end of a test however it ends, so that no thread outlives what it uses.
struct AtExit {
    std::function<void()> run;
    // Locals are destroyed in reverse order, so a guard must be declared after everything its
    // function captures; it then runs while those objects are still alive.
    ~AtExit() { run(); }
};

// The engine's side: one date folder, its presence table and shown cameras, and the slot search
// of the playback code (the nearest slot that a shown camera recorded).
struct FakeEngine {
    LocalArchiveAccess local;
    // Points at this object's own member by default, so a copied FakeEngine would still refer to
    // the first one. A test may point it at another access object that outlives the cache.
    ArchiveAccess* access = &local;
    std::string day, dateCache;
    std::array<bool, archive::kCameras> shown{};
    // This table is what the engine claims was recorded. It is kept apart from the files, so a
    // test can mark a slot present whose files are missing or cannot be read.
    std::array<std::array<bool, archive::kSlotsPerDay>, archive::kCameras> present{};
    // Set it before StartCaching and leave it alone while the thread runs, since nothing here
    // guards it.
    std::function<void()> onFindNext;  // runs on the caching thread

    // There is a single date folder, so the answer is index 0 when a shown camera has the slot and
    // -1 otherwise.
    int FolderOfSlot(int slot) const {
        for (int c = 0; c < archive::kCameras; ++c) {
            if (shown[c] && present[c][slot]) return 0;
        }
        return -1;
    }
    // The starting slot itself is never returned. With slots 4, 5 and 8 recorded, a search from 5
    // gives 8 forward and 4 backward; running off either end of the day gives -1.
    int FindNextSlot(int slot, Direction direction) const {
        const int step = IsForward(direction) ? 1 : -1;
        for (int s = slot + step; s >= 0 && s < archive::kSlotsPerDay; s += step) {
            if (FolderOfSlot(s) >= 0) return s;
        }
        return -1;
    }
    // The lambdas fill the Engine members by position, so their order matters. They hold this
    // object's address and read its fields at each call, so later changes take effect at once, and
    // the object must outlive the cache. The first needs its explicit return type, or it would try
    // to return the access object by value.
    SlotCache::Engine Callbacks() {
        return {
            [this]() -> ArchiveAccess& { return *access; },
            [this] { return dateCache; },
            [this](int camera, int slot) { return present[camera][slot] ? 0 : -1; },
            [this](int) { return day; },
            [](int) { return '/'; },
            [this](int camera) { return shown[camera]; },
            [this](int camera, int slot) { return present[camera][slot]; },
            [this](int slot, Direction direction) {
                // The hook runs before the search, so a test can hold the caching thread here
                // before it knows which slot to copy.
                if (onFindNext) onFindNext();
                return FindNextSlot(slot, direction);
            },
        };
    }
};

class SlotCacheTest : public ::testing::Test {
  protected:
    SlotCacheTest() {
        log.Open(temp.str(), "Tovira");
        // The cache already exists at this point, but its callbacks look the folders up when
        // called, so filling them in here is early enough.
        engine.day = temp / "arc/15-01-2026";
        engine.dateCache = temp / "cache/Temp/7f000001/15-01-2026";
        // Ten slots a camera is more than most tests below register, so eviction happens only
        // where a test lowers the capacity.
        cache.SetCacheCapacity(10);
    }

    std::string ServerPath(int camera, int slot, const char* extension) const {
        return std::string(extension) == "vid" ? archive::VideoPath(engine.day, camera, slot)
                                               : archive::IndexPath(engine.day, camera, slot);
    }
    // A recorded slot on the server; nullopt leaves that file out.
    void Record(int camera, int slot, std::optional<std::size_t> video,
                std::optional<std::size_t> index = 240) {
        // The seed depends on camera and slot, and the index is shifted by 7, so a copy taken from
        // the wrong camera or the wrong one of the two files shows up in a byte comparison.
        const unsigned seed = static_cast<unsigned>(camera * 1000 + slot);
        if (video) WriteBytes(ServerPath(camera, slot, "vid"), PatternBytes(*video, seed));
        if (index) WriteBytes(ServerPath(camera, slot, "idx"), PatternBytes(*index, seed + 7));
        // Set even when a file was left out, so the copier is sent after a slot that turns out to
        // be incomplete.
        engine.present[camera][slot] = true;
    }
    // Files standing for a slot already in the cache.
    void PutInCache(int camera, int slot) {
        // Only the files are written; the tables learn of them through RegisterCachedSlot or
        // ScanCache. The paths follow the date folder set at the moment of the call.
        WriteBytes(cache.CachedPath(camera, slot, "vid"), "v");
        WriteBytes(cache.CachedPath(camera, slot, "idx"), "i");
    }
    // One remaining file is enough for true, so a false result proves that both files are gone.
    bool InCacheFolder(int camera, int slot) const {
        return fs::exists(cache.CachedPath(camera, slot, "vid")) ||
               fs::exists(cache.CachedPath(camera, slot, "idx"));
    }
    // Cached, and both copies equal to the server's files.
    ::testing::AssertionResult CopiedWhole(int camera, int slot) const {
        // The table is checked first: equal files on disk do not count unless the cache also
        // reports the slot as its own.
        if (!cache.IsSlotCached(camera, slot)) return ::testing::AssertionFailure() << "not cached";
        for (const char* extension : {"vid", "idx"}) {
            const std::string copy = cache.CachedPath(camera, slot, extension);
            if (!fs::exists(copy) || ReadBytes(copy) != ReadBytes(ServerPath(camera, slot, extension))) {
                return ::testing::AssertionFailure() << copy << " differs from the server's file";
            }
        }
        return ::testing::AssertionSuccess();
    }
    // Files left in the cache under a temporary name.
    std::vector<std::string> PartFiles() const {
        std::vector<std::string> parts;
        // The iterator throws on a folder that does not exist, and a test that cached nothing may
        // never have created it.
        if (!fs::exists(engine.dateCache)) return parts;
        for (const auto& entry : fs::recursive_directory_iterator(engine.dateCache)) {
            const std::string path = entry.path().string();
            if (path.ends_with(SlotCache::kPartSuffix)) parts.push_back(path);
        }
        return parts;
    }
    std::string LogText() const {
        // Buffered lines must reach the file before it is read. The text is converted from code
        // page 1251 so that it can be searched with the UTF-8 literals of this source; offsets
        // taken from its size are offsets into the converted text.
        log.Flush();
        return Cp1251::ToUtf8(ReadBytes(log.Path()));
    }
    // Forgets every cached slot, on disk and in the tables.
    void EmptyCache() {
        // The files have to go before the scan, which would otherwise enter them in the tables
        // again.
        SlotCache::DeleteTree(engine.dateCache, false);
        for (int c = 0; c < archive::kCameras; ++c) cache.ScanCache(c);
    }

    // Declaration order matters here: the cache is destroyed first, while the log, the engine
    // behind its callbacks and the folder still exist.
    TempDir temp;
    FakeEngine engine;
    CLog log;
    SlotCache cache{log, engine.Callbacks()};
};

TEST_F(SlotCacheTest, RingKeepsEachCamerasNewestSlotsAndDeletesTheEvicted) {
    struct Case {
        const char* name;
        int capacity;
        std::vector<int> registered;
        std::vector<int> kept;     // cached, files in place
        std::vector<int> evicted;  // not cached, files deleted
    };
    // In the third case the second 10 does not renew that slot, so the order stays 10, 11 and slot
    // 12 pushes out 10. Were it moved to the newest place, 11 would be deleted instead.
    const std::vector<Case> cases = {
        {"capacity 3", 3, {10, 11, 12, 13}, {11, 12, 13}, {10}},
        {"capacity 1", 1, {10, 11}, {11}, {10}},
        {"a slot registered again keeps its place", 2, {10, 11, 10, 12}, {11, 12}, {10}},
        {"capacity 0 keeps nothing and deletes nothing", 0, {10, 11}, {}, {}},
    };
    // Each case takes the next camera, whose ring is still empty, so nothing registered in one
    // case can be evicted in another.
    int camera = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.SetCacheCapacity(c.capacity);
        for (const int slot : c.registered) {
            PutInCache(camera, slot);
            cache.RegisterCachedSlot(camera, slot);
        }
        for (const int slot : c.kept) {
            EXPECT_TRUE(cache.IsSlotCached(camera, slot)) << slot;
            EXPECT_TRUE(InCacheFolder(camera, slot)) << slot;
        }
        for (const int slot : c.evicted) {
            EXPECT_FALSE(cache.IsSlotCached(camera, slot)) << slot;
            EXPECT_FALSE(InCacheFolder(camera, slot)) << slot;
        }
        // With no capacity the slot never enters the table, and files that are already there are
        // left untouched.
        if (c.capacity == 0) {
            for (const int slot : c.registered) {
                EXPECT_FALSE(cache.IsSlotCached(camera, slot));
                EXPECT_TRUE(InCacheFolder(camera, slot));
            }
        }
        ++camera;
    }
}

TEST_F(SlotCacheTest, CapacityIsBoundedAndAShrinkEvictsTheOldestAtOnce) {
    // Values outside the range are pulled to its nearest end, not rejected: 5000 becomes the
    // maximum and -4 becomes 0.
    cache.SetCacheCapacity(5000);
    EXPECT_EQ(cache.Capacity(), SlotCache::kMaxCapacity);
    cache.SetCacheCapacity(-4);
    EXPECT_EQ(cache.Capacity(), 0);

    cache.SetCacheCapacity(4);
    for (const int slot : {10, 11, 12}) {
        PutInCache(4, slot);
        cache.RegisterCachedSlot(4, slot);
    }
    cache.SetCacheCapacity(1);  // the newest entry stood past the new capacity
    EXPECT_FALSE(InCacheFolder(4, 10));
    EXPECT_FALSE(InCacheFolder(4, 11));
    EXPECT_TRUE(cache.IsSlotCached(4, 12));
    // After the shrink the ring is full with slot 12 alone, so the next registration has to
    // replace exactly that entry.
    PutInCache(4, 13);
    cache.RegisterCachedSlot(4, 13);
    EXPECT_FALSE(InCacheFolder(4, 12));
    EXPECT_TRUE(cache.IsSlotCached(4, 13));

    // Growing keeps what is there and adds room after it.
    cache.SetCacheCapacity(2);
    PutInCache(4, 14);
    cache.RegisterCachedSlot(4, 14);
    EXPECT_TRUE(cache.IsSlotCached(4, 13));
    EXPECT_TRUE(cache.IsSlotCached(4, 14));
}

TEST_F(SlotCacheTest, ScanCacheTakesWholeSlotsFromDiskInSlotOrder) {
    cache.SetCacheCapacity(3);
    // The scan must replace the table, not add to it: slot 15 has no files and has to disappear.
    cache.RegisterCachedSlot(3, 15);  // state from before the scan, without files
    // Written out of order on purpose, so that the order of the ring cannot come from the order in
    // which the files were made.
    for (const int slot : {9, 3, 7}) PutInCache(3, slot);
    WriteBytes(cache.CachedPath(3, 5, "vid"), "video without index");
    WriteBytes(cache.CachedPath(3, 8, "idx"), "index without video");
    WriteBytes(cache.CachedPath(3, 6, "vid") + SlotCache::kPartSuffix, "an interrupted copy");
    // Slot 6 has a finished index, but its video carries only the temporary name, so the pair is
    // not whole.
    WriteBytes(cache.CachedPath(3, 6, "idx"), "i");

    EXPECT_TRUE(cache.ScanCache(3));
    for (int slot = 0; slot < archive::kSlotsPerDay; ++slot) {
        EXPECT_EQ(cache.IsSlotCached(3, slot), slot == 3 || slot == 7 || slot == 9) << slot;
    }
    // The ring was filled in slot order: slot 3 is the oldest.
    PutInCache(3, 12);
    // The ring of three holds 3, 7 and 9, so slot 12 takes the place of 3.
    cache.RegisterCachedSlot(3, 12);
    EXPECT_FALSE(InCacheFolder(3, 3));
    EXPECT_TRUE(cache.IsSlotCached(3, 7));
    EXPECT_TRUE(cache.IsSlotCached(3, 12));

    // More whole slots on disk than the capacity: the lowest go.
    cache.SetCacheCapacity(2);
    // The shrink to two has already dropped slot 7 and left 9 and 12. Slot 1 is the newest file on
    // disk, yet the scan goes by slot number, so it counts as the oldest and is deleted.
    PutInCache(3, 1);
    EXPECT_TRUE(cache.ScanCache(3));
    EXPECT_FALSE(InCacheFolder(3, 1));
    EXPECT_FALSE(InCacheFolder(3, 7));
    EXPECT_TRUE(cache.IsSlotCached(3, 9));
    EXPECT_TRUE(cache.IsSlotCached(3, 12));
}

TEST_F(SlotCacheTest, TablesDescribeOnlyTheDateTheyWereBuiltFor) {
    cache.SetCacheCapacity(1);
    PutInCache(0, 10);
    cache.ScanCache(0);
    ASSERT_TRUE(cache.IsSlotCached(0, 10));
    // Kept as text because CachedPath follows the current date folder and would give another path
    // after the switch below.
    const std::string firstDate = cache.CachedPath(0, 10, "vid");

    engine.dateCache = temp / "cache/Temp/7f000001/16-01-2026";
    // Changing the folder is enough: the lookup must notice that its table belongs to another
    // date, without a scan in between.
    EXPECT_FALSE(cache.IsSlotCached(0, 10));
    PutInCache(0, 11);
    cache.RegisterCachedSlot(0, 11);
    PutInCache(0, 10);
    cache.RegisterCachedSlot(0, 10);  // evicts slot 11 of this date, never slot 10 of the other
    EXPECT_TRUE(fs::exists(firstDate));
    EXPECT_FALSE(InCacheFolder(0, 11));
    EXPECT_TRUE(cache.IsSlotCached(0, 10));
}

TEST_F(SlotCacheTest, SynchronousCopyCachesASlotOnlyWhenBothFilesCopiedWhole) {
    struct Case {
        const char* name;
        std::optional<std::size_t> video, index;  // nullopt: missing on the server
        bool unwritableCache;
        // The two differ on purpose. With the index missing or the cache folder impossible to
        // create, the call returns true although nothing is cached; in these cases only a missing
        // video makes it return false. Callers must ask IsSlotCached to know whether a local copy
        // exists.
        bool result, cached;
        std::vector<std::string> logged;  // %v, %i: server paths; %V, %I: local paths
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"pieces and a tail", 3 * kPiece + 100, 240, false, true, true,
         {"КЕШИРОВАНИЕ VID%V", "КЕШИРОВАНИЕ IDX%I", "[+] Dispatcher: Кеширование прошло УСПЕШНО"}},
        {"whole pieces", 2 * kPiece, kPiece, false, true, true, {}},
        {"empty files", 0, 0, false, true, true, {}},
        {"index missing on the server", 5000, std::nullopt, false, true, false,
         {"[-] Dispatcher: Нет доступа на файле %i", "[-] Dispatcher: Кеширование ПРОВАЛИЛОСЬ"}},
        {"video missing on the server", std::nullopt, 240, false, false, false,
         {"[-] Dispatcher: Нет доступа на файле %v", "[-] Dispatcher: Кеширование ПРОВАЛИЛОСЬ"}},
        {"cache folder cannot be created", 5000, 240, true, true, false,
         {"[-] Dispatcher: Кеширование ПРОВАЛИЛОСЬ"}},
    };
    // clang-format on
    const std::string dateCache = engine.dateCache;
    // A plain file used as a parent folder makes creating the cache folder fail for every user,
    // root included, which permission bits would not.
    WriteBytes(temp / "blocker", "a file where a folder should be");
    engine.shown[0] = true;
    int slot = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh slot for each case, starting at 101, keeps a copy cached by an earlier case from
        // being taken for this one's.
        ++slot;
        Record(0, slot, c.video, c.index);
        engine.dateCache = c.unwritableCache ? temp / "blocker/15-01-2026" : dateCache;
        // Remembers where the log ends now, so that messages of earlier cases cannot satisfy this
        // one.
        const std::size_t logStart = LogText().size();
        EXPECT_EQ(cache.CopySlotNow(slot, "Dispatcher"), c.result);
        if (c.cached) {
            EXPECT_TRUE(CopiedWhole(0, slot));
        } else {
            EXPECT_FALSE(cache.IsSlotCached(0, slot));
            EXPECT_FALSE(InCacheFolder(0, slot));
        }
        // Whether the copy succeeds or fails, no temporary file may stay behind.
        EXPECT_TRUE(PartFiles().empty());
        const std::string logged = LogText().substr(logStart);
        // The line is taken by value because the marks in it are replaced by this slot's real
        // paths before the search.
        for (std::string line : c.logged) {
            for (const auto& [mark, path] :
                 {std::pair{"%v", ServerPath(0, slot, "vid")}, std::pair{"%i", ServerPath(0, slot, "idx")},
                  std::pair{"%V", cache.CachedPath(0, slot, "vid")},
                  std::pair{"%I", cache.CachedPath(0, slot, "idx")}}) {
                if (const auto at = line.find(mark); at != std::string::npos) line.replace(at, 2, path);
            }
            // The added newline pins the end of the message, while whatever the log puts before it
            // is left open.
            EXPECT_NE(logged.find(line + "\n"), std::string::npos) << line << "\nin\n" << logged;
        }
    }
}

TEST_F(SlotCacheTest, SynchronousCopyTakesShownCamerasThatHaveTheSlotAndAreNotCached) {
    for (const int camera : {0, 1, 4}) Record(camera, 7, 3000);
    Record(2, 8, 3000);
    // Cameras 0 and 4 are shown and have slot 7. Camera 1 has it but is hidden, and camera 2 is
    // shown but recorded only slot 8, so each of the two fails a different condition.
    for (const int camera : {0, 2, 4}) engine.shown[camera] = true;  // camera 1 is hidden
    ASSERT_TRUE(cache.CopySlotNow(7, "GoNextSlotNetwork"));
    EXPECT_TRUE(CopiedWhole(0, 7));
    EXPECT_TRUE(CopiedWhole(4, 7));
    EXPECT_FALSE(InCacheFolder(1, 7));
    EXPECT_FALSE(InCacheFolder(2, 7));
    EXPECT_NE(LogText().find("[+] GoNextSlotNetwork: Кеширование прошло УСПЕШНО"), std::string::npos);

    // A cached slot is not fetched again.
    const std::string copy = ReadBytes(cache.CachedPath(4, 7, "vid"));
    // The server's file now differs from the copy, so a second fetch would change the cached bytes
    // and be noticed.
    WriteBytes(ServerPath(4, 7, "vid"), "changed on the server");
    ASSERT_TRUE(cache.CopySlotNow(7, "GoNextSlotNetwork"));
    EXPECT_EQ(ReadBytes(cache.CachedPath(4, 7, "vid")), copy);
}

TEST_F(SlotCacheTest, CachingThreadCopiesTheNeighboursAheadAndBehind) {
    // Camera 0 recorded slots 4, 5 and 8; camera 1 slots 4 and 8, whose index is missing on the
    // server; camera 3 slot 8, whose files cannot be opened; camera 2 (hidden) slot 8.
    for (const int slot : {4, 5, 8}) Record(0, slot, 2 * kPiece + 17);
    Record(1, 4, 900);
    Record(1, 8, 900, std::nullopt);
    Record(2, 8, 900);
    engine.present[3][8] = true;
    // Folders stand where the files should be: the paths exist but cannot be read as files, which
    // leads to the no-access message and not to the not-found one.
    fs::create_directories(ServerPath(3, 8, "vid"));
    fs::create_directories(ServerPath(3, 8, "idx"));
    for (const int camera : {0, 1, 3}) engine.shown[camera] = true;

    struct Case {
        Direction direction;
        std::vector<std::string> logged;
    };
    const std::string missing = ServerPath(1, 8, "idx"), video3 = ServerPath(3, 8, "vid"),
                      index3 = ServerPath(3, 8, "idx");
    // The arrows in the messages tell ahead from behind in the direction of play, not later from
    // earlier. From slot 5, slot 8 is logged with >>> when playing forward and with <<< when
    // playing backward, and slot 4 the other way round.
    const std::vector<Case> cases = {
        {Direction::Forward,
         {"[!] <<<< >>>> Подготовка к кешированию слота 8", "[!] >>>> Кеширование слота 8",
          "найден файл 8.vid", "[+] >>> Доступ получен. Кеширование >>> " + cache.CachedPath(0, 8, "vid"),
          "[+] >>> Кеширование слота 8 прошло УСПЕШНО", "[-] >>> Файл " + missing + " не найден. камера 1",
          "[-] >>> Кеширование слота 8 ПРОВАЛИЛОСЬ", "[-] >>> Нет доступа на файле " + video3,
          "[-] >>> Нет доступа на файле " + index3, "[!] <<<< Кеширование слота 4",
          "[+] <<< Доступ получен. Кеширование <<< " + cache.CachedPath(1, 4, "idx"),
          "[+] Кеширование слота <<<< 4 прошло УСПЕШНО", "[!] Поток кеширования завершен"}},
        {Direction::Backward,
         {"[!] <<<< >>>> Подготовка к кешированию слота 4", "[+] >>> Кеширование слота 4 прошло УСПЕШНО",
          "[-] <<<< Файл " + missing + " не найден. камера 1", "[-] <<< Нет доступа на файле " + video3,
          " <<<< Нет доступа на файле " + index3, "[-] Кеширование слота <<<< 8 ПРОВАЛИЛОСЬ",
          "[+] Кеширование слота <<<< 8 прошло УСПЕШНО", "[!] Поток кеширования завершен"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LogNumber(c.direction));
        // Without this the second direction would find its slots cached and have nothing to copy.
        EmptyCache();
        const std::size_t logStart = LogText().size();
        ASSERT_TRUE(cache.StartCaching(5, c.direction));
        cache.WaitForCaching();
        EXPECT_FALSE(cache.CachingRunning());
        EXPECT_TRUE(CopiedWhole(0, 8));
        EXPECT_TRUE(CopiedWhole(0, 4));
        EXPECT_TRUE(CopiedWhole(1, 4));
        EXPECT_FALSE(cache.IsSlotCached(0, 5));  // the slot playing is the synchronous copy's
        // Camera 1's video exists on the server, but without its index the slot is useless, so no
        // copy of the video may stay in the cache either.
        for (const int camera : {1, 2, 3}) EXPECT_FALSE(InCacheFolder(camera, 8)) << camera;
        EXPECT_TRUE(PartFiles().empty());
        const std::string logged = LogText().substr(logStart);
        for (const std::string& line : c.logged) {
            EXPECT_NE(logged.find(line + "\n"), std::string::npos) << line << "\nin\n" << logged;
        }
    }
}

TEST_F(SlotCacheTest, OneCachingThreadAtATimeNamedCache) {
    Record(0, 6, 100);
    engine.shown[0] = true;
    platform::ManualResetEvent entered, release;
    std::string threadName;
    const AtExit finish{[&] {
        // The release must come before the wait: the caching thread may be blocked in the hook,
        // and waiting for it first would never end.
        release.Set();
        cache.WaitForCaching();
    }};
    engine.onFindNext = [&] {
        // The file names the thread that opens it, so it has to be read inside the hook, on the
        // caching thread.
        std::ifstream("/proc/thread-self/comm") >> threadName;
        entered.Set();
        release.Wait();
    };
    ASSERT_TRUE(cache.StartCaching(5, Direction::Forward));
    ASSERT_TRUE(entered.Wait(std::chrono::seconds(10)));
    EXPECT_TRUE(cache.CachingRunning());
    // The first thread is held in the hook at this point, so the refusal does not depend on
    // timing.
    EXPECT_FALSE(cache.StartCaching(5, Direction::Forward));
    release.Set();
    cache.WaitForCaching();
    // Read only after the wait, when the caching thread can no longer be writing the string.
    EXPECT_EQ(threadName, "cache");
    EXPECT_FALSE(cache.CachingRunning());
    EXPECT_TRUE(cache.IsSlotCached(0, 6));

    // The hook is still installed, but the event stays set until it is reset, so this run passes
    // straight through. No other slot is recorded, and the start is still accepted.
    EXPECT_TRUE(cache.StartCaching(6, Direction::Forward));
    cache.WaitForCaching();
    cache.SetCacheCapacity(0);
    EXPECT_FALSE(cache.StartCaching(5, Direction::Forward));
}

TEST_F(SlotCacheTest, BothCopyPathsOnOneSlotAtOnceLeaveWholeFilesCachedOnce) {
    for (const int camera : {0, 1}) {
        Record(camera, 6, 40 * wire::kReadPiece + 5, 3 * wire::kReadPiece);  // many replies of the service
        engine.shown[camera] = true;
    }
    // Two places make a double entry visible: slot 6 entered twice would fill the ring, and
    // registering slot 7 would then push it out.
    cache.SetCacheCapacity(2);
    platform::ManualResetEvent searching;
    const AtExit finish{[&] { cache.WaitForCaching(); }};
    engine.onFindNext = [&] { searching.Set(); };
    // The hook signals but does not block, so how the two copiers interleave is left to the
    // scheduler; many rounds give different overlaps a chance to occur.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        EmptyCache();
        // The event stays set from the round before, and the wait below would return before the
        // new thread had started its search.
        searching.Reset();
        const std::size_t logStart = LogText().size();
        ASSERT_TRUE(cache.StartCaching(5, Direction::Forward));  // its slot ahead is 6
        // Once the search has begun, the caching thread is about to copy slot 6 itself, so the
        // synchronous copy below competes with it.
        ASSERT_TRUE(searching.Wait(std::chrono::seconds(10)));
        EXPECT_TRUE(cache.CopySlotNow(6, "Dispatcher"));
        // The slot is opened right after the synchronous copy returns, while the caching thread
        // may still be at work.
        for (const int camera : {0, 1}) ASSERT_TRUE(CopiedWhole(camera, 6)) << camera;
        cache.WaitForCaching();
        for (const int camera : {0, 1}) {
            ASSERT_TRUE(CopiedWhole(camera, 6)) << camera;
            // Registered once: one newer slot leaves it in a ring of two.
            cache.RegisterCachedSlot(camera, 7);
            EXPECT_TRUE(cache.IsSlotCached(camera, 6)) << camera;
        }
        EXPECT_TRUE(PartFiles().empty());
        // Each camera's slot crossed the network once: the second copier found it cached.
        const std::string logged = LogText().substr(logStart);
        // Each copier logs its own line for a camera it really copies. If one takes camera 0 and
        // the other camera 1, the sum is 1 + 1; if one takes both, it is 2 + 0. A camera copied
        // twice would give 3.
        EXPECT_EQ(Count(logged, "КЕШИРОВАНИЕ VID") + Count(logged, "[!] >>>> Кеширование слота 6"), 2u)
            << logged;
        EXPECT_EQ(Count(logged, "ПРОВАЛИЛОСЬ"), 0u) << logged;
    }
}

TEST_F(SlotCacheTest, TheFirstCameraInIsCachedWhileAnotherStillCopies) {
    for (const int camera : {0, 1, 2}) {
        Record(camera, 9, 3 * kPiece + 5);
        engine.shown[camera] = true;
    }
    // Camera 1's video comes from a pipe that gives nothing until the test writes it.
    const std::string stalled = ServerPath(1, 9, "vid"), bytes = PatternBytes(3 * kPiece + 11, 99);
    // The recorded video has to be removed first, because mkfifo fails on a path that exists.
    fs::remove(stalled);
    ASSERT_EQ(mkfifo(stalled.c_str(), 0600), 0);
    platform::ManualResetEvent release;
    // Polled by the clean-up on the test's thread while the writer sets it, hence atomic.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        {
            std::ofstream pipe(stalled, std::ios::binary);  // waits for a reader
            release.Wait();
            // The end of this block closes the pipe, which is what tells the copier that the file
            // has ended; the flag is set only after that.
            pipe << bytes;
        }
        written = true;
    });
    const AtExit finish{[&] {
        // The order matters: the writer gets its release, then a reader in case its open is still
        // waiting for one, and only then can it be joined. Destroying a thread that was not joined
        // would end the whole program.
        release.Set();
        // A writer that no copy opened is read out here (the bytes fit the pipe).
        const int fd = open(stalled.c_str(), O_RDONLY | O_NONBLOCK);
        while (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd >= 0) close(fd);
        writer.join();
        cache.StopCaching();
    }};

    // This mode returns as soon as one camera's slot is in, so the call comes back although camera
    // 1 cannot finish before the release.
    ASSERT_TRUE(cache.CopySlotNow(9, "Dispatcher", SlotCache::Until::FirstCached));
    EXPECT_TRUE(cache.CopyPending(1, 9));
    EXPECT_FALSE(cache.IsSlotCached(1, 9));
    // The others need not wait for camera 1: both come in while it stalls.
    ASSERT_TRUE(Eventually([&] { return cache.IsSlotCached(0, 9) && cache.IsSlotCached(2, 9); }));
    EXPECT_TRUE(CopiedWhole(0, 9));
    EXPECT_TRUE(CopiedWhole(2, 9));
    EXPECT_TRUE(cache.CopyPending(1, 9));

    release.Set();
    // Waits for the pending mark to go and only then asks for the slot, so a finished copy must
    // already be registered when its mark is cleared.
    ASSERT_TRUE(Eventually([&] { return !cache.CopyPending(1, 9); }));
    ASSERT_TRUE(cache.IsSlotCached(1, 9));
    // Compared with the bytes sent, because the source is a pipe: it cannot be read a second time,
    // and opening it as CopiedWhole does would wait for a writer.
    EXPECT_EQ(ReadBytes(cache.CachedPath(1, 9, "vid")), bytes);
    EXPECT_EQ(ReadBytes(cache.CachedPath(1, 9, "idx")), ReadBytes(ServerPath(1, 9, "idx")));
    EXPECT_TRUE(PartFiles().empty());
}

TEST(SlotCacheDeleteTree, DeletesEverythingInsideWithoutFollowingLinks) {
    for (const bool removeItself : {false, true}) {
        SCOPED_TRACE(removeItself);
        TempDir temp;
        const std::string tree = temp / "tree", outside = temp / "outside";
        WriteBytes(outside + "/keep.txt", "outside the tree");
        WriteBytes(tree + "/top.bin", "x");
        // The tree mixes nested folders, a leftover temporary name, a hidden folder and an empty
        // one, so the deletion cannot rely on file names or on one level of depth.
        WriteBytes(tree + "/15-01-2026/cam0/1.vid", "x");
        WriteBytes(tree + "/15-01-2026/cam0/1.idx.part", "x");
        WriteBytes(tree + "/.hidden/inner/file", "x");
        fs::create_directories(tree + "/empty");
        // Both links lead out of the tree. The links themselves must go, or the tree would not be
        // empty, while the file they lead to must survive.
        fs::create_directory_symlink(outside, tree + "/folder-link");
        fs::create_symlink(outside + "/keep.txt", tree + "/file-link");

        EXPECT_TRUE(SlotCache::DeleteTree(tree, removeItself));
        EXPECT_EQ(fs::exists(tree), !removeItself);
        if (!removeItself) {
            EXPECT_TRUE(fs::is_empty(tree));
        }
        EXPECT_EQ(ReadBytes(outside + "/keep.txt"), "outside the tree");
        // A tree that does not exist is reported as false, whichever way the flag is set.
        EXPECT_FALSE(SlotCache::DeleteTree(temp / "missing", removeItself));
    }
}

// The same copies through a real kalmor's directory and file services.
TEST(SlotCacheOverKalmor, CopiesSlotsThroughTheFileServiceByteForByte) {
    kalmortest::World world;
    world.WriteUsers({kalmortest::UserRecord("operator", "secret", {"127.0.0.1"})});
    const auto kalmor = kalmortest::StartKalmor(world);
    ASSERT_TRUE(kalmor);
    const test::ScopedEnv registry("TOVIREX_REGISTRY", world.registry);  // the services' ports
    // The sign-in comes before any file is asked for, and the test stops here if it is not
    // answered with 1.
    ASSERT_EQ(kalmortest::Authorize(world.portAuth, "operator", "secret"), 1);

    TempDir temp;
    RemoteArchiveAccess remote("127.0.0.1");
    FakeEngine engine;
    // From here on the same callbacks hand the cache the remote access object, so the copies go
    // through the services and not through local reads.
    engine.access = &remote;
    engine.day = world.root + "/15-01-2026";
    engine.dateCache = temp / "cache/Temp/7f000001/15-01-2026";
    engine.shown[0] = true;
    const auto server = [&](int slot, const char* extension) {
        return std::string(extension) == "vid" ? archive::VideoPath(engine.day, 0, slot)
                                               : archive::IndexPath(engine.day, 0, slot);
    };
    for (const int slot : {4, 5, 6}) {
        WriteBytes(server(slot, "vid"), PatternBytes(5 * kPiece + 321, static_cast<unsigned>(slot)));
        // Slot 4 gets a video but no index and is still marked as present, so the caching thread
        // tries it and has to give it up.
        if (slot != 4) WriteBytes(server(slot, "idx"), PatternBytes(777, static_cast<unsigned>(slot) + 9));
        engine.present[0][slot] = true;
    }
    // The cache is built with this log and with callbacks into the engine, so both are declared
    // before it and outlive it.
    CLog log;
    log.Open(temp.str(), "Tovira");
    SlotCache cache(log, engine.Callbacks());
    cache.SetCacheCapacity(10);

    ASSERT_TRUE(cache.CopySlotNow(5, "Dispatcher"));
    // Slot 5 came in through the synchronous copy. Started from 5, the thread takes slot 6 ahead
    // and slot 4 behind, so both copy paths go over the network.
    ASSERT_TRUE(cache.StartCaching(5, Direction::Forward));
    cache.WaitForCaching();
    for (const int slot : {5, 6}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(cache.IsSlotCached(0, slot));
        for (const char* extension : {"vid", "idx"}) {
            EXPECT_EQ(ReadBytes(cache.CachedPath(0, slot, extension)), ReadBytes(server(slot, extension)));
        }
    }
    // Slot 4 has no index on the server.
    EXPECT_FALSE(cache.IsSlotCached(0, 4));
    EXPECT_FALSE(fs::exists(cache.CachedPath(0, 4, "vid")));
    log.Flush();
    const std::string logged = Cp1251::ToUtf8(ReadBytes(log.Path()));
    EXPECT_NE(logged.find("[-] <<<< Файл " + server(4, "idx") + " не найден. камера 0"), std::string::npos)
        << logged;
}

}  // namespace
}  // namespace tovira
