/*
 * Runs the authorization, directory and file services side by side. Start builds the authorization
 * objects and starts a thread per service plus a reaper; a service thread binds its port, retrying
 * while that fails, and then accepts connections. Directory and file connections are admitted by
 * address through `state_`, which the authorizer is given too, and are served by a session with a
 * path guard of its own. Initialize has to run before Start, which reads the settings. Stop raises
 * a flag and an event that end the loops here, joins the threads and only then ends the
 * connections.
 */
#include "NetworkService.h"

#include <algorithm>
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

// Connections queue in the kernel while the authorization thread is busy elsewhere; a short
// queue would drop the connects of honest clients whenever another client connects in a loop.
constexpr int kAuthBacklog = 128;
constexpr int kServiceBacklog = 64;
constexpr int kServices = 3;
// After a failed accept (out of descriptors, say), before the next try.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

}  // namespace

const char* CNetworkService::ServiceName(Kind kind) {
    switch (kind) {
        case Kind::Authorization:
            return "служба авторизации";
        case Kind::Directory:
            return "служба каталогов";
        case Kind::File:
            break;
    }
    return "файловая служба";
}

void CNetworkService::Initialize() {
    settings_ = ReadSettings();
}

bool CNetworkService::Bind(platform::Socket& listener, std::uint16_t port, int backlog, Kind kind) {
    const char* name = ServiceName(kind);
    int retryMs = Timeouts::kBindRetryMs;
    // `failedBefore` turns true after the first failed round, so a port that stays taken for hours
    // is logged once, and the success line appears only when a failure was reported before it.
    for (bool failedBefore = false; !stopping_; failedBefore = true) {
        platform::Socket socket = platform::Socket::Tcp();
        // The address can be dereferenced because Start returns before creating any thread when it
        // is not set.
        if (socket.Listen(*settings_.listenAddress, port, backlog)) {
            {
                // Stop shuts the listener to wake its accept: it must not be given one after that.
                std::lock_guard lock(listenLock_);
                // Stop sets the flag before it takes this lock. Either the flag is seen here and
                // the new socket is dropped, or the listener is stored before Stop gets the lock
                // and shuts it. Without the check a thread could block in accept after Stop had
                // passed, and its join would never return.
                if (stopping_) return false;
                listener = std::move(socket);
            }
            if (failedBefore) {
                log_.Write("[+] Порт " + std::to_string(port) + " получен: " + name + " работает",
                           CLog::kProgress);
            }
            // The services bind in any order on their own threads; the atomic count lets exactly
            // one of them, the last to succeed, report readiness.
            if (++listening_ == kServices) Ready();
            return true;
        }
        if (!failedBefore) {
            if (kind == Kind::Authorization) log_.Write("Ошибка привязки к сокету", CLog::kError);
            // The ports lie in the kernel's range for outgoing connections, so a client socket
            // may hold one for a while; see the README on reserving them.
            const std::string text = "[-] Порт " + std::to_string(port) + " занят: " + name +
                                     " не работает, новые попытки до успеха";
            log_.Write(text, CLog::kError);
            Status("Port " + std::to_string(port) + " cannot be bound yet: not served, retrying");
        }
        // Waiting on the event rather than sleeping lets Stop cut even the longest pause short.
        stopped_.Wait(std::chrono::milliseconds(retryMs));
        // The pauses run 500, 1000, 2000, 4000, 8000 and 16000 ms; the next doubling, 32000, is
        // cut to 30000 and stays there.
        retryMs = std::min(retryMs * 2, Timeouts::kBindRetryLongestMs);
    }
    return false;
}

