#include "engine/Exporter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <utility>

#include "ArchiveFormat.h"
#include "display/Jpeg.h"
#include "engine/ArchiveReader.h"
#include "engine/AviWriter.h"
#include "engine/ExportPicture.h"
#include "engine/ExportSigning.h"
#include "engine/SlotCache.h"
#include "net/RemoteFile.h"
#include "platform/Tree.h"

namespace tovira {
namespace {

constexpr int kSecondsPerDay = 24 * 3600;
constexpr int kSecondsPerSlot = archive::kFramesPerSlot / archive::kFramesPerSecond;
constexpr int kMaxWidth = 720, kMaxHeight = 576;
// The disk is checked on frame numbers that are multiples of this (every 12 seconds recorded).
constexpr std::int32_t kDiskCheckFrames = 300;
constexpr std::uint64_t kMinFreeKilobytes = 400;
constexpr std::size_t kBufferBytes = CJpeg::kMaxPictureBytes;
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

std::vector<FrameSpan> FrameSpans(const std::vector<Exporter::Range>& ranges) {
    std::vector<FrameSpan> spans;
    for (const Exporter::Range& range : ranges) {
        spans.push_back({range.start * archive::kFramesPerSecond,
                         archive::FirstFrameOfSlot(range.end / kSecondsPerSlot + 1) - 1});
    }
    std::sort(spans.begin(), spans.end(), [](const FrameSpan& a, const FrameSpan& b) { return a.first < b.first; });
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

// The recorded slots the spans reach, each once, in order.
std::vector<int> RecordedSlots(const std::vector<FrameSpan>& spans,
                               const std::array<std::uint8_t, archive::kSlotsPerDay>& presence) {
    std::vector<int> reached;
    for (const FrameSpan& span : spans) {
        for (int slot = archive::SlotOfFrame(span.first); slot <= archive::SlotOfFrame(span.last); ++slot) {
            if (presence[static_cast<std::size_t>(slot)] != 0 && (reached.empty() || reached.back() < slot)) {
                reached.push_back(slot);
            }
        }
    }
    return reached;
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

}  // namespace

// One camera's export on the export thread: the recorded slots its ranges reach, the output file,
// and the record the manifest keeps of it (`record`, which outlives the run).
class Exporter::CameraRun {
  public:
    CameraRun(Exporter& exporter, const CameraJob& job, ExportedCamera& record)
        : exporter_(exporter), job_(job), camera_(job.entry.camera), record_(record),
          reader_(exporter.engine_.reader()) {}

    // Reads the indexes of the slots the ranges reach; false when none of their records is wanted.
    bool Plan();
    int Total() const { return total_; }
    // Creates the file under its partial name; false (shown and logged) when it cannot.
    bool OpenOutput(const std::string& folder, Pause pause);
    // Writes the wanted frames of every slot, then gives the file its own name.
    Result WriteSlots(const std::string& folder);

  private:
    // The date folder that holds the slot's video file, or null.
    const DayFolder* FolderOfSlot(int slot) const;
    // The slot file's path below its archive root, as the manifest names it.
    std::string SourcePath(int slot, const char* extension) const;
    void AddSource(int slot, const char* extension, signing::Sha256& digest);
    std::optional<std::vector<archive::IndexRecord>> ReadIndex(int slot, signing::Sha256& digest);
    // The slot is copied into the cache first, so that it is read as the player reads it.
    bool OpenVideo(int slot);
    void ShowOpenFailure(VideoWriter::Status status);
    // Writes the slot's wanted frames; a result when the camera's export ends there.
    std::optional<Result> WriteSlot(int slot, const std::string& folder);
    std::optional<Result> TakeFrame(VideoScan& scan, int slot, const archive::FrameHeader& header,
                                    const std::string& folder);
    // False when the disk under `folder` is nearly full and the user will not go on.
    bool GoOnWithDisk(const std::string& folder);
    Result Finish();

    Exporter& exporter_;
    const CameraJob& job_;
    const int camera_;
    ExportedCamera& record_;
    ArchiveReader& reader_;
    SlotCache* cache_ = nullptr;  // when the slots are read through the cache
    std::array<std::uint8_t, archive::kSlotsPerDay> presence_ {};
    std::vector<FrameSpan> spans_;
    std::vector<int> slots_;  // recorded slots the spans reach, in order
    int total_ = 0;           // records of those slots
    int processed_ = 0;
    std::int32_t lastFrameTaken_ = -1;  // the file keeps time order
    std::string path_, partialPath_;
    std::unique_ptr<VideoWriter> writer_;
    std::unique_ptr<ExportPicture> picture_;
    VideoWriter::Picture output_;  // the writer's next picture
    CRemoteFile file_;
};

const DayFolder* Exporter::CameraRun::FolderOfSlot(int slot) const {
    const auto& dateFolders = reader_.DateFolders();
    const std::uint8_t at = presence_[static_cast<std::size_t>(slot)];
    return at == 0 || at > dateFolders.size() ? nullptr : dateFolders[at - 1u];
}

std::string Exporter::CameraRun::SourcePath(int slot, const char* extension) const {
    const DayFolder* day = FolderOfSlot(slot);
    return day ? archive::JoinPath(archive::CameraFolder(day->name, camera_), std::to_string(slot) + "." + extension)
               : std::string();
}

void Exporter::CameraRun::AddSource(int slot, const char* extension, signing::Sha256& digest) {
    const std::uint64_t size = digest.Size();
    record_.sources.push_back({SourcePath(slot, extension), size, digest.Finish()});
}

std::optional<std::vector<archive::IndexRecord>> Exporter::CameraRun::ReadIndex(int slot, signing::Sha256& digest) {
    if (cache_ && cache_->IsSlotCached(camera_, slot)) {
        CRemoteFile indexFile;
        indexFile.SetSource(false, {});
        if (!indexFile.Open(cache_->CachedPath(camera_, slot, "idx"), CRemoteFile::kModeShareReadWrite, 0)) {
            return std::nullopt;
        }
        return ReadIndexFile(indexFile, &digest);
    }
    if (const DayFolder* day = FolderOfSlot(slot)) return reader_.ReadIndex(*day, camera_, slot, &digest);
    return std::nullopt;
}

// Which of the date's folders holds each slot, the recorded slots the ranges reach, and the
// frames they hold by their indexes: all records of those slots for the progress, the ones the
// ranges ask for to tell whether there is anything to export.
bool Exporter::CameraRun::Plan() {
    presence_ = reader_.SlotPresence(camera_);
    spans_ = FrameSpans(job_.ranges);
    slots_ = RecordedSlots(spans_, presence_);
    cache_ = exporter_.engine_.cache();
    int wanted = 0;
    for (const int slot : slots_) {
        signing::Sha256 digest;
        const auto records = ReadIndex(slot, digest);
        if (!records) continue;
        AddSource(slot, "idx", digest);
        total_ += static_cast<int>(records->size());
        for (const archive::IndexRecord& r : *records) wanted += Exported(spans_, slot, r.frame) ? 1 : 0;
    }
    return wanted > 0;
}

bool Exporter::CameraRun::OpenOutput(const std::string& folder, Pause pause) {
    if (!platform::MakeFolder(folder) && errno != EACCES) {
        exporter_.prompts_.Message("Ошибка создания директории Export", {}, Prompts::Buttons::Ok,
                                   Prompts::Icon::Error);
        return false;
    }
    const std::string date = exporter_.engine_.date();
    path_ = archive::JoinPath(folder, NameFor(date, camera_, platform::Now(), job_.format));
    // Written under the partial name: whatever ends the export early leaves a file that says so.
    partialPath_ = PartialPath(path_);
    if (job_.format == Format::Mp4) {
        writer_ = std::make_unique<Mp4Writer>(job_.rateFactor);
    } else {
        writer_ = std::make_unique<AviWriter>(archive::kFramesPerSecond - pause.value);
    }
    const Entry& entry = job_.entry;
    const VideoWriter::Status opened = PlainName(date)
                                           ? writer_->Open(partialPath_, entry.width, entry.height, kStreamName)
                                           : VideoWriter::Status::CreateFile;
    if (opened != VideoWriter::Status::Ok) {
        ShowOpenFailure(opened);
        return false;
    }
    exporter_.SetFileName(partialPath_);
    picture_ = std::make_unique<ExportPicture>(entry.width, entry.height, exporter_.engine_.cameraName(camera_),
                                               exporter_.decodedPicture_.get());
    return true;
}

void Exporter::CameraRun::ShowOpenFailure(VideoWriter::Status status) {
    if (status == VideoWriter::Status::CreateFile) {
        exporter_.prompts_.Message("Ошибка создания файла", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        exporter_.log_.Write("Ошибка создания файла при экспорте \"" + partialPath_ + "\"", CLog::kError);
        return;
    }
    exporter_.prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
    exporter_.log_.Write((status == VideoWriter::Status::AddStream
                              ? "Ошибка создания потока данных при экспорте для камеры #"
                              : "Ошибка установки формата потока данных для камеры #") +
                             std::to_string(camera_),
                         CLog::kError);
}

bool Exporter::CameraRun::OpenVideo(int slot) {
    if (cache_ && !cache_->IsSlotCached(camera_, slot)) {
        cache_->CopyCameraSlot(camera_, slot, presence_[static_cast<std::size_t>(slot)] - 1, "Export");
    }
    if (cache_ && cache_->IsSlotCached(camera_, slot)) {
        file_.SetSource(false, {});
        return file_.Open(cache_->CachedPath(camera_, slot, "vid"), CRemoteFile::kModeShareReadWrite, 0);
    }
    if (const DayFolder* day = FolderOfSlot(slot)) {
        return reader_.OpenFile(file_, archive::VideoPath(day->path, camera_, slot, reader_.Separator(*day)));
    }
    return false;
}

Exporter::Result Exporter::CameraRun::WriteSlots(const std::string& folder) {
    for (const int slot : slots_) {
        if (const auto ended = WriteSlot(slot, folder)) return *ended;
    }
    return Finish();
}

std::optional<Exporter::Result> Exporter::CameraRun::WriteSlot(int slot, const std::string& folder) {
    file_.Close();
    if (!OpenVideo(slot)) return std::nullopt;
    // The slot's digest takes in every byte the export reads of it, and the rest of the file.
    signing::Sha256 digest;
    VideoScan scan(file_, &digest);
    std::optional<Result> ended;
    archive::FrameHeader header {0, 0};
    while (!ended && scan.Next(header)) ended = TakeFrame(scan, slot, header, folder);
    scan.Drain();
    AddSource(slot, "vid", digest);
    return ended;
}

std::optional<Exporter::Result> Exporter::CameraRun::TakeFrame(VideoScan& scan, int slot,
                                                               const archive::FrameHeader& header,
                                                               const std::string& folder) {
    exporter_.processed_ = ++processed_;
    exporter_.percent_ = static_cast<int>(std::min<std::int64_t>(100, std::int64_t {processed_} * 100 / total_));
    if (const auto request = exporter_.TakeRequest()) return request;  // the writer closes the file, partial
    const std::int32_t frame = header.frame;
    if (header.length == 0 || frame <= lastFrameTaken_ || !Exported(spans_, slot, frame)) {
        scan.Skip();
        return std::nullopt;
    }
    lastFrameTaken_ = frame;
    std::uint8_t* compressed = exporter_.compressedFrame_.get();
    if (!scan.ReadPicture(compressed, kBufferBytes) || !writer_->NextPicture(output_)) return std::nullopt;
    if (!picture_->Decode(compressed, header.length, output_)) return std::nullopt;
    if (frame % kDiskCheckFrames == 0 && !GoOnWithDisk(folder)) return Result::Failed;
    picture_->Fill(*writer_, output_, frame / archive::kFramesPerSecond);
    if (!writer_->WritePicture(frame)) {
        exporter_.log_.Write("Ошибка сжатия кадра при экспорте для камеры #" + std::to_string(camera_), CLog::kError);
        // A full disk shows here: the user must not take the cut file for the export.
        exporter_.prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        return Result::Failed;
    }
    record_.firstFrame = record_.frames++ == 0 ? frame : record_.firstFrame;
    record_.lastFrame = frame;
    return std::nullopt;
}

bool Exporter::CameraRun::GoOnWithDisk(const std::string& folder) {
    const auto free = platform::FreeDiskBytes(folder);
    return !free || *free / 1024 >= kMinFreeKilobytes ||
           exporter_.prompts_.Message("Недостаточно места на диске. Продолжить?", {}, Prompts::Buttons::RetryCancel,
                                      Prompts::Icon::Warning) != Prompts::Answer::Cancel;
}

Exporter::Result Exporter::CameraRun::Finish() {
    if (!writer_->Close() || !platform::RenameFile(partialPath_, path_)) {
        exporter_.log_.Write("Ошибка записи файла при экспорте \"" + partialPath_ + "\"", CLog::kError);
        exporter_.prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        return Result::Failed;
    }
    exporter_.SetFileName(path_);
    return Result::Done;
}

Exporter::Exporter(Prompts& prompts, CLog& log, std::string home, Engine engine)
    : prompts_(prompts),
      log_(log),
      home_(std::move(home)),
      engine_(std::move(engine)),
      decodedPicture_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBytes)),
      compressedFrame_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBytes)) {}

