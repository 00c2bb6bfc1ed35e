// A remote day played through a kalmor on loopback, every camera of it in a tile of its own, in
// one run and alternating:
//   serial    caching on, the cameras of a slot copied one after another and nothing shown
//             before all are in (as the cache copied before)
//   parallel  caching on, CopyPolicy's default: several cameras at once, each played once in
//   uncached  caching off: every frame read through the service
// Each cached run starts from an empty cache. Prints per way the median time from Play to the
// first position shown and positions per second over the run, with their spread, then the ratios
// serial / parallel (first frame) and parallel / uncached (positions per second).
// bench_remote_first_frame ARCHIVE DATE [SECONDS] [REPEATS]

#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KalmorFixture.h"
#include "Play.h"
#include "StderrPrompts.h"
#include "display/VideoSurface.h"
#include "engine/Storage.h"
#include "platform/System.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovira::CStorage;
using tovira::SlotCache;

constexpr int kTileWidth = 360, kTileHeight = 288;

class FirstPosition final : public tovira::PositionListener {
  public:
    void PositionShown(std::int32_t) override {
        std::lock_guard lock(mutex_);
        if (count_++ == 0) first_ = Clock::now();
    }
    Clock::time_point First() const {
        std::lock_guard lock(mutex_);
        return first_;
    }
    int Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    mutable std::mutex mutex_;
    Clock::time_point first_{};  // guarded by mutex_
    int count_ = 0;              // guarded by mutex_
};

struct Figures {
    double firstFrame = -1;       // seconds, -1 when nothing was shown
    double rate = 0;              // positions per second
    int cached = 0, cameras = 0;  // cameras whose slot was in the cache at the end
};

enum class Way { Serial, Parallel, Uncached };
const char* Name(Way way) {
    return way == Way::Serial ? "serial" : way == Way::Parallel ? "parallel" : "uncached";
}

Figures PlayOnce(Way way, const std::string& root, const std::string& date, const std::string& cacheBase,
                 const std::string& logs, double seconds) {
    tovira::tool::StderrPrompts prompts;
    tovira::VideoSurface surface;
    FirstPosition positions;
    auto engine = std::make_unique<CStorage>(prompts, logs);
    const bool caching = way != Way::Uncached;
    engine->SetupNetwork("127.0.0.1", caching, cacheBase, 0);
    engine->AddRemoteRoot(root);
    if (!engine->InitSystem(5, 4, CStorage::kNetwork) || !engine->SelectDate(date)) return {};
    engine->SetCacheCapacity(caching ? SlotCache::kMaxCapacity : 0);
    if (way == Way::Serial) engine->Cache().SetCopyPolicy({1, false});
    const std::vector<int> cameras = tovira::tool::ShowCameras(*engine, {}, date);
    const int count = static_cast<int>(cameras.size());
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    for (int cell = 0; cell < CStorage::kCells; ++cell) {
        const bool used = cell < count;
        const int x = cell % columns * kTileWidth, y = cell / columns * kTileHeight;
        engine->SetCellCamera(cell, used ? cameras[static_cast<std::size_t>(cell)] : -1);
        engine->SetCellLayout(
            cell, used ? tovira::CellRect{x, y, x + kTileWidth, y + kTileHeight} : tovira::CellRect{});
    }
    surface.Resize(QSize(columns * kTileWidth + 6, (count + columns - 1) / columns * kTileHeight + 4));
    engine->SetWnd(&surface, nullptr);
    engine->LayOutCells(1.0, 1.0);
    engine->SetPositionListener(&positions);
    const int slot = engine->FindNextSlot(-1, tovira::Direction::Forward);
    const auto started = Clock::now();
    engine->Play(tovira::Direction::Forward, slot);
    while (Clock::now() - started < std::chrono::duration<double>(seconds) && !engine->IsHeld()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    engine->Stop();
    engine->SetPositionListener(nullptr);
    Figures figures;
    figures.cameras = count;
    for (const int c : cameras) figures.cached += engine->IsSlotCached(c, slot) ? 1 : 0;
    engine.reset();
    if (positions.Count() > 0)
        figures.firstFrame = std::chrono::duration<double>(positions.First() - started).count();
    figures.rate = positions.Count() / elapsed;
    return figures;
}

struct Spread {
    double median, low, high;
    double deviation;  // standard deviation over the mean
};
Spread Of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double mean = 0, squares = 0;
    for (const double v : values) mean += v / static_cast<double>(values.size());
    for (const double v : values) squares += (v - mean) * (v - mean);
    const double deviation = values.size() > 1 && mean != 0
                                 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) / mean
                                 : 0;
    return {values[values.size() / 2], values.front(), values.back(), deviation};
}