bool CNetworkService::Start() {
    log_.Open(settings_.homeDir, "Kalmor");
    platform::RaiseOpenFileLimit();
    state_.SetMaxConnectionsPerAddress(settings_.connectionsPerAddress);
    peerLog_ = std::make_unique<PeerLog>(log_, PeerLog::Limits{});
    // The order matters from here on: the authorizer is built from the sources and the peer log,
    // and the server from the authorizer, the backoff and the peer log, each by dereferencing a
    // pointer that must already be filled.
    sources_ = std::make_unique<SystemAuthSources>(HomeFile(settings_.homeDir, "file.cfg"));
    authorizer_ = std::make_unique<Authorizer>(*sources_, *peerLog_, state_);
    backoff_ = std::make_unique<LoginBackoff>(
        LoginBackoff::Delays{.first = std::chrono::milliseconds(settings_.loginDelayMs),
                             .longest = std::chrono::milliseconds(settings_.loginDelayLongestMs)});
    authServer_ =
        std::make_unique<AuthServer>(AuthServer::Limits{.firstByteMs = Timeouts::kAuthReceiveMs,
                                                        .requestMs = Timeouts::kAuthReceiveMs,
                                                        .sendMs = Timeouts::kAuthSendMs,
                                                        .lingerMs = Timeouts::kAuthLingerMs,
                                                        .waitingPerAddress = settings_.connectionsPerAddress},
                                     settings_.serverName, *authorizer_, *backoff_, *peerLog_);

    log_.Write("Сеть проинициализирована. Начало работы", CLog::kProgress);
    if (!settings_.listenAddress) {
        // No port can ever be bound: ends as a port that cannot be bound once did.
        log_.Write("[-] Неверный адрес ListenAddress: " + settings_.listenText, CLog::kError);
        log_.Write("Ошибка привязки к сокету", CLog::kError);
        return false;
    }
    try {
        // Binding happens on the thread, so Start returns without waiting for a port; readiness is
        // reported later, from Bind.
        authThread_ = platform::Thread("kalmor-auth", [this] {
            if (!Bind(authListener_, settings_.portAuth, kAuthBacklog, Kind::Authorization)) return;
            try {
                authServer_->Run(authListener_);
            } catch (const std::system_error&) {
                log_.Write("Ошибка запуска сетевого потока", CLog::kError);
                platform::ExitProcessNow(0);
            }
        });
    } catch (const std::system_error&) {
        log_.Write("Ошибка запуска сетевого потока", CLog::kError);
        platform::ExitProcessNow(0);
    }
    // Unlike a failed authorization thread, which ends the process, a failure here is only logged:
    // authorization goes on, and Start still returns true.
    try {
        fileThread_ = platform::Thread("kalmor-file-in", [this] {
            if (Bind(fileListener_, settings_.portFile, kServiceBacklog, Kind::File)) {
                AcceptLoop(fileListener_, Kind::File);
            }
        });
        dirThread_ = platform::Thread("kalmor-dir-in", [this] {
            if (Bind(dirListener_, settings_.portDir, kServiceBacklog, Kind::Directory)) {
                AcceptLoop(dirListener_, Kind::Directory);
            }
        });
        reaperThread_ = platform::Thread("kalmor-reaper", [this] { ReapLoop(); });
    } catch (const std::system_error&) {
        log_.Write("[-] Не удалось запустить потоки файловых служб", CLog::kError);
    }
    return true;
}

void CNetworkService::Stop() {
    // The exchange makes a second call return at once, as when the destructor follows an explicit
    // Stop.
    if (stopping_.exchange(true)) return;
    stopped_.Set();
    // There is no server yet when Stop comes without a Start, for instance from the destructor.
    if (authServer_) authServer_->Stop();
    {
        // Shutting a listening socket wakes its accept.
        std::lock_guard lock(listenLock_);
        platform::ShutdownBoth(dirListener_.Fd());
        platform::ShutdownBoth(fileListener_.Fd());
    }
    authThread_.Join();
    dirThread_.Join();
    fileThread_.Join();
    reaperThread_.Join();
    // Comes after the joins: with the acceptors gone, no new connection can be started behind the
    // back of EndAll.
    state_.EndAll();
}

void CNetworkService::AcceptLoop(platform::Socket& listener, Kind kind) {
    const char* name = kind == Kind::File ? "kalmor-file" : "kalmor-dir";
    while (!stopping_) {
        IPv4 peer = 0;
        platform::Socket connection = listener.Accept(peer);
        // A shut listener also makes Accept return, so the flag is tested before the result is
        // taken for a failed accept.
        if (stopping_) break;
        if (!connection.Valid()) {
            // A lasting failure would otherwise spin this loop at full speed; Stop still ends the
            // pause early.
            stopped_.Wait(kAcceptRetry);
            continue;
        }
        // Only authorized peers are served; the others see the connection closed unanswered.
        if (!state_.IsAdmitted(peer)) continue;
        // Ownership of the socket moves to `state_`, and Serve gets it back by reference through
        // the callback, so this loop can return to accepting.
        state_.StartConnection(std::move(connection), peer, static_cast<int>(kind), name,
                               [this, kind](platform::Socket& socket) { Serve(socket, kind); });
    }
}

void CNetworkService::Serve(platform::Socket& socket, Kind kind) {
    platform::TuneServedConnection(socket.Fd());
    socket.SetSendTimeout(Timeouts::kSendMs);
    const int idleMs = settings_.idleWithoutFileMs;
    // The first request never gets longer than the idle limit: with an idle setting of 10000 ms
    // the wait is 10000, not 30000.
    SocketStream stream(socket, {std::min(Timeouts::kFirstRequestMs, idleMs), idleMs,
                                 Timeouts::kRestOfRequestMs, Timeouts::kFileOpenIdleMs});
    // A changed setting holds for the next connection.
    const PathGuard guard(roots_.Roots());
    // The session is a temporary whose Serve returns when the connection is finished, so the
    // stream and guard it refers to outlive it.
    if (kind == Kind::File) {
        FileSession(stream, guard).Serve();
    } else {
        DirSession(stream, guard).Serve();
    }
    socket.Shutdown();
}

void CNetworkService::ReapLoop() {
    // The wait doubles as the timer: a time-out runs one more round, and the event set by Stop
    // ends the loop. The flush here lets a log summary appear even when no peer causes another
    // line.
    while (!stopped_.Wait(std::chrono::milliseconds(Timeouts::kReapMs))) {
        state_.Reap();
        peerLog_->Flush();
    }
}

}  // namespace tovira::kalmor