void Exporter::ClearCameras() {
    std::lock_guard lock(jobMutex_);
    cameras_.clear();
}

bool Exporter::AddCamera(int camera, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxWidth || height > kMaxHeight) return false;
    std::lock_guard lock(jobMutex_);
    if (static_cast<int>(cameras_.size()) >= kMaxCameras) return false;
    cameras_.push_back({camera, width, height});
    return true;
}

int Exporter::CameraCount() const {
    std::lock_guard lock(jobMutex_);
    return static_cast<int>(cameras_.size());
}

Exporter::Entry Exporter::CameraAt(int i) const {
    std::lock_guard lock(jobMutex_);
    if (i < 0 || i >= static_cast<int>(cameras_.size())) return {};
    return cameras_[static_cast<std::size_t>(i)];
}

void Exporter::ClearRanges() {
    std::lock_guard lock(jobMutex_);
    ranges_.clear();
}

bool Exporter::AddRange(int start, int end) {
    if (start < 0 || start > end || end >= kSecondsPerDay) return false;
    std::lock_guard lock(jobMutex_);
    if (static_cast<int>(ranges_.size()) >= kMaxRanges) return false;
    ranges_.push_back({start, end});
    return true;
}

int Exporter::RangeCount() const {
    std::lock_guard lock(jobMutex_);
    return static_cast<int>(ranges_.size());
}

