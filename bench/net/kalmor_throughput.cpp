// The file service against the plain stream it stands in for, on loopback, in one run:
//   copy   one player copying a 200 MB .vid the way the cache copy does (CRemoteFile::kCopyPiece-
//          byte reads, kCopyDepth in flight), against socat streaming the same file over plain TCP;
//          rounds alternate the two (and the former 16,384-byte reads, 8 in flight, for
//          comparison), every byte checked on both, medians and spreads printed
//   sweep  the same copy for several read sizes and depths, each against socat in the same rounds
//   many   20 players reading 20 different files at once, every byte checked, against one
//   conns  1,000 connections opened and closed in a row: the service's resident size before
//          and after
// bench_kalmor_throughput [copy|sweep|many|conns]... (copy, many and conns when none is named);
// ROUNDS sets the rounds of copy and sweep (default 9); SWEEP="65536x8 1048576x2" the sweep's readings.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KalmorFixture.h"
#include "Rounds.h"
#include "net/RemoteFile.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace {

using namespace kalmortest;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kChunk = 16384;
constexpr std::uint32_t kFormerPiece = 16384;
constexpr std::uint32_t kSocatBlock = 1 << 20;
constexpr int kFormerDepth = 8;
constexpr std::size_t kCopyBytes = 200u << 20;
constexpr int kPlayers = 20;
constexpr std::size_t kPlayerBytes = 20u << 20;
constexpr int kConnections = 1000;
constexpr int kRepeats = 5;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double MBps(std::size_t bytes, double seconds) {
    return bytes / seconds / (1 << 20);
}

// Seconds to read `path` through the file service in `piece`-byte requests, `depth` of them in
// flight, from the first request to the last byte; -1 on any difference or failure.
double CopyThroughService(const std::string& path, const Bytes& expected, std::uint32_t piece, int depth) {
    tovira::CRemoteFile file;
    file.SetSource(tovira::FileSource::Server("127.0.0.1"));
    if (!file.Open(path, tovira::CRemoteFile::kModeShareReadWrite)) return -1;
    std::size_t done = 0;
    bool same = true;
    const auto start = Clock::now();
    const std::int64_t n = file.ReadAll(piece, depth, [&](const std::uint8_t* data, std::size_t size) {
        same = done + size <= expected.size() && std::memcmp(data, expected.data() + done, size) == 0;
        done += size;
        return same;
    });
    const double took = Seconds(Clock::now() - start);
    return n >= 0 && same && done == expected.size() ? took : -1;
}

// The reference: socat sends the file over a plain TCP connection in blocks of kSocatBlock (its
// default of 8,192 bytes would handicap it; it is fastest from about a megabyte), received here in
// reads of that size and checked as the service's bytes are; seconds from the connection to the
// last byte.
double CopyThroughSocat(const std::string& path, const Bytes& expected) {
    const std::size_t piece = kSocatBlock;
    using tovira::platform::Socket;
    Socket listener = Socket::Tcp();
    if (!listener.Listen(kLocalhost, 0, 1)) return -1;
    const std::string target = "TCP:127.0.0.1:" + std::to_string(listener.LocalPort());
    std::optional<int> sent;
    tovira::platform::Thread sender("socat", [&] {
        sent = tovira::platform::RunProgram(
            {"socat", "-u", "-b", std::to_string(piece), "OPEN:" + path + ",rdonly", target},
            std::chrono::seconds(60));
    });
    IPv4 peer = 0;
    listener.SetReceiveTimeout(10000);  // a socat that never connects ends the wait
    Socket client = listener.Accept(peer);
    if (!client.Valid()) return -1;
    const auto start = Clock::now();
    std::vector<std::uint8_t> buffer(piece);
    std::size_t done = 0;
    for (long n; (n = client.Receive(buffer.data(), piece)) > 0; done += static_cast<std::size_t>(n)) {
        if (done + n > expected.size() || std::memcmp(buffer.data(), expected.data() + done, n) != 0)
            return -1;
    }
    const double took = Seconds(Clock::now() - start);
    sender.Join();
    return sent == 0 && done == expected.size() ? took : -1;
}

// The median of kRepeats timed runs; -1 when one failed.
template <typename Run>
double Median(Run run) {
    std::vector<double> rounds;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        if (!run()) return -1;
        rounds.push_back(Seconds(Clock::now() - start));
    }
    return tovira::bench::Summarize(rounds).median;
}

