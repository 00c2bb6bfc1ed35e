#pragma once
// Socket operations a server needs beyond those of Socket.h: waits with time-outs, sends that
// let the kernel join a header with the data after it, and tuning of accepted connections.
// All take the descriptor of a platform::Socket, which keeps owning it.

#include <cstddef>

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

}  // namespace tovira::platform
