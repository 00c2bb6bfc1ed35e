#pragma once
// The export job: which cameras, over which time ranges, into which kind of file; and its run,
// which writes each camera's recorded frames of the ranges into one AVI or MP4 file and signs a
// manifest of the files beside them. CStorage forwards its export operations here.
//
// Threads: the window thread fills the job between exports (cameras, ranges, format, origin,
// under jobMutex_). Then one export thread (the export dialog's "export" thread, or the worker of
// tovira-archive export) runs ExportCamera or Run, while the window thread polls the progress
// counters and may set the abort and skip requests (atomics). The work buffers and everything a
// camera's export keeps while it runs belong to the export thread alone. What the export needs of
// the rest of the engine comes through Engine, asked on the export thread at the moment of use.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"
#include "Prompts.h"
#include "display/Jpeg.h"
#include "engine/ExportManifest.h"
#include "engine/Mp4Writer.h"
#include "platform/System.h"

namespace tovira {

class ArchiveReader;
class SlotCache;

class Exporter {
  public:
    struct Entry {
        int camera = -1;
        int width = 0, height = 0;
    };
    struct Range {
        int start = 0, end = 0;  // seconds of the day, start <= end
    };
    static constexpr int kMaxCameras = 20;
    static constexpr int kMaxRanges = 100;
    // Empty: the camera's ranges hold no frame; no file is written and nothing is shown.
    enum class Result { Done, Skipped, Failed, Empty };
    // The kind of file the job's cameras are written to. AVI shows every frame for
    // 1 / (25 - pause) seconds; MP4 shows each at its recorded time (the pause plays no part),
    // compressed at libx264's constant rate factor of the job.
    enum class Format { Avi, Mp4 };
    // The AVI file's pause, 0 to 24: the frames a second its rate stays below the recording's 25.
    struct Pause {
        static constexpr int kMax = 24;
        int value = 0;
    };

    // What an export of the job's cameras came to.
    struct Report {
        static constexpr const char* kNothingInRanges = "Выбрана пустая область. Экспорт завершен";
        std::vector<int> passedOver;          // cameras whose ranges hold no frame
        std::vector<std::string> whole;       // files of cameras written whole
        std::vector<std::string> partial;     // files cut short by a skip, an abort or a failure
        bool failed = false;                  // a camera failed or was aborted; the later ones were not tried
        std::vector<ExportedCamera> cameras;  // each file written, whole or partial, as the manifest lists it
        SignedExport manifest;                // the manifest signed beside the files when any was written
        // Not one camera had a frame in the ranges.
        bool NothingInRanges() const {
            return !failed && whole.empty() && partial.empty() && !passedOver.empty();
        }
    };

    // What the export needs of the rest of the engine.
    struct Engine {
        // The selected date's folders, which of them holds a camera's slot, their indexes and files.
        std::function<ArchiveReader&()> reader;
        std::function<std::string()> date;  // the selected day's folder name
        std::function<std::string(int camera)> cameraName;
        std::function<bool(int camera)> isShown;
        // The slot cache when slots are read through it (network mode with caching), else null.
        std::function<SlotCache*()> cache;
        // What the manifest names as the archive: the server in network mode, else the reader's roots.
        std::function<bool()> networkMode;
        std::function<std::string()> server;
    };

    // `home` keeps the key that signs the manifests.
    Exporter(Prompts& prompts, CLog& log, std::string home, Engine engine);
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // --- The job, filled by the window thread between exports ---------------------------------
    void ClearCameras();
    // False when the list is full or the size is not within 1 x 1 to 720 x 576.
    bool AddCamera(int camera, int width, int height);
    int CameraCount() const;
    Entry CameraAt(int i) const;
    void ClearRanges();
    // False when the list is full or the range is not 0 <= start <= end <= 86399.
    bool AddRange(int start, int end);
    int RangeCount() const;
    Range RangeAt(int i) const;
    void SetFormat(Format format, int rateFactor);
    Format FileFormat() const;
    // What the manifest names as the exporting program ("tovira" unless set) and the server.
    void SetOrigin(std::string program, std::string serverName);

