/*
 * Turns stop signals into something a thread can wait for: the constructor blocks them so that
 * they stay pending, and Wait polls a signalfd and reads one off. Blocking, receiving and
 * unblocking share the set from StopSet.
 */
#include "platform/Signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace tovira::platform {
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (fd_ < 0) return;
    ::close(fd_);
    // A stop signal still pending at this point is delivered as soon as it is unblocked.
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopSignals::Wait(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    int rc;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return false;
    signalfd_siginfo info{};
    // Reading consumes the signal; otherwise the next Wait would return at once.
    return ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tovira::platform