// The line bench/run.sh takes into its table: figure, ours, anchor, ratio ours / anchor, spread.
void TableRow(const char* figure, const char* unit, const Spread& ours, const Spread& anchor) {
    std::printf("TABLE\t%s\t%.4g %s\t%.4g %s\t%.3f\t±%.1f%% / ±%.1f%%\n", figure, ours.median, unit,
                anchor.median, unit, anchor.median != 0 ? ours.median / anchor.median : 0,
                100 * ours.deviation, 100 * anchor.deviation);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DATE [SECONDS] [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string archive = std::filesystem::absolute(argv[1]).string(), date = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20.0;
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    tovira::platform::PrepareOffscreenGui();
    QGuiApplication app(argc, argv);  // fonts for the overlay

    kalmortest::World world;
    world.values["HomeDir1"] = archive;
    world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    setenv("TOVIREX_REGISTRY", world.registry.c_str(), 1);
    auto kalmor = kalmortest::StartKalmor(world);
    if (!kalmor || kalmortest::Authorize(world.portAuth, "operator", "s3cret") < 1) {
        std::fprintf(stderr, "kalmor did not start or refused the login\n");
        return 1;
    }
    const std::filesystem::path temp = world.temp.Path();
    const std::string logs = (temp / "logs").string(), cacheBase = (temp / "cache").string();
    std::filesystem::create_directories(logs);

    std::map<Way, std::vector<Figures>> runs;
    for (int r = 0; r < repeats; ++r) {
        for (const Way way : {Way::Serial, Way::Parallel, Way::Uncached}) {
            std::filesystem::remove_all(cacheBase);
            std::filesystem::create_directories(cacheBase);
            std::filesystem::remove_all(logs);  // the engine's log grows by every frame map line
            std::filesystem::create_directories(logs);
            const Figures f = PlayOnce(way, archive, date, cacheBase, logs, seconds);
            std::fprintf(stderr, "%-8s first frame %.3f s, %.2f positions/s, %d of %d cameras cached\n",
                         Name(way), f.firstFrame, f.rate, f.cached, f.cameras);
            runs[way].push_back(f);
        }
    }
    std::filesystem::remove_all(cacheBase);
    std::map<Way, Spread> first, rate;
    for (auto& [way, figures] : runs) {
        std::vector<double> f, p;
        for (const Figures& x : figures) {
            f.push_back(x.firstFrame);
            p.push_back(x.rate);
        }
        first[way] = Of(f);
        rate[way] = Of(p);
        std::printf(
            "%-8s first frame median %.3f s (%.3f-%.3f), positions/s median %.2f (%.2f-%.2f), %d runs\n",
            Name(way), first[way].median, first[way].low, first[way].high, rate[way].median, rate[way].low,
            rate[way].high, repeats);
    }
    std::printf("first frame serial / parallel: %.2f (parallel goal at most 1 s)\n",
                first[Way::Serial].median / first[Way::Parallel].median);
    std::printf("positions/s parallel cold cache / uncached: %.3f (goal at least 0.9)\n",
                rate[Way::Parallel].median / rate[Way::Uncached].median);
    TableRow("remote first frame, 20 cameras, cache on: several at once vs one after another", "s",
             first[Way::Parallel], first[Way::Serial]);
    TableRow("remote positions/s, 20 cameras: cold cache vs uncached", "/s", rate[Way::Parallel],
             rate[Way::Uncached]);
    return 0;
}
