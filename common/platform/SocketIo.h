#pragma once
// Socket operations a server needs beyond those of Socket.h: waits with time-outs, sends that
// let the kernel join a header with the data after it, and tuning of accepted connections.
// All take the descriptor of a platform::Socket, which keeps owning it.

#include <cstddef>
#include <span>
#include <vector>

namespace tovira::platform {

enum class IoResult { Done, Closed, TimedOut, Failed };

// Waits at most `ms` for data (or the peer's close) to be readable.
IoResult WaitReadable(int fd, int ms);

// One receive call without waiting: bytes moved (> 0), 0 when the peer closed, -1 on error,
// -2 when nothing is there yet.
long ReceiveNow(int fd, void* buffer, std::size_t count);

// Sends all bytes, each call bounded by the socket's send time-out. With `more`, the kernel may
// hold the bytes back to send them with the next call (one segment for a header and its data).
bool SendAllMore(int fd, const void* data, std::size_t count, bool more);

// Small replies go out at once; dead peers are noticed after a few minutes of silence.
void TuneServedConnection(int fd);

// Ends both directions so that a thread blocked on the socket wakes; the descriptor stays open.
void ShutdownBoth(int fd);

// Ends the sending direction: the peer reads the end after the last byte, and may still send.
void EndSending(int fd);

// A listening socket whose accept returns at once when no connection waits.
bool SetNonBlocking(int fd);

// Waits at most `ms` until one of `fds` is readable (data, a close or an error); element i of
// the result tells for `fds[i]` (all false after a time-out). A descriptor of -1 is not waited for.
std::vector<bool> WaitAnyReadable(std::span<const int> fds, int ms);

// A descriptor that wakes a thread waiting on sockets (WaitAnyReadable) from another thread.
class Waker {
  public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    int Fd() const { return fd_; }
    void Wake();
    // Takes back the wakes, so that the descriptor is not readable until the next one.
    void Clear();

  private:
    int fd_ = -1;
};

}  // namespace tovira::platform
