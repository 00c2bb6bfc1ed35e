// FrameMap: the current slot's frame positions and ranges.

#include "engine/FrameMap.h"

#include <algorithm>

namespace tovira {
namespace {

std::size_t At(int i) {
    return static_cast<std::size_t>(i);
}
bool ValidCamera(int camera) {
    return camera >= 0 && camera < archive::kCameras;
}

}  // namespace

// The arrays start as zeros, and an entry of 0 would read as a frame at the start of the video
// file.
FrameMap::FrameMap() {
    for (int c = 0; c < kCameras; ++c) ClearRow(c);  // no slot mapped yet
}

std::int32_t FrameMap::Entry(int camera, int k) const {
    if (!ValidCamera(camera) || k < 0 || k >= kFrames) return kNone;
    return rows_[At(camera)][At(k)].load(std::memory_order_relaxed);
}

std::int32_t FrameMap::CameraFirst(int camera) const {
    return ValidCamera(camera) ? first_[At(camera)].load() : -1;
}

std::int32_t FrameMap::CameraLast(int camera) const {
    return ValidCamera(camera) ? last_[At(camera)].load() : -1;
}

// Must run before a new slot's first Record, which sets first_ only while it is -1 and leaves
// entries after the last record untouched.
void FrameMap::ClearRow(int camera) {
    for (auto& entry : rows_[At(camera)]) entry.store(kNone, std::memory_order_relaxed);
    first_[At(camera)] = -1;
    last_[At(camera)] = -1;
}

// With slot 2 and 3000 frames a slot, frame 6010 gives k = 10. If `previous` is 7, entries 8 and 9
// become kGap, entry 10 gets the position and `previous` becomes 10.
void FrameMap::Record(int camera, int slot, std::int32_t frame, std::int32_t position, int& previous) {
    const auto c = At(camera);
    if (first_[c] == -1) first_[c] = frame;
    last_[c] = frame;
    const std::int32_t k = frame - slot * kFrames;
    if (k < 0 || k >= kFrames) return;
    auto& row = rows_[c];
    if (previous >= 0) {
        for (std::int32_t j = previous + 1; j < k; ++j) row[At(j)].store(kGap, std::memory_order_relaxed);
    }
    row[At(k)].store(position, std::memory_order_relaxed);
    previous = k;
}

// Testing for >= 0 passes over kNone and kGap alike, as both are negative.
int FrameMap::NextRecorded(int camera, int k, int step, Direction direction) const {
    if (IsForward(direction)) {
        for (int j = k + step; j < kFrames; ++j) {
            if (Entry(camera, j) >= 0) return j;
        }
    } else {
        for (int j = k - step; j >= 0; --j) {
            if (Entry(camera, j) >= 0) return j;
        }
    }
    return -1;
}

// Returns an index into the row, while LatestRecorded returns the position stored there. A
// negative k gives -1.
int FrameMap::LatestAtOrBefore(int camera, int k) const {
    for (int j = std::min(k, kFrames - 1); j >= 0; --j) {
        if (Entry(camera, j) >= 0) return j;
    }
    return -1;
}

std::int32_t FrameMap::LatestRecorded(int camera, std::int32_t slotBase, std::int32_t frame,
                                      std::int32_t otherFrame) const {
    // For slotBase 6000 and frames 6010 and 5995 this gives -5 to 10, which the loop cuts to 0 to
    // 10, both ends included.
    const std::int32_t from = std::min(frame, otherFrame) - slotBase,
                       to = std::max(frame, otherFrame) - slotBase;
    std::int32_t latest = -1;
    for (std::int32_t j = std::max(from, 0); j <= std::min(to, kFrames - 1); ++j) {
        const std::int32_t entry = Entry(camera, j);
        if (entry >= 0) latest = entry;
    }
    return latest;
}

}  // namespace tovira
