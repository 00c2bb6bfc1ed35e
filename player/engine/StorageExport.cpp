// CStorage: the export job and the export of one camera's time ranges to an AVI or MP4 file.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "display/Jpeg.h"
#include "engine/AviWriter.h"
#include "signing/ExportSigning.h"
#include "engine/Mp4Writer.h"
#include "engine/Storage.h"
#include "platform/Tree.h"

namespace tovira {
namespace {

constexpr int kSecondsPerDay = 24 * 3600;
constexpr int kSecondsPerSlot = archive::kFramesPerSlot / archive::kFramesPerSecond;
// The disk is checked on frame numbers that are multiples of this (every 12 seconds recorded).
constexpr std::int32_t kDiskCheckFrames = 300;
constexpr std::uint64_t kMinFreeKilobytes = 400;
const char* const kStreamName = "Export Results";

// A day's name becomes part of a file name: it must stay one plain name inside the folder.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The frames the ranges ask for: each range runs from its start to the end of the slot that
// holds its end. Overlapping and touching spans are joined, so a frame lies in at most one.
struct FrameSpan {
    std::int32_t first, last;
};

std::vector<FrameSpan> FrameSpans(const std::vector<CStorage::ExportRange>& ranges) {
    std::vector<FrameSpan> spans;
    for (const CStorage::ExportRange& r : ranges) {
        spans.push_back({r.start * archive::kFramesPerSecond,
                         archive::FirstFrameOfSlot(r.end / kSecondsPerSlot + 1) - 1});
    }
    std::sort(spans.begin(), spans.end(),
              [](const FrameSpan& a, const FrameSpan& b) { return a.first < b.first; });
    std::vector<FrameSpan> joined;
    for (const FrameSpan& span : spans) {
        if (!joined.empty() && span.first <= joined.back().last + 1) {
            joined.back().last = std::max(joined.back().last, span.last);
        } else {
            joined.push_back(span);
        }
    }
    return joined;
}

bool InSpans(const std::vector<FrameSpan>& spans, std::int32_t frame) {
    const auto after = std::upper_bound(spans.begin(), spans.end(), frame,
                                        [](std::int32_t t, const FrameSpan& span) { return t < span.first; });
    return after != spans.begin() && frame <= std::prev(after)->last;
}

// A record of slot `slot` is exported when it has a picture, lies in its own slot and in a span.
bool Exported(const std::vector<FrameSpan>& spans, int slot, std::int32_t frame) {
    return archive::FrameInSlot(frame, slot) && InSpans(spans, frame);
}

// Runs `f` when the scope ends, however it ends.
template <typename F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};
template <typename F>
AtExit(F) -> AtExit<F>;

// The name a file has until its camera is written whole: "_partial" before the extension.
std::string PartialPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return path.substr(0, dot) + "_partial" + path.substr(dot);
}

// Scales a bottom-up picture of w x h (rows of `w` x 3 bytes) onto the whole top-down surface of
// the same pixel layout by dropping or repeating rows and columns, never blending. `columns` holds
// each surface column's source byte offset for the picture width it was made for.
void Stretch(const std::uint8_t* picture, int w, int h, QImage& surface, std::vector<std::size_t>& columns,
             int& columnsFor) {
    const int width = surface.width(), height = surface.height();
    if (columnsFor != w) {
        columns.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            columns[static_cast<std::size_t>(x)] = static_cast<std::size_t>(static_cast<std::int64_t>(x) * w / width) * 3;
        }
        columnsFor = w;
    }
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < height; ++y) {
        const int sy = h - 1 - static_cast<int>(static_cast<std::int64_t>(y) * h / height);
        const std::uint8_t* src = picture + static_cast<std::size_t>(sy) * row;
        std::uint8_t* dst = surface.scanLine(y);
        if (w == width) {
            std::memcpy(dst, src, row);
            continue;
        }
        for (const std::size_t at : columns) {
            dst[0] = src[at];
            dst[1] = src[at + 1];
            dst[2] = src[at + 2];
            dst += 3;
        }
    }
}

