/*
 * Tests the platform layer for threads, events, file searches, disk and folder helpers, and
 * process counting. The search and process tests build their own folders in a TempDir, so the
 * expected names and counts depend on nothing else on the machine. In the thread tests, the events
 * and counters are declared before the threads that refer to them, and so outlive them.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/Events.h"
#include "platform/Find.h"
#include "platform/ProcessList.h"
#include "platform/System.h"
#include "platform/Thread.h"

using namespace std::chrono_literals;
using tovira::platform::AutoResetEvent;
using tovira::platform::FindFile;
using tovira::platform::ManualResetEvent;
using tovira::platform::Thread;

TEST(Thread, TimedJoinWaitsOnlyAsLongAsAsked) {
    ManualResetEvent release;
    Thread worker("test-worker", [&] { release.Wait(); });
    EXPECT_TRUE(worker.Running());
    // The worker is still blocked on `release`, so this join has to time out. It must leave the
    // thread joinable for the second attempt.
    EXPECT_FALSE(worker.Join(20ms));
    release.Set();
    EXPECT_TRUE(worker.Join(5000ms));
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(worker.Join(0ms));  // joining again is harmless
}

TEST(Events, ManualReleasesAllUntilResetAutoReleasesOne) {
    ManualResetEvent manual;
    EXPECT_FALSE(manual.Wait(1ms));
    manual.Set();
    EXPECT_TRUE(manual.Wait(1ms));
    // Waiting does not clear a manual event, so a second wait succeeds as well.
    EXPECT_TRUE(manual.Wait(1ms));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(1ms));

    AutoResetEvent automatic;
    std::atomic<int> woken{0};
    // The count rises only when Wait returns true; a waiter that times out adds nothing.
    Thread a("waiter-a", [&] { automatic.Wait(2000ms) && ++woken; });
    Thread b("waiter-b", [&] { automatic.Wait(2000ms) && ++woken; });
    // Neither thread may be waiting yet. The event stays set until one of them takes it, so the
    // Set is not lost.
    automatic.Set();
    // Gives a second waiter, if wrongly released, time to count itself, while staying far below
    // the waiters' 2000 ms limit.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(woken.load(), 1);  // one Set wakes exactly one waiter
    automatic.Set();
    a.Join();
    b.Join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_FALSE(automatic.IsSet());
}

TEST(Find, DotsFirstThenMatchesWithoutRegardToCase) {
    tovira::test::TempDir dir;
    for (const char* name : {"3.vid", "3.idx", "12.VID", "notes.txt"})
        tovira::test::WriteBytes(dir / name, "x");
    std::filesystem::create_directory(dir / "cam0");

    FindFile find;
    ASSERT_TRUE(find.First(dir / "*.*"));
    // First already loads an entry, so it must be read before Next moves on.
    std::vector<std::string> names{find.Entry().name};
    while (find.Next()) names.push_back(find.Entry().name);
    // Four files, one folder, "." and "..": "*.*" also matches "cam0", which has no dot.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    // The same object starts a new search here, and a pattern without wildcards finds the folder
    // itself.
    EXPECT_TRUE(find.First(dir / "cam0"));
    EXPECT_TRUE(find.Entry().isFolder);

    std::vector<std::string> videos;
    for (bool more = find.First(dir / "*.vid"); more; more = find.Next()) videos.push_back(find.Entry().name);
    // The folder's listing order is not fixed, so the names are sorted before comparing.
    std::sort(videos.begin(), videos.end());
    EXPECT_EQ(videos, (std::vector<std::string>{"12.VID", "3.vid"}));

    EXPECT_FALSE(find.First(dir / "*.avi"));
    EXPECT_EQ(find.Entry().name, "");  // no match leaves nothing to read past
    EXPECT_FALSE(find.First(dir / "missing/*.*"));
    EXPECT_TRUE(tovira::platform::Exists(dir / "3.VID"));  // not the exact name: found by listing
    EXPECT_FALSE(tovira::platform::Exists(dir / "4.vid"));
}

TEST(Find, AnOpenSearchHoldsOneEntryHoweverLargeTheFolder) {
    tovira::test::TempDir dir;
    constexpr int kFiles = 20'000;
    for (int i = 0; i < kFiles; ++i) {
        // The temporary stream closes at the end of the statement, so 20,000 files never need more
        // than one descriptor at a time.
        std::ofstream(dir / (std::to_string(i) + ".jpg"));
    }
    FindFile find;
    // uordblks is the number of bytes malloc has in use. Reading it directly before and after
    // First leaves just what the open search holds.
    const std::size_t before = mallinfo2().uordblks;
    ASSERT_TRUE(find.First(dir / "*.*"));
    const std::size_t during = mallinfo2().uordblks;
    // Starts at 1 for the entry First delivered; the 2 added below are "." and "..".
    int found = 1;
    while (find.Next()) ++found;
    EXPECT_EQ(found, kFiles + 2);
    // A list of the folder would take some megabytes.
    EXPECT_LT(during - std::min(during, before), 256u * 1024);
}

TEST(System, FreeDiskSpaceAndFolders) {
    tovira::test::TempDir dir;
    const auto free = tovira::platform::FreeDiskBytes(dir.str());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(tovira::platform::FreeDiskBytes(dir / "missing").has_value());
    EXPECT_TRUE(tovira::platform::MakeFolder(dir / "a"));
    EXPECT_TRUE(tovira::platform::MakeFolder(dir / "a"));  // existing is fine
    tovira::test::WriteBytes(dir / "file", "x");
    // An existing path is fine only when it is a folder.
    EXPECT_FALSE(tovira::platform::MakeFolder(dir / "file"));
}

// A /proc of our own: the walk counts only process folders, matches the whole file name and takes
// a replaced executable's link (" (deleted)") by the name it had.
TEST(ProcessList, CountsProcessFoldersWhoseExecutableHasTheName) {
    namespace fs = std::filesystem;
    const tovira::test::TempDir proc;
    const auto process = [&](const std::string& entry, const std::string& target) {
        fs::create_directories(proc.path() / entry);
        // A link stores its target as text, so the executables named below need not exist.
        if (!target.empty()) fs::create_symlink(target, proc.path() / entry / "exe");
    };
    process("101", "/usr/bin/tovira");
    process("102", "/opt/old/tovira (deleted)");
    process("103", "/usr/bin/tovira-archive");
    process("104", "/usr/bin/xtovira");
    process("105", "");                  // another user's process: its link cannot be read
    process("self", "/usr/bin/tovira");  // not a process folder
    // Starts with a digit, but a process folder's name must be digits throughout.
    process("1x", "/usr/bin/tovira");

    // Counts 101 and 102; 103 and 104 merely contain the name.
    EXPECT_EQ(tovira::platform::CountProcessesNamed("tovira", proc.str()), 2);
    EXPECT_EQ(tovira::platform::CountProcessesNamed("tovira-archive", proc.str()), 1);
    EXPECT_EQ(tovira::platform::CountProcessesNamed("tov", proc.str()), 0);
    // Process 105 yields an empty executable name, as the last check shows, and an empty search
    // must still not match it.
    EXPECT_EQ(tovira::platform::CountProcessesNamed("", proc.str()), 0);
    EXPECT_EQ(tovira::platform::ExecutableName((proc.path() / "102/exe").string()), "tovira");
    EXPECT_EQ(tovira::platform::ExecutableName((proc.path() / "105/exe").string()), "");
}
