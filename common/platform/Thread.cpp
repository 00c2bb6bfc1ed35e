/*
 * Runs a function on a named std::thread and tracks its end in a shared State. The worker sets
 * `done` under the mutex and notifies; Running and the timed Join read it there, since std::thread
 * has no timed join.
 */
#include "platform/Thread.h"

#include <pthread.h>

namespace tovira::platform {

Thread::Thread(std::string name, std::function<void()> body) : state_(std::make_shared<State>()) {
    // The worker holds its own reference to State, so moving the Thread object does not disturb
    // it.
    thread_ = std::thread([state = state_, name = std::move(name), body = std::move(body)] {
        // Linux refuses names longer than 15 characters, hence the cut.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->finished.notify_all();
    });
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (thread_.joinable()) thread_.join();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Thread::~Thread() {
    if (thread_.joinable()) thread_.join();
}

bool Thread::Running() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->done;
}

void Thread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool Thread::Join(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->finished.wait_for(lock, timeout, [&] { return state_->done; })) return false;
    }
    thread_.join();
    return true;
}

}  // namespace tovira::platform
