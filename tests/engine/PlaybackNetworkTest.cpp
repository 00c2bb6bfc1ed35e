// Playback of a server's archive through a real kalmor on loopback: the frame map built over the
// network, playback with and without the local cache, a server that dies in the middle of a
// slot, and a slot change while the caching thread is still at work.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "KalmorFixture.h"
#include "PlaybackFixture.h"
#include "net/RemoteFind.h"
#include "platform/Socket.h"

namespace {

using namespace tovira::test;
using tovira::CameraView;
using tovira::CStorage;
using tovira::Direction;

class PlaybackNetworkTest : public ::testing::Test, public EngineFixture {
  protected:
    kalmortest::World world;
    std::unique_ptr<kalmortest::KalmorProcess> kalmor;
    ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    TempDir cacheBase;
    const std::string day = world.root + "/" + kDate;

    void StartServer() {
        world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
        kalmor = kalmortest::StartKalmor(world);
        ASSERT_TRUE(kalmor);
        // The reply counts the server's roots.
        ASSERT_GE(kalmortest::Authorize(world.portAuth, "operator", "s3cret"), 1);
    }
    void Open(const std::vector<int>& cameras, bool caching) {
        StartServer();
        Configure(caching);
        Show(cameras);
    }
    void Configure(bool caching, const std::vector<std::string>& moreRoots = {}) {
        engine->SetupNetwork("127.0.0.1", caching, cacheBase.str(), 0);
        engine->AddRemoteRoot(world.root);
        for (const std::string& root : moreRoots) engine->AddRemoteRoot(root);
        ASSERT_TRUE(engine->InitSystem(5, 4, CStorage::kNetwork));
        engine->SetCacheCapacity(caching ? 100 : 0);
        ASSERT_TRUE(engine->SelectDate(kDate));
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "engine log, last lines:\n" << LogTail(60);
        engine.reset();  // its threads may still talk to the server
    }
};

TEST_F(PlaybackNetworkTest, FrameMapOverTheNetworkIsTheLocalOne) {
    const int s = 60;
    Record(day, 0, s, {3, 4, 9, 2999});
    Record(day, 1, s, Every(7, 40, 1));
    Record(day, 3, s, {});
    Open({0, 1, 3}, false);
    CStorage local(prompts, logs.str());
    ASSERT_TRUE(local.InitSystem(5, 4, std::vector<std::string>{world.root}));
    ASSERT_TRUE(local.SelectDate(kDate));
    for (CStorage* e : {engine.get(), &local}) {
        for (const int c : {0, 1, 3}) {
            e->SetCameraShown(c, true);
            e->SetFileOpen(c, true);
            e->SetCellCamera(c, c);
            e->SetCellLayout(c, tovira::CellRect{0, 0, 10, 10});
        }
        e->SetCurrentSlot(s);
    }
    for (const Direction direction : {Direction::Forward, Direction::Backward}) {
        local.BuildFrameMapLocal(direction);
        EXPECT_TRUE(engine->BuildFrameMapNetwork(direction));
        EXPECT_EQ(engine->NextPosition(), local.NextPosition());
        EXPECT_EQ(engine->SlotFirstFrame(), local.SlotFirstFrame());
        EXPECT_EQ(engine->SlotLastFrame(), local.SlotLastFrame());
        for (const int c : {0, 1, 2, 3}) {
            EXPECT_EQ(engine->CameraFirstFrame(c), local.CameraFirstFrame(c));
            EXPECT_EQ(engine->CameraLastFrame(c), local.CameraLastFrame(c));
            for (int k = 0; k < CStorage::kFramesPerSlot; ++k) {
                ASSERT_EQ(engine->MapEntry(c, k), local.MapEntry(c, k)) << c << "/" << k;
            }
        }
    }
    EXPECT_EQ(engine->SlotLastFrame(), s * CStorage::kFramesPerSlot + 2999);
    EXPECT_EQ(Count("[!] Индексы построены для камеры 3"), 2u);
    EXPECT_EQ(Count("[+] Подготовлена карта для слота 60 за "), 2u);
}

TEST_F(PlaybackNetworkTest, PlaysTheServersArchiveWithAndWithoutTheCache) {
    Record(day, 0, 10, Every(1, 12));
    Record(day, 0, 11, Every(1, 6));
    Record(day, 1, 11, Every(2, 5, 1));
    const auto expected =
        Union(InSlot(10, Every(1, 12)), Union(InSlot(11, Every(1, 6)), InSlot(11, Every(2, 5, 1))));
    StartServer();
    for (const bool caching : {false, true}) {
        SCOPED_TRACE(caching ? "cached" : "read through the server");
        engine = std::make_unique<CStorage>(prompts, logs.str());
        positions.Clear();
        Configure(caching);
        Show({0, 1});
        engine->Play(Direction::Forward, 10);
        ASSERT_TRUE(WaitHeld());
        EXPECT_EQ(positions.Frames(), expected);
        EXPECT_TRUE(Near(TileGrey(1), Shade(11 * CStorage::kFramesPerSlot + 9)));
        if (!caching) continue;
        // Both slots crossed the network once: whole copies in the cache folder of the date.
        const std::string copies = engine->DateCacheFolder();
        for (const auto& [camera, slot] : {std::pair{0, 10}, {0, 11}, {1, 11}}) {
            EXPECT_TRUE(engine->IsSlotCached(camera, slot));
            for (const char* name : {"vid", "idx"}) {
                const std::string file =
                    "/cam" + std::to_string(camera) + "/" + std::to_string(slot) + "." + name;
                EXPECT_EQ(ReadBytes(copies + file), ReadBytes(day + file)) << file;
            }
        }
        EXPECT_GE(Count("[+] Dispatcher: Кеширование прошло УСПЕШНО"), 1u);
    }
}

TEST_F(PlaybackNetworkTest, ACameraPlaysFromItsCopyWhileAnotherIsStillCopying) {
    // Camera 0 recorded the slot's first and last frames only, camera 1 all of them; camera 1's
    // video carries 64 MB behind its frames: its copy ends long after camera 0's.
    Record(day, 0, 10, {0, 1, 38, 39});
    Record(day, 1, 10, Every(1, 40));
    const std::string video = day + "/cam1/10.vid";
    std::filesystem::resize_file(video, std::filesystem::file_size(video) + (64u << 20));
    Open({0, 1}, true);
    std::atomic<int> shownBeforeCamera1{0};
    positions.onShown = [&] {
        if (!engine->IsSlotCached(1, 10)) ++shownBeforeCamera1;
    };
    engine->Play(Direction::Forward, 10);
    ASSERT_TRUE(WaitHeld());
    EXPECT_GT(shownBeforeCamera1, 0);
    // The position went through camera 1's frames while it was copied; it joined once in, and
    // showed the slot's last position with camera 0.
    EXPECT_EQ(positions.Frames(), InSlot(10, Every(1, 40)));
    EXPECT_EQ(engine->LockCamera(0).Overlay().frame, 10 * CStorage::kFramesPerSlot + 39);
    EXPECT_EQ(engine->LockCamera(1).Overlay().frame, 10 * CStorage::kFramesPerSlot + 39);
    for (const int camera : {0, 1}) {
        for (const char* name : {"vid", "idx"}) {
            const std::string file = "/cam" + std::to_string(camera) + "/10." + name;
            EXPECT_EQ(ReadBytes(engine->DateCacheFolder() + file), ReadBytes(day + file)) << file;
        }
    }
}

TEST_F(PlaybackNetworkTest, AServerThatDiesInTheMiddleOfASlotEndsInARest) {
    Record(day, 0, 10, Every(1, 40));
    Record(day, 0, 11, Every(1, 5));
    Open({0}, false);
    engine->Play(Direction::Forward, 10);
    ASSERT_TRUE(WaitFor([&] { return positions.Count() >= 5; }));
    kill(kalmor->Pid(), SIGKILL);
    kalmor->Stop();

    // The slot's clock runs on its map to the end; its frames no longer arrive, and the next slot
    // cannot be opened.
    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(positions.Frames(), InSlot(10, Every(1, 40)));
    EXPECT_EQ(engine->CurrentSlot(), -1);
    EXPECT_GE(Count("#0#. Ошибка позиции в файле 0"), 1u);
    EXPECT_EQ(Count("Невозможно открыть видеофайлы в слоте #10"), 1u);
    const auto start = std::chrono::steady_clock::now();
    engine->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A jump now finds the server gone as well, and rests again.
    positions.Clear();
    engine->Play(Direction::Forward, 10);
    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(Count("Невозможно открыть видеофайлы в слоте #9"), 1u);
}

TEST_F(PlaybackNetworkTest, ACachedNeighbourPlaysOnAfterTheServerDied) {
    Record(day, 0, 10, Every(1, 30));
    Record(day, 0, 11, Every(1, 5));
    Open({0}, true);
    engine->Play(Direction::Forward, 10);
    ASSERT_TRUE(WaitFor([&] { return engine->IsSlotCached(0, 11) && !engine->Cache().CachingRunning(); }));
    kill(kalmor->Pid(), SIGKILL);
    kalmor->Stop();

    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(positions.Frames(), Union(InSlot(10, Every(1, 30)), InSlot(11, Every(1, 5))));
    EXPECT_EQ(engine->CurrentSlot(), 11);
    EXPECT_EQ(engine->LockCamera(0).Overlay().frame, 11 * CStorage::kFramesPerSlot + 4);
}

TEST_F(PlaybackNetworkTest, ADaySplitOverTwoRootsPlaysEveryCameraFromTheRootThatHoldsItsSlot) {
    // Camera 0's slots 360 and 361 and camera 1's slot 360 on the first root; camera 1's slot 361
    // and both cameras' slot 362 on the second.
    const std::string rootB = world.temp.Path() + "/arcB", dayB = rootB + "/" + kDate;
    std::filesystem::create_directories(rootB);
    world.values["HomeDir2"] = rootB;
    const std::vector<std::int32_t> even{0, 2, 4}, odd{1, 3, 5};
    Record(day, 0, 360, even);
    Record(day, 0, 361, even);
    Record(day, 1, 360, odd);
    Record(dayB, 1, 361, odd);
    Record(dayB, 0, 362, even);
    Record(dayB, 1, 362, odd);
    std::vector<std::int32_t> all;
    for (const int s : {360, 361, 362}) all = Union(all, InSlot(s, Every(1, 6)));
    StartServer();
    for (const bool caching : {false, true}) {
        SCOPED_TRACE(caching ? "cached" : "read through the server");
        engine = std::make_unique<CStorage>(prompts, logs.str());
        positions.Clear();
        Configure(caching, {rootB});
        Show({0, 1});

        EXPECT_EQ(PlayToEnd(Direction::Forward, 360), all);
        engine->Stop();
        positions.Clear();
        EXPECT_EQ(PlayToEnd(Direction::Backward, 362), std::vector<std::int32_t>(all.rbegin(), all.rend()));
        StepForwardPast(361 * CStorage::kFramesPerSlot + 5);
        EXPECT_EQ(engine->CurrentSlot(), 362);
        EXPECT_TRUE(SteppedOnto(0, InSlot(361, even)));
        EXPECT_TRUE(SteppedOnto(1, InSlot(361, odd)));
        EXPECT_EQ(Count("Нет доступа на файле"), 0u);
        if (caching) {
            EXPECT_EQ(ReadBytes(engine->DateCacheFolder() + "/cam1/361.vid"),
                      ReadBytes(dayB + "/cam1/361.vid"));
        }
    }
}

// A listening port whose queue of connections is full: a connection to it waits in the
// system until Release accepts the one that fills the queue.
class StalledPort {
  public:
    StalledPort() {
        listener_.Listen(kalmortest::kLocalhost, 0, 0);
        filler_.ConnectWithTimeout(kalmortest::kLocalhost, listener_.LocalPort(), 1000);
    }
    std::uint16_t Port() const { return listener_.LocalPort(); }
    void Release() {
        tovira::platform::IPv4 peer = 0;
        accepted_ = listener_.Accept(peer);
    }

