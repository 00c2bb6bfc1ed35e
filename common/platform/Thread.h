#pragma once
// A named worker thread that can be joined with or without a time-out.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tovira::platform {

class Thread {
  public:
    Thread() = default;
    // Starts `body` at once on a thread named `name` (at most 15 characters are kept).
    Thread(std::string name, std::function<void()> body);
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread still running is joined: nothing outlives its owner.
    ~Thread();

    bool Started() const { return thread_.joinable(); }
    // True while the body has not returned.
    bool Running() const;
    void Join();
    // Waits at most `timeout` for the body to return; true when it has and the thread was joined.
    bool Join(std::chrono::milliseconds timeout);

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;  // guarded by mutex
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tovira::platform
