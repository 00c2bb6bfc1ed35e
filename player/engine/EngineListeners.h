#pragma once
// What the engine tells the windows that follow playback.

#include <cstdint>

namespace tovira {

// The timeline window: the engine asks it to repaint when the position moves.
class TimelineListener {
  public:
    virtual ~TimelineListener() = default;
    virtual void RepaintTimeline() = 0;
};

// Told on the dispatcher's thread of each playback position once every camera has shown it; must
// not block or call back into the engine.
class PositionListener {
  public:
    virtual ~PositionListener() = default;
    virtual void PositionShown(std::int32_t frame) = 0;
};

}  // namespace tovira
