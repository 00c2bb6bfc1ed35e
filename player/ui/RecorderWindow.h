#pragma once
// The recorder's own top-level window, titled "Razuduzo": found through the window manager's
// client list on X11. Elsewhere (and under the offscreen platform) it is never found.

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace tovira::ui {

class RecorderWindow {
  public:
    static constexpr const char* kTitle = "Razuduzo";

    // The id of a top-level window titled `title`, or 0 when there is none.
    static std::uint32_t Find(const std::string& title = kTitle);
    // The same on an X server connection of one's own (0 without X11 support).
    static std::uint32_t FindOn(xcb_connection_t* connection, const std::string& title);
    // Restores, raises, activates and maximizes the window; false when that cannot be asked.
    static bool Activate(std::uint32_t window);
};

}  // namespace tovira::ui
