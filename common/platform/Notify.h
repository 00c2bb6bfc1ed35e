#pragma once
// Readiness and stopping reports to the service manager: one datagram to $NOTIFY_SOCKET, in the
// form systemd reads ("READY=1", "STOPPING=1").

#include <string_view>

namespace tovira::platform {

// True when the manager's socket is named in the environment.
bool ServiceManagerListens();
// Sends `state` to the manager; false when no manager listens or the datagram could not be sent.
bool NotifyServiceManager(std::string_view state);

}  // namespace tovira::platform
