// Fifty players reading one kalmor at once through the player's own clients (authorization,
// directory and file service) for a few seconds: every byte they get is the file's, and when they
// have gone the service is back to the threads and memory it started with.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "ArchiveFormat.h"
#include "DemoArchive.h"
#include "GuiEnvironment.h"
#include "KalmorFixture.h"
#include "TestSupport.h"
#include "net/Discovery.h"
#include "net/RemoteFile.h"
#include "net/RemoteFind.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kPlayers = 50;
constexpr auto kReading = 3s;
const std::string kDate = "03-11-2025";

// What /proc says of a process: resident memory (VmRSS) and its threads (entries of task/).
struct Usage {
    long rssKb = 0;
    int threads = 0;
    int descriptors = 0;
};
Usage UsageOf(pid_t pid) {
    Usage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) usage.rssKb = std::stol(line.substr(6));
    }
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++usage.threads;
    }
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++usage.descriptors;
    }
    return usage;
}

class Credentials : public tovira::DiscoveryView {
  public:
    void ShowMessage(tovira::TextId text) override { message = static_cast<int>(text); }
    void ClearServers() override {}
    void AddServer(const tovira::wire::ServerRecord&) override {}
    void SetProgress(int) override {}
    void SetButtonsEnabled(bool) override {}
    bool AskCredentials(std::string& user, std::string& password) override {
        user = "operator";
        password = "s3cret";
        return true;
    }
    int message = 0;
};

struct Tally {
    std::atomic<std::uint64_t> bytes{0}, reads{0}, listings{0};
    std::mutex lock;
    std::vector<std::string> faults;  // under lock
    void Fault(const std::string& what) {
        std::lock_guard guard(lock);
        if (faults.size() < 20) faults.push_back(what);
    }
};

class LoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tovira::demo::Options demo;
        demo.root = world.root;
        demo.date = kDate;
        demo.cameras = 4;
        demo.minutes = 6;
        demo.fps = 2;
        demo.width = 176;
        demo.height = 144;
        ASSERT_TRUE(tovira::demo::WriteDemo(demo).error.empty());
        for (const auto& entry : fs::recursive_directory_iterator(world.root)) {
            if (entry.is_regular_file())
                files[entry.path().string()] = kalmortest::ReadFile(entry.path().string());
        }
        for (const auto& [path, bytes] : files) names.push_back(path);
        world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
        // Fifty players share one address here, where fifty machines would have one each.
        world.values["ConnectionsPerAddress"] = "1024";
        // Two allocation arenas: what the C library keeps of freed memory then no longer depends
        // on how many cores served, and what a round leaves behind stands out.
        kalmor = kalmortest::StartKalmor(world, {{"MALLOC_ARENA_MAX", "2"}});
        ASSERT_TRUE(kalmor);
    }

    // One player: authorizes, lists the day's cameras and slots, then reads archive files whole
    // (several requests in flight) or piece by piece after a seek until the time is up.
    void Player(int id, std::latch& authorized, std::latch& go,
                const std::chrono::steady_clock::time_point& until, Tally& tally) {
        // The authorization server takes one connection at a time with a backlog of five: players
        // that press Connect in the same millisecond would wait on TCP's retries, so they come
        // a few milliseconds apart, as people do, and then all read at once.
        std::this_thread::sleep_for(id * 10ms);
        Credentials view;
        const auto outcome = tovira::Authorize(view, kalmortest::kLocalhost, 10'000);
        authorized.count_down();
        go.wait();
        if (outcome.kind != tovira::AuthOutcome::Kind::Authorized || outcome.roots.empty() ||
            outcome.roots[0] != world.root) {
            return tally.Fault("player " + std::to_string(id) + ": not authorized, message " +
                               std::to_string(view.message) + " " + outcome.detail);
        }
        const std::string day = world.root + "/" + kDate;
        tovira::CRemoteFind find;
        if (!find.Connect("127.0.0.1"))
            return tally.Fault("player " + std::to_string(id) + ": no directory service");
        tovira::CRemoteFind::CameraTable cameras{};
        if (!find.CamerasWithRecordings(day, cameras) || cameras[0] != 1 || cameras[4] != 0) {
            return tally.Fault("player " + std::to_string(id) + ": wrong cameras of the day");
        }
        std::mt19937 random(static_cast<unsigned>(id));
        while (std::chrono::steady_clock::now() < until) {
            const int camera = static_cast<int>(random() % 4);
            tovira::CRemoteFind::SlotTable present{};
            if (!find.SlotPresence(day + "/cam" + std::to_string(camera), present)) {
                return tally.Fault("player " + std::to_string(id) + ": slot listing failed");
            }
            for (int s = 0; s < tovira::archive::kSlotsPerDay; ++s) {
                const bool stored =
                    files.count(day + "/cam" + std::to_string(camera) + "/" + std::to_string(s) + ".vid");
                if (present[static_cast<std::size_t>(s)] != (stored ? 1 : 0)) {
                    return tally.Fault("player " + std::to_string(id) + ": slot table differs at " +
                                       std::to_string(s));
                }
            }
            ++tally.listings;
            const std::string& path = names[random() % names.size()];
            const kalmortest::Bytes& expected = files.at(path);
            tovira::CRemoteFile file;
            file.SetSource(tovira::FileSource::Server("127.0.0.1"));
            if (!file.Open(path))
                return tally.Fault("player " + std::to_string(id) + ": cannot open " + path);
            if (random() % 2 == 0) {
                kalmortest::Bytes copy;
                const std::int64_t n =
                    file.ReadAll(16384, 8, [&](const std::uint8_t* data, std::size_t size) {
                        copy.insert(copy.end(), data, data + size);
                        return true;
                    });
                if (n != static_cast<std::int64_t>(expected.size()) || copy != expected) {
                    return tally.Fault("player " + std::to_string(id) + ": whole read of " + path +
                                       " differs");
                }
                tally.bytes += copy.size();
            } else {
                for (int k = 0; k < 8; ++k) {
                    const std::size_t at = random() % expected.size();
                    const std::uint32_t count = static_cast<std::uint32_t>(1 + random() % 40'000);
                    file.Seek(static_cast<std::int64_t>(at), 0);
                    kalmortest::Bytes piece(count);
                    const std::int64_t n = file.Read(piece.data(), count);
                    const std::size_t want = std::min<std::size_t>(count, expected.size() - at);
                    if (n != static_cast<std::int64_t>(want) ||
                        !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(want),
                                    expected.begin() + static_cast<std::ptrdiff_t>(at))) {
                        return tally.Fault("player " + std::to_string(id) + ": read at " +
                                           std::to_string(at) + " of " + path + " differs");
                    }
                    tally.bytes += want;
                }
            }
            ++tally.reads;
        }
    }

    // One round of all players at once; the service's highest use while they read.
    Usage Round(Tally& tally) {
        std::chrono::steady_clock::time_point until;
        std::latch authorized(kPlayers), go(1);
        std::vector<std::thread> players;
        for (int id = 0; id < kPlayers; ++id) {
            players.emplace_back([&, id] { Player(id, authorized, go, until, tally); });
        }
        authorized.wait();
        until = std::chrono::steady_clock::now() + kReading;
        go.count_down();
        Usage peak;
        while (std::chrono::steady_clock::now() < until) {
            const Usage now = UsageOf(kalmor->Pid());
            peak.rssKb = std::max(peak.rssKb, now.rssKb);
            peak.threads = std::max(peak.threads, now.threads);
            std::this_thread::sleep_for(100ms);
        }
        for (auto& player : players) player.join();
        return peak;
    }

    // Waits for the reaper to give back the sessions' threads.
    // Once its threads are all up: "Service started" comes when the ports listen, and the
    // authorization pool starts a moment after its port is bound.
    Usage Started() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        Usage before = UsageOf(kalmor->Pid());
        for (;;) {
            std::this_thread::sleep_for(300ms);
            const Usage now = UsageOf(kalmor->Pid());
            if (now.threads == before.threads || std::chrono::steady_clock::now() > deadline) return now;
            before = now;
        }
    }

    Usage Settled(int threads, int descriptors) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        Usage now = UsageOf(kalmor->Pid());
        while ((now.threads > threads || now.descriptors > descriptors) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            now = UsageOf(kalmor->Pid());
        }
        return now;
    }

    kalmortest::World world;
    tovira::test::ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    std::unique_ptr<kalmortest::KalmorProcess> kalmor;
    std::map<std::string, kalmortest::Bytes> files;
    std::vector<std::string> names;
};

