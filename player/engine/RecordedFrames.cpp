#include "RecordedFrames.h"

#include <algorithm>
#include <vector>

#include "engine/Storage.h"

namespace tovira {
namespace {

// The recorded frames of a shown camera's slot, in the index's order; empty when it has none
// or its index cannot be read.
std::vector<std::int32_t> SlotFrames(CStorage& storage, int camera, int slot) {
    const std::uint8_t at = storage.SlotPresence(camera, slot);
    ArchiveReader& reader = storage.Reader();
    const auto& folders = reader.DateFolders();
    if (at == 0 || at > folders.size()) return {};
    const auto records = reader.ReadIndex(*folders[at - 1u], camera, slot);
    std::vector<std::int32_t> frames;
    if (!records) return frames;
    for (const archive::IndexRecord& r : *records) {
        // A record the recorder has not finished has no position; the player never shows it.
        if (r.position >= 0) frames.push_back(r.frame);
    }
    return frames;
}

// The frame of `slot` nearest `frame` on the side `direction` looks to, over every shown camera.
std::optional<std::int32_t> NearestInSlot(CStorage& storage, int slot, std::int32_t frame,
                                          Direction direction) {
    std::optional<std::int32_t> best;
    for (int camera = 0; camera < CStorage::kCameras; ++camera) {
        if (!storage.IsCameraShown(camera)) continue;
        for (const std::int32_t f : SlotFrames(storage, camera, slot)) {
            const bool onSide = IsForward(direction) ? f >= frame : f <= frame;
            const bool nearer = !best || (IsForward(direction) ? f < *best : f > *best);
            if (onSide && nearer) best = f;
        }
    }
    return best;
}

std::optional<std::int32_t> Nearest(CStorage& storage, std::int32_t frame, Direction direction) {
    if (frame < 0 || frame >= archive::kFramesPerDay) return std::nullopt;
    const int step = IsForward(direction) ? 1 : -1;
    for (int slot = archive::SlotOfFrame(frame); slot >= 0 && slot < CStorage::kSlots; slot += step) {
        if (!storage.SlotHasData(slot)) continue;
        if (const auto found = NearestInSlot(storage, slot, frame, direction)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> FirstRecordedFrom(CStorage& storage, std::int32_t frame) {
    return Nearest(storage, frame, Direction::Forward);
}

std::optional<std::int32_t> LastRecordedUpTo(CStorage& storage, std::int32_t frame) {
    return Nearest(storage, frame, Direction::Backward);
}

std::optional<int> NeighbourRecordedSlot(const CStorage& storage, int slot, Direction direction) {
    const int step = IsForward(direction) ? 1 : -1;
    for (int s = std::clamp(slot, -1, CStorage::kSlots) + step; s >= 0 && s < CStorage::kSlots; s += step) {
        if (storage.SlotHasData(s)) return s;
    }
    return std::nullopt;
}

}  // namespace tovira
