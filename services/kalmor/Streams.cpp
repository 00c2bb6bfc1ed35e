/*
 * Moves request and reply bytes for the service's handlers, over a socket or over memory. The
 * integer helpers build on Receive and Send, so both kinds of stream share one wire format,
 * little-endian. SocketStream chooses how long to wait from three things: whether any byte has
 * ever arrived, whether a request is starting or under way, and what is left of an optional total
 * budget. MemoryStream replays a fixed input and records the output.
 */
#include "Streams.h"

#include <algorithm>

#include "platform/Socket.h"
#include "platform/SocketIo.h"

namespace tovira::kalmor {

bool ByteStream::ReceiveInt32(std::int32_t& value, Wait first) {
    std::uint8_t bytes[4];
    if (!ReceiveExact(bytes, first)) return false;
    // Bytes B8 0B 00 00 give 3000. Each byte is widened to unsigned first, so that shifting one of
    // 0x80 or more by 24 does not run into a sign bit.
    value = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

bool ByteStream::SendInt32(std::int32_t value, bool more) {
    const auto u = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                   static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
    return Send(bytes, more);
}

SocketStream::SocketStream(platform::Socket& socket, StreamTimeouts timeouts,
                           std::optional<std::chrono::milliseconds> receiveBudget)
    : socket_(socket), timeouts_(timeouts) {
    if (receiveBudget) deadline_ = std::chrono::steady_clock::now() + *receiveBudget;
}

int SocketStream::IdleMs(Wait first) const {
    // Until the connection's first byte this limit holds, whatever kind of wait the caller names.
    if (!receivedAny_) return timeouts_.firstRequestMs;
    if (first == Wait::NextRequestFileOpen && timeouts_.fileOpenIdleMs > 0) return timeouts_.fileOpenIdleMs;
    return timeouts_.nextRequestMs;
}

std::size_t SocketStream::Receive(std::span<std::uint8_t> into, Wait first) {
    std::size_t got = 0;
    const bool nextRequest = first != Wait::RestOfRequest;
    // With a deadline this path is skipped: the socket's own time-out knows nothing of the budget,
    // while the loop below shortens each wait to fit it.
    if (!deadline_ && nextRequest && !into.empty()) {
        // Between requests one blocking receive, bounded by the socket's time-out, waits best:
        // where a request follows its reply at once it is a single call.
        const int idleMs = IdleMs(first);
        // The time-out is set only when it changes. If setting it fails, the remembered value
        // stays different and the loop below does the waiting instead.
        if (idleMs != receiveTimeoutMs_ && socket_.SetReceiveTimeout(idleMs)) receiveTimeoutMs_ = idleMs;
        if (receiveTimeoutMs_ == idleMs) {
            const long n = socket_.Receive(into.data(), into.size());
            if (n <= 0) return 0;  // closed, failed or timed out
            got = static_cast<std::size_t>(n);
            receivedAny_ = true;
        }
    }
    while (got < into.size()) {
        const long n = platform::ReceiveNow(socket_.Fd(), into.data() + got, into.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            receivedAny_ = true;
            continue;
        }
        if (n != -2) break;  // closed or failed
        int waitMs = timeouts_.restOfRequestMs;
        // Once a byte is in, the shorter patience for the rest of a request applies.
        if (got == 0 && nextRequest) waitMs = IdleMs(first);
        if (deadline_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline_ - std::chrono::steady_clock::now());
            // With 60000 ms allowed and 1500 ms of budget left the wait is 1500; a deadline
            // already past gives 0, not a negative wait.
            waitMs = std::min<long long>(waitMs, std::max<long long>(left.count(), 0));
        }
        if (platform::WaitReadable(socket_.Fd(), waitMs) != platform::IoResult::Done) break;
    }
    return got;
}

bool SocketStream::Send(std::span<const std::uint8_t> data, bool more) {
    return platform::SendAllMore(socket_.Fd(), data.data(), data.size(), more);
}

std::size_t MemoryStream::Receive(std::span<std::uint8_t> into, Wait) {
    // Used-up input gives 0 bytes, which a handler sees as a closed peer.
    const std::size_t n = std::min(into.size(), input_.size() - consumed_);
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(consumed_), n, into.begin());
    consumed_ += n;
    return n;
}

bool MemoryStream::Send(std::span<const std::uint8_t> data, bool) {
    // A send that would cross the limit is refused whole: with a limit of 10 and 8 bytes out, 3
    // more fail and leave the output at 8.
    if (sendLimit_ && output_.size() + data.size() > *sendLimit_) return false;
    output_.insert(output_.end(), data.begin(), data.end());
    sendSizes_.push_back(data.size());
    return true;
}

}  // namespace tovira::kalmor