int Rounds() {
    const char* text = std::getenv("ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 9;
}

struct Service {
    World world;
    std::unique_ptr<KalmorProcess> kalmor;
    bool Start() {
        world.WriteUsers({UserRecord("bench", "bench", {"127.0.0.1"})});
        kalmor = StartKalmor(world);
        // The player's clients read the ports from the same settings.
        setenv("TOVIREX_REGISTRY", world.registry.c_str(), 1);
        return kalmor && Authorize(world.portAuth, "bench", "bench") == 1;
    }
};

std::string CopyFile(Service& s, Bytes& bytes) {
    const std::string path = s.world.root + "/15-01-2026/cam0/0.vid";
    bytes = Pattern(kCopyBytes, 1);
    WriteFile(path, bytes);
    return path;
}

struct Reading {
    std::uint32_t piece;
    int depth;
};

// Rounds of socat and each reading in turn (the order turned about every round), all reading the
// file from the page cache; MB/s medians and spreads, socat's first.
std::vector<tovira::bench::Summary> Alternate(const std::string& path, const Bytes& bytes,
                                              const std::vector<Reading>& readings) {
    std::vector<std::vector<double>> rates(readings.size() + 1);
    for (int r = 0, rounds = Rounds(); r < rounds; ++r) {
        for (std::size_t k = 0; k <= readings.size(); ++k) {
            const std::size_t side = r % 2 ? readings.size() - k : k;
            const double took = side == 0 ? CopyThroughSocat(path, bytes)
                                          : CopyThroughService(path, bytes, readings[side - 1].piece,
                                                               readings[side - 1].depth);
            if (took < 0) return {};
            rates[side].push_back(MBps(bytes.size(), took));
        }
    }
    std::vector<tovira::bench::Summary> summaries;
    for (const auto& side : rates) summaries.push_back(tovira::bench::Summarize(side));
    return summaries;
}

int Copy(Service& s) {
    Bytes bytes;
    const std::string path = CopyFile(s, bytes);
    const Reading now{tovira::CRemoteFile::kCopyPiece, tovira::CRemoteFile::kCopyDepth};
    const auto rates = Alternate(path, bytes, {now, {kFormerPiece, kFormerDepth}});
    if (rates.empty()) {
        std::printf("copy: FAILED (bytes differ, socat is missing or a connection failed)\n");
        return 1;
    }
    const auto& socat = rates[0];
    std::printf("copy  200 MB, medians of %d rounds: socat %.0f MB/s (±%.1f %%)\n", Rounds(), socat.median,
                100 * socat.spread);
    std::printf(
        "      file service, %u-byte reads, %d in flight (the cache copy): %.0f MB/s (±%.1f %%), ratio %.3f "
        "(goal >= 0.9)\n",
        now.piece, now.depth, rates[1].median, 100 * rates[1].spread, rates[1].median / socat.median);
    std::printf(
        "      file service, %u-byte reads, %d in flight (former): %.0f MB/s (±%.1f %%), ratio %.3f\n",
        kFormerPiece, kFormerDepth, rates[2].median, 100 * rates[2].spread, rates[2].median / socat.median);
    tovira::bench::PrintTableRow("remote copy of 200 MB vs socat (MB/s)", "MB/s", rates[1], socat);
    tovira::bench::PrintTableRow("remote copy, former 16 KB x 8 vs socat (MB/s)", "MB/s", rates[2], socat);
    return 0;
}

// SWEEP="PIECExDEPTH ..." names the readings, or a grid of sizes and depths is tried.
std::vector<Reading> SweepReadings() {
    std::vector<Reading> readings;
    if (const char* text = std::getenv("SWEEP")) {
        std::istringstream words(text);
        unsigned piece = 0;
        int depth = 0;
        char x = 0;
        while (words >> piece >> x >> depth) {
            if (x == 'x' && piece > 0 && depth > 0) readings.push_back({piece, depth});
        }
        return readings;
    }
    for (const std::uint32_t piece : {16384u, 65536u, 262144u, 1048576u, 4194304u}) {
        for (const int depth : {2, 4, 8}) readings.push_back({piece, depth});
    }
    return readings;
}

int Sweep(Service& s) {
    Bytes bytes;
    const std::string path = CopyFile(s, bytes);
    for (const Reading& reading : SweepReadings()) {
        const auto rates = Alternate(path, bytes, {reading});
        if (rates.empty()) {
            std::printf("sweep: FAILED\n");
            return 1;
        }
        std::printf(
            "sweep %7u bytes x %d: %5.0f MB/s (±%4.1f %%), socat %5.0f MB/s (±%4.1f %%), ratio %.3f\n",
            reading.piece, reading.depth, rates[1].median, 100 * rates[1].spread, rates[0].median,
            100 * rates[0].spread, rates[1].median / rates[0].median);
        std::fflush(stdout);
    }
    return 0;
}

int Many(Service& s) {
    std::vector<std::string> paths;
    std::vector<Bytes> contents;
    for (int p = 0; p < kPlayers; ++p) {
        paths.push_back(s.world.root + "/15-01-2026/cam" + std::to_string(p % 20) + "/" +
                        std::to_string(100 + p) + ".vid");
        contents.push_back(Pattern(kPlayerBytes, 100 + p));
        WriteFile(paths.back(), contents.back());
    }
    const double one = Median([&] {
        return CopyThroughService(paths[0], contents[0], tovira::CRemoteFile::kCopyPiece,
                                  tovira::CRemoteFile::kCopyDepth) >= 0;
    });
    std::atomic<int> wrong{0};
    const double all = Median([&] {
        std::vector<tovira::platform::Thread> players;
        for (int p = 0; p < kPlayers; ++p) {
            players.emplace_back("player", [&, p] {
                if (CopyThroughService(paths[p], contents[p], tovira::CRemoteFile::kCopyPiece,
                                       tovira::CRemoteFile::kCopyDepth) < 0) {
                    ++wrong;
                }
            });
        }
        players.clear();  // joins
        return wrong == 0;
    });
    if (one < 0 || all < 0) {
        std::printf("many: FAILED (%d players saw wrong bytes or a failed connection)\n", wrong.load());
        return 1;
    }
    const double oneRate = MBps(kPlayerBytes, one), allRate = MBps(kPlayerBytes * kPlayers, all);
    std::printf(
        "many  %d players x 20 MB, every byte checked: aggregate %.0f MB/s, one player %.0f MB/s, ratio %.2f "
        "(target >= 1)\n",
        kPlayers, allRate, oneRate, allRate / oneRate);
    return 0;
}

int Connections(Service& s) {
    const std::string path = s.world.root + "/15-01-2026/cam0/1.vid";
    WriteFile(path, Pattern(100000, 7));
    auto cycle = [&](int count) {
        for (int i = 0; i < count; ++i) {
            tovira::CRemoteFile file;
            file.SetSource(tovira::FileSource::Server("127.0.0.1"));
            std::uint8_t buffer[kChunk];
            if (!file.Open(path) || file.Read(buffer, kChunk) != kChunk) return false;
            file.Close();
        }
        return true;
    };
    // A few rounds first, so that what the first connections allocate once is counted before.
    if (!cycle(50)) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = s.kalmor->ResidentKb();
    const int threadsBefore = s.kalmor->Threads();
    const auto start = Clock::now();
    if (!cycle(kConnections)) {
        std::printf("conns: FAILED\n");
        return 1;
    }
    const double took = Seconds(Clock::now() - start);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the reaper runs every 500 ms
    const long after = s.kalmor->ResidentKb();
    std::printf(
        "conns %d connections opened and closed in %.2f s: service resident %ld kB before, %ld kB after "
        "(%+.1f %%, target within 10 %%), threads %d before, %d after\n",
        kConnections, took, before, after, 100.0 * (after - before) / before, threadsBefore,
        s.kalmor->Threads());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TOVIRA_LOOPBACK_ONLY", "1", 1);
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"copy", "many", "conns"};
    Service service;
    if (!service.Start()) {
        std::fprintf(stderr,
                     "kalmor did not start or did not authorize (is it built beside this program?)\n");
        return 1;
    }
    int failed = 0;
    for (const std::string& w : wanted) {
        if (w == "copy") {
            failed |= Copy(service);
        } else if (w == "sweep") {
            failed |= Sweep(service);
        } else if (w == "many") {
            failed |= Many(service);
        } else if (w == "conns") {
            failed |= Connections(service);
        } else {
            std::fprintf(stderr, "unknown benchmark %s (copy, sweep, many, conns)\n", w.c_str());
            return 2;
        }
    }
    return failed;
}
