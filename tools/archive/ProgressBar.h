#pragma once
// Progress on stderr: redrawn in place on a terminal, in steps of ten per cent otherwise.

#include <cstdio>
#include <string>
#include <utility>

#include "platform/System.h"

namespace tovira::tool {

class ProgressBar {
public:
    explicit ProgressBar(std::string what) : what_(std::move(what)), terminal_(platform::IsTerminal(2)) {}
    void Show(double done) {
        const int percent = static_cast<int>(done * 100);
        if (percent == shown_ || (!terminal_ && percent / 10 == shown_ / 10)) return;
        shown_ = percent;
        std::fprintf(stderr, terminal_ ? "\r%s: %3d%%" : "%s: %3d%%\n", what_.c_str(), percent);
    }
    // Clears the bar's line on a terminal so that other output can take it; Show draws it again.
    void Clear() {
        if (!terminal_ || shown_ < 0) return;
        std::fputs("\r\033[K", stderr);
        shown_ = -1;
    }
    void Finish() {
        if (terminal_ && shown_ >= 0) std::fputc('\n', stderr);
    }
    bool Terminal() const { return terminal_; }

private:
    std::string what_;
    bool terminal_;
    int shown_ = -1;
};

}  // namespace tovira::tool
