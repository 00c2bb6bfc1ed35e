/*
 * Finds and activates a top-level window by handing an X server connection to the platform
 * helpers; Find and Activate use the application's own connection.
 */
#include "RecorderWindow.h"

#include <QGuiApplication>

#ifdef TOVIRA_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#endif

#include "platform/XWindows.h"

namespace tovira::ui {
namespace {

// The X server connection of the application's platform; none off X11.
xcb_connection_t* Connection() {
#ifdef TOVIRA_HAVE_XCB
    auto* app = qGuiApp;
    if (!app) return nullptr;
    // Null when Qt runs on a platform other than X11, such as offscreen. The connection belongs to
    // Qt and must not be closed here.
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
#else
    return nullptr;
#endif
}

}  // namespace

std::uint32_t RecorderWindow::Find(const std::string& title) {
    return FindOn(Connection(), title);
}

std::uint32_t RecorderWindow::FindOn(xcb_connection_t* connection, const std::string& title) {
    return platform::FindTopLevelWindow(connection, title);
}

bool RecorderWindow::Activate(std::uint32_t window) {
    return platform::ActivateTopLevelWindow(Connection(), window);
}

}  // namespace tovira::ui