    // --- The run, on the export thread --------------------------------------------------------
    // Writes entry `index` over the ranges into one file of the job's format in `folder`: every
    // recorded frame that some range holds, once, in time order. Done also when the camera is
    // not shown (nothing written). The file carries its NameFor only once the camera is written
    // whole; until then, and for good when the camera is skipped, aborted or fails, the name ends
    // in "_partial.avi" (or "_partial.mp4").
    Result ExportCamera(int index, const std::string& folder, Pause pause);
    // ExportCamera for each camera of the job in turn until one fails: `starting` hears of each
    // index before its export begins, `finished` of its result. Then, when any file was written,
    // the signed manifest of the files and the archive files they were made from.
    Report Run(const std::string& folder, Pause pause, const std::function<void(int index)>& starting,
               const std::function<void(Result result)>& finished);
    // The file of the last ExportCamera that created one, under the name it has now.
    std::string FileName() const;

    // --- Progress of the camera under way, read from any thread --------------------------------
    int Percent() const { return percent_; }
    int Processed() const { return processed_; }
    int Total() const { return total_; }
    void RequestAbort() { abortRequested_ = true; }
    void RequestSkip() { skipRequested_ = true; }

    // "<date>_cam<N>_HHMMSSDDMMYYYY.avi" (or ".mp4") for an export started at `at`.
    static std::string NameFor(const std::string& date, int camera, const platform::LocalTime& at,
                               Format format = Format::Avi);

  private:
    // One camera's export reports its progress, takes the requests and names its file here.
    friend class CameraExport;
    // The job as one camera's export reads it.
    struct CameraJob {
        Entry entry;
        std::vector<Range> ranges;
        Format format = Format::Avi;
        int rateFactor = 0;
    };
    // The job with entry `index` (an empty entry when there is none); the file name is cleared.
    CameraJob TakeCameraJob(int index);
    // Shows and logs that the format's encoder is missing; false then.
    bool EncoderAvailable(Format format);
    // Skipped or Failed once a skip or abort has been asked for, which it clears; else nullopt.
    std::optional<Result> TakeRequest();
    void SetFileName(std::string path);
    // Writes and signs the manifest of `cameras` into `folder`, and logs the outcome.
    SignedExport SignManifest(const std::string& folder, const std::vector<ExportedCamera>& cameras);

    Prompts& prompts_;
    CLog& log_;
    const std::string home_;
    const Engine engine_;

    mutable std::mutex jobMutex_;
    std::vector<Entry> cameras_;                      // guarded by jobMutex_
    std::vector<Range> ranges_;                       // guarded by jobMutex_
    Format format_ = Format::Avi;                     // guarded by jobMutex_
    int rateFactor_ = Mp4Writer::kDefaultRateFactor;  // guarded by jobMutex_
    std::string program_ = "tovira", serverName_;     // guarded by jobMutex_
    // Written by the export thread.
    std::string fileName_;       // guarded by jobMutex_
    ExportedCamera lastCamera_;  // of the last ExportCamera; guarded by jobMutex_

    // The export thread's own: a paused player keeps its pictures and frames untouched. Left
    // unwritten, they take no memory until an export uses them.
    static constexpr std::size_t kBufferBytes = CJpeg::kMaxPictureBytes;
    std::unique_ptr<std::uint8_t[]> decodedPicture_;
    std::unique_ptr<std::uint8_t[]> compressedFrame_;

    // Written by the export thread, read by the window thread without a lock.
    std::atomic<int> total_{0}, processed_{0}, percent_{0};
    // Set by the window thread, cleared by the export thread when it acts on them.
    std::atomic<bool> abortRequested_{false}, skipRequested_{false};
};

}  // namespace tovira
