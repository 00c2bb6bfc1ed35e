#include "FrameSeek.h"

#include <algorithm>

namespace tovira::ui {

FrameSeek::FrameSeek(CStorage& storage, std::function<void(int slot)> jump, std::function<void()> pause,
                     QObject* parent)
    : QObject(parent), storage_(storage), jump_(std::move(jump)), pause_(std::move(pause)) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &FrameSeek::Tick);
}

void FrameSeek::Seek(std::int32_t frame) {
    if (!timer_.isActive()) savedSpeed_ = storage_.Speed();
    target_ = frame;
    ticks_ = sinceJump_ = turns_ = stillPresses_ = 0;
    lastDirection_.reset();
    const int slot = frame / CStorage::kFramesPerSlot;
    // Inside the slot already: no jump, which would replay the slot from its start.
    stepping_ = !storage_.IsStopped() && storage_.CurrentSlot() == slot && !storage_.IsMapNotReady();
    if (stepping_) {
        pause_();
    } else {
        jump_(slot);
    }
    timer_.start();
}

void FrameSeek::Cancel() {
    if (!timer_.isActive()) return;
    timer_.stop();
    storage_.SetSpeed(savedSpeed_);
}

void FrameSeek::Tick() {
    if (++ticks_ > kMaxTicks) {
        if (!stepping_) pause_();
        Finish();
        return;
    }
    if (storage_.IsMapNotReady()) return;
    if (stepping_) {
        Step();
        return;
    }
    const int slot = target_ / CStorage::kFramesPerSlot;
    if (storage_.CurrentSlot() == slot && storage_.PlaybackPosition() / CStorage::kFramesPerSlot == slot) {
        pause_();
        stepping_ = true;
        return;
    }
    if (++sinceJump_ >= kJumpRetryTicks) {
        sinceJump_ = 0;
        jump_(slot);
    }
}

void FrameSeek::Step() {
    const std::int32_t cpf = storage_.PlaybackPosition();
    if (cpf == target_) {
        Finish();
        return;
    }
    const Direction direction = cpf < target_ ? Direction::Forward : Direction::Backward;
    if (lastDirection_ && direction != *lastDirection_ && ++turns_ >= 2) {
        Finish();  // back and forth around a frame that is not there: this is the nearest
        return;
    }
    lastDirection_ = direction;
    // Where this press lands: a step computes the next frame, the following press moves there.
    const std::int32_t next = storage_.NextPosition();
    const bool onOurSide = next >= 0 && (IsForward(direction) ? next >= cpf : next <= cpf);
    const std::int32_t landing = onOurSide ? next : cpf;
    const std::int32_t distance = IsForward(direction) ? target_ - landing : landing - target_;
    // The press that lands on the target shows its own frame, not the latest of a long step.
    storage_.SetSpeed(distance >= 2 ? std::min(distance / 2, kMaxStepSpeed) : 0);
    storage_.StepFrame(direction);
    if (storage_.PlaybackPosition() == cpf && ++stillPresses_ > 3) {
        Finish();
        return;
    }
    if (storage_.PlaybackPosition() != cpf) stillPresses_ = 0;
}

void FrameSeek::Finish() {
    timer_.stop();
    storage_.SetSpeed(savedSpeed_);
    emit Arrived(storage_.PlaybackPosition());
}

}  // namespace tovira::ui
