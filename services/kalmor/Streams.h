#pragma once
// The byte stream a request handler reads its requests from and writes its replies to: a served
// socket with time-outs in the service, a buffer in tests and fuzz targets.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovira::platform {
class Socket;
}

namespace tovira::kalmor {

class ByteStream {
  public:
    enum class Wait {
        NextRequest,          // the first byte of a request: the client may think for a while
        NextRequestFileOpen,  // the same while the client holds a file open: it may be paused
        RestOfRequest,        // the bytes a client sends right after the first
    };
    virtual ~ByteStream() = default;
    // Fills `into` with what arrives before the peer closes, fails or stays silent too long; the
    // wait for the first byte is `first`'s. Returns the bytes received.
    virtual std::size_t Receive(std::span<std::uint8_t> into, Wait first) = 0;
    // Sends every byte; `more` tells that the rest of the same reply follows at once.
    virtual bool Send(std::span<const std::uint8_t> data, bool more = false) = 0;

    bool ReceiveExact(std::span<std::uint8_t> into, Wait first) {
        return Receive(into, first) == into.size();
    }
    bool ReceiveInt32(std::int32_t& value, Wait first);
    bool SendInt32(std::int32_t value, bool more = false);
};

struct StreamTimeouts {
    int firstRequestMs;      // from the connect to the first byte
    int nextRequestMs;       // idle time between two requests
    int restOfRequestMs;     // silence inside a request
    int fileOpenIdleMs = 0;  // idle time between two requests with a file open; 0: nextRequestMs
};

// A served connection. Sends are bounded by the socket's send time-out, set by the owner.
class SocketStream final : public ByteStream {
  public:
    // With `receiveBudget`, all receives together end when it is spent.
    SocketStream(platform::Socket& socket, StreamTimeouts timeouts,
                 std::optional<std::chrono::milliseconds> receiveBudget = std::nullopt);
    std::size_t Receive(std::span<std::uint8_t> into, Wait first) override;
    bool Send(std::span<const std::uint8_t> data, bool more) override;

  private:
    // The silence allowed before the first byte of a request.
    int IdleMs(Wait first) const;

    platform::Socket& socket_;
    StreamTimeouts timeouts_;
    int receiveTimeoutMs_ = 0;  // the socket's receive time-out as last set
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool receivedAny_ = false;
};

// A client's bytes given in advance; what the handler sends is kept with the size of each send.
class MemoryStream final : public ByteStream {
  public:
    explicit MemoryStream(std::span<const std::uint8_t> input) : input_(input) {}
    std::size_t Receive(std::span<std::uint8_t> into, Wait first) override;
    bool Send(std::span<const std::uint8_t> data, bool more) override;

    // Sends fail once this many bytes have gone (a client that stops reading).
    void FailSendsAfter(std::size_t bytes) { sendLimit_ = bytes; }
    const std::vector<std::uint8_t>& Output() const { return output_; }
    const std::vector<std::size_t>& SendSizes() const { return sendSizes_; }

  private:
    std::span<const std::uint8_t> input_;
    std::size_t consumed_ = 0;
    std::vector<std::uint8_t> output_;
    std::vector<std::size_t> sendSizes_;
    std::optional<std::size_t> sendLimit_;
};

}  // namespace tovira::kalmor
