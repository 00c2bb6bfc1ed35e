// JoinableThread: a thread that several threads may wait for.

#include "engine/JoinableThread.h"

#include <system_error>

namespace tovira {

bool JoinableThread::Start(const std::string& name, std::function<void()> body) {
    auto ended = std::make_shared<platform::ManualResetEvent>();
    std::lock_guard lock(mutex_);
    thread_.Join();  // the caller has waited for the previous thread; this only reaps it
    try {
        thread_ = platform::Thread(name, [body = std::move(body), ended] {
            body();
            ended->Set();
        });
    } catch (const std::system_error&) {
        ended_.reset();
        return false;
    }
    ended_ = std::move(ended);
    return true;
}

bool JoinableThread::Wait(std::optional<std::chrono::milliseconds> timeout) {
    std::shared_ptr<platform::ManualResetEvent> ended;
    {
        std::lock_guard lock(mutex_);
        ended = ended_;
    }
    if (!ended) return true;
    if (timeout) {
        if (!ended->Wait(*timeout)) return false;
    } else {
        ended->Wait();
    }
    std::lock_guard lock(mutex_);
    if (ended_ == ended) {
        thread_.Join();  // its body has returned: this returns at once
        ended_.reset();
    }
    return true;
}

bool JoinableThread::Running() const {
    std::lock_guard lock(mutex_);
    return ended_ && !ended_->IsSet();
}

}  // namespace tovira
