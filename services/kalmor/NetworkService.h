#pragma once
// The kalmor service body: the discovery and authorization server, the directory and file
// services with their acceptors, and the reaper of ended connections.

#include <atomic>
#include <memory>
#include <mutex>

#include "AuthServer.h"
#include "Authorizer.h"
#include "KeyRoots.h"
#include "Log.h"
#include "LoginBackoff.h"
#include "PeerLog.h"
#include "ServiceShell.h"
#include "ServiceState.h"
#include "Settings.h"
#include "Streams.h"
#include "platform/Events.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace tovira::kalmor {

// Time-outs of blocking waits.
struct Timeouts {
    // An authorization client gets this long for its whole request, and as long for taking
    // the reply.
    static constexpr int kAuthReceiveMs = 3000;
    static constexpr int kAuthSendMs = 3000;
    // The pause before an authorization connection is closed.
    static constexpr int kAuthLingerMs = 1000;
    // Directory and file services: a player sends its first request at once and its next ones
    // as it plays; a paused player keeps its files open, so the idle time with a file is long.
    static constexpr int kFirstRequestMs = 30'000;
    static constexpr int kFileOpenIdleMs = 30 * 60'000;
    static constexpr int kRestOfRequestMs = 10'000;
    static constexpr int kSendMs = 30'000;
    // How often ended connections are reaped.
    static constexpr int kReapMs = 500;
    // A port that cannot be bound is tried again after this, twice as long after each
    // further failure, up to the longest.
    static constexpr int kBindRetryMs = 500;
    static constexpr int kBindRetryLongestMs = 30'000;
};

class CNetworkService final : public ServiceBody {
  public:
    CNetworkService() = default;
    ~CNetworkService() override { Stop(); }

    void Initialize() override;
    bool Start() override;
    void Stop() override;
    bool ReadyLater() const override { return true; }

  private:
    enum class Kind { Authorization, Directory, File };
    static const char* ServiceName(Kind kind);
    // Binds the service's port, retrying until it succeeds or the service stops; false then.
    bool Bind(platform::Socket& listener, std::uint16_t port, int backlog, Kind kind);
    void AcceptLoop(platform::Socket& listener, Kind kind);
    void ReapLoop();
    void Serve(platform::Socket& socket, Kind kind);

    // Written before the threads start, read-only afterwards.
    Settings settings_;
    CLog log_;  // has its own lock
    std::unique_ptr<PeerLog> peerLog_;
    std::unique_ptr<SystemAuthSources> sources_;
    std::unique_ptr<Authorizer> authorizer_;
    std::unique_ptr<LoginBackoff> backoff_;
    std::unique_ptr<AuthServer> authServer_;
    ServiceState state_;
    KeyRoots roots_;  // has its own lock

    // Each given by its service's thread once bound, under listenLock_.
    std::mutex listenLock_;
    platform::Socket authListener_, dirListener_, fileListener_;
    std::atomic<bool> stopping_{false};
    platform::ManualResetEvent stopped_;
    // Services listening; the service is ready when all three are.
    std::atomic<int> listening_{0};

    platform::Thread authThread_, dirThread_, fileThread_, reaperThread_;
};

}  // namespace tovira::kalmor
