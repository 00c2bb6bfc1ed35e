/*
 * Holds the tool's subcommands: a table pairs each name with its help text, accepted options and
 * handler. The archive-reading handlers here check their arguments first, then open the source
 * and, where a date is given, select it before asking about cameras or slots, because the reader
 * keeps the selected day as state. Bad arguments are thrown as UsageError and failures of the work
 * itself as Failure; otherwise the handler's return value is its status. Results go to standard
 * output, mostly as tab-separated lines, and warnings go to standard error so that they don't mix
 * with them.
 */
#include "Commands.h"

#include <cstdio>

#include "Cp1251.h"
#include "DemoArchive.h"
#include "Export.h"
#include "Play.h"
#include "PlayerHome.h"
#include "ProgressBar.h"
#include "Search.h"
#include "SlotFiles.h"
#include "Source.h"
#include "Verify.h"
#include "VerifyExport.h"
#include "display/Jpeg.h"
#include "platform/File.h"
#include "platform/System.h"

namespace tovira::tool {
namespace {

// Adds the archive source options to a command's own. The set is taken by value, so the caller's
// constant stays unchanged, and a name present in both is kept once.
std::set<std::string> With(std::set<std::string> extra) {
    extra.insert(kSourceOptions.begin(), kSourceOptions.end());
    return extra;
}

// Turns a SourceError into the Failure the handlers use for their own errors; other exceptions
// pass through untouched.
std::unique_ptr<ArchiveReader> Open(const Args& args) {
    try {
        return OpenSource(args);
    } catch (const SourceError& e) {
        throw Failure{e.message};
    }
}

void NoPositional(const Args& args) {
    if (!args.Positional().empty())
        throw UsageError{"unexpected argument '" + args.Positional().front() + "'"};
}

// Returns the text rather than the parsed date, because the reader looks days up by folder name.
std::string RequireDate(const Args& args) {
    const std::string date = args.Require("date");
    if (!archive::ParseDateName(date)) throw UsageError{"--date must be DD-MM-YYYY, not '" + date + "'"};
    return date;
}

// Must run before CamerasPresent, CameraNames, SlotPresence or FolderOfSlot, which take no date
// and answer for the selected day. A missing day ends the command, while surplus folders of the
// same name only cause a warning.
void SelectDate(ArchiveReader& reader, const std::string& date) {
    if (!reader.SelectDate(date)) throw Failure{"no day folder " + date + " under the archive roots"};
    if (reader.DroppedDateFolders() > 0) {
        std::fprintf(stderr,
                     "tovira-archive: warning: %zu more day folders named %s are not used (at most %zu)\n",
                     reader.DroppedDateFolders(), date.c_str(), ArchiveReader::kMaxFoldersPerDate);
    }
}

void WarnDropped(const ArchiveReader& reader) {
    if (reader.DroppedDayFolders() > 0) {
        std::fprintf(stderr,
                     "tovira-archive: warning: %zu day folders past the first %zu are not registered\n",
                     reader.DroppedDayFolders(), ArchiveReader::kMaxDayFolders);
    }
}

int RunDays(const Args& args) {
    NoPositional(args);
    const auto reader = Open(args);
    for (const DayFolder& day : reader->DayFolders())
        std::printf("%s\t%s\n", day.name.c_str(), day.path.c_str());
    WarnDropped(*reader);
    return 0;
}

int RunCameras(const Args& args) {
    NoPositional(args);
    const std::string date = RequireDate(args);
    const auto reader = Open(args);
    SelectDate(*reader, date);
    const auto present = reader->CamerasPresent();
    const archive::CameraNames names = reader->CameraNames();
    for (int c = 0; c < archive::kCameras; ++c) {
        if (!present[static_cast<std::size_t>(c)]) continue;
        const auto& stored = names.names[static_cast<std::size_t>(c)];
        // Stored names are Windows-1251 and the output is UTF-8. A camera without a stored name
        // still gets a line, labelled with its number, such as "Камера 3".
        const std::string name = stored ? Cp1251::ToUtf8(*stored) : "Камера " + std::to_string(c);
        std::printf("%d\t%s\n", c, name.c_str());
    }
    return 0;
}

// The upper bound is the last valid camera index, so 20 cameras give 0 to 19.
int RequireCamera(const Args& args) {
    return args.RequireInt("camera", 0, archive::kCameras - 1);
}

int RunSlots(const Args& args) {
    NoPositional(args);
    const std::string date = RequireDate(args);
    const int camera = RequireCamera(args);
    const auto reader = Open(args);
    SelectDate(*reader, date);
    const auto presence = reader->SlotPresence(camera);
    for (int s = 0; s < archive::kSlotsPerDay; ++s) {
        if (presence[static_cast<std::size_t>(s)]) {
            // Slots are two minutes long and start on a whole minute, so the short form loses
            // nothing: slot 240 prints as 08:00.
            std::printf("%d\t%s\n", s, FormatTimeOfDay(archive::FirstFrameOfSlot(s), false).c_str());
        }
    }
    return 0;
}

int RunFrame(const Args& args) {
    NoPositional(args);
    const std::string date = RequireDate(args);
    const int camera = RequireCamera(args);
    const std::string at = args.Require("at");
    // The minutes-only form is refused here, so "08:00" is a usage error and "08:00:00" is
    // accepted.
    const auto target = ParseTimeOfDay(at, false);
    if (!target) throw UsageError{"--at must be HH:MM:SS or HH:MM:SS.FF, not '" + at + "'"};
    const std::string out = args.Require("out");
    const auto reader = Open(args);
    SelectDate(*reader, date);
    // The search stays inside this one slot. A time of 08:02:00 falls in slot 241, so a frame from
    // 08:01:59 is not considered even if slot 241 has nothing that early.
    const int slot = archive::SlotOfFrame(*target);
    const DayFolder* folder = reader->FolderOfSlot(camera, slot);
    if (!folder)
        throw Failure{"camera " + std::to_string(camera) + " recorded nothing in slot " +
                      std::to_string(slot)};
    SlotFiles files(*reader, args);
    const auto records = files.ReadIndex(*folder, camera, slot);
    if (!records) throw Failure{"index of slot " + std::to_string(slot) + " cannot be read"};
    const archive::IndexRecord* chosen = nullptr;
    // Scans every record instead of stopping at the first one past the target, so the result
    // doesn't depend on the index being in order. Records whose frame lies outside the slot are
    // skipped. On equal frame numbers the later record wins: with frames 100, 150 and 150 and a
    // target of 160, the second 150 is chosen.
    for (const archive::IndexRecord& r : *records) {
        if (archive::FrameInSlot(r.frame, slot) && r.frame <= *target &&
            (!chosen || r.frame >= chosen->frame)) {
            chosen = &r;
        }
    }
    if (!chosen) throw Failure{"no frame at or before " + at + " in slot " + std::to_string(slot)};
    CRemoteFile video;
    // This path serves the error messages; the file itself is opened through SlotFiles from the
    // folder, camera and slot.
    const std::string videoPath = archive::VideoPath(folder->path, camera, slot, reader->Separator(*folder));
    if (!files.Open(video, *folder, camera, slot, "vid")) throw Failure{"cannot open " + videoPath};
    std::vector<std::uint8_t> jpeg(archive::kMaxFrameLength);
    const FrameRead read = ReadFrameAt(video, chosen->position, jpeg.data(), jpeg.size());
    if (read.status != FrameRead::Status::Ok) {
        throw Failure{videoPath + ": offset " + std::to_string(chosen->position) + ": " +
                      Describe(read.status)};
    }
    // The read buffer has room for the largest frame, so just the length given in the frame's
    // header is kept. With --raw these bytes are written as they are.
    std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.begin() + read.header.length);
    if (!args.Flag("raw")) {
        std::vector<std::uint8_t> picture(CJpeg::kMaxPictureBytes);
        int width = 0, height = 0, channels = 0;
        if (!CJpeg::Decode(bytes.data(), bytes.size(), picture.data(), picture.size(), 0, width, height,
                           channels)) {
            throw Failure{videoPath + ": offset " + std::to_string(chosen->position) +
                          ": not a decodable JPEG"};
        }
        bytes.assign(static_cast<std::size_t>(width) * height * channels, 0);
        int length = 0;
        if (!CJpeg::Encode(picture.data(), width, height, channels, 50, bytes.data(), channels == 1 ? 0 : 1,
                           length)) {
            throw Failure{"the frame cannot be encoded"};
        }
        // The buffer was sized by the raw pixels, so it is cut to the encoded length; otherwise
        // the leftover bytes would be written after the JPEG.
        bytes.resize(static_cast<std::size_t>(length));
    }
    // The output is opened last because opening truncates it: a frame that can't be found, read,
    // decoded or encoded leaves an existing file as it was.
    platform::File file;
    if (!file.Open(out, platform::File::Mode::WriteTruncate) || !file.Write(bytes.data(), bytes.size())) {
        throw Failure{"cannot write " + out};
    }
    // Prints the time of the frame actually written, which can be earlier than the one asked for.
    std::printf("%s\t%s\t%zu bytes\n", FormatTimeOfDay(chosen->frame, true).c_str(), out.c_str(),
                bytes.size());
    return 0;
}

int RunVerify(const Args& args) {
    NoPositional(args);
    VerifyOptions options;
    if (args.Has("date")) options.date = RequireDate(args);
    // The default comes from VerifyOptions, and 0 is allowed because it turns frame decoding off.
    options.sampleEvery = args.GetInt("sample", options.sampleEvery, 0, 1000000);
    const auto reader = Open(args);
    WarnDropped(*reader);
    if (options.date && !reader->SelectDate(*options.date)) {
        throw Failure{"no day folder " + *options.date + " under the archive roots"};
    }
    SlotFiles files(*reader, args);
    // The options hold a pointer to this local object, so it has to stay alive until VerifyArchive
    // returns.
    options.files = &files;
    // Problems are printed to standard output as they are reported, while the closing totals go to
    // standard error, leaving standard output with one line per problem.
    const VerifyTotals totals = VerifyArchive(*reader, options, [](const Problem& p) {
        std::printf("%s: offset %lld: %s\n", p.file.c_str(), static_cast<long long>(p.offset),
                    p.what.c_str());
    });
    std::fprintf(stderr, "verified %llu slots, %llu frames: %llu problems\n",
                 static_cast<unsigned long long>(totals.slots),
                 static_cast<unsigned long long>(totals.frames),
                 static_cast<unsigned long long>(totals.problems));
    // Damage is reported through the exit status rather than thrown, so a script can tell a clean
    // archive from a damaged one without reading the output.
    return totals.problems == 0 ? 0 : 1;
}

int RunDemo(const Args& args) {
    if (args.Positional().size() != 1)
        throw UsageError{"give exactly one folder to write the demo archive into"};
    demo::Options options;
    options.root = args.Positional().front();
    const platform::LocalTime today = platform::Now();
    // Today's date is put in the same form as a typed one, so the check below covers both.
    options.date = args.Get("date").value_or(archive::DateName(today.day, today.month, today.year));
    if (!archive::ParseDateName(options.date)) throw UsageError{"--date must be DD-MM-YYYY"};
    options.cameras = args.GetInt("cameras", options.cameras, 1, archive::kCameras);
    if (const auto from = args.Get("from")) {
        const auto frame = ParseTimeOfDay(*from, true);
        if (!frame) throw UsageError{"--from must be HH:MM"};
        // Cuts the frame number down to a whole minute: 08:30 is frame 765000, and divided by 1500
        // frames per minute that is 510. Seconds are accepted and dropped, so 08:30:45 also gives
        // 510.
        options.fromMinute = *frame / (60 * archive::kFramesPerSecond);
    }
    // Needs fromMinute settled first, since a given length may not run past midnight: starting at
    // 23:30, minute 1410, leaves at most 30.
    options.minutes = args.GetInt("minutes", options.minutes, 1, 24 * 60 - options.fromMinute);
    options.fps = args.GetInt("fps", options.fps, 1, archive::kFramesPerSecond);
    if (const auto size = args.Get("size")) {
        const auto x = size->find('x');
        // Without an 'x' both parts become empty and fail the test below. Text such as "720x288x3"
        // fails as well, because ParseInt rejects "288x3".
        const auto w = x == std::string::npos ? std::nullopt : ParseInt(size->substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : ParseInt(size->substr(x + 1));
        if (!w || !h || *w < 16 || *h < 16 || *w > 720 || *h > 576) {
            throw UsageError{"--size must be WxH, at least 16x16 and at most 720x576"};
        }
        options.width = *w;
        options.height = *h;
    }
    options.gaps = !args.Flag("no-gaps");
    options.quality = args.GetInt("quality", options.quality, 1, 100);
    options.grain = args.GetInt("grain", options.grain, 0, 255);
    ProgressBar bar("writing demo archive");
    const demo::Result result = demo::WriteDemo(options, [&](double done) { bar.Show(done); });
    // The bar is finished before the error is looked at, so it is closed on failure too.
    bar.Finish();
    if (!result.error.empty()) throw Failure{result.error};
    // Written only once the archive exists, with the same date and camera count, so the player's
    // settings match the demo day.
    if (const auto home = args.Get("player-home")) {
        std::string error;
        if (!demo::WritePlayerHome(*home, options.date, options.cameras, error)) throw Failure{error};
    }
    std::printf("%s\t%llu frames\t%llu bytes\n", archive::JoinPath(options.root, options.date).c_str(),
                static_cast<unsigned long long>(result.frames),
                static_cast<unsigned long long>(result.bytes));
    return 0;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its rows. An option has to appear in its row's valued or flag set before a handler
// can read it, because Args rejects unlisted names. Archive-reading commands wrap their set in
// With to accept the source options too; demo lists its options plainly because it writes to a
// folder instead of opening a source.
const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"days",
         "day folders, one per line, registration order",
         "usage: tovira-archive days [ROOTS]\n"
         "Prints each day folder of the archive roots as DATE<TAB>PATH, in registration order.\n",
         With({}),
         {},
         RunDays},
        {"cameras",
         "present cameras of a date: N<TAB>name",
         "usage: tovira-archive cameras [ROOTS] --date DD-MM-YYYY\n"
         "Prints the cameras that recorded on the date, with their names from names.cam.\n",
         With({"date"}),
         {},
         RunCameras},
        {"slots",
         "recorded slots of a camera: S<TAB>HH:MM",
         "usage: tovira-archive slots [ROOTS] --date DD-MM-YYYY --camera N\n"
         "Prints each two-minute slot the camera (0-19) recorded, with its start time.\n",
         With({"date", "camera"}),
         {},
         RunSlots},
        {"frame",
         "write the JPEG of one frame",
         "usage: tovira-archive frame [ROOTS] --date D --camera N --at HH:MM:SS[.FF] --out FILE [--raw]\n"
         "Writes the last frame recorded at or before the time within its slot: re-encoded at quality 50,\n"
         "or with --raw the stored JPEG bytes unchanged.\n",
         With({"date", "camera", "at", "out"}),
         {"raw"},
         RunFrame},
        {"play", "play cameras headless through the player's engine", kPlayHelp, With(kPlayOptions),
         kPlayFlags, RunPlay, true},
        {"export",
         "export cameras' time ranges to AVI or MP4 files",
         kExportHelp,
         With(kExportOptions),
         {},
         RunExport,
         true},
        {"search",
         "when did something change in an area of a camera's picture",
         kSearchHelp,
         With(kSearchOptions),
         {},
         RunSearch},
        {"verify",
         "check the archive for damage",
         "usage: tovira-archive verify [ROOTS] [--date D] [--sample N]\n"
         "Checks every slot: index records ascending and inside the slot, positions inside the video file,\n"
         "frame records matching their index, lengths in range, an index beside every video file, and\n"
         "decodes every Nth frame (default 100; 0 decodes none). Prints one line per problem;\n"
         "exit status 1 when there were any.\n",
         With({"date", "sample"}),
         {},
         RunVerify},
        {"verify-export",
         "check an export against its signed manifest",
         kVerifyExportHelp,
         With(kVerifyExportOptions),
         {},
         RunVerifyExport},
        {"demo",
         "write a demo archive",
         "usage: tovira-archive demo DIR [--date D] [--cameras N] [--from HH:MM] [--minutes M] [--fps F]\n"
         "                         [--size WxH] [--no-gaps] [--quality Q] [--grain G] [--player-home HOME]\n"
         "Writes a day of real JPEG frames showing camera and time, with names.cam, below DIR.\n"
         "Defaults: today, 4 cameras, from 08:00, 30 minutes, 2 frames per second, 720x288, with gaps,\n"
         "JPEG quality 75 (1-100), no grain. --grain G adds sensor noise of up to +-G (0-255) to every\n"
         "pixel, which makes frames as large as real recorders' (720x576: --quality 90 --grain 4 about\n"
         "60 KB, --quality 95 --grain 8 about 150 KB, --quality 97 --grain 15 about 270 KB).\n"
         "--player-home writes the player's tovira.cfg and pviews.cfg into HOME: the demo day\n"
         "selected and a tile per camera, so the player opens the day at start-up.\n",
         {"date", "cameras", "from", "minutes", "fps", "size", "quality", "grain", "player-home"},
         {"no-gaps"},
         RunDemo,
         true},
    };
    return kCommands;
}

}  // namespace tovira::tool
