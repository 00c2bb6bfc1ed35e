#pragma once
// The kalmor service body: the discovery and authorization server, the directory and file
// services with their acceptors, and the reaper of ended connections.

#include <atomic>
#include <memory>
#include <mutex>

#include "Authorization.h"
#include "Log.h"
#include "Service.h"
#include "ServiceState.h"
#include "Settings.h"
#include "Streams.h"
#include "platform/Events.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace tovira::kalmor {

// Time-outs of blocking waits.
struct Timeouts {
    // The authorization server serves one connection at a time: a client gets this long for its
    // whole request, and as long for taking the reply, so a silent one cannot hold it.
    static constexpr int kAuthReceiveMs = 3000;
    static constexpr int kAuthSendMs = 3000;
    // The pause before an authorization connection is closed.
    static constexpr int kAuthLingerMs = 1000;
    // Directory and file services: a player sends its first request at once and its next ones
    // as it plays; a paused player keeps its files open, so the idle time is long.
    static constexpr int kFirstRequestMs = 30'000;
    static constexpr int kIdleMs = 30 * 60'000;
    static constexpr int kRestOfRequestMs = 10'000;
    static constexpr int kSendMs = 30'000;
    // How often ended connections are reaped.
    static constexpr int kReapMs = 500;
};

class CNetworkService final : public ServiceBody {
  public:
    CNetworkService() = default;
    ~CNetworkService() override { Stop(); }

    void Initialize() override;
    bool Start() override;
    void Stop() override;

  private:
    enum class Kind { Directory, File };
    void AuthLoop();
    void LingerUntilPeerCloses(platform::Socket& connection);
    void AcceptLoop(platform::Socket& listener, Kind kind);
    void ReapLoop();
    void Serve(platform::Socket& socket, Kind kind);
    bool Listen(platform::Socket& listener, std::uint16_t port, int backlog);

    // Written before the threads start, read-only afterwards.
    Settings settings_;
    CLog log_;  // has its own lock
    std::unique_ptr<SystemAuthSources> sources_;
    std::unique_ptr<Authorizer> authorizer_;
    ServiceState state_;

    platform::Socket authListener_, dirListener_, fileListener_;
    std::atomic<bool> stopping_{false};
    platform::ManualResetEvent stopped_;
    // The connection the authorization server is serving, so that the stop can wake it.
    std::mutex authLock_;
    int authConnection_ = -1;  // guarded by authLock_

    platform::Thread authThread_, dirThread_, fileThread_, reaperThread_;
};

}  // namespace tovira::kalmor
