#pragma once
// Manual- and auto-reset events: a set manual event releases every waiter until it is reset;
// an auto event releases one waiter and resets itself.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovira::platform {

template <bool AutoReset>
class BasicEvent {
  public:
    explicit BasicEvent(bool initiallySet = false) : set_(initiallySet) {}
    BasicEvent(const BasicEvent&) = delete;
    BasicEvent& operator=(const BasicEvent&) = delete;

    void Set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        if constexpr (AutoReset) {
            changed_.notify_one();
        } else {
            changed_.notify_all();
        }
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    bool IsSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return set_; });
        Consume();
    }
    // True when the event was set within `timeout`.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return set_; })) return false;
        Consume();
        return true;
    }

  private:
    void Consume() {
        if constexpr (AutoReset) set_ = false;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;  // guarded by mutex_
};

using ManualResetEvent = BasicEvent<false>;
using AutoResetEvent = BasicEvent<true>;

}  // namespace tovira::platform
