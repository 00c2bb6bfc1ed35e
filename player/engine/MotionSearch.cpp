// The motion search's scheduler: the span's recorded slots cut into parts, spread over a pool of
// workers, and their events handed on in time order, joined across the parts' boundaries.

#include "engine/MotionSearch.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/MotionChunk.h"
#include "engine/Storage.h"
#include "platform/Thread.h"

namespace tovira {
namespace {

using Clock = std::chrono::steady_clock;
using motion::Chunk;

// The shortest part of a slot one worker takes: its warm-up is small beside it.
constexpr std::int32_t kMinChunkFrames = 750;

// Clamping before the product bounds it to a day's worth of frames, so the rounded result fits the
// 32-bit frame count.
std::int32_t GapFrames(const MotionRequest& r) {
    return static_cast<std::int32_t>(
        std::lround(std::clamp(r.minGapSeconds, 0.0, 86400.0) * archive::kFramesPerSecond));
}

// Events closer than the gap are one.
bool Joins(const MotionEvent& earlier, const MotionEvent& later, std::int32_t gap) {
    // With an event ending at frame 100 and another starting at 111, ten frames lie between them,
    // so they join at a gap of 10 but not of 9. Overlapping events give a negative count and join
    // at any valid gap.
    return later.startFrame - earlier.endFrame - 1 <= gap;
}

// The start is left alone because events arrive in time order. The end takes the larger value,
// since the later event may end first, and on equal scores the earlier peak stays.
void Join(MotionEvent& into, const MotionEvent& later) {
    into.endFrame = std::max(into.endFrame, later.endFrame);
    if (later.peakScore > into.peakScore) {
        into.peakFrame = later.peakFrame;
        into.peakScore = later.peakScore;
    }
}

// A short span is cut into parts of slots, so that every worker has some; each part costs its
// warm-up again, so none is shorter than kMinChunkFrames.
std::vector<Chunk> CutIntoParts(const std::vector<Chunk>& recorded, int threads) {
    // Rounded up to give about two parts per thread: 8 threads over 3 slots give (16 + 3 - 1) / 3
    // = 6 parts a slot. The division needs at least one recorded slot, which Start ensures by
    // returning early on an empty list.
    const auto parts = static_cast<std::int32_t>(std::clamp<std::size_t>(
        (2 * static_cast<std::size_t>(threads) + recorded.size() - 1) / recorded.size(), 1,
        archive::kFramesPerSlot / kMinChunkFrames));
    std::vector<Chunk> chunks;
    for (const Chunk& c : recorded) {
        const std::int32_t length = c.last - c.first + 1;
        // A slot's stretch shorter than kMinChunkFrames still makes one part, through the lower
        // bound of 1.
        const std::int32_t n = std::clamp(length / kMinChunkFrames, 1, parts);
        for (std::int32_t k = 0; k < n; ++k) {
            // Each part ends one frame before the next one's start, computed by the same formula,
            // so rounding leaves neither gap nor overlap: 2000 frames in 2 parts give offsets 0 to
            // 999 and 1000 to 1999.
            chunks.push_back({c.slot, c.first + length * k / n, c.first + length * (k + 1) / n - 1});
        }
    }
    return chunks;
}

}  // namespace

// Prepare and Start fill this before any thread exists; afterwards workers draw parts from
// nextChunk and deliver through Hand. Listener calls made by workers run on their threads with the
// mutex held, so they never overlap, and a callback must not call Wait, which would join its own
// thread.
struct MotionSearch::Run final : motion::SearchShared {
    MotionListener* listener = nullptr;
    // The span's recorded slots in order, each searched whole or in a few parts.
    std::vector<Chunk> chunks;
    Clock::time_point started;
    std::int64_t framesInSpan = 1;

    std::atomic<std::size_t> nextChunk{0};

    // Guarded by mutex: the finished parts' events, handed on in order, and the listener.
    std::mutex mutex;
    // An unset entry is a part not delivered yet, while a set but empty vector is a finished part
    // without events; Hand depends on the difference.
    std::vector<std::optional<std::vector<MotionEvent>>> done;
    std::size_t nextToHand = 0;
    std::optional<MotionEvent> held;  // the latest event, which the next part may still lengthen
    // Below any real fraction, so that even a first report of 0 passes both tests in
    // ProgressLocked.
    double lastProgress = -1;
    int workersLeft = 0;
    MotionReport report;

    std::vector<platform::Thread> workers;

    std::int32_t ChunkStart(std::size_t i) const { return chunks[i].first; }

