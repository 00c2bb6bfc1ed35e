#pragma once
// The motion search's judgement: each frame's area compared block by block with a slowly
// adapting background, and the frames whose change holds turned into events.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/MotionDecoder.h"
#include "engine/MotionSearch.h"

namespace tovira::motion {

// Without frames before it (the day's or a recording's start) a background learns on its first second.
constexpr std::int32_t kLearnFrames = 25;
// A change must hold this many consecutive frames; the event starts at the first of them.
constexpr int kHoldFrames = 3;

struct Thresholds {
    double noiseTimes;  // a block changes when it is this many noise levels off its background
    double minDelta;    // and at least this many luma levels
    double objectPart;  // of the blocks a small object covers, this share must change
};

Thresholds ThresholdsFor(int sensitivity);

class Detector {
  public:
    explicit Detector(const MotionRequest& request) : thresholds_(ThresholdsFor(request.sensitivity)) {}

    // The share of the area's blocks (per cent) that differ from the background in this frame,
    // or nullopt while the background is learning: on the frames the caller marks so (those
    // before its part of the span) and on the first kLearnFrames in any case.
    std::optional<double> Compare(const Geometry& g, const std::vector<std::uint8_t>& plane, bool learning);

    // Whether the next frame the caller marks as learning is one the background samples. One it
    // does not sample need not be decoded: Pass() takes its place.
    bool SamplesNext() const { return geometry_.pictureWidth < 0 || learned_ % kSampleStep == 0; }
    void Pass() { ++learned_; }

  private:
    static constexpr int kSamples = 64;
    static constexpr int kSampleStep = 4;
    static constexpr int kAbsorbFrames = 10 * archive::kFramesPerSecond;
    static constexpr double kNoiseFloor = 0.75;

    struct Block {
        double background = 0;
        double noise = kNoiseFloor;
        double candidate = 0;
        int stable = 0;
        double inversePixels = 1;
    };

    void Reset(const Geometry& g);
    void Sum(const Geometry& g, const std::vector<std::uint8_t>& plane);
    void Learn();
    void Settle();
    int Changed();
    bool Judge(Block& b, double value);

    Thresholds thresholds_;
    Geometry geometry_{-1};
    int columns_ = 0;
    int minChanged_ = 1;
    std::int64_t learned_ = 0, samplesTaken_ = 0;
    bool ready_ = false;
    std::vector<Block> blocks_;
    std::vector<std::uint32_t> sums_;
    std::vector<std::uint32_t> columnSums_;  // of one block row, by pixel column
    std::vector<int> columnBlock_;           // the block column of each pixel column
    std::vector<float> samples_;
};

// Frames whose change holds become events; changes closer than the gap join.
class EventBuilder {
  public:
    EventBuilder(std::int32_t gapFrames, std::vector<MotionEvent>& out) : gap_(gapFrames), out_(out) {}

    // A compared frame's score; `counted` when it lies in the searched part, not its warm-up.
    void Frame(std::int32_t frame, double score, bool counted);
    void Close();

  private:
    std::int32_t gap_;
    std::vector<MotionEvent>& out_;
    int held_ = 0;
    std::int32_t runStart_ = 0, lastChanged_ = 0;
    std::pair<std::int32_t, double> runPeak_{0, 0};
    bool open_ = false;
    MotionEvent event_;
};

}  // namespace tovira::motion
