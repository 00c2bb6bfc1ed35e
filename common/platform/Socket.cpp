/*
 * Carries TCP over IPv4 on a class that owns one descriptor. Addresses are host-order numbers
 * inside and are swapped to network order on the way into a system call and back on the way out. A
 * caller makes a socket with Tcp, then either connects it or listens and accepts, and moves data
 * with SendAll and ReceiveAll, which loop over Send and Receive. The loopback rule is read from
 * the environment at each use and steers both name lookup and connecting.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace tovira::platform {

namespace {

sockaddr_in MakeAddress(IPv4 address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

// The sockets API takes the generic address type; sockaddr_in is one of its layouts.
const sockaddr* AsGeneric(const sockaddr_in& sa) {
    return reinterpret_cast<const sockaddr*>(&sa);
}
sockaddr* AsGeneric(sockaddr_in& sa) {
    return reinterpret_cast<sockaddr*>(&sa);
}

IPv4 FromInAddr(const in_addr& in) {
    return ntohl(in.s_addr);
}

// Says once per address that a connect was refused, so a scan of a subnet does not flood stderr.
void ReportRefused(IPv4 address) {
    // The set is shared by all threads and lives as long as the process; the lock also covers the
    // print.
    static std::mutex mutex;
    static std::set<IPv4> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(address).second) {
        std::fprintf(stderr, "tovira: connect to %s refused: TOVIRA_LOOPBACK_ONLY allows 127.0.0.0/8 only\n",
                     FormatIPv4(address).c_str());
    }
}

bool SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    // The second call is skipped when the mode is already as wanted.
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

// 1500 ms becomes 1 s and 500000 us. Zero or less leaves the struct zeroed, which the system takes
// as no time limit.
bool SetTimeout(int fd, int option, int ms) {
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Under the loopback rule a name is looked up in /etc/hosts only: a DNS query would be traffic
// to another machine.
std::optional<IPv4> LookUpHostsFile(const std::string& host) {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        // A comment may also follow the names on a line, so only the rest is cut off. A line that
        // is all comment becomes empty and is skipped below.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string address;
        if (!(fields >> address)) continue;
        const auto parsed = ParseIPv4(address);
        if (!parsed) continue;  // an IPv6 line
        std::string name;
        while (fields >> name) {
            // Aliases count like the first name, and the earliest matching line wins.
            if (strcasecmp(name.c_str(), host.c_str()) == 0) return parsed;
        }
    }
    return std::nullopt;
}

}  // namespace

bool LoopbackOnly() {
    // Set at all means on: a stray "0" must not open the way to other machines.
    return std::getenv("TOVIRA_LOOPBACK_ONLY") != nullptr;
}

bool IsLoopback(IPv4 address) {
    return (address >> 24) == 127;
}

std::optional<IPv4> ParseIPv4(std::string_view dotted) {
    // Exactly four decimal octets; inet_aton would also take "1", "0x7f.1" and octal forms.
    IPv4 result = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= dotted.size() || dotted[i] < '0' || dotted[i] > '9') return std::nullopt;
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < dotted.size() && dotted[i] >= '0' && dotted[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(dotted[i] - '0');
            // Checked after each digit, so `value` cannot overflow. "256" and "0001" are refused,
            // while "010" passes as decimal 10.
            if (++digits > 3 || value > 255) return std::nullopt;
            ++i;
        }
        result = (result << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= dotted.size() || dotted[i] != '.') return std::nullopt;
            ++i;
        }
    }
    // Anything after the fourth octet, even a space or a dot, makes the text invalid.
    if (i != dotted.size()) return std::nullopt;
    return result;
}

std::string FormatIPv4(IPv4 address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::optional<IPv4> ResolveIPv4(const std::string& host) {
    // Dotted text is settled first and needs no lookup, whether the loopback rule is on or not.
    if (const auto dotted = ParseIPv4(host)) return dotted;
    if (host.empty()) return std::nullopt;
    if (LoopbackOnly()) return LookUpHostsFile(host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    std::optional<IPv4> result;
    for (const addrinfo* p = found; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa{};
            // Copying into a sockaddr_in avoids reading the generic struct through a pointer of
            // another type.
            std::memcpy(&sa, p->ai_addr, sizeof sa);
            result = FromInAddr(sa.sin_addr);
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

namespace {

// Every IPv4 address of the machine's interfaces, in the system's order.
std::vector<IPv4> InterfaceAddresses() {
    std::vector<IPv4> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    for (const ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
        // An interface without an address has a null pointer here, so that test must come first.
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in sa{};
        std::memcpy(&sa, p->ifa_addr, sizeof sa);
        result.push_back(FromInAddr(sa.sin_addr));
    }
    ::freeifaddrs(list);
    return result;
}

}  // namespace

IPv4 OwnAddress() {
    for (const IPv4 address : InterfaceAddresses()) {
        if (!IsLoopback(address)) return address;
    }
    return 0x7F000001;
}

std::vector<std::string> SystemSubnets() {
    std::vector<std::string> result;
    for (const IPv4 address : InterfaceAddresses()) {
        if (address == 0x7F000001) continue;
        // At most 256 entries are returned. Repeats are kept: two addresses in one subnet give the
        // same text twice.
        if (result.size() == 256) break;
        const std::string dotted = FormatIPv4(address);
        result.push_back(dotted.substr(0, dotted.rfind('.')));
    }
    return result;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak. On self-assignment this
        // would close the very one to be kept, hence the test above.
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Socket Socket::Tcp() {
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

int Socket::ConnectWithTimeout(IPv4 address, std::uint16_t port, int timeoutMs) {
    if (fd_ < 0) return -1;
    // Checked before connect() is called, so nothing at all leaves for a refused address.
    if (LoopbackOnly() && !IsLoopback(address)) {
        ReportRefused(address);
        return -1;
    }
    // A blocking connect would wait as long as the system likes; in this mode it returns at once
    // and poll keeps the time.
    if (!SetBlocking(fd_, false)) return -1;
    const sockaddr_in sa = MakeAddress(address, port);
    bool ready = false;
    int started;
    do {
        started = ::connect(fd_, AsGeneric(sa), sizeof sa);
    } while (started != 0 && errno == EINTR);
    if (started == 0) {
        ready = true;  // loopback often connects at once
    } else if (errno == EINPROGRESS) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
        for (;;) {
            // The time left is worked out anew on each pass, so interrupted polls do not stretch
            // the deadline. With a timeout of zero or less, poll looks once without waiting.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLOUT, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                // Writable also means "failed"; the pending error tells which.
                int error = 0;
                socklen_t length = sizeof error;
                ready = ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
            break;
        }
    }
    // Success, failure and timeout all pass here, and the descriptor is switched back so that
    // later Send and Receive calls wait for data.
    SetBlocking(fd_, true);
    return ready ? 0 : -1;
}

bool Socket::BindLocal(IPv4 address, std::uint16_t port) {
    if (fd_ < 0) return false;
    const sockaddr_in sa = MakeAddress(address, port);
    return ::bind(fd_, AsGeneric(sa), sizeof sa) == 0;
}

bool Socket::Listen(IPv4 address, std::uint16_t port, int backlog) {
    if (fd_ < 0) return false;
    // A restarted server must not wait for the old connections' TIME_WAIT to end.
    const int on = 1;
    // The option has to be set before bind, which is where the system consults it.
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
    return BindLocal(address, port) && ::listen(fd_, backlog) == 0;
}

std::uint16_t Socket::LocalPort() const {
    if (fd_ < 0) return 0;
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(fd_, AsGeneric(sa), &length) != 0) return 0;
    // After binding to port 0 this is how the port chosen by the system becomes known.
    return ntohs(sa.sin_port);
}

Socket Socket::Accept(IPv4& peer) {
    if (fd_ < 0) return Socket();
    sockaddr_in sa{};
    for (;;) {
        // accept4 overwrites the length with the size it used, so it is reset for each attempt.
        socklen_t length = sizeof sa;
        const int fd = ::accept4(fd_, AsGeneric(sa), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            // `peer` is written on success only; after a failure it keeps its former value.
            peer = FromInAddr(sa.sin_addr);
            return Socket(fd);
        }
        // A connection that was reset while it waited in the backlog is no reason to stop.
        if (errno != EINTR && errno != ECONNABORTED) return Socket();
    }
}

long Socket::Send(const void* data, std::size_t count) {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
        n = ::send(fd_, data, count, MSG_NOSIGNAL);  // a closed peer is an error, not SIGPIPE
    } while (n < 0 && errno == EINTR);
    // This may be less than `count`; SendAll goes on with the rest.
    return static_cast<long>(n);
}

long Socket::Receive(void* buffer, std::size_t count) {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, count, 0);
    } while (n < 0 && errno == EINTR);
    // Zero means that the peer has closed its side, and -1 is an error or an expired receive
    // timeout.
    return static_cast<long>(n);
}

bool Socket::SendAll(const void* data, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < count) {
        const long n = Send(in + done, count - done);
        // Bytes sent before a failure are not reported, so after false the caller cannot tell
        // where the stream stands. A `count` of 0 succeeds without touching the socket.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Socket::ReceiveAll(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const long n = Receive(out + done, count - done);
        // A peer that closes before `count` bytes have come gives false too, with the buffer
        // partly filled.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Socket::SetNoDelay() {
    const int on = 1;
    // This turns off Nagle's algorithm, so small writes go out without waiting for earlier ones to
    // be acknowledged.
    return fd_ >= 0 && ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool Socket::SetReceiveTimeout(int ms) {
    return fd_ >= 0 && SetTimeout(fd_, SO_RCVTIMEO, ms);
}

bool Socket::SetSendTimeout(int ms) {
    return fd_ >= 0 && SetTimeout(fd_, SO_SNDTIMEO, ms);
}

void Socket::Shutdown() {
    // The descriptor stays open: a thread blocked in Receive wakes up while the number still
    // belongs to this socket, whereas closing would free the number for reuse.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::Close() {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    // Resetting makes a second Close harmless; otherwise it could close a descriptor that has
    // since been given the same number.
    fd_ = -1;
}

}  // namespace tovira::platform