TEST_F(LoadTest, FiftyPlayersGetEveryByteAndTheServiceGivesBackWhatTheyTook) {
    const Usage start = Started();
    Tally first, second;
    const Usage peak = Round(first);
    const Usage afterFirst = Settled(start.threads, start.descriptors);
    // A second round shows whether anything stays behind per round rather than once.
    Round(second);
    const Usage afterSecond = Settled(start.threads, start.descriptors);
    EXPECT_TRUE(kalmor->Alive());

    for (const Tally* t : {&first, &second}) {
        for (const std::string& fault : t->faults) ADD_FAILURE() << fault;
        EXPECT_GE(t->reads.load(), static_cast<std::uint64_t>(kPlayers)) << "every player read at least once";
    }
    std::cout << "load: " << kPlayers << " players, " << (first.bytes + second.bytes) / 1024
              << " KB checked in " << (first.reads + second.reads) << " reads and "
              << (first.listings + second.listings) << " slot listings\n"
              << "kalmor: start " << start.rssKb << " kB / " << start.threads << " threads; peak "
              << peak.rssKb << " kB / " << peak.threads << " threads; after " << afterFirst.rssKb << " kB / "
              << afterFirst.threads << " threads; after a second round " << afterSecond.rssKb << " kB / "
              << afterSecond.threads << " threads; descriptors " << start.descriptors << " / "
              << afterFirst.descriptors << " / " << afterSecond.descriptors << "\n";

    EXPECT_GT(peak.threads, start.threads + kPlayers / 2) << "the players were served at once";
    EXPECT_EQ(afterFirst.threads, start.threads);
    EXPECT_EQ(afterSecond.threads, start.threads);
    EXPECT_EQ(afterFirst.descriptors, start.descriptors);
    EXPECT_EQ(afterSecond.descriptors, start.descriptors);
    // Memory of ended sessions is not all handed back to the system: the C library keeps ended
    // threads' stacks for reuse (40 MB of them at most) and its arenas (two here) keep freed
    // chunks below its trim threshold. The next round of the same load reuses it. A round opens
    // some 4000 connections, so 16 MB more after the second round would be 4 kB kept for each of
    // them.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the address sanitizer freed memory stays in its quarantine: memory not compared";
#else
    EXPECT_LE(afterFirst.rssKb, start.rssKb + 40 * 1024);
    EXPECT_LE(afterSecond.rssKb, afterFirst.rssKb + 16 * 1024);
#endif
}

}  // namespace
