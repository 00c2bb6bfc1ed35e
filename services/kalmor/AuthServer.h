#pragma once
// The discovery and authorization server: one request per connection, served on a small pool of
// threads. A connection goes to a thread only once its request has begun to arrive, never while
// another connection of its address is served, and not before the address's back-off lets it be
// answered. A silent client so costs a descriptor and no thread, and a guesser waits alone.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "AuthSession.h"
#include "LoginBackoff.h"
#include "PeerLog.h"
#include "platform/Socket.h"
#include "platform/SocketIo.h"
#include "platform/Thread.h"

namespace tovira::kalmor {

class AuthServer {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int threads = 4;
        int firstByteMs = 3000;  // from the connect (or the end of the back-off) to the command
        int requestMs = 3000;    // for the whole request once it has begun
        int sendMs = 3000;
        // After the reply: the close waits this long for the peer to close first, so that the
        // reply reaches it whole.
        int lingerMs = 1000;
        // Connections waiting for their turn, of one address and of all; more are closed at once.
        // One address may be many players behind one router.
        std::size_t waitingPerAddress = 64;
        std::size_t waiting = 512;
    };

    AuthServer(Limits limits, std::string serverName, Authorizer& authorizer, LoginBackoff& backoff,
               PeerLog& log)
        : limits_(limits),
          serverName_(std::move(serverName)),
          authorizer_(authorizer),
          backoff_(backoff),
          log_(log) {}
    AuthServer(const AuthServer&) = delete;
    AuthServer& operator=(const AuthServer&) = delete;

    // Serves `listener` (bound and listening) until Stop; starts and joins the pool's threads.
    // Throws std::system_error when no thread can be started.
    void Run(platform::Socket& listener);
    // From any thread, before or during Run.
    void Stop();

  private:
    struct Waiting {
        platform::Socket socket;
        IPv4 peer = 0;
        bool lingering = false;  // answered: waits for the peer's close
        // Set once the connection may be served (or, lingering, when it was answered).
        std::optional<Clock::time_point> deadline;
    };
    struct Handed {
        platform::Socket socket;
        IPv4 peer = 0;
    };

    void Work();
    void AcceptAll(platform::Socket& listener, Clock::time_point now);
    // True when the connection is done with and can be dropped.
    bool Serve(Waiting& connection, bool readable, Clock::time_point now);
    void Drop(Waiting& connection);

    const Limits limits_;
    const std::string serverName_;
    Authorizer& authorizer_;
    LoginBackoff& backoff_;
    PeerLog& log_;

    std::atomic<bool> stopping_{false};
    platform::Waker waker_;

    // The scheduling thread's own:
    std::list<Waiting> connections_;
    std::unordered_map<IPv4, std::size_t> waitingBy_;  // not yet handed to a thread
    std::size_t waitingCount_ = 0;
    std::unordered_set<IPv4> busy_;  // handed to a thread, until answered
    Clock::time_point acceptPausedUntil_{};

    std::mutex lock_;
    std::condition_variable work_;
    // Guarded by lock_:
    std::deque<Handed> toServe_;
    std::vector<Handed> answered_;
    std::unordered_set<int> serving_;  // descriptors a pool thread works on, shut by Stop
};

}  // namespace tovira::kalmor