// Scales planar 4:2:0 pictures onto the output's planes by dropping or repeating rows and columns,
// never blending, as Stretch does for blue-green-red ones. Column tables are kept per source width.
class PlaneStretch {
public:
  void Apply(const VideoWriter::Picture& from, VideoWriter::Picture& to) {
      if (for_ != std::pair{from.width, to.width}) {
          for (int p = 0; p < 2; ++p) {
              const int sw = Side(from.width, p), dw = Side(to.width, p);
              auto& columns = columns_[static_cast<std::size_t>(p)];
              columns.resize(static_cast<std::size_t>(dw));
              for (int x = 0; x < dw; ++x) {
                  columns[static_cast<std::size_t>(x)] = static_cast<int>(std::int64_t{x} * sw / dw);
              }
          }
          for_ = {from.width, to.width};
      }
      for (int i = 0; i < 3; ++i) {
          const auto& columns = columns_[i == 0 ? 0u : 1u];
          const int sh = Side(from.height, i == 0 ? 0 : 1), dh = Side(to.height, i == 0 ? 0 : 1);
          for (int y = 0; y < dh; ++y) {
              const std::uint8_t* src =
                  from.planes[i] + static_cast<std::ptrdiff_t>(std::int64_t{y} * sh / dh) * from.strides[i];
              std::uint8_t* dst = to.planes[i] + static_cast<std::ptrdiff_t>(y) * to.strides[i];
              for (std::size_t x = 0; x < columns.size(); ++x) dst[x] = src[columns[x]];
          }
      }
  }

private:
    static int Side(int size, int plane) { return plane == 0 ? size : (size + 1) / 2; }
    std::pair<int, int> for_ {-1, -1};
    std::array<std::vector<int>, 2> columns_;  // luma, chroma
};

// The camera's name at (10, 10) and the time of day at (10, 40) in RGB(200, 200, 50), blended
// into the picture's planes through a coverage mask that is drawn again only when the time's text
// changes (once a second of recording).
class ExportOverlay {
public:
    ExportOverlay(int width, const QString& caption) : mask_(width, kRows, QImage::Format_Alpha8), caption_(caption) {
        font_.setFamily(QStringLiteral("Arial Cyr"));
        font_.setPixelSize(26);  // a character cell 30 pixels high
        font_.setWeight(QFont::Bold);
    }

    void Stamp(VideoWriter::Picture& p, int seconds) {
        char clock[16];
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
        if (clock_ != clock) Draw(clock);
        const int rows = std::min(kRows, p.height), width = std::min(mask_.width(), p.width);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* a = mask_.constScanLine(y);
            std::uint8_t* luma = p.planes[0] + static_cast<std::ptrdiff_t>(y) * p.strides[0];
            for (int x = 0; x < width; ++x) {
                if (a[x]) luma[x] = Blend(luma[x], kLuma, a[x]);
            }
        }
        // Chroma blends with the mean coverage of the four pixels it stands for.
        for (int y = 0; y < (rows + 1) / 2; ++y) {
            const std::uint8_t* a0 = mask_.constScanLine(2 * y);
            const std::uint8_t* a1 = mask_.constScanLine(std::min(2 * y + 1, rows - 1));
            std::uint8_t* cb = p.planes[1] + static_cast<std::ptrdiff_t>(y) * p.strides[1];
            std::uint8_t* cr = p.planes[2] + static_cast<std::ptrdiff_t>(y) * p.strides[2];
            for (int x = 0; x < (width + 1) / 2; ++x) {
                const int x1 = std::min(2 * x + 1, width - 1);
                const int sum = a0[2 * x] + a0[x1] + a1[2 * x] + a1[x1];
                if (sum == 0) continue;
                const int coverage = (sum + 2) / 4;
                cb[x] = Blend(cb[x], kCb, coverage);
                cr[x] = Blend(cr[x], kCr, coverage);
            }
        }
    }

private:
    static constexpr int kRows = 80;  // both lines with room for descenders
    // RGB(200, 200, 50) in BT.601 video range.
    static constexpr int kLuma = 173, kCb = 62, kCr = 139;

    static std::uint8_t Blend(int under, int over, int alpha) {
        return static_cast<std::uint8_t>(under + ((over - under) * alpha + (over > under ? 127 : -127)) / 255);
    }
    void Draw(const char* clock) {
        clock_ = clock;
        mask_.fill(0);
        QPainter painter(&mask_);
        painter.setFont(font_);
        painter.setPen(Qt::white);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
        painter.drawText(QRect(10, 10, mask_.width(), 30), flags, caption_);
        painter.drawText(QRect(10, 40, mask_.width(), 30), flags, QString::fromLatin1(clock));
    }

    QImage mask_;
    QString caption_;
    QFont font_;
    std::string clock_;
};

}  // namespace

