/*
 * Holds the export job under jobMutex_ and runs it one camera after another. Run calls
 * ExportCamera, which copies the job with TakeCameraJob and leaves planning, the output file and
 * the frames to a CameraExport. The two methods communicate through fields: fileName_, cleared as
 * a camera starts, tells Run whether a file was made, and lastCamera_ carries its manifest record.
 * After the loop SignManifest signs what was collected. jobMutex_ is not recursive, so a method
 * that locks it must not be called while it is held.
 */
#include "engine/Exporter.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "ArchiveFormat.h"
#include "engine/AviWriter.h"
#include "engine/CameraExport.h"
#include "engine/Mp4Writer.h"

namespace tovira {
namespace {

constexpr int kSecondsPerDay = 24 * 3600;
constexpr int kMaxWidth = 720, kMaxHeight = 576;

// Runs `f` when the scope ends, however it ends.
template <typename F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};
template <typename F>
AtExit(F) -> AtExit<F>;

}  // namespace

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
    // Tested under the same lock as the append, so the list cannot outgrow the cap. A camera added
    // twice is kept twice.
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
    // An index out of range gives an entry with camera -1, which ExportCamera would refuse.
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
    // Out of range gives 0 to 0, which looks like a real range at the start of the day, so callers
    // must stay below RangeCount.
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

std::string Exporter::NameFor(const std::string& date, int camera, const platform::LocalTime& at,
                              Format format) {
    // Camera 3 at 14:05:09 on day 7, month 3 of 2024 gives "_cam3_14050907032024.avi" after the
    // date.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_cam%d_%02d%02d%02d%02d%02d%04d%s", camera, at.hour, at.minute,
                  at.second, at.day, at.month, at.year, format == Format::Mp4 ? ".mp4" : ".avi");
    return date + stamp;
}

// The copy is made under one lock, so later changes to the job do not reach a camera under way.
// Without an entry at `index` the camera stays -1.
Exporter::CameraJob Exporter::TakeCameraJob(int index) {
    std::lock_guard lock(jobMutex_);
    CameraJob job;
    if (index >= 0 && index < static_cast<int>(cameras_.size()))
        job.entry = cameras_[static_cast<std::size_t>(index)];
    job.ranges = ranges_;
    job.format = format_;
    job.rateFactor = rateFactor_;
    // A name left from the camera before would make Run report that file again for a camera that
    // wrote none.
    fileName_.clear();
    return job;
}

// In Run the Failed that follows ends the loop, so the message appears at most once per run.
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
    // An abort wins over a skip. With both set, this call clears the abort and returns Failed; the
    // skip stays set until ExportCamera next starts.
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
    // Must stand after `record` and before the CameraExport: destruction runs in reverse, so the
    // record is moved out once the CameraExport that refers to it is gone, while `record` itself
    // still exists.
    const AtExit keep{[&] {
        std::lock_guard lock(jobMutex_);
        lastCamera_ = std::move(record);
    }};
    if (!EncoderAvailable(job.format)) return Result::Failed;
    // Done with no file name: Run then puts the camera in none of the report's lists.
    if (!engine_.isShown(camera)) return Result::Done;

    CameraExport cameraExport(*this, job, record);
    // Planning comes before OpenOutput so that a camera without frames leaves no file behind.
    if (!cameraExport.Plan()) return Result::Empty;
    total_ = cameraExport.Total();
    if (!cameraExport.OpenOutput(folder, pause)) return Result::Failed;
    return cameraExport.WriteSlots();
}

Exporter::Report Exporter::Run(const std::string& folder, Pause pause,
                               const std::function<void(int index)>& starting,
                               const std::function<void(Result result)>& finished) {
    Report report;
    const int count = CameraCount();
    // The failing camera still goes through the whole body, so its cut file is listed and signed.
    // If the second of three is aborted midway, the manifest names two files and the third camera
    // is not tried.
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
        // A local archive is identified by its root folders instead, so a name set by SetOrigin is
        // dropped here.
        manifest.serverName.clear();
        manifest.roots = engine_.reader().Roots();
    }
    manifest.day = engine_.date();
    manifest.cameras = cameras;
    // A manifest that cannot be written is logged and returned in the result; it does not set the
    // report's `failed`.
    SignedExport result = WriteSignedManifest(folder, std::move(manifest), home_);
    if (result.ok) {
        log_.Write("Манифест экспорта подписан ключом " + result.fingerprint, CLog::kProgress);
    } else {
        log_.Write("Манифест экспорта не записан: " + result.error, CLog::kError);
    }
    return result;
}

}  // namespace tovira
