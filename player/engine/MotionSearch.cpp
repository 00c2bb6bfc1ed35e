// The motion search: slots spread over a pool of workers, each decoding luma at a reduced scale
// and comparing the area block by block with its own slowly adapting background.

#include "engine/MotionSearch.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "display/JpegErrors.h"
#include "engine/Storage.h"
#include "platform/Thread.h"

namespace tovira {
namespace {

using Clock = std::chrono::steady_clock;

// An object a twentieth of the area wide must still cover this many decoded pixels.
constexpr double kObjectShare = 1.0 / 20;
constexpr double kMinObjectPixels = 4;
// Pictures beyond this are broken headers here; the recorder writes at most 720 x 576.
constexpr int kMaxSide = 8192;
constexpr long kMaxDecoderMemory = 64L << 20;
// Frames a background learns from before it is compared: a worker starts this far before its slot.
constexpr std::int32_t kWarmFrames = 250;
// Without frames before it (the day's or a recording's start) a background learns on its first second.
constexpr std::int32_t kLearnFrames = 25;
// The shortest part of a slot one worker takes: its warm-up is a third of it.
constexpr std::int32_t kMinChunkFrames = 750;
// A change must hold this many consecutive frames; the event starts at the first of them.
constexpr int kHoldFrames = 3;
// Background adaptation per frame: unchanged blocks follow in about 4 s, changed ones in about
// 80 s, so that a slow drift of light is followed and an object that stays is taken in at last.
constexpr double kAdapt = 1.0 / 100;
constexpr double kAdaptChanged = 1.0 / 2000;
constexpr double kNoiseAdapt = 1.0 / 200;
constexpr double kNoiseFloor = 0.75;
constexpr std::uint32_t kReadPiece = 65536;
constexpr int kReadDepth = 8;

struct Thresholds {
    double noiseTimes;  // a block changes when it is this many noise levels off its background
    double minDelta;    // and at least this many luma levels
    double objectPart;  // of the blocks a small object covers, this share must change
};

Thresholds ThresholdsFor(int sensitivity) {
    const double dull = 10 - std::clamp(sensitivity, 1, 10);  // 0 for the most sensitive
    return {2.5 + 0.5 * dull, 3 + 1.5 * dull, 0.25 + dull / 12};
}

// --- Reduced-scale luma of the area through libjpeg -----------------------------------------

// The area in full-size pixels, clipped, with its decoded counterpart.
struct Geometry {
    int pictureWidth = 0, pictureHeight = 0;
    int num = 1, denom = 1;              // scale num / denom
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // decoded pixels of the area, [x0, x1) x [y0, y1)
    int block = 1;                       // block side in decoded pixels
    int objectBlocks = 1;                // blocks a small object covers whole
    bool operator==(const Geometry&) const = default;
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};

Geometry GeometryFor(const MotionRequest& r, int width, int height) {
    Geometry g;
    g.pictureWidth = width;
    g.pictureHeight = height;
    int ax0 = std::clamp(r.x, 0, width), ay0 = std::clamp(r.y, 0, height);
    int ax1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{r.x} + r.width, 0, width));
    int ay1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{r.y} + r.height, 0, height));
    // Kept inside whole 8 x 8 blocks of the picture where the area is large enough: a block
    // across its edge would carry motion just outside into it.
    const auto inward = [](int& from, int& to) {
        const int a = (from + 7) / 8 * 8, b = to / 8 * 8;
        if (b - a >= 16) from = a, to = b;
    };
    inward(ax0, ax1);
    inward(ay0, ay1);
    const double object = std::max(1, ax1 - ax0) * kObjectShare;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // The smallest of the codec's factors that still shows such an object; full size when none does.
    double best = 1;
    for (int i = 0; i < count; ++i) {
        const double f = static_cast<double>(factors[i].num) / factors[i].denom;
        if (f < best && object * f >= kMinObjectPixels) {
            best = f;
            g.num = factors[i].num;
            g.denom = factors[i].denom;
        }
    }
    const auto scaled = [&](int v, bool up) {
        const std::int64_t n = std::int64_t{v} * g.num;
        return static_cast<int>(up ? (n + g.denom - 1) / g.denom : n / g.denom);
    };
    g.x0 = scaled(ax0, true);
    g.y0 = scaled(ay0, true);
    g.x1 = std::max(g.x0, scaled(ax1, false));
    g.y1 = std::max(g.y0, scaled(ay1, false));
    const double objectScaled = object * g.num / g.denom;
    // Blocks half an object wide: wherever it stands, an object covers at least one whole.
    g.block = std::max(1, static_cast<int>(objectScaled / 2));
    const int across = std::max(1, static_cast<int>((objectScaled + 1) / g.block) - 1);
    g.objectBlocks = across * across;
    return g;
}