void CStorage::ClearExportCameras() {
    std::lock_guard lock(exportMutex_);
    exportCameras_.clear();
}

bool CStorage::AddExportCamera(int position, int width, int height) {
    if (position < 0 || position >= cameraCount_ || width < 1 || height < 1 || width > 720 || height > 576) {
        return false;
    }
    std::lock_guard lock(exportMutex_);
    if (static_cast<int>(exportCameras_.size()) >= kMaxExportCameras) return false;
    exportCameras_.push_back({CameraAt(position), width, height});
    return true;
}

int CStorage::ExportCameraCount() const {
    std::lock_guard lock(exportMutex_);
    return static_cast<int>(exportCameras_.size());
}

CStorage::ExportEntry CStorage::ExportCameraAt(int i) const {
    std::lock_guard lock(exportMutex_);
    if (i < 0 || i >= static_cast<int>(exportCameras_.size())) return {};
    return exportCameras_[static_cast<std::size_t>(i)];
}

void CStorage::ClearExportRanges() {
    std::lock_guard lock(exportMutex_);
    exportRanges_.clear();
}

bool CStorage::AddExportRange(int start, int end) {
    if (start < 0 || start > end || end >= kSecondsPerDay) return false;
    std::lock_guard lock(exportMutex_);
    if (static_cast<int>(exportRanges_.size()) >= kMaxExportRanges) return false;
    exportRanges_.push_back({start, end});
    return true;
}

int CStorage::ExportRangeCount() const {
    std::lock_guard lock(exportMutex_);
    return static_cast<int>(exportRanges_.size());
}

CStorage::ExportRange CStorage::ExportRangeAt(int i) const {
    std::lock_guard lock(exportMutex_);
    if (i < 0 || i >= static_cast<int>(exportRanges_.size())) return {};
    return exportRanges_[static_cast<std::size_t>(i)];
}

std::string CStorage::ExportFileName() const {
    std::lock_guard lock(exportMutex_);
    return exportFile_;
}

void CStorage::SetExportFormat(ExportFormat format, int quality) {
    std::lock_guard lock(exportMutex_);
    exportFormat_ = format;
    exportQuality_ = quality;
}

CStorage::ExportFormat CStorage::ExportFileFormat() const {
    std::lock_guard lock(exportMutex_);
    return exportFormat_;
}

std::string CStorage::ExportName(const std::string& date, int camera, const platform::LocalTime& at,
                                 ExportFormat format) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_cam%d_%02d%02d%02d%02d%02d%04d%s", camera, at.hour, at.minute,
                  at.second, at.day, at.month, at.year, format == ExportFormat::Mp4 ? ".mp4" : ".avi");
    return date + stamp;
}

