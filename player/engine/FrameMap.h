#pragma once
// The frame map of the current slot: for every camera and each of the slot's 3000 frame numbers,
// the frame record's position in the camera's video file (or kNone, kGap); the first and last
// frame each camera's index names; and the slot's range, the first and last frame over the
// displayed cameras, which bounds the playback position.
//
// Threads: the rows are written by the frame-map thread while the playback threads are idle and
// read once the map-not-ready flag (PlaybackState) is cleared: relaxed atomics, ordered by that
// flag and the camera events, so that a stray wake-up can never make a read a data race. The slot
// range is written by the frame-map thread, the dispatcher's slot change and, under the slot lock,
// a change of a tile's camera on the window thread; every playback thread reads it.

#include <array>
#include <atomic>
#include <cstdint>

#include "ArchiveFormat.h"
#include "engine/Direction.h"

namespace tovira {

class FrameMap {
  public:
    static constexpr int kCameras = archive::kCameras;
    static constexpr int kFrames = archive::kFramesPerSlot;
    static constexpr std::int32_t kNone = -1;  // before the first or after the last recorded frame
    static constexpr std::int32_t kGap = -2;   // between two recorded frames

    // The lowest and highest frame of the records seen so far, -1 before the first.
    struct Range {
        std::int32_t low = -1, high = -1;
        void Take(std::int32_t frame) {
            if (low == -1 || frame < low) low = frame;
            if (high == -1 || frame > high) high = frame;
        }
    };

    FrameMap();

    // Entry k of the camera's row, kNone out of range.
    std::int32_t Entry(int camera, int k) const;
    std::int32_t CameraFirst(int camera) const;
    std::int32_t CameraLast(int camera) const;
    void ClearRow(int camera);
    // One index record of a camera, the records in file order: the camera's range, and the map
    // entries from the camera's previous record `previous` (-1 for none) up to this one, which
    // becomes the previous. A record outside the slot moves the camera's range only.
    void Record(int camera, int slot, std::int32_t frame, std::int32_t position, int& previous);

    // The first entry of the camera that holds a frame, from k + step onwards in the direction
    // (k - step backwards); -1 when the rest of the slot has none.
    int NextRecorded(int camera, int k, int step, Direction direction) const;
    // The position of the last recorded frame of the slot at `slotBase` between two frame
    // numbers (in either order), or -1: what fast play and fast steps show.
    std::int32_t LatestRecorded(int camera, std::int32_t slotBase, std::int32_t frame,
                                std::int32_t otherFrame) const;
    // The last entry of the camera at or before k that holds a frame, -1 for none: what real-time
    // playback shows.
    int LatestAtOrBefore(int camera, int k) const;

    std::int32_t SlotFirst() const { return slotFirst_; }
    std::int32_t SlotLast() const { return slotLast_; }
    void SetSlotFirst(std::int32_t frame) { slotFirst_ = frame; }
    void SetSlotLast(std::int32_t frame) { slotLast_ = frame; }
    void SetSlotRange(std::int32_t first, std::int32_t last) {
        slotFirst_ = first;
        slotLast_ = last;
    }
    bool HasSlotRange() const { return slotFirst_ != -1 && slotLast_ != -1; }
    // The range's end in the direction: its first frame forward, its last backward.
    std::int32_t SlotStart(Direction direction) const {
        return IsForward(direction) ? slotFirst_ : slotLast_;
    }
    std::int32_t SlotEnd(Direction direction) const { return IsForward(direction) ? slotLast_ : slotFirst_; }

  private:
    std::array<std::array<std::atomic<std::int32_t>, kFrames>, kCameras> rows_{};
    std::array<std::atomic<std::int32_t>, kCameras> first_{};
    std::array<std::atomic<std::int32_t>, kCameras> last_{};
    std::atomic<std::int32_t> slotFirst_{-1};
    std::atomic<std::int32_t> slotLast_{-1};
};

}  // namespace tovira
