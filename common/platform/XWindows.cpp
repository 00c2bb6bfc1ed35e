/*
 * Looks up a window by its title in the list a window manager keeps on the root window, and asks
 * that window manager to bring a window forward. The id FindTopLevelWindow returns is what
 * ActivateTopLevelWindow takes. Atom and property lookups each wait for the server's answer, so a
 * search makes up to two round trips per listed window. Without TOVIRA_HAVE_XCB both functions are
 * stubs that find nothing and ask nothing.
 */
#include "platform/XWindows.h"

#ifdef TOVIRA_HAVE_XCB
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace tovira::platform {

#ifdef TOVIRA_HAVE_XCB
namespace {

// libxcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_window_t Root(xcb_connection_t* c) {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data->root : 0;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // The 0 lets the server create an atom it does not know yet, so XCB_ATOM_NONE here means the
    // request itself failed.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The bytes of a property, at most 64 KiB of it.
std::string Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 16384), nullptr));
    // Format 0 is the server's answer for a property the window does not have.
    if (!reply || reply->format == 0) return {};
    const int length = xcb_get_property_value_length(reply.get());
    // A property stored under a type other than the one asked for arrives without its value, so it
    // also reads as empty.
    if (length <= 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(length));
}

void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (std::size_t i = 0; i < data.size(); ++i) event.data.data32[i] = data[i];
    // The window manager is the client that selects these events on the root window, so the masks
    // route the message to it.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

std::uint32_t FindTopLevelWindow(xcb_connection_t* c, const std::string& title) {
    if (!c) return 0;
    const xcb_window_t root = Root(c);
    const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t wmName = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    if (!root || clientList == XCB_ATOM_NONE) return 0;
    const std::string list = Property(c, root, clientList, XCB_ATOM_WINDOW);
    // Each window id takes 4 bytes; the bound leaves an incomplete id at the end unread.
    for (std::size_t p = 0; p + 4 <= list.size(); p += 4) {
        xcb_window_t window = 0;
        std::memcpy(&window, list.data() + p, sizeof window);  // the reply is in the client's byte order
        std::string name = wmName != XCB_ATOM_NONE ? Property(c, window, wmName, utf8) : std::string();
        // Falls back to the older property, in whatever type it was stored, for windows that set
        // no UTF-8 name.
        if (name.empty()) name = Property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        if (name == title) return window;
    }
    return 0;
}

bool ActivateTopLevelWindow(xcb_connection_t* c, std::uint32_t window) {
    if (!c || window == 0) return false;
    const xcb_window_t root = Root(c);
    xcb_map_window(c, window);  // restores an iconified window
    SendToRoot(c, root, window, Atom(c, "_NET_ACTIVE_WINDOW"), {1, XCB_CURRENT_TIME, 0, 0, 0});
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    // The first 1 adds the two states that follow it, and the later 1 marks the request as coming
    // from an ordinary application.
    SendToRoot(c, root, window, state,
               {1, Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"), 1, 0});
    // The last message is only queued, since no reply is awaited after it; without the flush it
    // could stay in the client's buffer.
    xcb_flush(c);
    return true;
}

#else

std::uint32_t FindTopLevelWindow(xcb_connection_t*, const std::string&) {
    return 0;
}
bool ActivateTopLevelWindow(xcb_connection_t*, std::uint32_t) {
    return false;
}

#endif

}  // namespace tovira::platform