int CStorage::ExportCamera(int index, const std::string& folder, int pause) {
    exportAbort_ = false;
    exportSkip_ = false;  // a request left from the previous camera is not for this one
    exportTotal_ = 0;
    exportProcessed_ = 0;
    exportPercent_ = 0;
    const ExportEntry entry = ExportCameraAt(index);
    std::vector<ExportRange> ranges;
    ExportFormat format = ExportFormat::Avi;
    int quality = 0;
    {
        std::lock_guard lock(exportMutex_);
        ranges = exportRanges_;
        format = exportFormat_;
        quality = exportQuality_;
        exportFile_.clear();
    }
    if (!ValidCamera(entry.camera) || pause < 0 || pause > 24) return kExportFailed;
    const int camera = entry.camera;
    // What the manifest says of this camera, kept for ExportJob however the export ends.
    ExportedCamera record;
    record.number = camera;
    record.name = CameraName(camera);
    for (const ExportRange& r : ranges) record.ranges.emplace_back(r.start, r.end);
    const AtExit keep {[&] {
        std::lock_guard lock(exportMutex_);
        exported_ = std::move(record);
    }};

    const bool mp4 = format == ExportFormat::Mp4;
    if (!(mp4 ? Mp4Writer::EncoderAvailable() : AviWriter::EncoderAvailable())) {
        const std::string codec = mp4 ? "H.264" : "DivX";
        prompts_.Message("Кодек " + codec + " не установлен. Экспорт невозможен.", {}, Prompts::Buttons::Ok,
                         Prompts::Icon::Error);
        log_.Write("Кодек " + codec + " не установлен", CLog::kError);
        return kExportFailed;
    }
    if (!IsCameraShown(camera)) return kExportDone;

    // Which of the date's folders holds each slot, the recorded slots the ranges reach (each once,
    // in order), and the frames they hold by their indexes: all records of those slots for the
    // progress, the ones the ranges ask for to tell whether there is anything to export.
    const auto presence = reader_->SlotPresence(camera);
    const auto& dateFolders = reader_->DateFolders();
    const auto folderOf = [&](int slot) -> const DayFolder* {
        const std::uint8_t at = presence[static_cast<std::size_t>(slot)];
        return at == 0 || at > dateFolders.size() ? nullptr : dateFolders[at - 1u];
    };
    const auto sourcePath = [&](int slot, const char* extension) {
        const DayFolder* day = folderOf(slot);
        return day ? archive::JoinPath(archive::CameraFolder(day->name, camera), std::to_string(slot) + "." + extension)
                   : std::string();
    };
    const std::vector<FrameSpan> spans = FrameSpans(ranges);
    std::vector<int> reached;
    for (const FrameSpan& span : spans) {
        for (int s = archive::SlotOfFrame(span.first); s <= archive::SlotOfFrame(span.last); ++s) {
            if (presence[static_cast<std::size_t>(s)] != 0 && (reached.empty() || reached.back() < s)) {
                reached.push_back(s);
            }
        }
    }
    const bool caching = CachingOn();
    int total = 0, wanted = 0;
    for (const int s : reached) {
        std::optional<std::vector<archive::IndexRecord>> records;
        signing::Sha256 digest;
        if (caching && IsSlotCached(camera, s)) {
            CRemoteFile indexFile;
            indexFile.SetSource(FileSource::Disk());
            if (indexFile.Open(cache_->CachedPath(camera, s, "idx"), CRemoteFile::kModeShareReadWrite, 0)) {
                records = ReadIndexFile(indexFile, &digest);
            }
        } else if (const DayFolder* day = folderOf(s)) {
            records = reader_->ReadIndex(*day, camera, s, &digest);
        }
        if (!records) continue;
        const std::uint64_t size = digest.Size();
        record.sources.push_back({sourcePath(s, "idx"), size, digest.Finish()});
        total += static_cast<int>(records->size());
        for (const archive::IndexRecord& r : *records) wanted += Exported(spans, s, r.frame) ? 1 : 0;
    }
    if (wanted == 0) return kExportEmpty;
    exportTotal_ = total;

    if (!platform::MakeFolder(folder) && errno != EACCES) {
        prompts_.Message("Ошибка создания директории Export", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        return kExportFailed;
    }
    const std::string path = archive::JoinPath(folder, ExportName(date_, camera, platform::Now(), format));
    // Written under the partial name: whatever ends the export early leaves a file that says so.
    const std::string partial = PartialPath(path);
    std::unique_ptr<VideoWriter> output;
    if (mp4) {
        output = std::make_unique<Mp4Writer>(quality);
    } else {
        output = std::make_unique<AviWriter>(archive::kFramesPerSecond - pause);
    }
    VideoWriter& writer = *output;
    const VideoWriter::Status opened = PlainName(date_)
                                           ? writer.Open(partial, entry.width, entry.height, kStreamName)
                                           : VideoWriter::Status::CreateFile;
    if (opened != VideoWriter::Status::Ok) {
        if (opened == VideoWriter::Status::CreateFile) {
            prompts_.Message("Ошибка создания файла", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
            log_.Write("Ошибка создания файла при экспорте \"" + partial + "\"", CLog::kError);
        } else {
            prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
            log_.Write((opened == VideoWriter::Status::AddStream
                            ? "Ошибка создания потока данных при экспорте для камеры #"
                            : "Ошибка установки формата потока данных для камеры #") +
                           std::to_string(camera),
                       CLog::kError);
        }
        return kExportFailed;
    }
    {
        std::lock_guard lock(exportMutex_);
        exportFile_ = partial;
    }

    ExportOverlay overlay(entry.width, QString::fromStdString(CameraName(camera)));
    // Pictures of another size or kind go through blue-green-red, as the decoder writes them.
    QImage surface(entry.width, entry.height, QImage::Format_BGR888);
    std::vector<std::size_t> columns;
    int columnsFor = -1;
    std::uint8_t* picture = exportWork_[0].get();
    // The export's own buffers: a paused player keeps its pictures and frames untouched.
    std::uint8_t* compressed = exportWork_[1].get();
    VideoWriter::Picture planes;
    PlaneStretch stretchPlanes;
    CRemoteFile file;

    int processed = 0;
    std::int32_t lastFrame = -1;  // of the frames taken: the file keeps time order
    for (const int s : reached) {
        file.Close();
        bool open = false;
        // The slot is copied into the cache first, so that it is read as the player reads it.
        if (caching && !IsSlotCached(camera, s)) {
            cache_->CopyCameraSlot(camera, s, presence[static_cast<std::size_t>(s)] - 1, "Export");
        }
        if (caching && IsSlotCached(camera, s)) {
            file.SetSource(FileSource::Disk());
            open = file.Open(cache_->CachedPath(camera, s, "vid"), CRemoteFile::kModeShareReadWrite, 0);
        } else if (const DayFolder* day = folderOf(s)) {
            open =
                reader_->OpenFile(file, archive::VideoPath(day->path, camera, s, reader_->Separator(*day)));
        }
        if (!open) continue;
        // The slot's digest takes in every byte the export reads of it, and the rest of the file.
        signing::Sha256 digest;
        VideoScan scan(file, &digest);
        const auto endSlot = [&] {
            scan.Drain();
            const std::uint64_t size = digest.Size();
            record.sources.push_back({sourcePath(s, "vid"), size, digest.Finish()});
        };
        archive::FrameHeader header{0, 0};
        while (scan.Next(header)) {
            exportProcessed_ = ++processed;
            exportPercent_ =
                static_cast<int>(std::min<std::int64_t>(100, std::int64_t{processed} * 100 / total));
            if (exportAbort_ || exportSkip_) {
                const bool skip = !exportAbort_;
                (skip ? exportSkip_ : exportAbort_) = false;
                endSlot();
                return skip ? kExportSkipped : kExportFailed;  // the writer closes the file, partial
            }
            const std::int32_t t = header.frame;
            if (header.length == 0 || t <= lastFrame || !Exported(spans, s, t)) {
                scan.Skip();
                continue;
            }
            lastFrame = t;
            if (scan.ReadPicture(compressed, kPictureBytes) && writer.NextPicture(planes)) {
                int w = 0, h = 0, channels = 0;
                // A colour 4:2:0 frame decodes into planes: the output's own when it has the
                // output size, else the work buffer's, to be stretched from there.
                const bool planar =
                    CJpeg::Yuv420Size(compressed, header.length, w, h) &&
                    static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 / 2 <= kPictureBytes;
                const bool sameSize = planar && w == planes.width && h == planes.height;
                VideoWriter::Picture source;
                if (planar && !sameSize) {
                    source.width = w;
                    source.height = h;
                    source.strides[0] = w;
                    source.strides[1] = source.strides[2] = w / 2;
                    source.planes[0] = picture;
                    source.planes[1] = picture + static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
                    source.planes[2] =
                        source.planes[1] + static_cast<std::size_t>(w / 2) * static_cast<std::size_t>(h / 2);
                }
                bool direct = false, decoded = false;
                if (planar) {
                    VideoWriter::Picture& into = sameSize ? planes : source;
                    direct = CJpeg::DecodeYuv420(compressed, header.length, w, h, into.planes, into.strides);
                }
                if (!direct) {
                    decoded = CJpeg::Decode(compressed, header.length, picture, kPictureBytes, 1, w, h, channels);
                }
                if (direct || (decoded && (channels == 1 || channels == 3))) {
                    if (!direct && channels == 1) {
                        // Grey becomes three equal bytes a pixel, from the end so that it fits in place.
                        for (std::size_t i = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
                             i-- > 0;) {
                            picture[i * 3] = picture[i * 3 + 1] = picture[i * 3 + 2] = picture[i];
                        }
                    }
                    if (t % kDiskCheckFrames == 0) {
                        const auto free = platform::FreeDiskBytes(folder);
                        if (free && *free / 1024 < kMinFreeKilobytes &&
                            prompts_.Message("Недостаточно места на диске. Продолжить?", {},
                                             Prompts::Buttons::RetryCancel,
                                             Prompts::Icon::Warning) == Prompts::Answer::Cancel) {
                            endSlot();
                            return kExportFailed;
                        }
                    }
                    if (direct && !sameSize) stretchPlanes.Apply(source, planes);
                    if (direct) {
                        writer.FullRangeToVideo();
                    } else {
                        Stretch(picture, w, h, surface, columns, columnsFor);
                        writer.FromBgr(surface.constBits(), static_cast<int>(surface.bytesPerLine()));
                    }
                    overlay.Stamp(planes, t / archive::kFramesPerSecond);
                    if (!writer.WritePicture(t)) {
                        log_.Write("Ошибка сжатия кадра при экспорте для камеры #" + std::to_string(camera),
                                   CLog::kError);
                        // A full disk shows here: the user must not take the cut file for the export.
                        prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
                        endSlot();
                        return kExportFailed;
                    }
                    record.firstFrame = record.frames++ == 0 ? t : record.firstFrame;
                    record.lastFrame = t;
                }
            }
        }
        endSlot();
    }
    if (!writer.Close() || !platform::RenameFile(partial, path)) {
        log_.Write("Ошибка записи файла при экспорте \"" + partial + "\"", CLog::kError);
        prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        return kExportFailed;
    }
    {
        std::lock_guard lock(exportMutex_);
        exportFile_ = path;
    }
    return kExportDone;
}

CStorage::ExportReport CStorage::ExportJob(const std::string& folder, int pause,
                                           const std::function<void(int index)>& starting,
                                           const std::function<void(int result)>& finished) {
    ExportReport report;
    const int n = ExportCameraCount();
    for (int i = 0; i < n && !report.failed; ++i) {
        starting(i);
        const int result = ExportCamera(i, folder, pause);
        const std::string file = ExportFileName();
        if (result == kExportEmpty) {
            report.passedOver.push_back(ExportCameraAt(i).camera);
        } else if (!file.empty()) {
            (result == kExportDone ? report.whole : report.partial).push_back(file);
        }
        if (!file.empty()) {
            std::lock_guard lock(exportMutex_);
            exported_.file = std::filesystem::path(file).filename().string();
            exported_.partial = result != kExportDone;
            report.cameras.push_back(exported_);
        }
        report.failed = result == kExportFailed;
        finished(result);
    }
    if (!report.cameras.empty()) report.manifest = SignExport(folder, report.cameras);
    return report;
}

void CStorage::SetExportOrigin(std::string program, std::string serverName) {
    std::lock_guard lock(exportMutex_);
    exportProgram_ = std::move(program);
    exportServerName_ = std::move(serverName);
}

SignedExport CStorage::SignExport(const std::string& folder, const std::vector<ExportedCamera>& cameras) {
    ExportManifest manifest;
    {
        std::lock_guard lock(exportMutex_);
        manifest = NewManifest(exportProgram_);
        manifest.serverName = exportServerName_.empty() ? server_ : exportServerName_;
    }
    if (mode_ == kNetwork) {
        manifest.serverAddress = server_;
    } else {
        manifest.serverName.clear();
        manifest.roots = reader_->Roots();
    }
    manifest.day = date_;
    manifest.cameras = cameras;
    SignedExport result = WriteSignedManifest(folder, std::move(manifest), home_);
    if (result.ok) {
        log_.Write("Манифест экспорта подписан ключом " + result.fingerprint, CLog::kProgress);
    } else {
        log_.Write("Манифест экспорта не записан: " + result.error, CLog::kError);
    }
    return result;
}

}  // namespace tovira