    // Fills the run from the storage and gives the span's recorded slots.
    std::vector<Chunk> Prepare(CStorage& from, const MotionRequest& r, MotionListener& l) {
        storage = &from;
        request = r;
        gap = GapFrames(r);
        listener = &l;
        started = Clock::now();
        ArchiveReader& reader = from.Reader();
        presence = reader.SlotPresence(r.camera);
        for (const DayFolder* day : reader.DateFolders())
            folders.push_back({day->path, reader.Separator(*day)});
        caching = from.CachingOn();
        framesInSpan = 0;
        std::vector<Chunk> recorded;
        for (int s = archive::SlotOfFrame(r.firstFrame); s <= archive::SlotOfFrame(r.lastFrame); ++s) {
            const std::uint8_t at = presence[static_cast<std::size_t>(s)];
            // Zero marks a slot without a recording, and a number beyond the folders gathered
            // above cannot be resolved, so both are left out of the search and of framesInSpan.
            if (at == 0 || at > folders.size()) continue;
            recorded.push_back({s, std::max(r.firstFrame, archive::FirstFrameOfSlot(s)),
                                std::min(r.lastFrame, archive::FirstFrameOfSlot(s + 1) - 1)});
            framesInSpan += recorded.back().last - recorded.back().first + 1;
        }
        return recorded;
    }

    void Work() {
        motion::WorkerState state;
        for (;;) {
            if (cancel) break;
            // The atomic increment gives each index to exactly one worker. The counter runs past
            // the end, once for each worker that finds nothing left.
            const std::size_t i = nextChunk++;
            if (i >= chunks.size()) break;
            std::vector<MotionEvent> events = motion::ChunkSearch(*this, state, chunks[i]).Run();
            // A part interrupted by cancelling may be incomplete, so its events are dropped; its
            // entry stays unset and no later part is handed on past it.
            if (!cancel) Hand(i, std::move(events));
        }
        Finish();
    }

    // Under mutex.
    void Emit(const MotionEvent& e) {
        try {
            listener->EventFound(e);
        } catch (...) {
            cancel = true;  // a listener that cannot take more ends the search
        }
    }

    // Parts may finish in any order. If part 2 arrives before part 1 it only waits in done; when
    // part 1 arrives, the loop hands on both. The newest event stays in held, because the
    // following part may continue it across the boundary.
    void Hand(std::size_t i, std::vector<MotionEvent> events) {
        std::lock_guard lock(mutex);
        done[i] = std::move(events);
        while (nextToHand < done.size() && done[nextToHand]) {
            for (const MotionEvent& e : *done[nextToHand]) {
                if (held && Joins(*held, e, gap)) {
                    Join(*held, e);
                } else {
                    if (held) Emit(*held);
                    held = e;
                }
            }
            done[nextToHand].reset();
            ++nextToHand;
            // Nothing of the next slot can join an event that ends more than the gap before it.
            if (held && nextToHand < chunks.size() && !Joins(*held, {ChunkStart(nextToHand), 0, 0, 0}, gap)) {
                Emit(*held);
                held.reset();
            }
        }
        // The mutex is already held and not recursive, so Progress() would deadlock here.
        ProgressLocked();
    }

    void Progress() override {
        std::lock_guard lock(mutex);
        ProgressLocked();
    }
    void ProgressLocked() {
        const double fraction =
            std::min(1.0, static_cast<double>(framesCovered) /
                              static_cast<double>(std::max<std::int64_t>(1, framesInSpan)));
        // Steps under 0.2 per cent are swallowed to spare the listener, except the final 1. The
        // next test keeps reports strictly rising, so 1 is reported once, even when several
        // workers get here late.
        if (fraction - lastProgress < 0.002 && fraction < 1) return;
        if (fraction <= lastProgress) return;
        lastProgress = fraction;
        listener->Progress(fraction);
    }

    void Finish() {
        std::lock_guard lock(mutex);
        // Only the last worker goes on: by then every other one has delivered its parts, so the
        // held event can no longer grow and the counters are final.
        if (--workersLeft > 0) return;
        if (held) Emit(*held);
        held.reset();
        report.framesRead = framesRead;
        report.framesDamaged = framesDamaged;
        report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        report.cancelled = cancel;
        if (!report.cancelled) ProgressLocked();
        listener->Finished(report);
    }
};

MotionSearch::MotionSearch(CStorage& storage) : storage_(storage) {}

// Workers use the Run through a raw pointer, so they must be joined before run_ is destroyed.
MotionSearch::~MotionSearch() {
    Cancel();
    Wait();
}

// An empty string means the request is valid. The area's far edges are not tested, as the
// picture's size is known only once a frame is decoded; GeometryFor clips them.
std::string MotionSearch::Check(const MotionRequest& r) {
    if (r.camera < 0 || r.camera >= archive::kCameras) return "camera out of range";
    if (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0) return "area empty or outside the picture";
    if (r.firstFrame < 0 || r.lastFrame >= archive::kFramesPerDay || r.firstFrame > r.lastFrame) {
        return "span outside the day";
    }
    if (r.sensitivity < 1 || r.sensitivity > 10) return "sensitivity not 1 to 10";
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(r.minGapSeconds >= 0 && r.minGapSeconds <= 86400)) return "minimum gap not 0 to 86400 s";
    if (r.threads < 0 || r.threads > 256) return "thread count not 0 to 256";
    return {};
}

