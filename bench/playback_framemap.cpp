// The frame map of a slot with 20 cameras of 3000 frames, against reading the same 20 index files
// whole with one read each: built from the local disk (BuildFrameMapLocal) and through a real
// kalmor on loopback (BuildFrameMapNetwork). Both builds include their log lines, as in the
// player. The repetitions are interleaved in random order and the medians compared.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "KalmorFixture.h"
#include "MedianReporter.h"
#include "Prompts.h"
#include "engine/Storage.h"
#include "platform/File.h"
#include "platform/System.h"

namespace {

using tovira::CStorage;
constexpr int kSlot = 300;
constexpr const char* kDate = "07-04-2005";

// Every frame number of the slot in each camera's index; the video files only mark the slot
// recorded.
void WriteArchive(const std::string& root) {
    const std::string day = root + "/" + kDate;
    for (int c = 0; c < CStorage::kCameras; ++c) {
        // One record for each frame number of the slot, so the index has no gaps and every
        // camera's map covers the full slot.
        std::vector<std::uint8_t> index(CStorage::kFramesPerSlot * tovira::archive::kIndexRecordSize);
        for (int k = 0; k < CStorage::kFramesPerSlot; ++k) {
            // A record is two 32-bit integers, the frame number at byte 0 and a rising value at
            // byte 4. The literal 8 has to agree with kIndexRecordSize, which sizes the buffer.
            // With 3000 frames a slot, record 0 holds frame 300 * 3000 = 900000 and record 2999
            // holds 902999; the second value ends at 59980000, well within 32 bits.
            tovira::archive::PutInt32(&index[static_cast<std::size_t>(k) * 8],
                                      kSlot * CStorage::kFramesPerSlot + k);
            tovira::archive::PutInt32(&index[static_cast<std::size_t>(k) * 8 + 4], k * 20000);
        }
        const std::string folder = tovira::archive::CameraFolder(day, c);
        kalmortest::WriteFile(tovira::archive::IndexPath(day, c, kSlot), index);
        kalmortest::WriteFile(tovira::archive::VideoPath(day, c, kSlot), {});
    }
}

// Has to build its paths from the same root, date and slot as WriteArchive, or the whole reads
// would not open the files the maps are built from.
std::vector<std::string> IndexPaths(const std::string& root) {
    std::vector<std::string> paths;
    for (int c = 0; c < CStorage::kCameras; ++c) {
        paths.push_back(tovira::archive::IndexPath(root + "/" + kDate, c, kSlot));
    }
    return paths;
}

// The engine as the player leaves it at a slot change: every camera shown, open and in a tile.
void Prepare(CStorage& engine) {
    engine.SelectDate(kDate);
    for (int c = 0; c < CStorage::kCameras; ++c) {
        engine.AddCamera(c);
        engine.SetCameraShown(c, true);
        engine.BuildSlotPresence(c);
        engine.SetFileOpen(c, true);
        engine.SetCellCamera(c, c);
        // The tiles stand side by side in one row, 10 wide: camera 3 spans x from 30 to 40.
        engine.SetCellLayout(c, tovira::CellRect{c * 10, 0, c * 10 + 10, 10});
    }
    // The build calls take only a direction, so the slot they map comes from this state.
    engine.SetCurrentSlot(kSlot);
}

// Members are destroyed in reverse order, so both engines go before the prompts and log folder
// they were constructed with, and the kalmor process before the server data it was started from.
struct World {
    kalmortest::World server;  // its archive root serves the local builds too
    std::unique_ptr<kalmortest::KalmorProcess> kalmor;
    kalmortest::TempDir logs;
    tovira::ScriptedPrompts prompts;
    std::unique_ptr<CStorage> local, network;
    std::vector<std::string> paths;
    // Allocated once and shared by both read benchmarks, so that no allocation falls into their
    // timed loops.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(tovira::archive::kMaxIndexBytes);

