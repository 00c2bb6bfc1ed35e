#pragma once
// A worker's call on the thread of a Qt object, waited for. A queued call with a hand-back of
// our own rather than Qt's blocking queued connection: the thread sanitizer can follow this wait
// (Qt's own semaphore is not instrumented), so the worker threads of the windows stay checked.

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tovira::ui {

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
    QMetaObject::invokeMethod(
        context,
        [&call, state, signal = std::move(signal)] {
            call();
            std::lock_guard lock(state->mutex);
            state->ran = true;
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state->mutex);
    state->ended.wait(lock, [&] { return state->done; });
    return state->ran;
}

}  // namespace tovira::ui