class LumaDecoder {
  public:
    LumaDecoder() {
        errors_.Tolerate(info_);
        jpeg_create_decompress(&info_);
        // A progressive picture keeps all its coefficients; one that claims a huge size is refused
        // (the codec then fails it) instead of taking memory from every worker.
        info_.mem->max_memory_to_use = kMaxDecoderMemory;
    }
    LumaDecoder(const LumaDecoder&) = delete;
    LumaDecoder& operator=(const LumaDecoder&) = delete;
    ~LumaDecoder() { jpeg_destroy_decompress(&info_); }

    // The area's luma of one frame into `plane` (Width() x Height() of `geometry`, which follows
    // the picture's size); false for a damaged frame.
    bool Decode(const std::uint8_t* jpeg, std::size_t length, const MotionRequest& request,
                Geometry& geometry, std::vector<std::uint8_t>& plane) {
        // Everything the jump back may meet is kept outside this frame.
        if (setjmp(errors_.exit)) {
            jpeg_abort_decompress(&info_);
            return false;
        }
        jpeg_mem_src(&info_, jpeg, static_cast<unsigned long>(length));
        if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) {
            jpeg_abort_decompress(&info_);
            return false;
        }
        const int width = static_cast<int>(info_.image_width), height = static_cast<int>(info_.image_height);
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
            jpeg_abort_decompress(&info_);
            return false;
        }
        if (geometry.pictureWidth != width || geometry.pictureHeight != height) {
            geometry = GeometryFor(request, width, height);
        }
        plane.resize(static_cast<std::size_t>(geometry.Width()) *
                     static_cast<std::size_t>(geometry.Height()));
        if (plane.empty()) {
            jpeg_abort_decompress(&info_);
            return true;  // the area lies outside this picture
        }
        info_.out_color_space = JCS_GRAYSCALE;
        info_.scale_num = static_cast<unsigned>(geometry.num);
        info_.scale_denom = static_cast<unsigned>(geometry.denom);
        info_.dct_method = JDCT_ISLOW;
        info_.do_fancy_upsampling = FALSE;
        info_.do_block_smoothing = FALSE;
        jpeg_start_decompress(&info_);
        if (static_cast<int>(info_.output_width) < geometry.x1 ||
            static_cast<int>(info_.output_height) < geometry.y1) {
            jpeg_abort_decompress(&info_);
            return false;
        }
        JDIMENSION from = static_cast<JDIMENSION>(geometry.x0);
        JDIMENSION wide = static_cast<JDIMENSION>(geometry.Width());
        jpeg_crop_scanline(&info_, &from, &wide);
        row_.resize(wide);
        const std::size_t skip = static_cast<std::size_t>(geometry.x0) - from;
        if (geometry.y0 > 0) jpeg_skip_scanlines(&info_, static_cast<JDIMENSION>(geometry.y0));
        for (int y = 0; y < geometry.Height(); ++y) {
            JSAMPROW rows[1] = {row_.data()};
            if (jpeg_read_scanlines(&info_, rows, 1) != 1) {
                jpeg_abort_decompress(&info_);
                return false;
            }
            std::memcpy(
                plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(geometry.Width()),
                row_.data() + skip, static_cast<std::size_t>(geometry.Width()));
        }
        // The rows below the area are never decoded.
        jpeg_abort_decompress(&info_);
        return true;
    }

  private:
    jpeg_decompress_struct info_{};
    JpegErrors errors_{};
    std::vector<JSAMPLE> row_;
};