Exporter::Range Exporter::RangeAt(int i) const {
    std::lock_guard lock(jobMutex_);
    if (i < 0 || i >= static_cast<int>(ranges_.size())) return {};
    return ranges_[static_cast<std::size_t>(i)];
}

void Exporter::SetFormat(Format format, int rateFactor) {
    std::lock_guard lock(jobMutex_);
    format_ = format;
    rateFactor_ = rateFactor;
}

Exporter::Format Exporter::FileFormat() const {
    std::lock_guard lock(jobMutex_);
    return format_;
}

void Exporter::SetOrigin(std::string program, std::string serverName) {
    std::lock_guard lock(jobMutex_);
    program_ = std::move(program);
    serverName_ = std::move(serverName);
}

std::string Exporter::FileName() const {
    std::lock_guard lock(jobMutex_);
    return fileName_;
}

void Exporter::SetFileName(std::string path) {
    std::lock_guard lock(jobMutex_);
    fileName_ = std::move(path);
}

std::string Exporter::NameFor(const std::string& date, int camera, const platform::LocalTime& at, Format format) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_cam%d_%02d%02d%02d%02d%02d%04d%s", camera, at.hour, at.minute, at.second,
                  at.day, at.month, at.year, format == Format::Mp4 ? ".mp4" : ".avi");
    return date + stamp;
}

