// The background of each block of the area: learnt as the median of sampled frames, then
// followed slowly, so that noise, a slow drift of light and an object that stays leave no event.

#include "engine/MotionDetector.h"

#include <algorithm>
#include <cmath>

namespace tovira::motion {
namespace {

// Background adaptation per frame: unchanged blocks follow in about 4 s, changed ones in about
// 80 s, so that a slow drift of light is followed and an object that stays is taken in at last.
constexpr double kAdapt = 1.0 / 100;
constexpr double kAdaptChanged = 1.0 / 2000;
constexpr double kNoiseAdapt = 1.0 / 200;

// Adds a row of pixels onto sums by column, in runs of a fixed length with nothing aliased, so
// that the compiler makes the loop wide.
void AddRow(const std::uint8_t* __restrict row, std::uint32_t* __restrict sums, std::size_t n) {
    constexpr std::size_t kRun = 16;
    std::size_t x = 0;
    for (; x + kRun <= n; x += kRun) {
        for (std::size_t k = 0; k < kRun; ++k) sums[x + k] += row[x + k];
    }
    for (; x < n; ++x) sums[x] += row[x];
}

}  // namespace

Thresholds ThresholdsFor(int sensitivity) {
    const double dull = 10 - std::clamp(sensitivity, 1, 10);  // 0 for the most sensitive
    return {2.5 + 0.5 * dull, 3 + 1.5 * dull, 0.25 + dull / 12};
}

std::optional<double> Detector::Compare(const Geometry& g, const std::vector<std::uint8_t>& plane,
                                        bool learning) {
    if (!(g == geometry_)) Reset(g);
    if (blocks_.empty()) return 0.0;
    Sum(g, plane);
    if (learning || learned_ < kLearnFrames) {
        Learn();
        return std::nullopt;
    }
    if (!ready_) Settle();
    const int changed = Changed();
    return changed >= minChanged_ ? 100.0 * changed / static_cast<double>(blocks_.size()) : 0.0;
}

// Each block row's pixel rows are added up column by column first, then the columns into blocks:
// pixel by pixel straight into the blocks costs several times more.
void Detector::Sum(const Geometry& g, const std::vector<std::uint8_t>& plane) {
    const auto w = static_cast<std::size_t>(g.Width());
    std::fill(sums_.begin(), sums_.end(), 0u);
    std::uint32_t* sums = sums_.data();
    for (int top = 0; top < g.Height(); top += g.block) {
        std::fill(columnSums_.begin(), columnSums_.end(), 0u);
        const int bottom = std::min(g.Height(), top + g.block);
        for (int y = top; y < bottom; ++y)
            AddRow(plane.data() + static_cast<std::size_t>(y) * w, columnSums_.data(), w);
        for (std::size_t x = 0; x < w; ++x) sums[columnBlock_[x]] += columnSums_[x];
        sums += columns_;
    }
}

// Every fourth frame of the last ones is kept; their median is the background, so that what
// merely passed by while learning leaves no trace.
void Detector::Learn() {
    if (learned_ % kSampleStep == 0) {
        const std::size_t at = static_cast<std::size_t>(samplesTaken_ % kSamples);
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            samples_[i * kSamples + at] = static_cast<float>(sums_[i] * blocks_[i].inversePixels);
        }
        ++samplesTaken_;
    }
    ++learned_;
}

// Whether the block differs from its background, which follows the block either way.
inline bool Detector::Judge(Block& b, double value) {
    const double diff = value - b.background;
    const double off = std::abs(diff);
    const double threshold = thresholds_.noiseTimes * b.noise + thresholds_.minDelta;
    if (off <= threshold) {
        b.background += diff * kAdapt;
        b.noise = std::max(kNoiseFloor, b.noise + (off - b.noise) * kNoiseAdapt);
        b.stable = 0;
        return false;
    }
    // A change that stands still long enough (an object left behind, light switched on, the
    // place an object stood before) becomes the background.
    if (std::abs(value - b.candidate) <= threshold / 2) {
        b.candidate += (value - b.candidate) * 0.1;
        if (++b.stable >= kAbsorbFrames) {
            b.background = b.candidate;
            b.stable = 0;
            return false;
        }
    } else {
        b.candidate = value;
        b.stable = 0;
    }
    b.background += diff * kAdaptChanged;
    return true;
}

int Detector::Changed() {
    int changed = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (Judge(blocks_[i], sums_[i] * blocks_[i].inversePixels)) ++changed;
    }
    return changed;
}

void Detector::Reset(const Geometry& g) {
    geometry_ = g;
    learned_ = 0;
    samplesTaken_ = 0;
    ready_ = false;
    columns_ = (g.Width() + g.block - 1) / g.block;
    const int rows = (g.Height() + g.block - 1) / g.block;
    blocks_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(std::max(0, rows)), {});
    sums_.assign(blocks_.size(), 0);
    columnSums_.assign(static_cast<std::size_t>(std::max(0, g.Width())), 0);
    columnBlock_.resize(columnSums_.size());
    for (std::size_t x = 0; x < columnBlock_.size(); ++x) columnBlock_[x] = static_cast<int>(x) / g.block;
    samples_.assign(blocks_.size() * kSamples, 0.0f);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const int pw = std::min(g.block, g.Width() - c * g.block);
            const int ph = std::min(g.block, g.Height() - r * g.block);
            blocks_[static_cast<std::size_t>(r * columns_ + c)].inversePixels = 1.0 / (pw * ph);
        }
    }
    minChanged_ = std::max(1, static_cast<int>(std::lround(thresholds_.objectPart * g.objectBlocks)));
}

// The background and noise of each block from the samples taken while learning.
void Detector::Settle() {
    ready_ = true;
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(samplesTaken_, kSamples));
    std::vector<float> v(n), off(n);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(i * kSamples), n, v.begin());
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end());
        const float median = v[n / 2];
        for (std::size_t k = 0; k < n; ++k) off[k] = std::abs(v[k] - median);
        std::nth_element(off.begin(), off.begin() + static_cast<std::ptrdiff_t>(n / 2), off.end());
        blocks_[i].background = median;
        blocks_[i].candidate = median;
        blocks_[i].noise = std::max(kNoiseFloor, 1.2 * off[n / 2]);
    }
}

void EventBuilder::Frame(std::int32_t frame, double score, bool counted) {
    if (score <= 0) {
        held_ = 0;
        return;
    }
    if (held_ == 0 || frame - lastChanged_ > 2) {
        held_ = 0;
        runStart_ = frame;
        runPeak_ = {frame, score};
    }
    lastChanged_ = frame;
    ++held_;
    if (score > runPeak_.second) runPeak_ = {frame, score};
    if (held_ < kHoldFrames || !counted) return;
    if (open_ && runStart_ - event_.endFrame - 1 <= gap_) {  // no more than the gap between
        event_.endFrame = frame;
        if (runPeak_.second > event_.peakScore) {
            event_.peakFrame = runPeak_.first;
            event_.peakScore = runPeak_.second;
        }
    } else {
        Close();
        open_ = true;
        event_ = {runStart_, frame, runPeak_.first, runPeak_.second};
    }
    // The run's peak is taken; later frames of it count one by one.
    runPeak_ = {frame, score};
}

void EventBuilder::Close() {
    if (open_) out_.push_back(event_);
    open_ = false;
}

}  // namespace tovira::motion