// --- Comparison with the background ----------------------------------------------------------

class Detector {
  public:
    explicit Detector(const MotionRequest& request) : thresholds_(ThresholdsFor(request.sensitivity)) {}

    // The share of the area's blocks (per cent) that differ from the background in this frame,
    // or nullopt while the background is learning: on the frames the caller marks so (those
    // before its part of the span) and on the first kLearnFrames in any case.
    std::optional<double> Compare(const Geometry& g, const std::vector<std::uint8_t>& plane, bool learning) {
        if (!(g == geometry_)) Reset(g);
        if (blocks_.empty()) return 0.0;
        std::fill(sums_.begin(), sums_.end(), 0u);
        const int w = g.Width();
        for (int y = 0; y < g.Height(); ++y) {
            const std::uint8_t* row =
                plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            std::uint32_t* sums = sums_.data() + static_cast<std::size_t>(y / g.block * columns_);
            for (int x = 0; x < w; ++x) sums[columnBlock_[static_cast<std::size_t>(x)]] += row[x];
        }
        if (learning || learned_ < kLearnFrames) {
            // Every fourth frame of the last ones is kept; their median is the background, so
            // that what merely passed by while learning leaves no trace.
            if (learned_ % kSampleStep == 0) {
                const std::size_t at = static_cast<std::size_t>(samplesTaken_ % kSamples);
                for (std::size_t i = 0; i < blocks_.size(); ++i) {
                    samples_[i * kSamples + at] = static_cast<float>(sums_[i] * blocks_[i].inversePixels);
                }
                ++samplesTaken_;
            }
            ++learned_;
            return std::nullopt;
        }
        if (!ready_) Settle();
        int changed = 0;
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            Block& b = blocks_[i];
            const double value = sums_[i] * b.inversePixels;
            const double diff = value - b.background;
            const double off = std::abs(diff);
            const double threshold = thresholds_.noiseTimes * b.noise + thresholds_.minDelta;
            if (off <= threshold) {
                b.background += diff * kAdapt;
                b.noise = std::max(kNoiseFloor, b.noise + (off - b.noise) * kNoiseAdapt);
                b.stable = 0;
                continue;
            }
            // A change that stands still long enough (an object left behind, light switched on,
            // the place an object stood before) becomes the background.
            if (std::abs(value - b.candidate) <= threshold / 2) {
                b.candidate += (value - b.candidate) * 0.1;
                if (++b.stable >= kAbsorbFrames) {
                    b.background = b.candidate;
                    b.stable = 0;
                    continue;
                }
            } else {
                b.candidate = value;
                b.stable = 0;
            }
            ++changed;
            b.background += diff * kAdaptChanged;
        }
        return changed >= minChanged_ ? 100.0 * changed / static_cast<double>(blocks_.size()) : 0.0;
    }

  private:
    static constexpr int kSamples = 64;
    static constexpr int kSampleStep = 4;
    static constexpr int kAbsorbFrames = 10 * archive::kFramesPerSecond;

    struct Block {
        double background = 0;
        double noise = kNoiseFloor;
        double candidate = 0;
        int stable = 0;
        double inversePixels = 1;
    };

    void Reset(const Geometry& g) {
        geometry_ = g;
        learned_ = 0;
        samplesTaken_ = 0;
        ready_ = false;
        columns_ = (g.Width() + g.block - 1) / g.block;
        const int rows = (g.Height() + g.block - 1) / g.block;
        blocks_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(std::max(0, rows)), {});
        sums_.assign(blocks_.size(), 0);
        columnBlock_.resize(static_cast<std::size_t>(g.Width()));
        for (int x = 0; x < g.Width(); ++x) columnBlock_[static_cast<std::size_t>(x)] = x / g.block;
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
    void Settle() {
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

    Thresholds thresholds_;
    Geometry geometry_{-1};
    int columns_ = 0;
    int minChanged_ = 1;
    std::int64_t learned_ = 0, samplesTaken_ = 0;
    bool ready_ = false;
    std::vector<Block> blocks_;
    std::vector<std::uint32_t> sums_;
    std::vector<int> columnBlock_;  // the block column of each pixel column
    std::vector<float> samples_;
};

