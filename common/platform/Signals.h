#pragma once
// The stop control of a service: SIGTERM and SIGINT, delivered through a signalfd so that no work
// is done in a signal handler.

#include <chrono>

namespace tovira::platform {

class StopSignals {
  public:
    // Blocks SIGTERM and SIGINT in the calling thread, and so in every thread it starts later,
    // and opens the descriptor that receives them. Call before any thread is started.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Closes the descriptor and unblocks the signals again.
    ~StopSignals();

    bool Valid() const { return fd_ >= 0; }
    // Waits until a stop signal arrives; false when none came within `timeout` (a negative
    // timeout waits for ever).
    bool Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

  private:
    int fd_ = -1;
};

// A write to a socket whose peer has gone must fail with an error, not end the process.
void IgnoreBrokenPipe();

}  // namespace tovira::platform
