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

std::int32_t CStorage::MapEntry(int camera, int k) const {
    if (!ValidCamera(camera) || k < 0 || k >= kFramesPerSlot) return kMapNone;
    return frameMap_[Index(camera)][static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
}

std::int32_t CStorage::CameraFirstFrame(int camera) const {
    return ValidCamera(camera) ? firstFrame_[Index(camera)].load() : -1;
}

std::int32_t CStorage::CameraLastFrame(int camera) const {
    return ValidCamera(camera) ? lastFrame_[Index(camera)].load() : -1;
}

void CStorage::ClearMapRow(int camera) {
    for (auto& entry : frameMap_[Index(camera)]) entry.store(kMapNone, std::memory_order_relaxed);
    firstFrame_[Index(camera)] = -1;
    lastFrame_[Index(camera)] = -1;
}

void CStorage::RecordStep(int camera, int slot, std::int32_t frame, std::int32_t position, bool displayed,
                          int& kp, std::int32_t& low, std::int32_t& high) {
    const auto c = Index(camera);
    if (firstFrame_[c] == -1) firstFrame_[c] = frame;
    lastFrame_[c] = frame;
    if (displayed) {
        if (low == -1 || frame < low) low = frame;
        if (high == -1 || frame > high) high = frame;
    }
    // Records outside the slot move the camera's range but not the map.
    const std::int32_t k = frame - slot * kFramesPerSlot;
    if (k < 0 || k >= kFramesPerSlot) return;
    auto& row = frameMap_[c];
    if (kp >= 0) {
        for (std::int32_t j = kp + 1; j < k; ++j)
            row[static_cast<std::size_t>(j)].store(kMapGap, std::memory_order_relaxed);
    }
    row[static_cast<std::size_t>(k)].store(position, std::memory_order_relaxed);
    kp = k;
}

void CStorage::FinishFrameMap(int slot, int direction, Clock::time_point start, const char* prefix) {
    if (FirstFrameNumA == -1 || LastFrameNumA == -1) {
        dwPlaying = 0;
        dwShow = 0;
    }
    dwShow = 0;
    const std::string p = prefix;
    log_.Write(p + "Подготовлена карта для слота " + std::to_string(slot) + " за " +
                   std::to_string(ElapsedMs(start)) + " мс. Индекс = 0. Направление " +
                   std::to_string(direction),
               CLog::kProgress);
    log_.Write(p + "ОТЧЕТ: dwPlaying = " + std::to_string(dwPlaying) + " dwShow = " + std::to_string(dwShow) +
                   ", FirstFrameNumA = " + std::to_string(FirstFrameNumA) +
                   ", LastFrameNumA = " + std::to_string(LastFrameNumA),
               CLog::kProgress);
    // Last: clearing the flag lets the dispatcher show the slot.
    mapNotReady_ = false;
}

void CStorage::BuildFrameMapLocal(int direction) {
    const auto start = Clock::now();
    std::int32_t low = -1, high = -1;
    const int slot = currentSlot_;
    NextPlayingFrame = -1;
    if (slot < 0) {
        // Nothing to map is a ready map: otherwise every later jump and step would wait for it.
        mapNotReady_ = false;
        return;
    }
    std::array<IndexRecords, kCameras> indexes;
    std::array<bool, kCameras> opened{}, displayed{};
    std::array<int, kCameras> kp{};
    for (int c = 0; c < kCameras; ++c) {
        const auto i = Index(c);
        ClearMapRow(c);
        kp[i] = -1;
        // Only shown cameras are read, so only theirs are opened.
        if (IsCameraShown(c)) opened[i] = indexes[i].Open(SlotPath(c, slot, false));
        displayed[i] = IsCameraDisplayed(c, true);
    }
    FirstFrameNumA = -1;
    LastFrameNumA = -1;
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
            RecordStep(c, slot, record.frame, record.position, displayed[i], kp[i], low, high);
        }
        if (FirstFrameNumA == -1 && low != -1) {
            if (direction == 0) NextPlayingFrame = low;
            FirstFrameNumA = low;
        }
    }
    if (high != -1) {
        if (direction == 1) NextPlayingFrame = high;
        LastFrameNumA = high;
    }
    FinishFrameMap(slot, direction, start, "");
}

bool CStorage::BuildFrameMapNetwork(int direction) {
    const auto start = Clock::now();
    std::int32_t low = -1, high = -1;
    const int slot = currentSlot_;
    NextPlayingFrame = -1;
    log_.Write("[!] Построение карты кадров", CLog::kProgress);
    if (slot < 0) {
        mapNotReady_ = false;
    } else {
        // Held for the build, as the server expects of a player that reads a slot.
        CRemoteFind find;
        find.Connect(server_);
        log_.Write("[!] Файлы проверены", CLog::kProgress);
        FirstFrameNumA = -1;
        LastFrameNumA = -1;
        std::vector<std::uint8_t> bytes(archive::kMaxIndexBytes);
        const bool caching = CachingOn();
        for (int c = 0; c < kCameras; ++c) {
            if (!IsCameraShown(c)) continue;
            log_.Write("[!] Построение индексов для камеры " + std::to_string(c), CLog::kProgress);
            ClearMapRow(c);
            int kp = -1;
            // A camera still being copied plays once in: its frames count in the range already.
            const bool late = lateSlot_ == slot && (lateCameras_ & CameraMask(c)) != 0;
            const bool displayed = IsCameraDisplayed(c, true) || (late && IsCameraDisplayed(c, false));
            CRemoteFile file;
            std::string path;
            if (caching && IsSlotCached(c, slot)) {
                file.SetSource(FileSource::Disk());
                path = cache_->CachedPath(c, slot, "idx");
            } else {
                reader_->Access().Prepare(file);
                path = SlotPath(c, slot, false);
            }
            if (file.Open(path, CRemoteFile::kModeShareReadWrite, 0)) {
                // One request per camera crosses the network.
                const std::int64_t n = file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                if (n > 0) {
                    const auto records = archive::ParseIndex(
                        std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
                    for (const archive::IndexRecord& r : records) {
                        RecordStep(c, slot, r.frame, r.position, displayed, kp, low, high);
                    }
                }
            }
            log_.Write("[!] Индексы построены для камеры " + std::to_string(c), CLog::kProgress);
            file.Close();
        }
        if (FirstFrameNumA == -1 && low != -1) {
            if (direction == 0) NextPlayingFrame = low;
            FirstFrameNumA = low;
        }
        if (high != -1) {
            if (direction == 1) NextPlayingFrame = high;
            LastFrameNumA = high;
        }
        FinishFrameMap(slot, direction, start, "[+] ");
        find.Close();
    }
    log_.Write("[!] Завершение построения карты", CLog::kProgress);
    return true;
}

void CStorage::RunFrameMap() {
    const int direction = direction_;
    if (mode_ == kLocal) {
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
        const std::int32_t first = firstFrame_[Index(c)], last = lastFrame_[Index(c)];
        if (first < 0 || last < 0 || !IsCameraDisplayed(c, true)) continue;
        if (low == -1 || first < low) low = first;
        if (high == -1 || last > high) high = last;
    }
    FirstFrameNumA = low;
    LastFrameNumA = high;
    if (low == -1 || high == -1) {
        dwShow = 0;
        dwPlaying = 0;
    }
}

}  // namespace tovira
