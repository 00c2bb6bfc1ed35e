// CStorage: the frame map of the current slot. Each slot change has the frame-map thread read
// the slot's index files of the shown cameras once, so that playback and stepping find every
// frame with one array access.

#include <algorithm>
#include <vector>

#include "engine/SlotCache.h"
#include "engine/Storage.h"
#include "net/RemoteFind.h"
#include "platform/File.h"

namespace tovira {
namespace {

using Clock = std::chrono::steady_clock;

long long ElapsedMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A local index file's records in file order, read a piece at a time: one system call per
// few thousand records rather than one per record.
class IndexRecords {
  public:
    bool Open(const std::string& path) { return file_.Open(path, platform::File::Mode::Read); }
    bool Next(archive::IndexRecord& record) {
        if (size_ - at_ < archive::kIndexRecordSize && !Refill()) return false;
        record.frame = archive::GetInt32(buffer_.data() + at_);
        record.position = archive::GetInt32(buffer_.data() + at_ + 4);
        at_ += archive::kIndexRecordSize;
        return true;
    }

  private:
    // A trailing partial record is no record.
    bool Refill() {
        if (!file_.IsOpen()) return false;
        if (buffer_.empty()) buffer_.resize(kPiece);
        const std::size_t left = size_ - at_;
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(size_), buffer_.begin());
        at_ = 0;
        size_ = left;
        const std::int64_t n = file_.Read(buffer_.data() + left, buffer_.size() - left);
        if (n <= 0) {
            file_.Close();
        } else {
            size_ += static_cast<std::size_t>(n);
        }
        return size_ >= archive::kIndexRecordSize;
    }

    static constexpr std::size_t kPiece = 4096 * archive::kIndexRecordSize;
    platform::File file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0, size_ = 0;
};

}  // namespace

void CStorage::RecordStep(int camera, int slot, const archive::IndexRecord& record, bool displayed,
                          int& previous, FrameMap::Range& range) {
    if (displayed) range.Take(record.frame);
    frameMap_.Record(camera, slot, record.frame, record.position, previous);
}

void CStorage::TakeSlotFirst(const FrameMap::Range& range, Direction direction) {
    if (frameMap_.SlotFirst() == -1 && range.low != -1) {
        if (IsForward(direction)) playback_.nextPosition = range.low;
        frameMap_.SetSlotFirst(range.low);
    }
}

void CStorage::TakeSlotLast(const FrameMap::Range& range, Direction direction) {
    if (range.high != -1) {
        if (!IsForward(direction)) playback_.nextPosition = range.high;
        frameMap_.SetSlotLast(range.high);
    }
}

void CStorage::FinishFrameMap(int slot, Direction direction, Clock::time_point start, const char* prefix) {
    if (!frameMap_.HasSlotRange()) playback_.ClearCameraSets();
    playback_.camerasToShow = 0;
    const std::string p = prefix;
    log_.Write(p + "Подготовлена карта для слота " + std::to_string(slot) + " за " +
                   std::to_string(ElapsedMs(start)) + " мс. Индекс = 0. Направление " +
                   std::to_string(LogNumber(direction)),
               CLog::kProgress);
    log_.Write(p + "ОТЧЕТ: dwPlaying = " + std::to_string(playback_.camerasPlaying) +
                   " dwShow = " + std::to_string(playback_.camerasToShow) +
                   ", FirstFrameNumA = " + std::to_string(frameMap_.SlotFirst()) +
                   ", LastFrameNumA = " + std::to_string(frameMap_.SlotLast()),
               CLog::kProgress);
    // Last: clearing the flag lets the dispatcher show the slot.
    playback_.mapNotReady = false;
}

