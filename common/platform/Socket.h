#pragma once
// TCP over IPv4: the only place sockets are made. With TOVIRA_LOOPBACK_ONLY set (tests and CI),
// connecting to any address outside 127.0.0.0/8 is refused before a packet leaves.
// Addresses are in host byte order (127.0.0.1 is 0x7F000001).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::platform {

using IPv4 = std::uint32_t;

bool LoopbackOnly();
bool IsLoopback(IPv4 address);
std::optional<IPv4> ParseIPv4(std::string_view dotted);
std::string FormatIPv4(IPv4 address);
// The first IPv4 address a host name (or dotted text) resolves to.
std::optional<IPv4> ResolveIPv4(const std::string& host);
// This machine's first IPv4 address other than loopback, else 127.0.0.1.
IPv4 OwnAddress();
// "a.b.c" of each local IPv4 address other than 127.0.0.1, in the system's order, duplicates kept.
std::vector<std::string> SystemSubnets();

class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { Close(); }

    // A new TCP socket; invalid when the system refuses one.
    static Socket Tcp();
    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // 0 when connected within `timeoutMs`, -1 otherwise (also when refused by the loopback
    // rule, which is logged to stderr once per address). The socket stays blocking.
    int ConnectWithTimeout(IPv4 address, std::uint16_t port, int timeoutMs);
    // Binds before connecting, so a test peer can look like another machine (127.0.0.2).
    bool BindLocal(IPv4 address, std::uint16_t port = 0);
    // Binds with address reuse and listens.
    bool Listen(IPv4 address, std::uint16_t port, int backlog);
    // The port actually bound (for port 0).
    std::uint16_t LocalPort() const;
    // Blocks for the next connection; invalid on failure. `peer` receives the client's address.
    Socket Accept(IPv4& peer);

    // One send or receive call, retried on EINTR: bytes moved, 0 when the peer closed, -1 on error.
    long Send(const void* data, std::size_t count);
    long Receive(void* buffer, std::size_t count);
    // Loops until all bytes moved; false on error, close or time-out.
    bool SendAll(const void* data, std::size_t count);
    bool ReceiveAll(void* buffer, std::size_t count);

    // Small requests go out at once instead of waiting for the peer's acknowledgement of the
    // one before (a seek followed by a read would otherwise wait for a delayed ACK).
    bool SetNoDelay();
    bool SetReceiveTimeout(int ms);
    bool SetSendTimeout(int ms);
    void Shutdown();
    void Close();

  private:
    int fd_ = -1;
};

}  // namespace tovira::platform
