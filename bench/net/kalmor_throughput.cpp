// The file service against the plain stream it stands in for, on loopback, in one run:
//   copy   one player copying a 200 MB .vid with 16,384-byte reads (the cache copy path)
//          against a plain TCP stream of the same file (sendfile), read in the same chunks; and,
//          to tell the service's cost from the protocol's, against the least a server of this
//          request and reply can do (answering from memory at once)
//   many   20 players reading 20 different files at once, every byte checked, against one
//   conns  1,000 connections opened and closed in a row: the service's resident size before
//          and after
// bench_kalmor_throughput [copy|many|conns]... (all when none is named)

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KalmorFixture.h"
#include "net/RemoteFile.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace {

using namespace kalmortest;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kChunk = 16384;
constexpr int kCacheCopyDepth = 8;
constexpr std::size_t kCopyBytes = 200u << 20;
constexpr int kPlayers = 20;
constexpr std::size_t kPlayerBytes = 20u << 20;
constexpr int kConnections = 1000;
constexpr int kRepeats = 3;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double MBps(std::size_t bytes, double seconds) {
    return bytes / seconds / (1 << 20);
}

// Reads `path` through the file service in 16,384-byte requests, `depth` of them in flight (the
// player's cache copy keeps 8); false on any difference.
bool CopyThroughService(const std::string& path, const Bytes& expected, int depth) {
    tovira::CRemoteFile file;
    file.SetSource(true, "127.0.0.1");
    if (!file.Open(path, tovira::CRemoteFile::kModeShareReadWrite)) return false;
    std::size_t done = 0;
    bool same = true;
    const std::int64_t n = file.ReadAll(kChunk, depth, [&](const std::uint8_t* data, std::size_t size) {
        same = done + size <= expected.size() && std::memcmp(data, expected.data() + done, size) == 0;
        done += size;
        return same;
    });
    return n >= 0 && same && done == expected.size();
}

// The reference: the file sent whole with sendfile, received in the same chunks.
bool CopyThroughPlainStream(const std::string& path, const Bytes& expected) {
    using tovira::platform::Socket;
    Socket listener = Socket::Tcp();
    if (!listener.Listen(kLocalhost, 0, 1)) return false;
    const std::uint16_t port = listener.LocalPort();
    tovira::platform::Thread sender("plain-sender", [&] {
        IPv4 peer = 0;
        Socket connection = listener.Accept(peer);
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (!connection.Valid() || in < 0) return;
        off_t offset = 0;
        while (sendfile(connection.Fd(), in, &offset, 1 << 20) > 0) {
        }
        ::close(in);
    });
    Socket client = Socket::Tcp();
    if (client.ConnectWithTimeout(kLocalhost, port, 2000) != 0) return false;
    std::vector<std::uint8_t> buffer(kChunk);
    std::size_t done = 0;
    for (long n; (n = client.Receive(buffer.data(), kChunk)) > 0; done += static_cast<std::size_t>(n)) {
        if (done + n > expected.size() || std::memcmp(buffer.data(), expected.data() + done, n) != 0) {
            return false;
        }
    }
    return done == expected.size();
}

// The protocol's ceiling on this machine: every read waits one round trip on loopback, whatever
// the server does, so a server that answers from memory at once bounds what any can reach.
bool CopyThroughEcho(const Bytes& expected) {
    using tovira::platform::Socket;
    Socket listener = Socket::Tcp();
    if (!listener.Listen(kLocalhost, 0, 1)) return false;
    const std::uint16_t port = listener.LocalPort();
    tovira::platform::Thread server("echo-server", [&] {
        IPv4 peer = 0;
        Socket connection = listener.Accept(peer);
        std::vector<std::uint8_t> reply(4 + kChunk);
        std::uint8_t request[tovira::wire::kFileRequestSize];
        for (std::size_t at = 0; connection.ReceiveAll(request, sizeof request);) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, expected.size() - at));
            std::memcpy(reply.data(), &n, 4);  // little-endian machine
            std::memcpy(reply.data() + 4, expected.data() + at, n);
            at += n;
            if (!connection.SendAll(reply.data(), 4 + n)) break;
        }
    });
    Socket client = Socket::Tcp();
    if (client.ConnectWithTimeout(kLocalhost, port, 2000) != 0) return false;
    const auto request = tovira::wire::EncodeFileRequest({4, 0, static_cast<std::int32_t>(kChunk), {}});
    std::vector<std::uint8_t> buffer(kChunk);
    std::size_t done = 0;
    for (;;) {
        std::uint32_t n = 0;
        if (!client.SendAll(request.data(), request.size()) || !client.ReceiveAll(&n, 4)) return false;
        if (n == 0) break;
        if (!client.ReceiveAll(buffer.data(), n) ||
            std::memcmp(buffer.data(), expected.data() + done, n) != 0) {
            return false;
        }
        done += n;
    }
    client.Close();
    return done == expected.size();
}

template <typename Run>
double Best(Run run) {
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        if (!run()) return -1;
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return best;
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

int Copy(Service& s) {
    const std::string path = s.world.root + "/15-01-2026/cam0/0.vid";
    const Bytes bytes = Pattern(kCopyBytes, 1);
    WriteFile(path, bytes);
    // Interleaved, best of each: both read the file from the page cache.
    double service = 1e30, single = 1e30, plain = 1e30, echo = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        const double a = Best([&] { return CopyThroughService(path, bytes, kCacheCopyDepth); });
        const double d = Best([&] { return CopyThroughService(path, bytes, 1); });
        const double b = Best([&] { return CopyThroughPlainStream(path, bytes); });
        const double c = Best([&] { return CopyThroughEcho(bytes); });
        if (a < 0 || b < 0 || c < 0 || d < 0) {
            std::printf("copy: FAILED (bytes differ or a connection failed)\n");
            return 1;
        }
        service = std::min(service, a);
        single = std::min(single, d);
        plain = std::min(plain, b);
        echo = std::min(echo, c);
    }
    std::printf(
        "copy  200 MB, 16384-byte reads, %d in flight (the cache copy): file service %.0f MB/s, plain stream "
        "%.0f MB/s, ratio %.2f (target >= 0.5)\n",
        kCacheCopyDepth, MBps(kCopyBytes, service), MBps(kCopyBytes, plain), plain / service);
    std::printf("      one request at a time: %.0f MB/s, ratio %.2f\n", MBps(kCopyBytes, single), plain / single);
    std::printf(
        "      the same requests answered from memory at once: %.0f MB/s; the service reaches %.2f of that\n",
        MBps(kCopyBytes, echo), echo / service);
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
    const double one = Best([&] { return CopyThroughService(paths[0], contents[0], kCacheCopyDepth); });
    std::atomic<int> wrong{0};
    const double all = Best([&] {
        std::vector<tovira::platform::Thread> players;
        for (int p = 0; p < kPlayers; ++p) {
            players.emplace_back("player", [&, p] {
                if (!CopyThroughService(paths[p], contents[p], kCacheCopyDepth)) ++wrong;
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
            file.SetSource(true, "127.0.0.1");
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
        } else if (w == "many") {
            failed |= Many(service);
        } else if (w == "conns") {
            failed |= Connections(service);
        } else {
            std::fprintf(stderr, "unknown benchmark %s (copy, many, conns)\n", w.c_str());
            return 2;
        }
    }
    return failed;
}
