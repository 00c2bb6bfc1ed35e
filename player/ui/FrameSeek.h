#pragma once
// Brings playback to one frame of the day and pauses there with the frame's own operations: the
// jump to the frame's slot, the pause, then single steps, so that the timeline's marker, the time
// field and the tiles agree where it stops. One step a turn of the event loop: the window stays
// live while it walks.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/Storage.h"

namespace tovira::ui {

class FrameSeek : public QObject {
    Q_OBJECT

  public:
    static constexpr int kTickMs = 10;
    // A seek gives up after this many ticks (a frame no shown camera recorded is never reached).
    static constexpr int kMaxTicks = 1000;
    // The jump is asked for again after this many ticks without arriving (the engine ignores a
    // jump while a frame map is being built).
    static constexpr int kJumpRetryTicks = 50;
    // The largest step is 2 x this speed frames.
    static constexpr int kMaxStepSpeed = 50;

    // `jump` plays forward from a slot, `pause` pauses, each with the states they change.
    FrameSeek(CStorage& storage, std::function<void(int slot)> jump, std::function<void()> pause,
              QObject* parent = nullptr);

    // Starts walking to `frame`; a seek under way turns to the new frame.
    void Seek(std::int32_t frame);
    // The user took over (play, stop): the walk ends where it is, without a signal.
    void Cancel();
    bool Running() const { return timer_.isActive(); }
    std::int32_t Target() const { return target_; }

  signals:
    // The walk ended: paused at `frame` (the target, or the nearest frame reached).
    void Arrived(std::int32_t frame);

  private:
    void Tick();
    void Step();
    void Finish();

    CStorage& storage_;
    std::function<void(int)> jump_;
    std::function<void()> pause_;
    QTimer timer_;
    std::int32_t target_ = -1;
    int ticks_ = 0;
    int sinceJump_ = 0;
    bool stepping_ = false;
    int turns_ = 0;  // direction changes; a second one means the target is not recorded
    std::optional<Direction> lastDirection_;
    int stillPresses_ = 0;  // presses that did not move the position
    int savedSpeed_ = 0;
};

}  // namespace tovira::ui
