#pragma once
// An X server for a test: Xvfb on a display number it chose itself, stopped with the object.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestSupport.h"

namespace tovira::test {

class XvfbServer {
  public:
    static constexpr const char* kPath = "/usr/bin/Xvfb";
    static bool Installed() { return std::filesystem::exists(kPath); }

    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
    bool Start(const std::string& screen = "1024x768x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const bool started =
            server_.Start(kPath, {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {}, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (started && poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    const std::string& Display() const { return display_; }

  private:
    ChildProcess server_;
    std::string display_;
};

// What the real player needs to run under `xvfb` with the registry folder `registry`, its
// runtime files and sanitizer settings in `scratch`.
inline std::vector<std::string> PlayerEnvironment(const XvfbServer& xvfb, const std::string& registry,
                                                  const std::filesystem::path& scratch) {
    std::vector<std::string> environment{
        "DISPLAY=" + xvfb.Display(), "QT_QPA_PLATFORM=xcb", "TOVIREX_REGISTRY=" + registry,
        "XDG_DATA_HOME=" + (scratch / "data").string(), "XDG_RUNTIME_DIR=" + scratch.string()};
    // Under the leak checker: the desktop bus library keeps a buffer for the process's life.
    const std::string suppressions = (scratch / "lsan.supp").string();
    WriteBytes(suppressions, "leak:libdbus-1.so\n");
    const char* lsan = std::getenv("LSAN_OPTIONS");
    environment.push_back("LSAN_OPTIONS=" + std::string(lsan ? lsan + std::string(":") : "") +
                          "suppressions=" + suppressions);
    // The X keyboard library copies a name with a bounded strndup that strict string checks
    // take for an overflow; the checks stay on for our own code in the other tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + std::string(asan ? asan + std::string(":") : "") +
                          "strict_string_checks=0");
    return environment;
}

// Waits until `path` exists; false when `process` ends or `limit` passes first.
inline bool WaitForFile(const std::string& path, ChildProcess& process, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (!process.Running() || std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace tovira::test