// Frames whose change holds become events; changes closer than the gap join.
class EventBuilder {
  public:
    EventBuilder(std::int32_t gapFrames, std::vector<MotionEvent>& out) : gap_(gapFrames), out_(out) {}

    void Frame(std::int32_t frame, double score, bool counted) {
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
    void Close() {
        if (open_) out_.push_back(event_);
        open_ = false;
    }

  private:
    std::int32_t gap_;
    std::vector<MotionEvent>& out_;
    int held_ = 0;
    std::int32_t runStart_ = 0, lastChanged_ = 0;
    std::pair<std::int32_t, double> runPeak_{0, 0};
    bool open_ = false;
    MotionEvent event_;
};

// Whole frame records out of a stream of a video file's bytes.
class RecordStream {
  public:
    // `record` is told each record's header and picture; false stops the stream.
    template <class Record>
    bool Feed(const std::uint8_t* bytes, std::size_t n, Record&& record) {
        if (offset_ > 0 && offset_ * 2 > buffer_.size()) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
            offset_ = 0;
        }
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        for (;;) {
            const std::size_t have = buffer_.size() - offset_;
            if (have < archive::kFrameHeaderSize) return true;
            const archive::FrameHeader header =
                archive::ParseFrameHeader(std::span<const std::uint8_t, archive::kFrameHeaderSize>(
                    buffer_.data() + offset_, archive::kFrameHeaderSize));
            if (header.length >= archive::kMaxFrameLength) {
                broken_ = true;  // no later record can be found
                return false;
            }
            if (have < archive::kFrameHeaderSize + header.length) return true;
            const std::uint8_t* picture = buffer_.data() + offset_ + archive::kFrameHeaderSize;
            offset_ += archive::kFrameHeaderSize + header.length;
            if (!record(header, picture)) return false;
        }
    }
    // A record's length could not be; a record cut short by the end of the file is one the
    // recorder is still writing.
    bool Broken() const { return broken_; }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t offset_ = 0;
    bool broken_ = false;
};

struct Folder {
    std::string path;
    char separator = '/';
};

// Where the engine reads a slot's file: the cache when the slot lies whole in it, else the archive.
bool OpenSlotFile(CStorage& storage, bool caching, const std::vector<Folder>& folders, std::uint8_t presence,
                  int camera, int slot, bool video, CRemoteFile& file) {
    const char* extension = video ? "vid" : "idx";
    if (caching && storage.IsSlotCached(camera, slot)) {
        file.SetSource(FileSource::Disk());
        return file.Open(storage.Cache().CachedPath(camera, slot, extension),
                         CRemoteFile::kModeShareReadWrite, 0);
    }
    if (presence == 0 || presence > folders.size()) return false;
    const Folder& folder = folders[presence - 1u];
    return storage.Reader().OpenFile(file,
                                     video ? archive::VideoPath(folder.path, camera, slot, folder.separator)
                                           : archive::IndexPath(folder.path, camera, slot, folder.separator));
}

// The position of the first record of the slot's index at or after `frame`, or nullopt.
std::optional<std::int64_t> IndexPosition(CRemoteFile& index, std::int32_t frame, bool atOrBefore = false) {
    const auto records = ReadIndexFile(index);
    if (!records) return std::nullopt;
    std::optional<std::int64_t> found;
    for (const archive::IndexRecord& r : *records) {
        if (r.position < 0) continue;
        if (atOrBefore) {
            if (r.frame <= frame) found = r.position;
            if (r.frame >= frame) break;
        } else if (r.frame >= frame) {
            return r.position;
        }
    }
    return found;
}

std::int32_t GapFrames(const MotionRequest& r) {
    return static_cast<std::int32_t>(
        std::lround(std::clamp(r.minGapSeconds, 0.0, 86400.0) * archive::kFramesPerSecond));
}