  private:
    tovira::platform::Socket listener_ = tovira::platform::Socket::Tcp();
    tovira::platform::Socket filler_ = tovira::platform::Socket::Tcp();
    tovira::platform::Socket accepted_;
};

// The main frame's Connect stops playback and sets up the network at once: the set-up waits for
// a frame-map thread that still talks to the old server.
TEST_F(PlaybackNetworkTest, SettingUpTheNetworkWaitsForTheFrameMapThread) {
    Record(day, 0, 30, Every(1, 5));
    StartServer();
    Configure(true);
    for (const char* file : {"30.vid", "30.idx"}) {
        WriteBytes(engine->DateCacheFolder() + "/cam0/" + file, ReadBytes(day + "/cam0/" + file));
    }
    Show({0});
    ASSERT_TRUE(engine->IsSlotCached(0, 30));
    // The slot plays from the cache; only the map's connection to the directory service waits.
    StalledPort stalled;
    world.values[tovira::kPortDirValue] = std::to_string(stalled.Port());
    world.WriteSettings();

    engine->Play(Direction::Forward, 30);
    ASSERT_TRUE(WaitFor([&] { return Count("[!] Построение карты кадров") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(engine->IsMapNotReady());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stalled.Release();
    });
    engine->Stop();
    engine->SetupNetwork("127.0.0.1", false, cacheBase.str(), 0);
    const bool mapEnded = !engine->IsMapNotReady();
    release.join();
    EXPECT_TRUE(mapEnded);
    EXPECT_EQ(Count("[!] Завершение построения карты"), 1u);
}

// Keeps the server stopped (SIGSTOP) for its life: connections are still accepted by the system,
// but no request gets an answer until it is continued.
class FrozenServer {
  public:
    explicit FrozenServer(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~FrozenServer() { Thaw(); }
    void Thaw() {
        if (pid_ > 0) kill(pid_, SIGCONT);
        pid_ = -1;
    }

  private:
    pid_t pid_;
};

TEST_F(PlaybackNetworkTest, ASlotChangeWhileTheCachingThreadRunsStartsNoSecondOne) {
    Record(day, 0, 30, {0});
    Record(day, 0, 31, Every(1, 5));
    Record(day, 0, 32, Every(1, 5));
    StartServer();
    Configure(true);
    // Slots 31 and 32 were cached by an earlier run; slot 30, behind 31, was not. With the server
    // frozen the caching thread waits on its copy of slot 30 while 31 and 32 play from the cache.
    for (const char* file : {"31.vid", "31.idx", "32.vid", "32.idx"}) {
        const std::string copy = engine->DateCacheFolder() + "/cam0/" + file;
        WriteBytes(copy, ReadBytes(day + "/cam0/" + file));
    }
    Show({0});
    ASSERT_TRUE(engine->IsSlotCached(0, 32));
    FrozenServer frozen(kalmor->Pid());

    engine->Play(Direction::Forward, 31);
    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(positions.Frames(), Union(InSlot(31, Every(1, 5)), InSlot(32, Every(1, 5))));
    EXPECT_TRUE(engine->Cache().CachingRunning());
    const std::string log = Log();
    const auto change = log.find("[ ***** Переход слота 31 в слот 32 ***** ]");
    ASSERT_NE(change, std::string::npos);
    EXPECT_NE(log.find("кеширование отменено", change), std::string::npos);
    EXPECT_EQ(Count("Запуск потока кеширования"), 1u);

    frozen.Thaw();
    ASSERT_TRUE(WaitFor([&] { return !engine->Cache().CachingRunning(); }));
    EXPECT_TRUE(engine->IsSlotCached(0, 30));
}

}  // namespace
