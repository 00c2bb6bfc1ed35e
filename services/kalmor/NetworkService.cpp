#include "NetworkService.h"

#include <cerrno>
#include <system_error>

#include "ArchiveRoots.h"
#include "AuthSession.h"
#include "DirSession.h"
#include "FileSession.h"
#include "PathGuard.h"
#include "platform/Process.h"
#include "platform/SocketIo.h"

namespace tovira::kalmor {
namespace {

constexpr int kAuthBacklog = 5;
constexpr int kServiceBacklog = 64;
// After a failed accept (out of descriptors, say), before the next try.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

}  // namespace

void CNetworkService::Initialize() {
    settings_ = ReadSettings();
}

bool CNetworkService::Listen(platform::Socket& listener, std::uint16_t port, int backlog) {
    listener = platform::Socket::Tcp();
    return settings_.listenAddress && listener.Listen(*settings_.listenAddress, port, backlog);
}

bool CNetworkService::Start() {
    log_.Open(settings_.homeDir, "Kalmor");
    platform::RaiseOpenFileLimit();
    sources_ = std::make_unique<SystemAuthSources>(HomeFile(settings_.homeDir, "file.cfg"));
    authorizer_ = std::make_unique<Authorizer>(*sources_, log_, state_);

    // The sockets are bound before the threads start, so that a started service is listening.
    log_.Write("Сеть проинициализирована. Начало работы", CLog::kProgress);
    if (!settings_.listenAddress) {
        log_.Write("[-] Неверный адрес ListenAddress: " + settings_.listenText, CLog::kError);
    }
    if (!Listen(authListener_, settings_.portAuth, kAuthBacklog)) {
        log_.Write("Ошибка привязки к сокету", CLog::kError);
        platform::ExitProcessNow(0);
    }
    const bool dir = Listen(dirListener_, settings_.portDir, kServiceBacklog);
    const bool file = Listen(fileListener_, settings_.portFile, kServiceBacklog);
    if (!dir) {
        log_.Write("[-] Порт " + std::to_string(settings_.portDir) + " занят: служба каталогов не работает",
                   CLog::kError);
    }
    if (!file) {
        log_.Write("[-] Порт " + std::to_string(settings_.portFile) + " занят: файловая служба не работает",
                   CLog::kError);
    }

    try {
        authThread_ = platform::Thread("kalmor-auth", [this] { AuthLoop(); });
    } catch (const std::system_error&) {
        log_.Write("Ошибка запуска сетевого потока", CLog::kError);
        platform::ExitProcessNow(0);
    }
    try {
        if (file) {
            fileThread_ =
                platform::Thread("kalmor-file-in", [this] { AcceptLoop(fileListener_, Kind::File); });
        }
        if (dir) {
            dirThread_ =
                platform::Thread("kalmor-dir-in", [this] { AcceptLoop(dirListener_, Kind::Directory); });
        }
        reaperThread_ = platform::Thread("kalmor-reaper", [this] { ReapLoop(); });
    } catch (const std::system_error&) {
        log_.Write("[-] Не удалось запустить потоки файловых служб", CLog::kError);
    }
    return true;
}

void CNetworkService::Stop() {
    if (stopping_.exchange(true)) return;
    stopped_.Set();
    // Shutting a listening socket wakes its accept; shutting a connection wakes its receive.
    platform::ShutdownBoth(authListener_.Fd());
    platform::ShutdownBoth(dirListener_.Fd());
    platform::ShutdownBoth(fileListener_.Fd());
    {
        std::lock_guard lock(authLock_);
        platform::ShutdownBoth(authConnection_);
    }
    authThread_.Join();
    dirThread_.Join();
    fileThread_.Join();
    reaperThread_.Join();
    state_.EndAll();
}

// The reply must reach the peer before the connection closes, so the close waits for the peer to
// close its side, at most the linger time. A peer that has its reply and closes at once frees the
// one authorization connection at once: with a fixed pause, players who connect together would
// wait a second each in the backlog and give up.
void CNetworkService::LingerUntilPeerCloses(platform::Socket& connection) {
    constexpr int kSliceMs = 100;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeouts::kAuthLingerMs);
    connection.SetReceiveTimeout(kSliceMs);
    std::uint8_t sink[256];
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
        const long n = connection.Receive(sink, sizeof sink);
        if (n == 0) return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
    }
}

void CNetworkService::AuthLoop() {
    const StreamTimeouts timeouts{Timeouts::kAuthReceiveMs, Timeouts::kAuthReceiveMs,
                                  Timeouts::kAuthReceiveMs};
    while (!stopping_) {
        IPv4 peer = 0;
        platform::Socket connection = authListener_.Accept(peer);
        if (stopping_) break;
        if (!connection.Valid()) {
            stopped_.Wait(kAcceptRetry);
            continue;
        }
        log_.Write("Кто-то подключился. Сетевой адрес: " + platform::FormatIPv4(peer), CLog::kProgress);
        {
            std::lock_guard lock(authLock_);
            authConnection_ = connection.Fd();
        }
        connection.SetSendTimeout(Timeouts::kAuthSendMs);
        SocketStream stream(connection, timeouts, std::chrono::milliseconds(Timeouts::kAuthReceiveMs));
        ServeAuthConnection(stream, peer, settings_.serverName, *authorizer_);
        LingerUntilPeerCloses(connection);
        std::lock_guard lock(authLock_);
        authConnection_ = -1;
        connection.Close();
    }
}

void CNetworkService::AcceptLoop(platform::Socket& listener, Kind kind) {
    const char* name = kind == Kind::File ? "kalmor-file" : "kalmor-dir";
    while (!stopping_) {
        IPv4 peer = 0;
        platform::Socket connection = listener.Accept(peer);
        if (stopping_) break;
        if (!connection.Valid()) {
            stopped_.Wait(kAcceptRetry);
            continue;
        }
        // Only authorized peers are served; the others see the connection closed unanswered.
        if (!state_.IsAdmitted(peer)) continue;
        state_.StartConnection(std::move(connection), name,
                               [this, kind](platform::Socket& socket) { Serve(socket, kind); });
    }
}

void CNetworkService::Serve(platform::Socket& socket, Kind kind) {
    platform::TuneServedConnection(socket.Fd());
    socket.SetSendTimeout(Timeouts::kSendMs);
    SocketStream stream(socket, {Timeouts::kFirstRequestMs, Timeouts::kIdleMs, Timeouts::kRestOfRequestMs});
    // The roots are read for each connection, so a changed setting holds for the next one.
    const PathGuard guard(archive::ReadArchiveRoots().roots);
    if (kind == Kind::File) {
        FileSession(stream, guard).Serve();
    } else {
        DirSession(stream, guard).Serve();
    }
    socket.Shutdown();
}

void CNetworkService::ReapLoop() {
    while (!stopped_.Wait(std::chrono::milliseconds(Timeouts::kReapMs))) state_.Reap();
}

}  // namespace tovira::kalmor
