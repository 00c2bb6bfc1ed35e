#pragma once
// The speed shown beside the speed slider: how fast the playback position moved over the last few
// seconds of wall time, as a factor of recording speed (25 frame numbers a second), and its text
// ("×1", "×12.6", "−×2"). Measured rather than derived from the slider, since a sparse archive or
// a skipped gap plays far faster than the slider's step says.

#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace tovira::ui {

class SpeedMeter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kFramesPerSecond = 25.0;
    static constexpr std::chrono::milliseconds kWindow{3000};
    // A shorter span than this says too little (the first tick after a start).
    static constexpr std::chrono::milliseconds kShortest{400};

    // The position shown at `now`; a negative one (nothing shown yet) is passed over.
    void Sample(Clock::time_point now, std::int32_t position);
    // After a jump or a pause: what came before says nothing of the pace from here. The engine
    // moves on a jump in its own time: until then it shows `left`, which is not sampled.
    void Reset(std::int32_t left = -1) {
        samples_.clear();
        left_ = left;
    }
    // The factor over the window, nullopt until it spans kShortest.
    std::optional<double> Factor() const;

    // "×1", "×12.6", "−×2": one decimal unless whole, the minus for backward.
    static QString Text(double factor);

  private:
    struct Point {
        Clock::time_point at;
        std::int32_t position;
    };
    std::deque<Point> samples_;
    std::int32_t left_ = -1;
};

}  // namespace tovira::ui