Exporter::CameraJob Exporter::TakeCameraJob(int index) {
    std::lock_guard lock(jobMutex_);
    CameraJob job;
    if (index >= 0 && index < static_cast<int>(cameras_.size())) job.entry = cameras_[static_cast<std::size_t>(index)];
    job.ranges = ranges_;
    job.format = format_;
    job.rateFactor = rateFactor_;
    fileName_.clear();
    return job;
}

bool Exporter::EncoderAvailable(Format format) {
    const bool mp4 = format == Format::Mp4;
    if (mp4 ? Mp4Writer::EncoderAvailable() : AviWriter::EncoderAvailable()) return true;
    const std::string codec = mp4 ? "H.264" : "DivX";
    prompts_.Message("Кодек " + codec + " не установлен. Экспорт невозможен.", {}, Prompts::Buttons::Ok,
                     Prompts::Icon::Error);
    log_.Write("Кодек " + codec + " не установлен", CLog::kError);
    return false;
}

std::optional<Exporter::Result> Exporter::TakeRequest() {
    if (!abortRequested_ && !skipRequested_) return std::nullopt;
    const bool skip = !abortRequested_;
    (skip ? skipRequested_ : abortRequested_) = false;
    return skip ? Result::Skipped : Result::Failed;
}

Exporter::Result Exporter::ExportCamera(int index, const std::string& folder, Pause pause) {
    abortRequested_ = false;
    skipRequested_ = false;  // a request left from the previous camera is not for this one
    total_ = 0;
    processed_ = 0;
    percent_ = 0;
    const CameraJob job = TakeCameraJob(index);
    const int camera = job.entry.camera;
    if (camera < 0 || camera >= archive::kCameras || pause.value < 0 || pause.value > Pause::kMax) {
        return Result::Failed;
    }
    // What the manifest says of this camera, kept for Run however the export ends.
    ExportedCamera record;
    record.number = camera;
    record.name = engine_.cameraName(camera);
    for (const Range& range : job.ranges) record.ranges.emplace_back(range.start, range.end);
    const AtExit keep {[&] {
        std::lock_guard lock(jobMutex_);
        lastCamera_ = std::move(record);
    }};
    if (!EncoderAvailable(job.format)) return Result::Failed;
    if (!engine_.isShown(camera)) return Result::Done;

    CameraRun run(*this, job, record);
    if (!run.Plan()) return Result::Empty;
    total_ = run.Total();
    if (!run.OpenOutput(folder, pause)) return Result::Failed;
    return run.WriteSlots(folder);
}

