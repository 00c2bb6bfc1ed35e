#pragma once
// A thread handle that several threads may wait on, with or without a time-out: the first waiter
// to see it end joins it, the others find it ended. A missing thread counts as ended.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Events.h"
#include "platform/Thread.h"

namespace tovira {

class JoinableThread {
  public:
    JoinableThread() = default;
    JoinableThread(const JoinableThread&) = delete;
    JoinableThread& operator=(const JoinableThread&) = delete;
    // Starts `body` once the previous thread has ended; false when no thread can be started.
    bool Start(const std::string& name, std::function<void()> body);
    // True when the thread has ended; waits at most `timeout`, or without limit.
    bool Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    bool Running() const;

  private:
    mutable std::mutex mutex_;
    platform::Thread thread_;                            // guarded by mutex_
    std::shared_ptr<platform::ManualResetEvent> ended_;  // guarded by mutex_; set when the body returns
};

}  // namespace tovira