void CStorage::BuildFrameMapLocal(Direction direction) {
    const auto start = Clock::now();
    FrameMap::Range range;
    const int slot = playback_.currentSlot;
    playback_.nextPosition = -1;
    if (slot < 0) {
        // Nothing to map is a ready map: otherwise every later jump and step would wait for it.
        playback_.mapNotReady = false;
        return;
    }
    std::array<IndexRecords, kCameras> indexes;
    std::array<bool, kCameras> opened{}, displayed{};
    std::array<int, kCameras> previous{};
    for (int c = 0; c < kCameras; ++c) {
        const auto i = Index(c);
        frameMap_.ClearRow(c);
        previous[i] = -1;
        // Only shown cameras are read, so only theirs are opened.
        if (IsCameraShown(c)) opened[i] = indexes[i].Open(archive_.SlotPath(c, slot, SlotFile::Index));
        displayed[i] = IsCameraDisplayed(c, NeedFile::Open);
    }
    frameMap_.SetSlotRange(-1, -1);
    // Pass by pass, one record of each camera, as the recorder interleaves them in time.
    for (bool any = true; any;) {
        any = false;
        for (int c = 0; c < kCameras; ++c) {
            const auto i = Index(c);
            archive::IndexRecord record{};
            if (!opened[i] || !IsCameraShown(c) || !indexes[i].Next(record)) continue;
            any = true;
            log_.Write("cam: " + std::to_string(c) + " frame: " + std::to_string(record.frame) +
                           " position: " + std::to_string(record.position),
                       CLog::kProgress);
            RecordStep(c, slot, record, displayed[i], previous[i], range);
        }
        TakeSlotFirst(range, direction);
    }
    TakeSlotLast(range, direction);
    FinishFrameMap(slot, direction, start, "");
}

void CStorage::MapCameraNetwork(int camera, int slot, bool caching, std::vector<std::uint8_t>& bytes,
                                FrameMap::Range& range) {
    log_.Write("[!] Построение индексов для камеры " + std::to_string(camera), CLog::kProgress);
    frameMap_.ClearRow(camera);
    int previous = -1;
    // A camera still being copied plays once in: its frames count in the range already.
    const bool late = playback_.lateSlot == slot && (playback_.lateCameras & CameraMask(camera)) != 0;
    const bool displayed =
        IsCameraDisplayed(camera, NeedFile::Open) || (late && IsCameraDisplayed(camera, NeedFile::No));
    CRemoteFile file;
    std::string path;
    if (caching && IsSlotCached(camera, slot)) {
        file.SetSource(FileSource::Disk());
        path = cache_->CachedPath(camera, slot, "idx");
    } else {
        archive_.reader->Access().Prepare(file);
        path = archive_.SlotPath(camera, slot, SlotFile::Index);
    }
    if (file.Open(path, CRemoteFile::kModeShareReadWrite, 0)) {
        // One request per camera crosses the network.
        const std::int64_t n = file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (n > 0) {
            const auto records =
                archive::ParseIndex(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
            for (const archive::IndexRecord& r : records)
                RecordStep(camera, slot, r, displayed, previous, range);
        }
    }
    log_.Write("[!] Индексы построены для камеры " + std::to_string(camera), CLog::kProgress);
    file.Close();
}

bool CStorage::BuildFrameMapNetwork(Direction direction) {
    const auto start = Clock::now();
    const int slot = playback_.currentSlot;
    playback_.nextPosition = -1;
    log_.Write("[!] Построение карты кадров", CLog::kProgress);
    if (slot < 0) {
        playback_.mapNotReady = false;
    } else {
        // Held for the build, as the server expects of a player that reads a slot.
        CRemoteFind find;
        find.Connect(archive_.server);
        log_.Write("[!] Файлы проверены", CLog::kProgress);
        frameMap_.SetSlotRange(-1, -1);
        std::vector<std::uint8_t> bytes(archive::kMaxIndexBytes);
        const bool caching = CachingOn();
        FrameMap::Range range;
        for (int c = 0; c < kCameras; ++c) {
            if (IsCameraShown(c)) MapCameraNetwork(c, slot, caching, bytes, range);
        }
        TakeSlotFirst(range, direction);
        TakeSlotLast(range, direction);
        FinishFrameMap(slot, direction, start, "[+] ");
        find.Close();
    }
    log_.Write("[!] Завершение построения карты", CLog::kProgress);
    return true;
}

void CStorage::RunFrameMap() {
    const Direction direction = playback_.direction;
    if (archive_.mode == ArchiveMode::Local) {
        BuildFrameMapLocal(direction);
    } else {
        while (!BuildFrameMapNetwork(direction)) {
        }
    }
}

bool CStorage::StartFrameMap() {
    return frameMapThread_.Start("framemap", [this] { RunFrameMap(); });
}

void CStorage::RecomputeFrameRange() {
    std::int32_t low = -1, high = -1;
    for (int c = 0; c < kCameras; ++c) {
        const std::int32_t first = frameMap_.CameraFirst(c), last = frameMap_.CameraLast(c);
        if (first < 0 || last < 0 || !IsCameraDisplayed(c, NeedFile::Open)) continue;
        if (low == -1 || first < low) low = first;
        if (high == -1 || last > high) high = last;
    }
    frameMap_.SetSlotRange(low, high);
    if (low == -1 || high == -1) playback_.ClearCameraSets();
}

}  // namespace tovira
