#pragma once
// One part of a motion search's span, searched by one worker: its background warmed up on the
// frames before it, then every frame of the part compared and its events built.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "ArchiveFormat.h"
#include "engine/MotionDecoder.h"
#include "engine/MotionDetector.h"
#include "engine/MotionSearch.h"
#include "engine/MotionSlots.h"

namespace tovira {
class CStorage;
}

namespace tovira::motion {

// Frames a background learns from before it is compared: a worker starts this far before its part.
constexpr std::int32_t kWarmFrames = 250;

// A slot's recorded frames of the span, whole or in part.
struct Chunk {
    int slot;
    std::int32_t first, last;
};

// What the workers of one search share: set before they start, then only the atomics change.
class SearchShared {
  public:
    virtual ~SearchShared() = default;
    // Called by a worker as the frames it covered pass another step.
    virtual void Progress() = 0;

    CStorage* storage = nullptr;
    MotionRequest request;
    std::int32_t gap = 0;
    std::array<std::uint8_t, archive::kSlotsPerDay> presence{};
    std::vector<Folder> folders;
    bool caching = false;

    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> framesRead{0}, framesDamaged{0}, framesCovered{0};
};

// A worker's own decoding state, kept from part to part.
struct WorkerState {
    LumaDecoder decoder;
    std::vector<std::uint8_t> plane;
    RecordStream stream;
};

class ChunkSearch {
  public:
    ChunkSearch(SearchShared& shared, WorkerState& worker, const Chunk& chunk);
    ChunkSearch(const ChunkSearch&) = delete;
    ChunkSearch& operator=(const ChunkSearch&) = delete;

    // The part's events, their starts and peaks clipped to it.
    std::vector<MotionEvent> Run();

  private:
    void Scan(int fileSlot, std::int32_t from);
    void SeekTo(CRemoteFile& file, int fileSlot, std::int32_t from);
    bool OnRecord(const archive::FrameHeader& header, const std::uint8_t* picture, int fileSlot);
    bool Ours(int fileSlot) const;
    void Cover(std::int32_t frame);
    template <class Sink>
    void ReadRecords(CRemoteFile& file, Sink&& record);

    SearchShared& shared_;
    WorkerState& worker_;
    const Chunk chunk_;
    // The background learns from the frames just before the part: the previous slot's last
    // seconds when the part starts with the slot, else the slot's own.
    const std::int32_t warmFrom_;
    std::vector<MotionEvent> events_;
    EventBuilder builder_;
    Detector detector_;
    Geometry geometry_;
    std::int32_t lastFrame_ = -1;
    std::int64_t read_ = 0;  // added to the shared count at the end: no line bounces between cores
    std::int64_t covered_ = 0;
    std::int32_t coveredTo_;
};

}  // namespace tovira::motion