// Events closer than the gap are one.
bool Joins(const MotionEvent& earlier, const MotionEvent& later, std::int32_t gap) {
    return later.startFrame - earlier.endFrame - 1 <= gap;
}

void Join(MotionEvent& into, const MotionEvent& later) {
    into.endFrame = std::max(into.endFrame, later.endFrame);
    if (later.peakScore > into.peakScore) {
        into.peakFrame = later.peakFrame;
        into.peakScore = later.peakScore;
    }
}

}  // namespace

struct MotionSearch::Run {
    CStorage* storage = nullptr;
    MotionRequest request;
    std::int32_t gap = 0;
    MotionListener* listener = nullptr;
    // The span's recorded slots in order, each searched whole or in a few parts.
    struct Chunk {
        int slot;
        std::int32_t first, last;
    };
    std::vector<Chunk> chunks;
    std::array<std::uint8_t, archive::kSlotsPerDay> presence{};
    std::vector<Folder> folders;
    bool caching = false;
    Clock::time_point started;

    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> nextSlot{0};
    std::atomic<std::int64_t> framesRead{0}, framesDamaged{0}, framesCovered{0};
    std::int64_t framesInSpan = 1;

    // Guarded by mutex: the finished slots' events, handed on in slot order, and the listener.
    std::mutex mutex;
    std::vector<std::optional<std::vector<MotionEvent>>> done;
    std::size_t nextToHand = 0;
    std::optional<MotionEvent> held;  // the latest event, which the next slot may still lengthen
    double lastProgress = -1;
    int workersLeft = 0;
    MotionReport report;

    std::vector<platform::Thread> workers;

    std::int32_t ChunkStart(std::size_t i) const { return chunks[i].first; }

    void Work() {
        LumaDecoder decoder;
        std::vector<std::uint8_t> plane;
        for (;;) {
            if (cancel) break;
            const std::size_t i = nextSlot++;
            if (i >= chunks.size()) break;
            std::vector<MotionEvent> events = SearchSlot(i, decoder, plane);
            if (!cancel) Hand(i, std::move(events));
        }
        Finish();
    }

    std::vector<MotionEvent> SearchSlot(std::size_t i, LumaDecoder& decoder,
                                        std::vector<std::uint8_t>& plane) {
        const int slot = chunks[i].slot;
        const int camera = request.camera;
        const std::int32_t first = chunks[i].first, last = chunks[i].last;
        // The background learns from the frames just before the slot's part of the span: the
        // previous slot's last seconds when the part starts with the slot, else its own.
        const std::int32_t warmFrom = std::max(0, first - kWarmFrames);
        std::vector<MotionEvent> events;
        EventBuilder builder(gap, events);
        Detector detector(request);
        Geometry geometry;
        std::int32_t lastFrame = -1;
        std::int64_t covered = 0;
        std::int32_t coveredTo = first;

        const auto scan = [&](int fileSlot, std::int32_t from) {
            CRemoteFile file;
            const std::uint8_t at = presence[static_cast<std::size_t>(fileSlot)];
            if (!OpenSlotFile(*storage, caching, folders, at, camera, fileSlot, true, file)) return;
            if (from > archive::FirstFrameOfSlot(fileSlot)) {
                CRemoteFile index;
                if (OpenSlotFile(*storage, caching, folders, at, camera, fileSlot, false, index)) {
                    const auto position = IndexPosition(index, from);
                    if (position && file.Seek(*position, 0) < 0 && !file.IsRemote()) file.Seek(0, 0);
                }
            }
            const bool own = fileSlot == slot;
            // A bad record belongs to the part that read the good frame before it, or to the
            // slot's first part when none came before; so each is counted once.
            const auto ours = [&] {
                return own && (lastFrame >= first || first == archive::FirstFrameOfSlot(slot));
            };
            RecordStream stream;
            const auto record = [&](const archive::FrameHeader& header, const std::uint8_t* picture) {
                if (cancel) return false;
                const std::int32_t t = header.frame;
                if (header.length == 0) return true;  // a record without a picture
                const bool counted = own && t >= first && t <= last;
                if (!archive::FrameInSlot(t, fileSlot) || t <= lastFrame) {
                    if (ours()) ++framesDamaged;
                    return true;
                }
                if (t > last) return false;
                if (t < warmFrom || (!own && t >= first)) return true;
                lastFrame = t;
                if (!decoder.Decode(picture, header.length, request, geometry, plane)) {
                    if (counted) ++framesDamaged;
                    return true;
                }
                if (counted) {
                    ++framesRead;
                    const std::int32_t step = t + 1 - coveredTo;
                    if (step > 0) {
                        covered += step;
                        coveredTo = t + 1;
                        if ((framesCovered += step) % 128 < step) Progress();
                    }
                }
                if (const auto score = detector.Compare(geometry, plane, !counted))
                    builder.Frame(t, *score, counted);
                return true;
            };
            file.ReadAll(kReadPiece, kReadDepth, [&](const std::uint8_t* bytes, std::size_t n) {
                return stream.Feed(bytes, n, record);
            });
            if (stream.Broken() && ours()) ++framesDamaged;
        };
        if (first == archive::FirstFrameOfSlot(slot)) {
            if (slot > 0 && presence[static_cast<std::size_t>(slot - 1)] != 0) scan(slot - 1, warmFrom);
            scan(slot, first);
        } else {
            scan(slot, warmFrom);
        }
        builder.Close();
        framesCovered += (last - first + 1) - covered;
        for (MotionEvent& e : events) {
            e.startFrame = std::max(e.startFrame, first);
            e.peakFrame = std::max(e.peakFrame, e.startFrame);
        }
        return events;
    }

