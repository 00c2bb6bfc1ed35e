/*
 * Passes a state text to the service manager as one datagram, opening and closing a socket on each
 * call, so no descriptor or other state is kept between reports.
 */
#include "platform/Notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tovira::platform {

bool ServiceManagerListens() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    return path && *path;
}

bool NotifyServiceManager(std::string_view state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return false;
    const std::size_t length = std::strlen(path);
    sockaddr_un address{};
    // The strict bound keeps one byte for the terminating zero, which the zeroed struct already
    // holds.
    if (length >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket name
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The size ends with the last byte of the name: in an abstract name, trailing zeros would
    // count and address another socket.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), size);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

}  // namespace tovira::platform
