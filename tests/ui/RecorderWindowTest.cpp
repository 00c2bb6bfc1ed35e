// The recorder's window is found by its title in the window manager's client list.

#include <gtest/gtest.h>

#include "RecorderWindow.h"
#include "XvfbServer.h"

#ifdef TOVIRA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tovira::test {
namespace {

using ui::RecorderWindow;

// Passing 0 for only-if-exists makes the server create a name it doesn't know yet, which a fresh
// Xvfb needs, as no window manager has interned these. Waits for the reply; a failed request gives
// XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    // xcb allocates the reply with malloc and leaves it to the caller; free accepts the null of a
    // failed request.
    std::free(reply);
    return atom;
}

// A top-level window with a title in _NET_WM_NAME (UTF-8) or only in WM_NAME.
xcb_window_t Window(xcb_connection_t* c, xcb_window_t root, const std::string& title, bool netName) {
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // WM_NAME and STRING are predefined atoms, so only the _NET_WM_NAME case has to ask the
    // server.
    const xcb_atom_t property = netName ? Atom(c, "_NET_WM_NAME") : xcb_atom_t{XCB_ATOM_WM_NAME};
    const xcb_atom_t type = netName ? Atom(c, "UTF8_STRING") : xcb_atom_t{XCB_ATOM_STRING};
    // With format 8 the length counts bytes, so a UTF-8 title passes its size() without a
    // terminating zero.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    return window;
}

// Stands in for the window manager: the root's client list.
void ClientList(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_window_t>& windows) {
    // With format 32 the length counts window ids, not bytes. Replace mode drops the previous
    // list, so each call states the whole list.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(windows.size()), windows.data());
    xcb_flush(c);
}

TEST(RecorderWindow, FoundByItsTitleInTheClientList) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start());
    xcb_connection_t* c = xcb_connect(xvfb.Display().c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails; only this check tells.
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t other = Window(c, root, "Razuduzo 2", true);
    const xcb_window_t byNetName = Window(c, root, RecorderWindow::kTitle, true);
    const xcb_window_t byOldName = Window(c, root, RecorderWindow::kTitle, false);
    // Has the wanted title but never enters the list, so a search through all the root's children
    // would wrongly find it below.
    const xcb_window_t unlisted = Window(c, root, RecorderWindow::kTitle, true);
    (void)unlisted;

    EXPECT_EQ(RecorderWindow::FindOn(c, RecorderWindow::kTitle), 0u);  // no client list yet
    ClientList(c, root, {other});
    EXPECT_EQ(RecorderWindow::FindOn(c, RecorderWindow::kTitle), 0u);
    ClientList(c, root, {other, byNetName});
    EXPECT_EQ(RecorderWindow::FindOn(c, RecorderWindow::kTitle), byNetName);
    // byNetName leaves the list here, so only the WM_NAME title can match.
    ClientList(c, root, {other, byOldName});
    EXPECT_EQ(RecorderWindow::FindOn(c, RecorderWindow::kTitle), byOldName);
    EXPECT_EQ(RecorderWindow::FindOn(c, "Razuduzo 2"), other);
    xcb_disconnect(c);
}

}  // namespace
}  // namespace tovira::test

#endif
