// A part of the span read in frame order through one slot file or two (the previous slot's last
// seconds for the warm-up), each frame record decoded only when the background needs it.

#include "engine/MotionChunk.h"

#include <algorithm>

#include "engine/Storage.h"

namespace tovira::motion {
namespace {

// A server's file is read in pieces with several in flight; a local one in larger reads.
constexpr std::uint32_t kReadPiece = 65536;
constexpr int kReadDepth = 8;
constexpr std::uint32_t kLocalPiece = 1 << 18;

}  // namespace

ChunkSearch::ChunkSearch(SearchShared& shared, WorkerState& worker, const Chunk& chunk)
    : shared_(shared),
      worker_(worker),
      chunk_(chunk),
      warmFrom_(std::max(0, chunk.first - kWarmFrames)),
      builder_(shared.gap, events_),
      detector_(shared.request),
      coveredTo_(chunk.first) {}

std::vector<MotionEvent> ChunkSearch::Run() {
    const int slot = chunk_.slot;
    if (chunk_.first == archive::FirstFrameOfSlot(slot)) {
        if (slot > 0 && shared_.presence[static_cast<std::size_t>(slot - 1)] != 0) Scan(slot - 1, warmFrom_);
        Scan(slot, chunk_.first);
    } else {
        Scan(slot, warmFrom_);
    }
    builder_.Close();
    shared_.framesRead += read_;
    shared_.framesCovered += (chunk_.last - chunk_.first + 1) - covered_;
    for (MotionEvent& e : events_) {
        e.startFrame = std::max(e.startFrame, chunk_.first);
        e.peakFrame = std::max(e.peakFrame, e.startFrame);
    }
    return std::move(events_);
}

template <class Sink>
void ChunkSearch::ReadRecords(CRemoteFile& file, Sink&& record) {
    RecordStream& stream = worker_.stream;
    stream.Restart();
    if (file.IsRemote()) {
        file.ReadAll(kReadPiece, kReadDepth,
                     [&](const std::uint8_t* bytes, std::size_t n) { return stream.Feed(bytes, n, record); });
        return;
    }
    for (;;) {
        const std::int64_t n = file.Read(stream.Room(kLocalPiece), kLocalPiece);
        if (n <= 0 || !stream.Took(static_cast<std::size_t>(n), record)) return;
    }
}

void ChunkSearch::Scan(int fileSlot, std::int32_t from) {
    CRemoteFile file;
    const std::uint8_t at = shared_.presence[static_cast<std::size_t>(fileSlot)];
    if (!OpenSlotFile(*shared_.storage, shared_.caching, shared_.folders, at, shared_.request.camera,
                      fileSlot, true, file)) {
        return;
    }
    if (from > archive::FirstFrameOfSlot(fileSlot)) SeekTo(file, fileSlot, from);
    ReadRecords(file, [&](const archive::FrameHeader& header, const std::uint8_t* picture) {
        return OnRecord(header, picture, fileSlot);
    });
    if (worker_.stream.Broken() && Ours(fileSlot)) ++shared_.framesDamaged;
}

// To the first record at or after `from` by the slot's index; from the file's start without one.
void ChunkSearch::SeekTo(CRemoteFile& file, int fileSlot, std::int32_t from) {
    CRemoteFile index;
    const std::uint8_t at = shared_.presence[static_cast<std::size_t>(fileSlot)];
    if (!OpenSlotFile(*shared_.storage, shared_.caching, shared_.folders, at, shared_.request.camera,
                      fileSlot, false, index)) {
        return;
    }
    const auto position = IndexPosition(index, from);
    if (position && file.Seek(*position, 0) < 0 && !file.IsRemote()) file.Seek(0, 0);
}

// A bad record belongs to the part that read the good frame before it, or to the slot's first
// part when none came before; so each is counted once.
bool ChunkSearch::Ours(int fileSlot) const {
    return fileSlot == chunk_.slot &&
           (lastFrame_ >= chunk_.first || chunk_.first == archive::FirstFrameOfSlot(chunk_.slot));
}

// One frame record; false ends the file's scan.
bool ChunkSearch::OnRecord(const archive::FrameHeader& header, const std::uint8_t* picture, int fileSlot) {
    if (shared_.cancel) return false;
    const std::int32_t t = header.frame;
    if (header.length == 0) return true;  // a record without a picture
    const bool own = fileSlot == chunk_.slot;
    const bool counted = own && t >= chunk_.first && t <= chunk_.last;
    if (!archive::FrameInSlot(t, fileSlot) || t <= lastFrame_) {
        if (Ours(fileSlot)) ++shared_.framesDamaged;
        return true;
    }
    if (t > chunk_.last) return false;
    if (t < warmFrom_ || (!own && t >= chunk_.first)) return true;
    lastFrame_ = t;
    // Most frames of the warm-up only count towards the sampling step; decoding them is the
    // larger part of a warm-up's cost.
    if (!counted && !detector_.SamplesNext()) {
        detector_.Pass();
        return true;
    }
    if (!worker_.decoder.Decode(picture, header.length, shared_.request, geometry_, worker_.plane)) {
        if (counted) ++shared_.framesDamaged;
        return true;
    }
    if (counted) {
        ++read_;
        Cover(t);
    }
    if (const auto score = detector_.Compare(geometry_, worker_.plane, !counted)) {
        builder_.Frame(t, *score, counted);
    }
    return true;
}

// Progress counts frame numbers of the part, recorded or not, up to the latest read.
void ChunkSearch::Cover(std::int32_t frame) {
    const std::int32_t step = frame + 1 - coveredTo_;
    if (step <= 0) return;
    covered_ += step;
    coveredTo_ = frame + 1;
    if ((shared_.framesCovered += step) % 128 < step) shared_.Progress();
}

}  // namespace tovira::motion