bool MotionSearch::Running() const {
    if (!run_) return false;
    for (const platform::Thread& t : run_->workers) {
        if (t.Running()) return true;
    }
    return false;
}

// Only raises the flag and returns at once; the workers may still be running until Wait has joined
// them.
void MotionSearch::Cancel() {
    if (run_) run_->cancel = true;
}

MotionReport MotionSearch::Wait() {
    if (!run_) return {};
    for (platform::Thread& t : run_->workers) t.Join();
    std::lock_guard lock(run_->mutex);
    return run_->report;
}

// A refused request reaches the listener's Finished on the caller's thread, before this returns
// false. When a search is still running, false comes back with no call to the listener.
bool MotionSearch::Start(const MotionRequest& request, MotionListener& listener) {
    if (Running()) return false;
    // The previous run's threads may have ended without being joined; this must happen before run_
    // is replaced below.
    Wait();
    MotionReport refused;
    refused.failed = true;
    refused.error = Check(request);
    refused.reason = MotionReport::Reason::BadRequest;
    if (!refused.error.empty()) {
        run_ = std::make_unique<Run>();  // Wait gives the refusal too
        run_->report = refused;
        listener.Finished(refused);
        return false;
    }
    run_ = std::make_unique<Run>();
    const std::vector<Chunk> recorded = run_->Prepare(storage_, request, listener);
    if (recorded.empty()) {
        refused.error = "no recording of the camera in the span";
        refused.reason = MotionReport::Reason::NoRecording;
        run_->report = refused;
        listener.Finished(refused);
        return false;
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = request.threads > 0 ? request.threads : cores;
    run_->chunks = CutIntoParts(recorded, threads);
    run_->done.resize(run_->chunks.size());
    const int workers = std::clamp(threads, 1, static_cast<int>(run_->chunks.size()));
    // Set before the first thread starts, since a quick worker may reach Finish while the others
    // are still being created.
    run_->workersLeft = workers;
    Run* r = run_.get();
    for (int i = 0; i < workers; ++i) {
        run_->workers.emplace_back("search" + std::to_string(i), [r] { r->Work(); });
    }
    return true;
}

// Gives a null image on any failure. The index is consulted first, and the video file is opened
// only once the frame's position is known.
QImage MotionSearch::FramePicture(int camera, std::int32_t frame, int scaleDenominator) const {
    if (camera < 0 || camera >= archive::kCameras || frame < 0 || frame >= archive::kFramesPerDay) return {};
    if (scaleDenominator != 1 && scaleDenominator != 2 && scaleDenominator != 4 && scaleDenominator != 8) {
        return {};
    }
    const int slot = archive::SlotOfFrame(frame);
    ArchiveReader& reader = storage_.Reader();
    std::vector<motion::Folder> folders;
    for (const DayFolder* day : reader.DateFolders()) folders.push_back({day->path, reader.Separator(*day)});
    std::uint8_t at = 0;
    if (run_ && run_->request.camera == camera) {
        at = run_->presence[static_cast<std::size_t>(slot)];
    } else {
        at = reader.SlotPresence(camera)[static_cast<std::size_t>(slot)];
    }
    const bool caching = storage_.CachingOn();
    CRemoteFile index, video;
    if (!motion::OpenSlotFile(storage_, caching, folders, at, camera, slot, false, index)) return {};
    const auto position = motion::IndexPosition(index, frame, true);
    if (!position || !motion::OpenSlotFile(storage_, caching, folders, at, camera, slot, true, video))
        return {};
    std::vector<std::uint8_t> jpeg(archive::kMaxFrameLength);
    const FrameRead read = ReadFrameAt(video, *position, jpeg.data(), jpeg.size());
    if (read.status != FrameRead::Status::Ok) return {};
    tjhandle handle = tjInitDecompress();
    if (!handle) return {};
    QImage image;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto length = static_cast<unsigned long>(read.header.length);
    if (tjDecompressHeader3(handle, jpeg.data(), length, &width, &height, &subsampling, &colourspace) == 0 &&
        width > 0 && height > 0 && width <= motion::kMaxSide && height <= motion::kMaxSide) {
        const tjscalingfactor factor{1, scaleDenominator};
        // TJSCALED rounds up as the codec does, so the image matches the decoded size: 720 x 576
        // at 1/8 gives 90 x 72.
        image = QImage(TJSCALED(width, factor), TJSCALED(height, factor), QImage::Format_RGB888);
        // QImage pads its rows to four bytes, so the real row length must be passed: 90 RGB pixels
        // take 270 bytes but occupy 272.
        if (tjDecompress2(handle, jpeg.data(), length, image.bits(), image.width(),
                          static_cast<int>(image.bytesPerLine()), image.height(), TJPF_RGB, 0) != 0) {
            // Decoding may have filled part of the image before failing; it is discarded, not
            // shown half done.
            image = QImage();
        }
    }
    tjDestroy(handle);
    return image;
}

}  // namespace tovira
