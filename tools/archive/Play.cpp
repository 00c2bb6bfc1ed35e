/*
 * Plays a day's cameras through the engine without a window and measures how fast positions come;
 * it also holds the engine set-up that export and search use. RunPlay parses the options, then
 * calls ConfigureEngine, SelectDate and ShowCameras in that order, since cameras and names are
 * read for the selected day. Tiles, speed and the position listener are set before Play, after
 * which the calling thread only polls until the time is up or playback holds. PositionRecorder
 * collects what the engine reports, and its list is read after Stop for the final rate.
 */
#include "Play.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Cp1251.h"
#include "Source.h"
#include "StderrPrompts.h"
#include "display/VideoSurface.h"
#include "engine/Storage.h"
#include "net/RemoteArchiveAccess.h"
#include "platform/File.h"
#include "platform/Tree.h"

namespace tovira::tool {

const char* const kPlayHelp =
    "usage: tovira-archive play [ROOTS] --date D [--camera N]... [--from HH:MM:SS] [--backward] [--speed S]\n"
    "                           [--seconds T] [--positions FILE]\n"
    "Plays the cameras of a day through the player's engine without a window: every camera (default:\n"
    "those that recorded on the date) is drawn into a tile of its own, all on one clock, from the slot\n"
    "that holds --from (default: the first recorded slot, or with --backward the last one).\n"
    "Stops after T seconds or when playback holds at the end of the day. --speed is the player's\n"
    "speed slider, -10 to 10 (0 normal). --positions writes every position shown, one frame number a\n"
    "line. With --server, --cache DIR keeps the played slots in a local cache below DIR.\n"
    "Prints: positions N seconds T rate R\n";

namespace {

using Clock = std::chrono::steady_clock;

// One tile of a camera on the surface: the size of a tile of a 20-camera grid on a large screen.
constexpr int kTileWidth = 360;
constexpr int kTileHeight = 288;

// PositionShown is called from the engine's side while RunPlay owns the object, so both methods
// take the lock. Positions hands out a copy, which stays valid whatever is recorded later.
class PositionRecorder final : public PositionListener {
  public:
    void PositionShown(std::int32_t frame) override {
        std::lock_guard lock(mutex_);
        positions_.push_back(frame);
    }
    std::vector<std::int32_t> Positions() const {
        std::lock_guard lock(mutex_);
        return positions_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::int32_t> positions_;  // guarded by mutex_
};

// Takes one number per --camera, repeats dropped. An empty result is not an error: ShowCameras
// replaces it with the cameras present on the day.
std::vector<int> ParseCameras(const Args& args) {
    std::vector<int> cameras;
    for (const std::string& text : args.All("camera")) {
        const auto camera = ParseInt(text);
        if (!camera || *camera < 0 || *camera >= archive::kCameras) {
            throw UsageError{"--camera must be a camera number from 0 to 19, not '" + text + "'"};
        }
        bool listed = false;
        for (const int c : cameras) listed = listed || c == *camera;
        if (!listed) cameras.push_back(*camera);
    }
    return cameras;
}

// Returns 0 when the option is absent, which RunPlay reads as no time limit; that is why a given 0
// is refused.
double ParseSeconds(const Args& args) {
    const auto text = args.Get("seconds");
    if (!text) return 0;
    char* end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    // The end pointer catches trailing text such as 5s. strtod also accepts nan and inf: the
    // negated comparison rejects the first, isfinite the second.
    if (text->empty() || *end != '\0' || !(seconds > 0) || !std::isfinite(seconds)) {
        throw UsageError{"--seconds must be a positive number, not '" + *text + "'"};
    }
    return seconds;
}

// The source options without --cache, which the source itself does not take: the engine's
// network set-up turns caching on.
Args WithoutCache(const Args& args) {
    // Rebuilds a command line from the parsed options: --camera 1 --camera 4 becomes four words
    // again, with the order kept within one option. Positional arguments and options in neither
    // set are dropped, so the result serves to open the source and not to run a command.
    std::vector<std::string> words;
    std::set<std::string> valued = kPlayOptions;
    for (const std::string& name : kSourceOptions) {
        if (name != "cache") valued.insert(name);
    }
    for (const std::string& name : valued) {
        for (const std::string& value : args.All(name)) {
            words.push_back("--" + name);
            words.push_back(value);
        }
    }
    for (const std::string& flag : kPlayFlags) {
        if (args.Flag(flag)) words.push_back("--" + flag);
    }
    return Args(words, valued, kPlayFlags);
}

// Turns the source's own exception into Failure, so that an archive that cannot be opened is
// reported like the other failures of a command.
std::unique_ptr<ArchiveReader> Source(const Args& args) {
    try {
        return OpenSource(args);
    } catch (const SourceError& e) {
        throw Failure{e.message};
    }
}

// One tile per camera, in rows of a near-square grid.
QSize LayOutTiles(CStorage& storage, const std::vector<int>& cameras) {
    const int count = static_cast<int>(cameras.size());
    // Five cameras give ceil(sqrt(5)) = 3 columns and (5 + 2) / 3 = 2 rows; cell 4 then sits at x
    // 360, y 288, and the surface is 1086 by 580. The list must not be empty, or columns would be
    // 0 and the division for rows undefined; ShowCameras sees to that.
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + columns - 1) / columns;
    for (int cell = 0; cell < CStorage::kCells; ++cell) {
        if (cell < count) {
            const int x = cell % columns * kTileWidth, y = cell / columns * kTileHeight;
            storage.SetCellCamera(cell, cameras[static_cast<std::size_t>(cell)]);
            storage.SetCellLayout(cell, CellRect{x, y, x + kTileWidth, y + kTileHeight});
        } else {
            // Cells beyond the cameras are emptied explicitly, so that each cell of the engine has
            // a defined state.
            storage.SetCellCamera(cell, -1);
            storage.SetCellLayout(cell, CellRect{});
        }
    }
    // The cells sit 3 and 2 pixels in from the window's edge.
    return QSize(columns * kTileWidth + 6, rows * kTileHeight + 4);
}

void WritePositions(const std::string& path, const std::vector<std::int32_t>& positions) {
    std::string text;
    for (const std::int32_t p : positions) text += std::to_string(p) + "\n";
    platform::File file;
    if (!file.Open(path, platform::File::Mode::WriteTruncate) || !file.Write(text.data(), text.size())) {
        throw Failure{"cannot write " + path};
    }
}

}  // namespace

// The engine's log goes where the player's does: its home folder.
std::string LogBase() {
    // An empty variable counts as unset, so XDG_DATA_HOME set to nothing falls through to HOME,
    // and an empty HOME to the folder under /tmp.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = data && *data   ? std::string(data) + "/tovira"
                             : home && *home ? std::string(home) + "/.local/share/tovira"
                                             : std::string("/tmp/tovira");
    platform::MakeFolders(base);
    return base;
}

// Configures the engine as the player's start-up and connection dialog do.
void ConfigureEngine(CStorage& storage, const Args& args) {
    if (!args.Has("server")) {
        if (args.Has("cache")) throw UsageError{"--cache belongs with --server"};
        const auto reader = Source(args);  // the roots, with the registry's failures told plainly
        storage.InitSystem(5, 4, reader->Roots());
        return;
    }
    const auto reader = Source(WithoutCache(args));  // authorizes this address with the server
    // The pointer refers into the reader, so the reader has to live until the server's details
    // have been handed to SetupNetwork.
    const auto* remote = dynamic_cast<const RemoteArchiveAccess*>(&reader->Access());
    if (!remote) throw Failure{"the server's archive cannot be reached"};
    const std::optional<std::string> cache = args.Get("cache");
    if (cache && !platform::MakeFolders(*cache)) throw Failure{"cannot create the cache folder " + *cache};
    storage.SetupNetwork(remote->Server(), cache.has_value(), cache.value_or(""), 0);
    // The roots are added after the network set-up and before InitSystem, which lists the archive
    // from them.
    for (const std::string& root : reader->Roots()) storage.AddRemoteRoot(root);
    if (!storage.InitSystem(5, 4, CStorage::kNetwork)) throw Failure{"the server's archive cannot be listed"};
    if (cache) storage.SetCacheCapacity(SlotCache::kMaxCapacity);
}

// The day loading's part: the cameras shown, their names and slot rows.
std::vector<int> ShowCameras(CStorage& storage, std::vector<int> cameras, const std::string& date) {
    // Needs a selected date. Cameras named by the caller are kept even when they recorded nothing
    // that day; SetCameraHasData records the difference.
    const auto present = storage.Reader().CamerasPresent();
    if (cameras.empty()) {
        for (int c = 0; c < archive::kCameras; ++c) {
            if (present[static_cast<std::size_t>(c)]) cameras.push_back(c);
        }
        if (cameras.empty()) throw Failure{"no camera recorded on " + date};
    }
    const archive::CameraNames names = storage.Reader().CameraNames();
    for (const int c : cameras) {
        const auto& stored = names.names[static_cast<std::size_t>(c)];
        // Stored names are in code page 1251 and are converted to UTF-8; a camera without one gets
        // a numbered default.
        storage.SetCameraName(c, stored ? Cp1251::ToUtf8(*stored) : "Камера " + std::to_string(c));
        storage.SetCameraHasData(c, present[static_cast<std::size_t>(c)] != 0);
        storage.AddCamera(c);
        storage.SetCameraShown(c, true);
        storage.BuildSlotPresence(c);
        storage.ScanCache(c);
    }
    return cameras;
}

int RunPlay(const Args& args) {
    if (!args.Positional().empty())
        throw UsageError{"unexpected argument '" + args.Positional().front() + "'"};
    const std::string date = args.Require("date");
    if (!archive::ParseDateName(date)) throw UsageError{"--date must be DD-MM-YYYY, not '" + date + "'"};
    std::vector<int> cameras = ParseCameras(args);
    std::optional<std::int32_t> from;
    if (const auto text = args.Get("from")) {
        from = ParseTimeOfDay(*text, false);
        if (!from) throw UsageError{"--from must be HH:MM:SS, not '" + *text + "'"};
    }
    const Direction direction = args.Flag("backward") ? Direction::Backward : Direction::Forward;
    const int speed = args.GetInt("speed", 0, -10, 10);
    const double seconds = ParseSeconds(args);
    const std::optional<std::string> positionsPath = args.Get("positions");

    // Before the engine: its threads draw into the surface and report to the recorder until it ends.
    StderrPrompts prompts;
    VideoSurface surface;
    PositionRecorder recorder;
    auto storage = std::make_unique<CStorage>(prompts, LogBase());
    ConfigureEngine(*storage, args);
    if (!storage->SelectDate(date)) throw Failure{"no day folder " + date + " under the archive roots"};
    cameras = ShowCameras(*storage, std::move(cameras), date);

    surface.Resize(LayOutTiles(*storage, cameras));
    storage->SetWnd(&surface, nullptr);
    storage->LayOutCells(1.0, 1.0);
    storage->SetSpeed(speed);
    storage->SetPositionListener(&recorder);

    // --from wins over the direction's default. Otherwise forward play starts at slot 0, and
    // backward play searches down from kSlots, one past the last slot; a negative result means no
    // recorded slot was found.
    int slot = 0;
    if (from) {
        slot = archive::SlotOfFrame(*from);
    } else if (direction == Direction::Backward) {
        slot = storage->FindNextSlot(CStorage::kSlots, Direction::Backward);
    }
    if (slot < 0) throw Failure{"the cameras recorded nothing on " + date};
    const auto started = Clock::now();
    storage->Play(direction, slot);
    // An engine still stopped right after Play found nothing to play from this slot; without this
    // check the loop below could wait with no end.
    if (storage->IsStopped()) throw Failure{"nothing recorded from slot " + std::to_string(slot) + " on"};
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        // With seconds at 0 the time test is off and only the hold ends the loop.
        if ((seconds > 0 && elapsed >= seconds) || storage->IsHeld()) break;
    }
    // The engine is stopped while the recorder is still attached, and only then is the list
    // copied. The time is measured anew, so it includes the stop itself.
    storage->Stop();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    storage->SetPositionListener(nullptr);
    const std::vector<std::int32_t> positions = recorder.Positions();
    if (positionsPath) WritePositions(*positionsPath, positions);
    // For example, 250 positions in 10 seconds give rate 25.00; the test avoids a division by
    // zero.
    std::printf("positions %zu seconds %.3f rate %.2f\n", positions.size(), elapsed,
                elapsed > 0 ? static_cast<double>(positions.size()) / elapsed : 0.0);
    return 0;
}

}  // namespace tovira::tool
