#pragma once
// Top-level windows of an X server, through the window manager's client list (EWMH). Built
// without libxcb, no window is ever found.

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace tovira::platform {

// The id of a top-level window titled `title` (its _NET_WM_NAME, else its WM_NAME) on the
// server of `connection`, or 0 when there is none or no connection.
std::uint32_t FindTopLevelWindow(xcb_connection_t* connection, const std::string& title);
// Asks the window manager to restore, raise, activate and maximize `window`; false when that
// cannot be asked.
bool ActivateTopLevelWindow(xcb_connection_t* connection, std::uint32_t window);

}  // namespace tovira::platform
