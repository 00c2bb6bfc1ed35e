#include "ServiceState.h"

#include <algorithm>
#include <system_error>

#include "platform/SocketIo.h"

namespace tovira::kalmor {

void ServiceState::Admit(IPv4 peer) {
    std::lock_guard lock(lock_);
    admitted_.insert(peer);
}

bool ServiceState::IsAdmitted(IPv4 peer) const {
    std::lock_guard lock(lock_);
    return admitted_.count(peer) != 0;
}

bool ServiceState::StartConnection(platform::Socket socket, IPv4 peer, int service,
                                   const std::string& threadName,
                                   std::function<void(platform::Socket&)> serve) {
    // Ended connections stay listed until the reaper's next round; a burst of short ones (a
    // player opens a connection per file) must not fill the list with them and shut out the next.
    if (Count() >= kMaxConnections) Reap();
    std::lock_guard lock(lock_);
    if (ending_ || connections_.size() >= kMaxConnections) return false;
    const auto ofPeer = std::count_if(connections_.begin(), connections_.end(), [&](const auto& c) {
        return c->running && c->peer == peer && c->service == service;
    });
    if (static_cast<std::size_t>(ofPeer) >= maxPerAddress_) return false;
    auto connection = std::make_unique<Connection>();
    connection->number = counter_;
    connection->peer = peer;
    connection->service = service;
    connection->socket = std::move(socket);
    Connection* c = connection.get();
    try {
        // The thread's last step waits for this lock, so the entry is complete before it ends.
        c->thread = platform::Thread(threadName, [this, c, serve = std::move(serve)] {
            serve(c->socket);
            std::lock_guard ended(lock_);
            c->socket.Close();
            c->running = false;
        });
    } catch (const std::system_error&) {
        return false;  // the connection's socket closes with it
    }
    connections_.push_back(std::move(connection));
    ++counter_;
    return true;
}

std::size_t ServiceState::Reap() {
    std::list<std::unique_ptr<Connection>> ended;
    {
        std::lock_guard lock(lock_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            const auto next = std::next(it);
            if (!(*it)->running) ended.splice(ended.end(), connections_, it);
            it = next;
        }
    }
    return ended.size();  // their threads have returned from their work; destruction joins them
}

void ServiceState::EndAll() {
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(lock_);
        ending_ = true;
        for (const auto& c : connections_) {
            if (c->running) platform::ShutdownBoth(c->socket.Fd());
        }
        all.swap(connections_);
    }
}

std::size_t ServiceState::Count() const {
    std::lock_guard lock(lock_);
    return connections_.size();
}

}  // namespace tovira::kalmor
