// What one connection to the file service costs, from connect to close (open a file, read 1 KB,
// close), for kalmor and for another kalmor build named on the command line (e.g. one of main),
// in one run, alternating. Prints per build the median microseconds per connection with the
// spread of the runs, and the ratio anchor / ours.
// bench_kalmor_connection ANCHOR_BIN_DIR [CONNECTIONS] [REPEATS]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KalmorFixture.h"
#include "net/RemoteFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds per connection; -1 when a connection failed.
double Connections(const kalmortest::World& world, const std::string& binDir, const std::string& path,
                   int count) {
    setenv("TOVIRA_BIN_DIR", binDir.c_str(), 1);
    auto kalmor = kalmortest::StartKalmor(world);
    if (!kalmor || kalmortest::Authorize(world.portAuth, "operator", "s3cret") < 1) return -1;
    std::vector<std::uint8_t> buffer(1024);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        tovira::CRemoteFile file;
        file.SetSource(tovira::FileSource::Server("127.0.0.1"));
        if (!file.Open(path, tovira::CRemoteFile::kModeShareReadWrite)) return -1;
        if (file.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size())) != 1024) return -1;
        file.Close();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ANCHOR_BIN_DIR [CONNECTIONS] [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string anchor = std::filesystem::absolute(argv[1]).string();
    const std::string ours = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    kalmortest::World world;
    world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    setenv("TOVIREX_REGISTRY", world.registry.c_str(), 1);
    const std::string path = world.root + "/01-02-2025/cam0/240.vid";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kalmortest::WriteFile(path, kalmortest::Bytes(4096, 7));

    std::map<std::string, std::vector<double>> runs;
    for (int r = 0; r < repeats; ++r) {
        for (const auto& [name, dir] : {std::pair{"ours", ours}, std::pair{"anchor", anchor}}) {
            const double us = Connections(world, dir, path, count);
            if (us < 0) {
                std::fprintf(stderr, "%s: a connection failed\n", name);
                return 1;
            }
            runs[name].push_back(us);
        }
    }
    std::map<std::string, double> median, deviation;
    for (auto& [name, values] : runs) {
        std::sort(values.begin(), values.end());
        median[name] = values[values.size() / 2];
        double mean = 0, squares = 0;
        for (const double v : values) mean += v / static_cast<double>(values.size());
        for (const double v : values) squares += (v - mean) * (v - mean);
        deviation[name] =
            values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) / mean : 0;
        std::printf("%-6s %.1f us per connection median (%.1f-%.1f), %d runs of %d\n", name.c_str(),
                    median[name], values.front(), values.back(), repeats, count);
    }
    std::printf("per-connection cost anchor / ours: %.2f\n", median["anchor"] / median["ours"]);
    // The line bench/run.sh takes into its table: figure, ours, anchor, ratio ours / anchor, spread.
    std::printf(
        "TABLE\tkalmor cost of one file connection vs the anchor build\t%.4g us\t%.4g us\t%.3f\t±%.1f%% / "
        "±%.1f%%\n",
        median["ours"], median["anchor"], median["ours"] / median["anchor"], 100 * deviation["ours"],
        100 * deviation["anchor"]);
    return 0;
}