Exporter::Report Exporter::Run(const std::string& folder, Pause pause, const std::function<void(int index)>& starting,
                               const std::function<void(Result result)>& finished) {
    Report report;
    const int count = CameraCount();
    for (int i = 0; i < count && !report.failed; ++i) {
        starting(i);
        const Result result = ExportCamera(i, folder, pause);
        const std::string file = FileName();
        if (result == Result::Empty) {
            report.passedOver.push_back(CameraAt(i).camera);
        } else if (!file.empty()) {
            (result == Result::Done ? report.whole : report.partial).push_back(file);
        }
        if (!file.empty()) {
            std::lock_guard lock(jobMutex_);
            lastCamera_.file = std::filesystem::path(file).filename().string();
            lastCamera_.partial = result != Result::Done;
            report.cameras.push_back(lastCamera_);
        }
        report.failed = result == Result::Failed;
        finished(result);
    }
    if (!report.cameras.empty()) report.manifest = SignManifest(folder, report.cameras);
    return report;
}

SignedExport Exporter::SignManifest(const std::string& folder, const std::vector<ExportedCamera>& cameras) {
    ExportManifest manifest;
    const std::string server = engine_.server();
    {
        std::lock_guard lock(jobMutex_);
        manifest = NewManifest(program_);
        manifest.serverName = serverName_.empty() ? server : serverName_;
    }
    if (engine_.networkMode()) {
        manifest.serverAddress = server;
    } else {
        manifest.serverName.clear();
        manifest.roots = engine_.reader().Roots();
    }
    manifest.day = engine_.date();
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
