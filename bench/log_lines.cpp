// The cost on the calling thread of 60,000 log lines (what the frame maps of a 20-camera slot
// change log, one line per index record): the diagnostic log against the way it used to write,
// one write to the file per line under a lock, in the same run, repetitions interleaved.
// Also, for information, the log's time until the lines are in the file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Cp1251.h"
#include "Log.h"
#include "MedianReporter.h"
#include "Rounds.h"
#include "platform/File.h"
#include "platform/System.h"

namespace {

constexpr int kLines = 60000;
const std::string kFolder = std::filesystem::temp_directory_path().string() + "/tovira-bench-log";

// The anchor: the log's former writing, each line formatted and written at once.
class DirectLog {
  public:
    explicit DirectLog(const std::string& path) {
        file_.Open(path, tovira::platform::File::Mode::WriteTruncate);
    }
    void Write(std::string text) {
        const tovira::platform::LocalTime t = tovira::platform::Now();
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
        std::string line = stamp + tovira::Cp1251::FromUtf8Lossy(text) + "\n";
        std::lock_guard lock(mutex_);
        file_.Write(line.data(), line.size());
    }

  private:
    std::mutex mutex_;
    tovira::platform::File file_;
};

std::string Line(int i) {
    return "cam: " + std::to_string(i % 20) + " frame: " + std::to_string(900000 + i) +
           " position: " + std::to_string(i % 3000);
}

// The lines shared out between `threads` callers (the cameras' frame maps), all started together.
template <typename Write>
void WriteLines(int threads, Write write) {
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = t; i < kLines; i += threads) write(Line(i));
        });
    }
    for (auto& c : callers) c.join();
}

void BM_DirectWrites(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        DirectLog log(kFolder + "/direct.log");
        state.ResumeTiming();
        WriteLines(static_cast<int>(state.range(0)), [&](std::string line) { log.Write(std::move(line)); });
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// `flushed`: the clock runs until the lines are in the file, not only until the callers are free.
void QueuedWrites(benchmark::State& state, bool flushed) {
    for (auto _ : state) {
        state.PauseTiming();
        tovira::CLog log;
        log.Open(kFolder, flushed ? "flushed" : "queued");
        state.ResumeTiming();
        WriteLines(static_cast<int>(state.range(0)),
                   [&](std::string line) { log.Write(std::move(line), tovira::CLog::kProgress); });
        if (flushed) log.Flush();
        state.PauseTiming();
        log.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
void BM_QueuedWrites(benchmark::State& state) {
    QueuedWrites(state, false);
}
void BM_QueuedWritesUntilInTheFile(benchmark::State& state) {
    QueuedWrites(state, true);
}

BENCHMARK(BM_DirectWrites)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(1)->Arg(20);
BENCHMARK(BM_QueuedWrites)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(1)->Arg(20);
BENCHMARK(BM_QueuedWritesUntilInTheFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->Arg(1)
    ->Arg(20);

}  // namespace

int main(int argc, char** argv) {
    if (!tovira::bench::InitializeBenchmarks(argc, argv, 15)) return 2;
    std::filesystem::create_directories(kFolder);
    tovira::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(kFolder);
    int failed = 0;
    for (const int threads : {1, 20}) {
        const std::string arg = "/" + std::to_string(threads);
        const std::string direct = "BM_DirectWrites" + arg, queued = "BM_QueuedWrites" + arg;
        const double directMs = reporter.Time(direct), queuedMs = reporter.Time(queued);
        if (directMs <= 0 || queuedMs <= 0) {
            ++failed;
            continue;
        }
        std::printf(
            "%d lines from %d thread(s): queued %.2f ms, one write per line %.2f ms, ratio %.3f; "
            "queued until in the file %.2f ms\n",
            kLines, threads, queuedMs, directMs, queuedMs / directMs,
            reporter.Time("BM_QueuedWritesUntilInTheFile" + arg));
        tovira::bench::PrintTableRow(
            "log: 60,000 lines from " + std::to_string(threads) + " thread(s), callers' time", "ms",
            {queuedMs, reporter.Spread(queued)}, {directMs, reporter.Spread(direct)});
    }
    if (failed) std::fprintf(stderr, "a benchmark did not run; no ratio\n");
    return failed ? 1 : 0;
}
