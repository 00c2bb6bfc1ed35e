// The system under faults: the server killed during playback and started again, an archive file
// cut short while it is served, and a full disk under the export folder and under the cache.
// A full disk is a file size limit (RLIMIT_FSIZE, SIGXFSZ ignored) on a child process: writes
// beyond it fail as they would on a full disk, without root and without touching the machine's disks.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "KalmorFixture.h"
#include "PlaybackFixture.h"
#include "net/RemoteFile.h"

namespace {

using namespace tovira::test;
using tovira::CStorage;
using tovira::Direction;
namespace fs = std::filesystem;

class FaultTest : public ::testing::Test, public EngineFixture {
  protected:
    kalmortest::World world;
    std::unique_ptr<kalmortest::KalmorProcess> kalmor;
    ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    TempDir cacheBase;
    ScopedEnv dataHome{"XDG_DATA_HOME", cacheBase / "data"};  // where a child tovira-archive logs
    const std::string day = world.root + "/" + kDate;

    void StartServer(bool authorize = true) {
        world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
        kalmor = kalmortest::StartKalmor(world);
        ASSERT_TRUE(kalmor);
        if (authorize) {
            ASSERT_EQ(kalmortest::Authorize(world.portAuth, "operator", "s3cret"), 1);
        }
    }
    void Open(const std::vector<int>& cameras) {
        StartServer();
        engine->SetupNetwork("127.0.0.1", false, cacheBase.str(), 0);
        engine->AddRemoteRoot(world.root);
        ASSERT_TRUE(engine->InitSystem(5, 4, CStorage::kNetwork));
        engine->SetCacheCapacity(0);
        ASSERT_TRUE(engine->SelectDate(kDate));
        Show(cameras);
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "engine log, last lines:\n" << LogTail(40);
        engine.reset();  // its threads may still talk to the server
    }
    // tovira-archive under a file size limit of `limit` bytes; its status (-1 when a signal ended it).
    RunResult ToolWithFullDisk(std::size_t limit, const std::string& args) {
        return RunShell("trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " -- " +
                            Quote(BinaryPath("tovira-archive")) + " " + args,
                        cacheBase / "stderr");
    }
    std::string ToolErrors() const { return ReadBytes(cacheBase / "stderr"); }
    static bool HavePrlimit() { return RunShell("command -v prlimit").status == 0; }
};

TEST_F(FaultTest, AKilledServerStartedAgainPlaysAfterANewJump) {
    Record(day, 0, 10, Every(1, 40));
    Record(day, 0, 12, Every(1, 6));
    Open({0});
    engine->Play(Direction::Forward, 10);
    ASSERT_TRUE(WaitFor([&] { return positions.Count() >= 5; }));
    kill(kalmor->Pid(), SIGKILL);
    kalmor->Stop();
    ASSERT_TRUE(WaitHeld());

    // Started again, the service has forgotten who authorized: a jump finds nothing to play.
    StartServer(false);
    positions.Clear();
    engine->Play(Direction::Forward, 12);
    ASSERT_TRUE(WaitHeld());
    for (const std::int32_t frame : positions.Frames())
        EXPECT_LT(frame, tovira::archive::FirstFrameOfSlot(12));

    // Authorized again, as the connection dialog does, the next jump plays.
    ASSERT_EQ(kalmortest::Authorize(world.portAuth, "operator", "s3cret"), 1);
    positions.Clear();
    engine->Play(Direction::Forward, 12);
    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(positions.Frames(), InSlot(12, Every(1, 6)));
    EXPECT_TRUE(Near(TileGrey(0), Shade(tovira::archive::FirstFrameOfSlot(12) + 5)));
}

TEST_F(FaultTest, AVideoFileCutWhilePlayingCostsOnlyItsLostFrames) {
    Record(day, 0, 10, Every(1, 40));
    Record(day, 0, 11, Every(1, 5));
    Open({0});
    engine->Play(Direction::Forward, 10);
    ASSERT_TRUE(WaitFor([&] { return positions.Count() >= 3; }));
    const std::string video = day + "/cam0/10.vid";
    fs::resize_file(video, fs::file_size(video) / 2);

    // The slot's clock runs on; the frames past the cut do not arrive, and the next slot plays.
    ASSERT_TRUE(WaitHeld());
    const auto frames = positions.Frames();
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(std::vector<std::int32_t>(frames.end() - 5, frames.end()), InSlot(11, Every(1, 5)));
    EXPECT_TRUE(Near(TileGrey(0), Shade(tovira::archive::FirstFrameOfSlot(11) + 4)));
    EXPECT_TRUE(kalmor->Alive());
}

TEST_F(FaultTest, AFileCutDuringAWholeCopyGivesOnlyItsOwnBytes) {
    StartServer();
    const std::string path = world.root + "/big.bin";
    const kalmortest::Bytes bytes = kalmortest::Pattern(6'000'000, 3);
    kalmortest::WriteFile(path, bytes);
    tovira::CRemoteFile file;
    file.SetSource(tovira::FileSource::Server("127.0.0.1"));
    ASSERT_TRUE(file.Open(path));
    kalmortest::Bytes copy;
    const std::int64_t n = file.ReadAll(16384, 8, [&](const std::uint8_t* data, std::size_t size) {
        if (copy.empty()) fs::resize_file(path, 1'000'000);  // with several requests in flight
        copy.insert(copy.end(), data, data + size);
        return true;
    });
    EXPECT_TRUE(n == -1 || n == static_cast<std::int64_t>(copy.size()));
    ASSERT_LE(copy.size(), bytes.size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), bytes.begin())) << "the bytes are the file's, in order";

    // The service serves the file as it is now.
    tovira::CRemoteFile again;
    again.SetSource(tovira::FileSource::Server("127.0.0.1"));
    ASSERT_TRUE(again.Open(path));
    kalmortest::Bytes now;
    EXPECT_EQ(again.ReadAll(16384, 8,
                            [&](const std::uint8_t* data, std::size_t size) {
                                now.insert(now.end(), data, data + size);
                                return true;
                            }),
              1'000'000);
    EXPECT_TRUE(std::equal(now.begin(), now.end(), bytes.begin()));
    EXPECT_TRUE(kalmor->Alive());
}