    // Under mutex.
    void Emit(const MotionEvent& e) {
        try {
            listener->EventFound(e);
        } catch (...) {
            cancel = true;  // a listener that cannot take more ends the search
        }
    }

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
        ProgressLocked();
    }

    void Progress() {
        std::lock_guard lock(mutex);
        ProgressLocked();
    }
    void ProgressLocked() {
        const double fraction =
            std::min(1.0, static_cast<double>(framesCovered) /
                              static_cast<double>(std::max<std::int64_t>(1, framesInSpan)));
        if (fraction - lastProgress < 0.002 && fraction < 1) return;
        if (fraction <= lastProgress) return;
        lastProgress = fraction;
        listener->Progress(fraction);
    }

    void Finish() {
        std::lock_guard lock(mutex);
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

MotionSearch::~MotionSearch() {
    Cancel();
    Wait();
}

std::string MotionSearch::Check(const MotionRequest& r) {
    if (r.camera < 0 || r.camera >= archive::kCameras) return "camera out of range";
    if (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0) return "area empty or outside the picture";
    if (r.firstFrame < 0 || r.lastFrame >= archive::kFramesPerDay || r.firstFrame > r.lastFrame) {
        return "span outside the day";
    }
    if (r.sensitivity < 1 || r.sensitivity > 10) return "sensitivity not 1 to 10";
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

void MotionSearch::Cancel() {
    if (run_) run_->cancel = true;
}

MotionReport MotionSearch::Wait() {
    if (!run_) return {};
    for (platform::Thread& t : run_->workers) t.Join();
    std::lock_guard lock(run_->mutex);
    return run_->report;
}

bool MotionSearch::Start(const MotionRequest& request, MotionListener& listener) {
    if (Running()) return false;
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
    auto run = std::make_unique<Run>();
    run->storage = &storage_;
    run->request = request;
    run->gap = GapFrames(request);
    run->listener = &listener;
    run->started = Clock::now();
    ArchiveReader& reader = storage_.Reader();
    run->presence = reader.SlotPresence(request.camera);
    for (const DayFolder* day : reader.DateFolders())
        run->folders.push_back({day->path, reader.Separator(*day)});
    run->caching = storage_.CachingOn();
    run->framesInSpan = 0;
    std::vector<Run::Chunk> recorded;
    for (int s = archive::SlotOfFrame(request.firstFrame); s <= archive::SlotOfFrame(request.lastFrame);
         ++s) {
        const std::uint8_t at = run->presence[static_cast<std::size_t>(s)];
        if (at == 0 || at > run->folders.size()) continue;
        recorded.push_back({s, std::max(request.firstFrame, archive::FirstFrameOfSlot(s)),
                            std::min(request.lastFrame, archive::FirstFrameOfSlot(s + 1) - 1)});
        run->framesInSpan += recorded.back().last - recorded.back().first + 1;
    }
    run_ = std::move(run);
    if (recorded.empty()) {
        refused.error = "no recording of the camera in the span";
        refused.reason = MotionReport::Reason::NoRecording;
        run_->report = refused;
        listener.Finished(refused);
        return false;
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = request.threads > 0 ? request.threads : cores;
    // A short span is cut into parts of slots, so that every worker has some; each part costs
    // its warm-up again, so none is shorter than kMinChunkFrames.
    const auto parts = static_cast<std::int32_t>(std::clamp<std::size_t>(
        (2 * static_cast<std::size_t>(threads) + recorded.size() - 1) / recorded.size(), 1,
        archive::kFramesPerSlot / kMinChunkFrames));
    for (const Run::Chunk& c : recorded) {
        const std::int32_t length = c.last - c.first + 1;
        const std::int32_t n = std::clamp(length / kMinChunkFrames, 1, parts);
        for (std::int32_t k = 0; k < n; ++k) {
            run_->chunks.push_back({c.slot, c.first + length * k / n, c.first + length * (k + 1) / n - 1});
        }
    }
    run_->done.resize(run_->chunks.size());
    const int workers = std::clamp(threads, 1, static_cast<int>(run_->chunks.size()));
    run_->workersLeft = workers;
    Run* r = run_.get();
    for (int i = 0; i < workers; ++i) {
        run_->workers.emplace_back("search" + std::to_string(i), [r] { r->Work(); });
    }
    return true;
}

QImage MotionSearch::FramePicture(int camera, std::int32_t frame, int scaleDenominator) const {
    if (camera < 0 || camera >= archive::kCameras || frame < 0 || frame >= archive::kFramesPerDay) return {};
    if (scaleDenominator != 1 && scaleDenominator != 2 && scaleDenominator != 4 && scaleDenominator != 8) {
        return {};
    }
    const int slot = archive::SlotOfFrame(frame);
    ArchiveReader& reader = storage_.Reader();
    std::vector<Folder> folders;
    for (const DayFolder* day : reader.DateFolders()) folders.push_back({day->path, reader.Separator(*day)});
    std::uint8_t at = 0;
    if (run_ && run_->request.camera == camera) {
        at = run_->presence[static_cast<std::size_t>(slot)];
    } else {
        at = reader.SlotPresence(camera)[static_cast<std::size_t>(slot)];
    }
    const bool caching = storage_.CachingOn();
    CRemoteFile index, video;
    if (!OpenSlotFile(storage_, caching, folders, at, camera, slot, false, index)) return {};
    const auto position = IndexPosition(index, frame, true);
    if (!position || !OpenSlotFile(storage_, caching, folders, at, camera, slot, true, video)) return {};
    std::vector<std::uint8_t> jpeg(archive::kMaxFrameLength);
    const FrameRead read = ReadFrameAt(video, *position, jpeg.data(), jpeg.size());
    if (read.status != FrameRead::Status::Ok) return {};
    tjhandle handle = tjInitDecompress();
    if (!handle) return {};
    QImage image;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto length = static_cast<unsigned long>(read.header.length);
    if (tjDecompressHeader3(handle, jpeg.data(), length, &width, &height, &subsampling, &colourspace) == 0 &&
        width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide) {
        const tjscalingfactor factor{1, scaleDenominator};
        image = QImage(TJSCALED(width, factor), TJSCALED(height, factor), QImage::Format_RGB888);
        if (tjDecompress2(handle, jpeg.data(), length, image.bits(), image.width(),
                          static_cast<int>(image.bytesPerLine()), image.height(), TJPF_RGB, 0) != 0) {
            image = QImage();
        }
    }
    tjDestroy(handle);
    return image;
}

}  // namespace tovira
