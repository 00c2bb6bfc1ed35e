#pragma once
// A worker's calls on the thread of a Qt object, posted or waited for. Qt's queued calls are
// ordered by Qt's own locks and semaphores, which the thread sanitizer cannot see; these take
// locks of ours around the hand-over, so the worker threads of the windows stay checked.

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tovira::ui {

// Taken around each hand-over of a call to another thread. Qt orders the call's creation and its
// run with a lock of its own, which the thread sanitizer cannot see; this one it can.
inline std::mutex& HandOverLock() {
    static std::mutex lock;
    return lock;
}

// Runs `call` later on `context`'s thread (dropped if the object goes first); not waited for.
template <class Call>
void PostToThread(QObject* context, Call&& call) {
    std::lock_guard lock(HandOverLock());
    QMetaObject::invokeMethod(
        context,
        [call = std::forward<Call>(call)]() mutable {
            { std::lock_guard handedOver(HandOverLock()); }
            call();
        },
        Qt::QueuedConnection);
}

// Runs `call` on `context`'s thread and returns once it has run. Should the call never run (its
// object goes first), the wait ends all the same when Qt drops the call, and the result is false.
template <class Call>
bool CallAndWait(QObject* context, Call&& call) {
    if (QThread::currentThread() == context->thread()) {
        call();
        return true;
    }
    struct HandBack {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;  // guarded by mutex
        bool ran = false;   // guarded by mutex
    };
    // Told when the queued call is destroyed, whether it ran or was dropped.
    struct Signal {
        explicit Signal(std::shared_ptr<HandBack> handBack) : state(std::move(handBack)) {}
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        ~Signal() {
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->ended.notify_one();
        }
        std::shared_ptr<HandBack> state;
    };
    const auto state = std::make_shared<HandBack>();
    auto signal = std::make_shared<Signal>(state);
    {
        std::lock_guard handOver(HandOverLock());
        QMetaObject::invokeMethod(
            context,
            [&call, state, signal = std::move(signal)] {
                { std::lock_guard handedOver(HandOverLock()); }
                call();
                std::lock_guard lock(state->mutex);
                state->ran = true;
            },
            Qt::QueuedConnection);
    }
    std::unique_lock lock(state->mutex);
    state->ended.wait(lock, [&] { return state->done; });
    return state->ran;
}

}  // namespace tovira::ui
