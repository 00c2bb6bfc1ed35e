/*
 * Searches one camera's day for changes inside an area and prints each event as it is found.
 * RunSearch checks the options, prepares a CStorage as play does, and starts a MotionSearch that
 * reports to Printer. The calling thread polls for the end and turns an interrupt into a cancel.
 * Events go to stdout, progress and the closing statistics to stderr, and the event count decides
 * the exit status.
 */
#include "Search.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "Commands.h"
#include "InterruptRequest.h"
#include "Play.h"
#include "ProgressBar.h"
#include "StderrPrompts.h"
#include "engine/MotionSearch.h"
#include "engine/Storage.h"

namespace tovira::tool {

// The defaults and ranges quoted here are set again in ParseRequest, so the two must be changed
// together.
const char* const kSearchHelp =
    "usage: tovira-archive search [ROOTS] --date D --camera N --area X,Y,W,H [--from HH:MM:SS] [--to "
    "HH:MM:SS]\n"
    "                             [--sensitivity 1-10] [--min-gap SECONDS] [--threads N]\n"
    "Finds when the picture of camera N (0-19) changed inside the area, a rectangle in the frame's own\n"
    "pixels (X,Y its top-left corner), between --from and --to (default the whole day). Prints one line\n"
    "per event, in time order as they are found: START<TAB>END<TAB>PEAK-TIME<TAB>SCORE, times as\n"
    "HH:MM:SS.FF (FF the frame of the second), SCORE the per cent of the area that changed at the peak.\n"
    "Slow changes of light, picture noise and motion outside the area are not events.\n"
    "--sensitivity 1 reports only large, strong changes, 10 the faintest (default 5). Changes closer\n"
    "than --min-gap seconds are one event (default 2). --threads N searches N slots at once (default: one\n"
    "per core). Shows progress on a terminal; prints on stderr the frames read, the frames skipped as\n"
    "damaged and the frames per second. Exit status 0 with events, 1 with none or on failure.\n";

namespace {

MotionRequest ParseRequest(const Args& args) {
    MotionRequest request;
    request.camera = args.RequireInt("camera", 0, archive::kCameras - 1);
    const std::string area = args.Require("area");
    int values[4] = {0, 0, 0, 0};
    std::size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = area.find(',', from);
        // A comma must be missing after the fourth number and nowhere else: 10,20,300 fails at the
        // third number, 1,2,3,4,5 at the fourth.
        if ((comma == std::string::npos) != (i == 3))
            throw UsageError{"--area must be X,Y,W,H, not '" + area + "'"};
        const auto value =
            ParseInt(area.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        // X and Y may be 0, but a width or height of 0 would leave no area to search.
        if (!value || *value < 0 || *value > 65535 || (i >= 2 && *value == 0)) {
            throw UsageError{"--area must be X,Y,W,H with W and H above 0, not '" + area + "'"};
        }
        values[i] = *value;
        // After the last number comma is npos and this wraps to 0, which is never read because the
        // loop ends.
        from = comma + 1;
    }
    request.x = values[0];
    request.y = values[1];
    request.width = values[2];
    request.height = values[3];
    // Gives a frame number of the day, or the fallback when the option is absent; the defaults
    // below span frame 0 to kFramesPerDay - 1.
    const auto time = [&](const char* name, std::int32_t fallback) {
        const auto text = args.Get(name);
        if (!text) return fallback;
        const auto frame = ParseTimeOfDay(*text, false);
        if (!frame) throw UsageError{std::string("--") + name + " must be HH:MM:SS, not '" + *text + "'"};
        return *frame;
    };
    request.firstFrame = time("from", 0);
    request.lastFrame = time("to", archive::kFramesPerDay - 1);
    if (request.firstFrame > request.lastFrame) throw UsageError{"--from must not be after --to"};
    request.sensitivity = args.GetInt("sensitivity", 5, 1, 10);
    if (const auto gap = args.Get("min-gap")) {
        std::size_t used = 0;
        // Starts at -1 so that empty text is refused: stod throws, used is 0 and equals the empty
        // length, and only the range test is left to catch it. The negated range test also rejects
        // nan.
        double seconds = -1;
        try {
            seconds = std::stod(*gap, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != gap->size() || !(seconds >= 0 && seconds <= 86400)) {
            throw UsageError{"--min-gap must be seconds from 0 to 86400, not '" + *gap + "'"};
        }
        request.minGapSeconds = seconds;
    }
    // 0 stands for no number given and is passed on for the search to choose.
    request.threads = args.GetInt("threads", 0, 0, 256);
    return request;
}

// Prints events as the workers find them, and the progress.
class Printer final : public MotionListener {
  public:
    void EventFound(const MotionEvent& e) override {
        // On a terminal the bar and the events share the screen, so the bar's line is wiped first;
        // the next Progress call draws it again. The flush lets a program reading the output see
        // each event at once.
        bar_.Clear();
        std::printf("%s\t%s\t%s\t%.1f\n", FormatTimeOfDay(e.startFrame, true).c_str(),
                    FormatTimeOfDay(e.endFrame, true).c_str(), FormatTimeOfDay(e.peakFrame, true).c_str(),
                    e.peakScore);
        std::fflush(stdout);
        ++events_;
    }
    void Progress(double fraction) override { bar_.Show(fraction); }
    void Finished(const MotionReport&) override { bar_.Finish(); }
    int Events() const { return events_; }

  private:
    ProgressBar bar_{"searching"};
    // Atomic because events are counted from the search's threads and read by RunSearch.
    std::atomic<int> events_{0};
};

}  // namespace

int RunSearch(const Args& args) {
    if (!args.Positional().empty())
        throw UsageError{"unexpected argument '" + args.Positional().front() + "'"};
    const std::string date = args.Require("date");
    if (!archive::ParseDateName(date)) throw UsageError{"--date must be DD-MM-YYYY, not '" + date + "'"};
    const MotionRequest request = ParseRequest(args);

    StderrPrompts prompts;
    auto storage = std::make_unique<CStorage>(prompts, LogBase());
    ConfigureEngine(*storage, args);
    if (!storage->SelectDate(date)) throw Failure{"no day folder " + date + " under the archive roots"};
    ShowCameras(*storage, {request.camera}, date);

    // Both outlive the block below: the search reports to printer until it ends, and the results
    // are read afterwards.
    Printer printer;
    MotionReport report;
    {
        // Declared before the search and so destroyed after it: the signals stay caught until the
        // search object is gone.
        const InterruptRequest interrupt;
        MotionSearch search(*storage);
        search.Start(request, printer);
        while (search.Running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Cancel only asks; the loop goes on until the search has stopped, and Wait then
            // fetches the report.
            if (InterruptRequest::Asked()) search.Cancel();
        }
        report = search.Wait();
    }
    if (report.failed) throw Failure{report.error};
    std::fprintf(stderr, "%lld frames read, %lld skipped as damaged, %.0f frames per second (%.2f s)\n",
                 static_cast<long long>(report.framesRead), static_cast<long long>(report.framesDamaged),
                 report.seconds > 0 ? static_cast<double>(report.framesRead) / report.seconds : 0.0,
                 report.seconds);
    // Checked after the statistics, so an interrupted search still shows how much it read.
    if (report.cancelled) throw Failure{"the search was interrupted"};
    return printer.Events() > 0 ? 0 : 1;
}

}  // namespace tovira::tool
