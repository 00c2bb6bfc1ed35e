/*
 * Turns one camera's recorded slots into a single AVI or MP4 file and notes the source files and
 * written frames in the manifest record. Plan must run first and return true: it fills the
 * presence row, the spans, the slot list and the record total the later steps rely on. OpenOutput
 * then makes the writer and the picture, and WriteSlots passes each slot through WriteSlot to
 * TakeFrame, which decodes a wanted frame into the writer's picture, fills it in and writes it. A
 * result from TakeFrame ends the loops above it and leaves the partial name in place; only a run
 * through all slots reaches Finish.
 */
#include "engine/CameraExport.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "engine/AviWriter.h"
#include "engine/Mp4Writer.h"
#include "engine/SlotCache.h"
#include "platform/Tree.h"
#include "signing/ExportSigning.h"

namespace tovira {
namespace {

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

using FrameSpan = CameraExport::FrameSpan;

std::vector<FrameSpan> FrameSpans(const std::vector<Exporter::Range>& ranges) {
    std::vector<FrameSpan> spans;
    for (const Exporter::Range& range : ranges) {
        spans.push_back({range.start * archive::kFramesPerSecond,
                         archive::FirstFrameOfSlot(range.end / kSecondsPerSlot + 1) - 1});
    }
    // Sorted by first frame, a span can only meet the last joined one, so a single pass is enough
    // to join them.
    std::sort(spans.begin(), spans.end(),
              [](const FrameSpan& a, const FrameSpan& b) { return a.first < b.first; });
    std::vector<FrameSpan> joined;
    for (const FrameSpan& span : spans) {
        // The + 1 joins spans that merely touch: 0-99 and 100-149 become 0-149. The max keeps the
        // longer end when a span lies wholly inside the one before it.
        if (!joined.empty() && span.first <= joined.back().last + 1) {
            joined.back().last = std::max(joined.back().last, span.last);
        } else {
            joined.push_back(span);
        }
    }
    return joined;
}

// Needs the sorted, disjoint spans of FrameSpans: the last span starting at or before the frame is
// then the only one that can hold it. With 0-99 and 200-299, frame 150 is tested against 0-99
// alone and fails; a frame before the first span has no candidate.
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
            // The slot indexes the row unchecked, so the ranges must lie within the day. Comparing
            // with the last entry keeps the list strictly ascending.
            if (presence[static_cast<std::size_t>(slot)] != 0 && (reached.empty() || reached.back() < slot)) {
                reached.push_back(slot);
            }
        }
    }
    return reached;
}

// The name a file has until its camera is written whole: "_partial" before the extension.
std::string PartialPath(const std::string& path) {
    // The path must have an extension: "a.b.avi" becomes "a.b_partial.avi", but without a dot the
    // second substr would throw.
    const std::size_t dot = path.rfind('.');
    return path.substr(0, dot) + "_partial" + path.substr(dot);
}

}  // namespace

CameraExport::CameraExport(Exporter& exporter, const Exporter::CameraJob& job, ExportedCamera& record)
    : exporter_(exporter),
      job_(job),
      camera_(job.entry.camera),
      record_(record),
      reader_(exporter.engine_.reader()) {}

const DayFolder* CameraExport::FolderOfSlot(int slot) const {
    const auto& dateFolders = reader_.DateFolders();
    // The row holds 1 + the folder's index, so 2 means dateFolders[1] and 0 means no recording. A
    // value past the list also gives null.
    const std::uint8_t at = presence_[static_cast<std::size_t>(slot)];
    return at == 0 || at > dateFolders.size() ? nullptr : dateFolders[at - 1u];
}

std::string CameraExport::SourcePath(int slot, const char* extension) const {
    const DayFolder* day = FolderOfSlot(slot);
    return day ? archive::JoinPath(archive::CameraFolder(day->name, camera_),
                                   std::to_string(slot) + "." + extension)
               : std::string();
}

void CameraExport::AddSource(int slot, const char* extension, signing::Sha256& digest) {
    // The size is taken before Finish closes the digest. Plan adds the index files and WriteSlot
    // the videos, so in the record all indexes come before the first video.
    const std::uint64_t size = digest.Size();
    record_.sources.push_back({SourcePath(slot, extension), size, digest.Finish()});
}

