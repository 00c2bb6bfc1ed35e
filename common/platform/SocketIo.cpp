/*
 * Waits, receives, sends and shuts down on plain descriptors, repeating poll, recv and send calls
 * that a signal interrupts. A serving thread can wait with WaitReadable or WaitAnyReadable and
 * then take bytes with ReceiveNow, which never blocks. A Waker's descriptor can join the list
 * given to WaitAnyReadable: Wake makes it readable from another thread, and it stays so until
 * Clear.
 */
#include "platform/SocketIo.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace tovira::platform {

IoResult WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        // poll takes a negative time-out as no limit, so -5 becomes 0: one look without waiting.
        rc = ::poll(&p, 1, ms < 0 ? 0 : ms);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return IoResult::TimedOut;
    if (rc < 0 || (p.revents & POLLNVAL)) return IoResult::Failed;
    return IoResult::Done;  // data, a close or an error: the receive tells which
}

long ReceiveNow(int fd, void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer, count, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
    return static_cast<long>(n);
}

bool SendAllMore(int fd, const void* data, std::size_t count, bool more) {
    const auto* in = static_cast<const char*>(data);
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends the
    // process by default.
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    while (count > 0) {
        const ssize_t n = ::send(fd, in, count, flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // also the send time-out (EAGAIN)
        in += n;
        // send may take only part: 600 of 1000 bytes leaves 400 for the next round.
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void TuneServedConnection(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // A silent idle peer is given up after about 120 + 6 * 20 = 240 seconds.
    const int idleSeconds = 120, intervalSeconds = 20, probes = 6;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void ShutdownBoth(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void EndSending(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::vector<bool> WaitAnyReadable(std::span<const int> fds, int ms) {
    std::vector<pollfd> polled(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) polled[i] = {fds[i], POLLIN, 0};
    int rc;
    do {
        rc = ::poll(polled.data(), polled.size(), ms < 0 ? 0 : ms);
    } while (rc < 0 && errno == EINTR);
    std::vector<bool> ready(fds.size(), false);
    // poll reports hang-ups and errors unasked, so any bit counts, not just POLLIN.
    for (std::size_t i = 0; rc > 0 && i < fds.size(); ++i) ready[i] = polled[i].revents != 0;
    return ready;
}

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (fd_ >= 0) ::close(fd_);
}

void Waker::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// One read returns the sum of the wakes and resets it to zero, so three wakes need one Clear; with
// none pending the non-blocking read returns at once.
void Waker::Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

}  // namespace tovira::platform
