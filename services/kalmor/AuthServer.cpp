/*
 * One scheduling thread polls the listener, the waker and the connections whose turn may have
 * come, while a fixed pool of threads runs the sessions. An accepted socket waits in connections_,
 * passes through toServe_ to a pool thread once it is readable, returns through answered_ after
 * its reply and then lingers. lock_ covers the two queues and the set of descriptors being served;
 * the lists and counters of waiting connections belong to the scheduling thread and need no lock.
 * An address stays in busy_ from the hand-over until its answer is collected.
 */
#include "AuthServer.h"

#include <algorithm>
#include <cerrno>

#include "Log.h"
#include "Streams.h"

namespace tovira::kalmor {
namespace {

constexpr int kLongestWaitMs = 1000;
constexpr std::size_t kAcceptsPerRound = 256;
// After a failed accept (out of descriptors, say), before the next try.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// Rounds up, so that 0.4 ms left gives a wait of 1 and not a run of zero waits until the time
// comes. A time already past gives 0, and one 2500 ms away gives 1000, after which the loop works
// out the rest anew.
int MsUntil(AuthServer::Clock::time_point when, AuthServer::Clock::time_point now) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, kLongestWaitMs));
}

}  // namespace

void AuthServer::Stop() {
    // Set before the wake and the notification, so that whoever they rouse finds the flag already
    // true.
    stopping_ = true;
    waker_.Wake();
    // A pool thread tests its wait condition under this lock, so the notification cannot fall
    // between that test and its sleep.
    std::lock_guard lock(lock_);
    work_.notify_all();
    // Ends the socket waits of sessions in progress. A descriptor leaves serving_ under the same
    // lock before its socket moves on, so the numbers here still belong to those sessions.
    for (const int fd : serving_) platform::ShutdownBoth(fd);
}

void AuthServer::Run(platform::Socket& listener) {
    // AcceptAll accepts until nothing is pending; on a blocking listener its last accept would
    // hold up the whole loop.
    platform::SetNonBlocking(listener.Fd());
    std::vector<platform::Thread> pool;
    for (int i = 0; i < limits_.threads; ++i)
        pool.emplace_back("kalmor-auth-" + std::to_string(i), [this] { Work(); });

    std::vector<int> fds;
    std::vector<Waiting*> polled;
    while (!stopping_) {
        Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(lock_);
            for (Handed& h : answered_) {
                // Answered: the address's next connection may be served while this one waits
                // for its peer's close.
                busy_.erase(h.peer);
                connections_.push_back(
                    {std::move(h.socket), h.peer, true, now + std::chrono::milliseconds(limits_.lingerMs)});
            }
            answered_.clear();
        }
        // Positions matter below: 0 is the listener, 1 the waker and i + 2 the connection
        // polled[i]. While accepting is paused, -1 keeps the listener's position.
        fds.assign({now >= acceptPausedUntil_ ? listener.Fd() : -1, waker_.Fd()});
        polled.clear();
        int waitMs = now >= acceptPausedUntil_ ? kLongestWaitMs : MsUntil(acceptPausedUntil_, now);
        for (Waiting& c : connections_) {
            if (!c.lingering) {
                // Left out of the poll without a timer of its own: the pool thread wakes this loop
                // when it has answered the address.
                if (busy_.count(c.peer)) continue;
                const Clock::time_point answerAfter = backoff_.AnswerAfter(c.peer);
                if (answerAfter > now) {
                    waitMs = std::min(waitMs, MsUntil(answerAfter, now));
                    continue;
                }
                // Set once, in the first round in which the connection may be served, so later
                // rounds do not extend it.
                if (!c.deadline) c.deadline = now + std::chrono::milliseconds(limits_.firstByteMs);
            }
            waitMs = std::min(waitMs, MsUntil(*c.deadline, now));
            fds.push_back(c.socket.Fd());
            // The pointers stay valid while AcceptAll appends, because connections_ is a list.
            // Connections accepted in this round are first polled in the next.
            polled.push_back(&c);
        }
        const std::vector<bool> ready = platform::WaitAnyReadable(fds, waitMs);
        if (stopping_) break;
        now = Clock::now();
        // Cleared before the next round collects answered_: an answer queued after this point
        // wakes the loop again, so none is left lying.
        if (ready[1]) waker_.Clear();
        if (ready[0]) AcceptAll(listener, now);
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Waiting& c = *polled[i];
            // Only emptied here and removed after the loop, since polled still points into the
            // list.
            if (Serve(c, ready[i + 2], now)) c.socket = platform::Socket();
        }
        connections_.remove_if([](const Waiting& c) { return !c.socket.Valid(); });
    }

    {
        std::lock_guard lock(lock_);
        work_.notify_all();
    }
    // The threads must be gone before the queues are cleared, as a session that is just ending
    // still appends to answered_.
    pool.clear();  // joins
    connections_.clear();
    std::lock_guard lock(lock_);
    toServe_.clear();
    answered_.clear();
}