std::optional<std::vector<archive::IndexRecord>> CameraExport::ReadIndex(int slot, signing::Sha256& digest) {
    // A cached slot is read from the cache only: if that copy does not open, the index counts as
    // unreadable and the archive is not tried.
    if (cache_ && cache_->IsSlotCached(camera_, slot)) {
        CRemoteFile indexFile;
        indexFile.SetSource(FileSource::Disk());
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
bool CameraExport::Plan() {
    presence_ = reader_.SlotPresence(camera_);
    spans_ = FrameSpans(job_.ranges);
    // The order matters: the slots come from the spans and the presence row, and ReadIndex below
    // needs both presence_ and cache_ set.
    slots_ = RecordedSlots(spans_, presence_);
    cache_ = exporter_.engine_.cache();
    int wanted = 0;
    for (const int slot : slots_) {
        signing::Sha256 digest;
        const auto records = ReadIndex(slot, digest);
        if (!records) continue;
        AddSource(slot, "idx", digest);
        // Unwanted records count too, because TakeFrame advances the progress for every record it
        // meets. A slot with an unreadable index adds nothing here but stays in slots_, so its
        // video is still tried.
        total_ += static_cast<int>(records->size());
        for (const archive::IndexRecord& r : *records) wanted += Exported(spans_, slot, r.frame) ? 1 : 0;
    }
    // True also means total_ is above zero, which the division in TakeFrame depends on.
    return wanted > 0;
}

bool CameraExport::OpenOutput(const std::string& folder, Exporter::Pause pause) {
    folder_ = folder;
    // A refusal with EACCES does not end the export here; whether the file can be created in the
    // folder decides it below.
    if (!platform::MakeFolder(folder) && errno != EACCES) {
        exporter_.prompts_.Message("Ошибка создания директории Export", {}, Prompts::Buttons::Ok,
                                   Prompts::Icon::Error);
        return false;
    }
    const std::string date = exporter_.engine_.date();
    path_ = archive::JoinPath(folder, Exporter::NameFor(date, camera_, platform::Now(), job_.format));
    // Written under the partial name: whatever ends the export early leaves a file that says so.
    partialPath_ = PartialPath(path_);
    if (job_.format == Exporter::Format::Mp4) {
        writer_ = std::make_unique<Mp4Writer>(job_.rateFactor);
    } else {
        // Every AVI picture shows equally long, so a larger pause lowers the rate and slows
        // playback. The pause must stay below kFramesPerSecond to keep the rate positive. MP4
        // takes the rate factor instead.
        writer_ = std::make_unique<AviWriter>(archive::kFramesPerSecond - pause.value);
    }
    const Exporter::Entry& entry = job_.entry;
    // A date that is not a plain name never reaches Open; it is reported like a file that could
    // not be created.
    const VideoWriter::Status opened =
        PlainName(date) ? writer_->Open(partialPath_, entry.width, entry.height, kStreamName)
                        : VideoWriter::Status::CreateFile;
    if (opened != VideoWriter::Status::Ok) {
        ShowOpenFailure(opened);
        return false;
    }
    exporter_.SetFileName(partialPath_);
    picture_ = std::make_unique<ExportPicture>(
        entry.width, entry.height, exporter_.engine_.cameraName(camera_), exporter_.decodedPicture_.get());
    return true;
}

void CameraExport::ShowOpenFailure(VideoWriter::Status status) {
    if (status == VideoWriter::Status::CreateFile) {
        exporter_.prompts_.Message("Ошибка создания файла", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        exporter_.log_.Write("Ошибка создания файла при экспорте \"" + partialPath_ + "\"", CLog::kError);
        return;
    }
    // The user sees one message for both remaining failures; only the log tells the stream from
    // its format.
    exporter_.prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
    exporter_.log_.Write(
        (status == VideoWriter::Status::AddStream ? "Ошибка создания потока данных при экспорте для камеры #"
                                                  : "Ошибка установки формата потока данных для камеры #") +
            std::to_string(camera_),
        CLog::kError);
}

bool CameraExport::OpenVideo(int slot) {
    // The cache wants the folder's index, hence the - 1; slots_ holds only slots with a nonzero
    // presence, so it is never negative. The second check sees whether the copy arrived; if not,
    // the video is read straight from the archive.
    if (cache_ && !cache_->IsSlotCached(camera_, slot)) {
        cache_->CopyCameraSlot(camera_, slot, presence_[static_cast<std::size_t>(slot)] - 1, "Export");
    }
    if (cache_ && cache_->IsSlotCached(camera_, slot)) {
        file_.SetSource(FileSource::Disk());
        return file_.Open(cache_->CachedPath(camera_, slot, "vid"), CRemoteFile::kModeShareReadWrite, 0);
    }
    if (const DayFolder* day = FolderOfSlot(slot)) {
        return reader_.OpenFile(file_, archive::VideoPath(day->path, camera_, slot, reader_.Separator(*day)));
    }
    return false;
}

Exporter::Result CameraExport::WriteSlots() {
    for (const int slot : slots_) {
        // A slot whose video does not open yields no result, so the export goes on with the next
        // one.
        if (const auto ended = WriteSlot(slot)) return *ended;
    }
    return Finish();
}

std::optional<Exporter::Result> CameraExport::WriteSlot(int slot) {
    file_.Close();
    if (!OpenVideo(slot)) return std::nullopt;
    // The slot's digest takes in every byte the export reads of it, and the rest of the file.
    signing::Sha256 digest;
    VideoScan scan(file_, &digest);
    std::optional<Result> ended;
    archive::FrameHeader header{0, 0};
    while (!ended && scan.Next(header)) ended = TakeFrame(scan, slot, header);
    // Runs after an early end as well, so the digest stored for the manifest covers the rest of
    // the file even when the user aborts.
    scan.Drain();
    AddSource(slot, "vid", digest);
    return ended;
}

std::optional<Exporter::Result> CameraExport::TakeFrame(VideoScan& scan, int slot,
                                                        const archive::FrameHeader& header) {
    exporter_.processed_ = ++processed_;
    // The 64-bit product cannot overflow. The cap at 100 is needed because a video may hold more
    // records than its index listed: 210 of 200 would give 105.
    exporter_.percent_ =
        static_cast<int>(std::min<std::int64_t>(100, std::int64_t{processed_} * 100 / total_));
    if (const auto request = exporter_.TakeRequest()) return request;  // the writer closes the file, partial
    const std::int32_t frame = header.frame;
    // Repeated or backward frame numbers are dropped, so the writer gets strictly rising ones.
    // Starting at -1 lets frame 0 through.
    if (header.length == 0 || frame <= lastFrameTaken_ || !Exported(spans_, slot, frame)) {
        scan.Skip();
        return std::nullopt;
    }
    // Set before the picture is read: if reading or decoding fails, a later record with the same
    // number is still passed over.
    lastFrameTaken_ = frame;
    std::uint8_t* compressed = exporter_.compressedFrame_.get();
    if (!scan.ReadPicture(compressed, Exporter::kBufferBytes) || !writer_->NextPicture(output_)) {
        return std::nullopt;
    }
    if (!picture_->Decode(compressed, header.length, output_)) return std::nullopt;
    // Only frames that are exported and decoded get here, so a multiple of 300 outside the spans
    // brings no check.
    if (frame % kDiskCheckFrames == 0 && !GoOnWithDisk()) return Result::Failed;
    picture_->Fill(*writer_, output_, frame / archive::kFramesPerSecond);
    if (!writer_->WritePicture(frame)) {
        exporter_.log_.Write("Ошибка сжатия кадра при экспорте для камеры #" + std::to_string(camera_),
                             CLog::kError);
        // A full disk shows here: the user must not take the cut file for the export.
        exporter_.prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        return Result::Failed;
    }
    // The old count picks the first frame: writing 40 and then 41 sets firstFrame to 40 while
    // frames is 0, and keeps it when frames is 1.
    record_.firstFrame = record_.frames++ == 0 ? frame : record_.firstFrame;
    record_.lastFrame = frame;
    return std::nullopt;
}

bool CameraExport::GoOnWithDisk() {
    const auto free = platform::FreeDiskBytes(folder_);
    // Unknown free space counts as enough. 409,600 bytes is 400 KB and passes; one byte less
    // rounds down to 399 and asks. Any answer but Cancel goes on, and the question returns at the
    // next check if space is still short.
    return !free || *free / 1024 >= kMinFreeKilobytes ||
           exporter_.prompts_.Message("Недостаточно места на диске. Продолжить?", {},
                                      Prompts::Buttons::RetryCancel,
                                      Prompts::Icon::Warning) != Prompts::Answer::Cancel;
}

Exporter::Result CameraExport::Finish() {
    // The file must be closed before it is renamed. If closing fails the rename is not tried, so
    // the full name never stands for a file that was not finished.
    if (!writer_->Close() || !platform::RenameFile(partialPath_, path_)) {
        exporter_.log_.Write("Ошибка записи файла при экспорте \"" + partialPath_ + "\"", CLog::kError);
        exporter_.prompts_.Message("Ошибка экспорта", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
        return Result::Failed;
    }
    exporter_.SetFileName(path_);
    return Result::Done;
}

}  // namespace tovira