    // On false the engines are still null, so no benchmark may run after a failed start.
    bool Start() {
        WriteArchive(server.root);
        paths = IndexPaths(server.root);
        server.WriteUsers({kalmortest::UserRecord("bench", "bench", {"127.0.0.1"})});
        kalmor = kalmortest::StartKalmor(server);
        // The player's clients read the ports from the same settings.
        setenv("TOVIREX_REGISTRY", server.registry.c_str(), 1);
        if (!kalmor || kalmortest::Authorize(server.portAuth, "bench", "bench") != 1) return false;
        local = std::make_unique<CStorage>(prompts, logs.Path());
        local->InitSystem(5, 4, std::vector<std::string>{server.root});
        Prepare(*local);
        network = std::make_unique<CStorage>(prompts, logs.Path());
        // Caching is off, so repeated builds keep going through kalmor instead of a local copy.
        network->SetupNetwork("127.0.0.1", false, "", 0);
        network->AddRemoteRoot(server.root);
        network->InitSystem(5, 4, CStorage::kNetwork);
        Prepare(*network);
        return true;
    }
};

// Benchmark functions receive only their State and reach the world through this pointer, which
// does not own it.
World* g_world = nullptr;

// Called after the timed loop, so it adds nothing to the figures. For slot 300 the last frame must
// be 301 * 3000 - 1 = 902999.
void Check(benchmark::State& state, const CStorage& engine) {
    if (engine.SlotLastFrame() != (kSlot + 1) * CStorage::kFramesPerSlot - 1) {
        state.SkipWithError("the map is not the slot's");
    }
}

void BM_LocalBuild(benchmark::State& state) {
    for (auto _ : state) g_world->local->BuildFrameMapLocal(tovira::Direction::Forward);
    Check(state, *g_world->local);
}

void BM_LocalWholeReads(benchmark::State& state) {
    for (auto _ : state) {
        // One iteration covers the files of all cameras, which makes its time comparable with one
        // build.
        for (const std::string& path : g_world->paths) {
            // Constructed anew for each path, so opening and releasing the file are timed along
            // with the read.
            tovira::platform::File file;
            // An empty file counts as a failure too, since a read of 0 bytes is not accepted.
            if (!file.Open(path, tovira::platform::File::Mode::Read) ||
                file.Read(g_world->buffer.data(), g_world->buffer.size()) <= 0) {
                state.SkipWithError("index not read");
            }
        }
    }
}

void BM_NetworkBuild(benchmark::State& state) {
    for (auto _ : state) g_world->network->BuildFrameMapNetwork(tovira::Direction::Forward);
    Check(state, *g_world->network);
}

void BM_NetworkWholeReads(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& path : g_world->paths) {
            // A fresh object per path, as in the local reads, so setting the source and opening
            // are part of the time.
            tovira::CRemoteFile file;
            file.SetSource(tovira::FileSource::Server("127.0.0.1"));
            if (!file.Open(path, tovira::CRemoteFile::kModeShareReadWrite, 0) ||
                file.Read(g_world->buffer.data(), static_cast<std::uint32_t>(g_world->buffer.size())) <= 0) {
                state.SkipWithError("index not read");
            }
        }
    }
}

// The function names are also the keys main passes to reporter.Time, so a rename has to be made in
// both places.
BENCHMARK(BM_LocalBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalWholeReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkWholeReads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("TOVIRA_LOOPBACK_ONLY", "1", 1);
    tovira::platform::PrepareOffscreenGui();
    // Declared before the world, so it outlives the engines.
    QGuiApplication app(argc, argv);  // the engine's overlay font
    if (!tovira::bench::InitializeBenchmarks(argc, argv, 9)) return 2;

    World world;
    if (!world.Start()) {
        std::fprintf(stderr, "kalmor did not start or did not authorize this address\n");
        return 1;
    }
    // Set only once Start has succeeded, because the benchmarks dereference it and its engines
    // unchecked.
    g_world = &world;
    tovira::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_world = nullptr;

    const double localBuild = reporter.Time("BM_LocalBuild"),
                 localWhole = reporter.Time("BM_LocalWholeReads");
    const double netBuild = reporter.Time("BM_NetworkBuild"),
                 netWhole = reporter.Time("BM_NetworkWholeReads");
    // The whole-read times are divisors below, so a zero or negative figure ends the run with 1
    // instead of printing a meaningless ratio.
    if (localBuild <= 0 || localWhole <= 0 || netBuild <= 0 || netWhole <= 0) {
        std::fprintf(stderr, "a benchmark did not run; no ratio\n");
        return 1;
    }
    // Above 1 the build costs more than the plain reads: 6 ms against 2 ms prints 3.0.
    std::printf("local:   build %.2f ms, whole reads %.3f ms, ratio build/reads %.1f\n", localBuild,
                localWhole, localBuild / localWhole);
    std::printf("network: build %.2f ms, whole reads %.3f ms, ratio build/reads %.2f\n", netBuild, netWhole,
                netBuild / netWhole);
    return 0;
}