TEST_F(FaultTest, AFullExportFolderEndsTheExportWithItsMessageAndKeepsEarlierFiles) {
    if (!HavePrlimit()) GTEST_SKIP() << "prlimit (util-linux) is not installed: no file size limit";
    tovira::demo::Options demo;
    demo.root = world.root;
    demo.date = kDate;
    demo.cameras = 1;
    demo.fromMinute = 8 * 60;
    demo.minutes = 2;
    demo.width = 352;
    demo.height = 288;
    demo.gaps = false;
    ASSERT_TRUE(tovira::demo::WriteDemo(demo).error.empty());
    const std::string out = cacheBase / "Export", earlier = out + "/earlier.avi";
    WriteBytes(earlier, std::string(100'000, 'E'));  // bigger than the limit: only new writes fail

    const auto result =
        ToolWithFullDisk(64 * 1024, "export --root " + Quote(world.root) + " --date " + kDate +
                                        " --camera 0 --range 08:00:00-08:01:59 --out " + Quote(out));
    EXPECT_EQ(result.status, 1) << ToolErrors();
    EXPECT_NE(ToolErrors().find("Ошибка экспорта"), std::string::npos) << ToolErrors();
    EXPECT_EQ(ReadBytes(earlier), std::string(100'000, 'E'));
}

TEST_F(FaultTest, AFullCacheDiskHoldsPlaybackAndKeepsTheCachedSlots) {
    if (!HavePrlimit()) GTEST_SKIP() << "prlimit (util-linux) is not installed: no file size limit";
    for (const int slot : {10, 11, 12}) Record(day, 0, slot, Every(1, 5));
    StartServer();
    const std::string cache = cacheBase / "cache", positionsFile = cacheBase / "positions";
    const std::string play = "play --server 127.0.0.1 --user operator --password s3cret --cache " +
                             Quote(cache) + " --date " + kDate +
                             " --camera 0 --from 00:20:00 --seconds 20 --positions " + Quote(positionsFile);
    // A first run fills the cache; then slot 12's copies are gone and the disk is full.
    ASSERT_EQ(RunShell(Quote(BinaryPath("tovira-archive")) + " " + play).status, 0);
    std::map<std::string, std::string> cached;
    for (const auto& entry : fs::recursive_directory_iterator(cache)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name.rfind("12.", 0) == 0) {
            fs::remove(entry.path());
        } else if (name.rfind("10.", 0) == 0 || name.rfind("11.", 0) == 0) {
            cached[entry.path().string()] = ReadBytes(entry.path().string());
        }
    }
    ASSERT_EQ(cached.size(), 4u);

    const auto result = ToolWithFullDisk(8 * 1024, play);
    EXPECT_EQ(result.status, 0) << ToolErrors();
    std::string expected;
    for (const int slot : {10, 11}) {
        for (const std::int32_t frame : InSlot(slot, Every(1, 5))) expected += std::to_string(frame) + "\n";
    }
    EXPECT_EQ(ReadBytes(positionsFile), expected)
        << "the cached slots play; the slot that cannot be cached holds";
    for (const auto& [path, bytes] : cached) EXPECT_EQ(ReadBytes(path), bytes) << path;
}

}  // namespace