void AuthServer::AcceptAll(platform::Socket& listener, Clock::time_point now) {
    // The bound keeps a flood of connects from starving the connections already waiting; what is
    // left is accepted in the next round.
    for (std::size_t i = 0; i < kAcceptsPerRound; ++i) {
        IPv4 peer = 0;
        errno = 0;
        platform::Socket connection = listener.Accept(peer);
        if (!connection.Valid()) {
            // No pending connection is the normal end. After other errors the listener may stay
            // readable, and without the pause the loop would spin on it.
            if (errno != EAGAIN && errno != EWOULDBLOCK) acceptPausedUntil_ = now + kAcceptRetry;
            return;
        }
        log_.Write(peer, "Кто-то подключился",
                   "Кто-то подключился. Сетевой адрес: " + platform::FormatIPv4(peer), CLog::kProgress);
        std::size_t& ofPeer = waitingBy_[peer];
        if (ofPeer >= limits_.waitingPerAddress || waitingCount_ >= limits_.waiting) {
            // The lookup above created the entry, so a refused address with nothing waiting must
            // not leave a zero behind.
            if (ofPeer == 0) waitingBy_.erase(peer);
            continue;  // closed unanswered
        }
        ++ofPeer;
        ++waitingCount_;
        connections_.push_back({std::move(connection), peer, false, std::nullopt});
    }
}

// True also after a hand-over, when the socket has already been moved out and Run merely discards
// the empty shell.
bool AuthServer::Serve(Waiting& c, bool readable, Clock::time_point now) {
    if (c.lingering) {
        if (readable) {
            // One receive a round: a peer that keeps sending cannot hold the thread.
            std::uint8_t sink[4096];
            const long n = platform::ReceiveNow(c.socket.Fd(), sink, sizeof sink);
            if (n == 0 || n == -1) return true;  // the peer closed, or the connection failed
        }
        return now >= *c.deadline;
    }
    if (!readable) {
        // Reached only when nothing has arrived, so a connection that is both readable and past
        // its deadline is still served.
        if (now < *c.deadline) return false;
        Drop(c);  // said nothing in time
        return true;
    }
    // An earlier connection of the same address may have been handed on in this round.
    if (busy_.count(c.peer)) return false;
    busy_.insert(c.peer);
    // From here on the connection no longer counts against the waiting limits, although it may
    // still queue for a thread.
    Drop(c);
    std::lock_guard lock(lock_);
    toServe_.push_back({std::move(c.socket), c.peer});
    work_.notify_one();
    return true;
}

// Gives back the place taken in AcceptAll. Call it once per connection: a second call could take
// an unsigned count below zero and wrap it.
void AuthServer::Drop(Waiting& c) {
    --waitingCount_;
    if (--waitingBy_[c.peer] == 0) waitingBy_.erase(c.peer);
}

void AuthServer::Work() {
    const StreamTimeouts timeouts{limits_.firstByteMs, limits_.firstByteMs, limits_.requestMs};
    for (;;) {
        Handed job;
        {
            std::unique_lock lock(lock_);
            work_.wait(lock, [this] { return stopping_ || !toServe_.empty(); });
            // Tested before the queue, so connections still queued at a stop are closed without an
            // answer.
            if (stopping_) return;
            job = std::move(toServe_.front());
            toServe_.pop_front();
            // Registered in the same locked section as the stop test: Stop sets its flag before
            // taking the lock, so it either keeps this job from starting or finds its descriptor
            // here.
            serving_.insert(job.socket.Fd());
        }
        job.socket.SetSendTimeout(limits_.sendMs);
        SocketStream stream(job.socket, timeouts, std::chrono::milliseconds(limits_.requestMs));
        // Runs without the lock. The back-off is updated before the job reaches answered_, so the
        // address's next connection is scheduled by the new outcome.
        switch (ServeAuthConnection(stream, job.peer, serverName_, authorizer_)) {
            case AuthOutcome::Refused:
                backoff_.Refused(job.peer);
                break;
            case AuthOutcome::Authorized:
                backoff_.Authorized(job.peer);
                break;
            case AuthOutcome::NoDecision:
                break;
        }
        // The end follows the reply at once, so that a client reading to the end need not wait
        // for the close.
        platform::EndSending(job.socket.Fd());
        std::lock_guard lock(lock_);
        // Must come before the move below, which takes the descriptor out of job.
        serving_.erase(job.socket.Fd());
        answered_.push_back(std::move(job));
        waker_.Wake();
    }
}

}  // namespace tovira::kalmor
