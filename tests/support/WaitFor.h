#pragma once
// Waiting in a test on the GUI thread: queued calls from worker threads and timers only arrive
// while the thread's events are processed.

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace tovira::test {

// Processes events until `done` holds; false when `limit` passes first.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tovira::test
