/*
 * Exports chosen cameras' time ranges of one day to video files and reports how it went. RunExport
 * turns the command line into ExportOptions, prepares a CStorage with the day and its cameras, and
 * queues ranges and cameras as a job. The job runs on a worker thread while the calling thread
 * polls it, draws progress and passes on an interrupt. The two threads talk through atomics, and
 * the outcome is read only after the worker is joined. ReportExport then prints the files and
 * throws Failure for whatever must end in a failing exit status.
 */
#include "Export.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "Commands.h"
#include "InterruptRequest.h"
#include "Play.h"
#include "Registry.h"
#include "StderrPrompts.h"
#include "engine/Mp4Writer.h"
#include "engine/Storage.h"
#include "platform/System.h"
#include "platform/Tree.h"

namespace tovira::tool {

// The limits spelled out here, such as --pause 0-24 and the two sizes, are enforced separately in
// ParseExportOptions, so a change to one needs the same change in the other.
const char* const kExportHelp =
    "usage: tovira-archive export [ROOTS] --date D --camera N[,N...] --range HH:MM:SS-HH:MM:SS [--range "
    "...]\n"
    "                             [--size 720x576|360x288] [--format avi|mp4] [--pause P]\n"
    "                             [--quality high|medium|low] --out DIR [--player-home HOME]\n"
    "Writes one file per camera into DIR, named DATE_camN_HHMMSSDDMMYYYY.avi (or .mp4) after the\n"
    "time the camera's export starts. Every frame recorded in the ranges is stamped with the camera's name\n"
    "and time; a range runs to the end of the two-minute slot that holds its end. 360x288 writes\n"
    "384x288 pictures. --format avi (the default) writes MPEG-4 video in AVI, every frame shown alike:\n"
    "--pause 0-24 lowers the frame rate to 25 - P frames a second (default 0). --format mp4 writes H.264\n"
    "in MP4 with each frame at its recorded time, so the file plays at the speed of the recording and\n"
    "the gaps between recordings stay jumps of time; --quality sets its compression (default medium).\n"
    "Each recorded frame goes into the file at most once, in time order, however the ranges overlap.\n"
    "A camera with nothing recorded in the ranges is passed over with a line on stderr. A file carries\n"
    "_partial before its extension until its camera is written whole, and keeps it when the export fails\n"
    "or is interrupted (Ctrl-C), with the frames written so far. Prints each file written.\n"
    "Beside the files go manifest.json (what was exported, from which archive files, with SHA-256\n"
    "digests), its Ed25519 signature manifest.sig and the public key export.pub; stderr names the\n"
    "key's fingerprint. The key is made on first use as keys/export.key in the player's home:\n"
    "--player-home HOME, else the registry's HomeDir, else $XDG_DATA_HOME/tovira or\n"
    "~/.local/share/tovira. 'tovira-archive verify-export' checks an export.\n";

namespace {

// Joins the --camera lists into one, in order of first mention and without repeats: --camera 3,5
// --camera 5,1 gives 3, 5, 1. A repeat let through would be queued twice by FillExportJob.
std::vector<int> ExportCameras(const Args& args) {
    std::vector<int> cameras;
    for (const std::string& list : args.All("camera")) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = list.find(',', from);
            // substr takes a length, not an end, hence comma - from. The last word has no comma
            // after it and runs to the end of the text.
            const std::string word =
                list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            const auto camera = ParseInt(word);
            if (!camera || *camera < 0 || *camera >= archive::kCameras) {
                throw UsageError{"--camera must list camera numbers from 0 to 19, not '" + list + "'"};
            }
            bool listed = false;
            for (const int c : cameras) listed = listed || c == *camera;
            if (!listed) cameras.push_back(*camera);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    if (cameras.empty()) throw UsageError{"--camera is required"};
    return cameras;
}

// ParseTimeOfDay counts in frames, but a range is stored in seconds of the day: 00:01:30 is parsed
// as 90 * kFramesPerSecond and kept as 90. Overlapping ranges are passed on as given.
std::vector<CStorage::ExportRange> Ranges(const Args& args) {
    std::vector<CStorage::ExportRange> ranges;
    for (const std::string& text : args.All("range")) {
        const std::size_t dash = text.find('-');
        // Without a dash both ends stay empty, so the single test below rejects a missing dash
        // along with an unreadable time.
        const auto start =
            dash == std::string::npos ? std::nullopt : ParseTimeOfDay(text.substr(0, dash), false);
        const auto end =
            dash == std::string::npos ? std::nullopt : ParseTimeOfDay(text.substr(dash + 1), false);
        // A start equal to the end is accepted. Both remainders must be zero, or the divisions
        // below would silently drop part of a second.
        if (!start || !end || *start > *end || *start % archive::kFramesPerSecond != 0 ||
            *end % archive::kFramesPerSecond != 0) {
            throw UsageError{"--range must be HH:MM:SS-HH:MM:SS, start not after end, not '" + text + "'"};
        }
        ranges.push_back({*start / archive::kFramesPerSecond, *end / archive::kFramesPerSecond});
    }
    if (ranges.empty()) throw UsageError{"--range is required"};
    // The message spells the limit out as text, so it has to be changed together with
    // kMaxExportRanges.
    if (ranges.size() > static_cast<std::size_t>(CStorage::kMaxExportRanges)) {
        throw UsageError{"at most 100 ranges"};
    }
    return ranges;
}

}  // namespace

std::string PlayerHome(const Args& args) {
    if (const auto home = args.Get("player-home")) return *home;
    CRegistry key;
    std::string value;
    // The player's own limit on the value's length.
    constexpr std::size_t kValueBytes = 255;
    // A key that does not open, a value that cannot be read and an empty value are treated alike:
    // no error, just the default folder from LogBase, which also creates it.
    if (key.Open(CRegistry::kSharedKey) == CRegistry::Status::Ok &&
        key.Query("HomeDir", kValueBytes, value) == CRegistry::Status::Ok && !value.empty()) {
        return value;
    }
    return LogBase();
}

namespace {

// What the command line asks of the export, checked before anything is opened.
struct ExportOptions {
    std::string date, out;
    std::vector<int> cameras;
    std::vector<CStorage::ExportRange> ranges;
    bool half = false, mp4 = false;
    int pause = 0;
    int quality = Mp4Writer::kDefaultRateFactor;
};

ExportOptions ParseExportOptions(const Args& args) {
    if (!args.Positional().empty())
        throw UsageError{"unexpected argument '" + args.Positional().front() + "'"};
    ExportOptions o;
    o.date = args.Require("date");
    if (!archive::ParseDateName(o.date)) throw UsageError{"--date must be DD-MM-YYYY, not '" + o.date + "'"};
    o.cameras = ExportCameras(args);
    o.ranges = Ranges(args);
    const std::string size = args.Get("size").value_or("720x576");
    if (size != "720x576" && size != "360x288") throw UsageError{"--size must be 720x576 or 360x288"};
    o.half = size == "360x288";
    o.pause = args.GetInt("pause", 0, 0, 24);
    const std::string format = args.Get("format").value_or("avi");
    if (format != "avi" && format != "mp4") throw UsageError{"--format must be avi or mp4"};
    o.mp4 = format == "mp4";
    // Presence counts here, not the value: --pause 0 with mp4 is refused too, although 0 is the
    // default.
    if (o.mp4 && args.Has("pause")) throw UsageError{"--pause applies to AVI files only"};
    if (!o.mp4 && args.Has("quality")) throw UsageError{"--quality applies to MP4 files only"};
    if (const auto name = args.Get("quality")) {
        // -1 marks a name not found in the table, which works as long as no rate factor in
        // kQualities is negative.
        o.quality = -1;
        for (const Mp4Writer::Quality& q : Mp4Writer::kQualities) {
            if (*name == q.name) o.quality = q.rateFactor;
        }
        if (o.quality < 0) throw UsageError{"--quality must be high, medium or low"};
    }
    o.out = args.Require("out");
    return o;
}

void FillExportJob(CStorage& storage, const ExportOptions& o) {
    storage.SetExportFormat(o.mp4 ? CStorage::ExportFormat::Mp4 : CStorage::ExportFormat::Avi, o.quality);
    for (const CStorage::ExportRange& range : o.ranges) storage.AddExportRange(range.start, range.end);
    // AddExportCamera wants a position in the storage's camera list, not a camera number: if the
    // list holds 4 and 7, camera 7 is added as position 1. ShowCameras fills that list and must
    // have run before; a camera missing from it would be left out of the job without a message.
    for (const int camera : o.cameras) {
        for (int position = 0; position < storage.CameraCount(); ++position) {
            if (storage.CameraAt(position) == camera)
                storage.AddExportCamera(position, o.half ? 384 : 720, o.half ? 288 : 576);
        }
    }
}

// How a job run on its own thread came out.
struct ExportOutcome {
    CStorage::ExportReport report;
    // A camera number, not an index into the job. It stays -1 unless a camera's result is Failed.
    int failedCamera = -1;
    bool interrupted = false;
};

// Runs the job on a worker thread and shows each camera's progress on stderr until it ends: a
// line rewritten in place on a terminal, a line every 10 % elsewhere. An interrupt aborts the
// export like the dialog's abort: the file is closed, partial.
ExportOutcome RunExportJob(CStorage& storage, const ExportOptions& o) {
    std::optional<InterruptRequest> interrupt;
    // Installed before the worker starts, so that an early Ctrl-C already counts as a request. The
    // optional lets the handlers go before the function returns.
    interrupt.emplace();
    // Index of the camera in work within the job, written by the worker's callback and read by the
    // polling loop; -1 until the first camera is reported.
    std::atomic<int> current{-1};
    std::atomic<bool> done{false};
    ExportOutcome outcome;
    std::thread worker([&] {
        outcome.report = storage.ExportJob(
            o.out, CStorage::ExportPause{o.pause}, [&](int i) { current = i; },
            [&](CStorage::ExportResult result) {
                if (result == CStorage::ExportResult::Failed) {
                    outcome.failedCamera = storage.ExportCameraAt(current).camera;
                }
            });
        // Set last, once the report is stored, because it is what ends the polling loop.
        done = true;
    });
    const bool terminal = platform::IsTerminal(2);
    int shownCamera = -1, shown = -1;
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Asked stays true, so the abort is requested again on each round. The loop does not break
        // out here: it must wait until the worker has wound up the job.
        if (InterruptRequest::Asked()) storage.RequestExportAbort();
        // One copy per round, so that the camera compared and the camera printed are the same even
        // if the worker moves on in between.
        const int i = current;
        if (i != shownCamera) {
            if (terminal && shown >= 0) std::fputc('\n', stderr);
            shownCamera = i;
            shown = -1;
        }
        const int percent = storage.ExportPercent();
        // Off a terminal a line appears when the tens digit changes: 19 to 20 prints, 20 to 21
        // does not. After a change of camera shown is -1, and -1 / 10 is 0 in integer division, so
        // the first line comes at 10 % or above.
        if (i >= 0 && storage.ExportTotal() > 0 && percent != shown &&
            (terminal || percent / 10 != shown / 10)) {
            shown = percent;
            std::fprintf(
                stderr,
                terminal ? "\rcamera %d: %3d%% (%d of %d frames)" : "camera %d: %3d%% (%d of %d frames)\n",
                storage.ExportCameraAt(i).camera, percent, storage.ExportProcessed(), storage.ExportTotal());
        }
    }
    // The worker writes outcome without a lock; the join makes it complete and visible to this
    // thread.
    worker.join();
    outcome.interrupted = InterruptRequest::Asked();
    // Default signal handling returns before the report is printed, so a Ctrl-C from here on ends
    // the process at once.
    interrupt.reset();
    if (terminal && shown >= 0) std::fputc('\n', stderr);
    return outcome;
}

// The files on stdout, the rest on stderr; a failure as the exception that sets the exit status.
void ReportExport(const ExportOutcome& outcome) {
    // File names are printed and flushed before the first throw, so a failed export still tells
    // the caller which files it left.
    const CStorage::ExportReport& report = outcome.report;
    for (const std::string& file : report.whole) std::printf("%s\n", file.c_str());
    for (const std::string& file : report.partial) std::printf("%s\n", file.c_str());
    std::fflush(stdout);
    if (report.NothingInRanges()) throw Failure{CStorage::ExportReport::kNothingInRanges};
    if (report.manifest.ok) {
        std::fprintf(stderr, "tovira-archive export: manifest signed with key %s\n",
                     report.manifest.fingerprint.c_str());
    } else if (!report.cameras.empty()) {
        // Reached only when cameras were exported; with none, an absent manifest is not an error.
        throw Failure{"the manifest was not written: " + report.manifest.error};
    }
    for (const int camera : report.passedOver) {
        std::fprintf(stderr, "tovira-archive export: camera %d passed over: nothing recorded in the ranges\n",
                     camera);
    }
    // The interrupt changes only the wording. A Ctrl-C that comes too late to make the job fail
    // leaves the export a success.
    if (report.failed) {
        std::string what = "the export of camera " + std::to_string(outcome.failedCamera) +
                           (outcome.interrupted ? " was interrupted" : " failed");
        if (!report.partial.empty()) what += "; the frames written so far are in " + report.partial.back();
        throw Failure{what};
    }
}

}  // namespace

int RunExport(const Args& args) {
    const ExportOptions options = ParseExportOptions(args);
    StderrPrompts prompts;
    const std::string home = PlayerHome(args);
    platform::MakeFolders(home);
    // prompts is declared before storage, so it is destroyed after it and outlives the engine that
    // was given it.
    auto storage = std::make_unique<CStorage>(prompts, home);
    ConfigureEngine(*storage, args);
    storage->SetExportOrigin("tovira-archive", args.Get("server").value_or(""));
    if (!storage->SelectDate(options.date))
        throw Failure{"no day folder " + options.date + " under the archive roots"};
    // The order matters from here: the day is selected first, ShowCameras then fills the camera
    // list, and FillExportJob looks its positions up in that list.
    ShowCameras(*storage, options.cameras, options.date);
    FillExportJob(*storage, options);
    ReportExport(RunExportJob(*storage, options));
    return 0;
}

}  // namespace tovira::tool
