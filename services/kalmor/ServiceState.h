#pragma once
// What the service's threads share: the peers the authorization has admitted, and the served
// connections of the directory and file services with the threads that serve them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/Socket.h"
#include "platform/Thread.h"

namespace tovira::kalmor {

using platform::IPv4;

class ServiceState {
  public:
    // Connections served at once, beyond which new ones are closed unanswered: each costs a
    // thread and two descriptors.
    static constexpr std::size_t kMaxConnections = 1024;
    // Connections of one address to one service, unless set otherwise: well below the limit,
    // so that a host holding as many as it may leaves room for every other.
    static constexpr std::size_t kMaxConnectionsPerAddress = 64;

    ServiceState() = default;
    ServiceState(const ServiceState&) = delete;
    ServiceState& operator=(const ServiceState&) = delete;
    ~ServiceState() { EndAll(); }

    // Before the first connection.
    void SetMaxConnectionsPerAddress(std::size_t limit) { maxPerAddress_ = limit; }

    void Admit(IPv4 peer);
    bool IsAdmitted(IPv4 peer) const;

    // Serves a socket accepted from `peer` by service `service` on a new thread named
    // `threadName`. False, and the socket closed, when a limit is reached, the service is
    // ending or no thread can be started.
    bool StartConnection(platform::Socket socket, IPv4 peer, int service, const std::string& threadName,
                         std::function<void(platform::Socket&)> serve);
    // Joins and drops the connections whose thread has ended; returns how many.
    std::size_t Reap();
    // Wakes every connection's thread by shutting its socket, and joins them all.
    void EndAll();
    // Connections in the list, ended ones not yet reaped included.
    std::size_t Count() const;

  private:
    struct Connection {
        std::uint64_t number = 0;
        IPv4 peer = 0;
        int service = 0;
        // Closed by the connection's thread as it ends, under the lock, so that EndAll never
        // shuts a descriptor number that has been given to someone else.
        platform::Socket socket;
        std::atomic<bool> running{true};
        platform::Thread thread;
    };

    std::size_t maxPerAddress_ = kMaxConnectionsPerAddress;  // set before the threads start

    // The service's lock.
    mutable std::mutex lock_;
    // Guarded by lock_:
    std::unordered_set<IPv4> admitted_;  // never shrinks: one entry per authorized address
    std::list<std::unique_ptr<Connection>> connections_;
    std::uint64_t counter_ = 0;
    bool ending_ = false;
};

}  // namespace tovira::kalmor
