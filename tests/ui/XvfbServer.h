#pragma once
// An X server for a test: Xvfb on a display number it chose itself, stopped with the object.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ChildProcess.h"

namespace tovira::test {

class XvfbServer {
  public:
    static constexpr const char* kPath = "/usr/bin/Xvfb";
    static bool Installed() { return std::filesystem::exists(kPath); }

    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
    bool Start(const std::string& screen = "1024x768x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const bool started = server_.Start(
            kPath, {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {}, fds[1]);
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

}  // namespace tovira::test
