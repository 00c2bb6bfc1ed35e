// The motion search over a few minutes of a noisy, drifting scene with scripted changes inside an
// area and constant motion outside it: through the engine, tovira-archive on disk and through kalmor.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "ArchiveFixture.h"
#include "KalmorFixture.h"
#include "MotionScene.h"
#include "TestSupport.h"
#include "engine/MotionSearch.h"
#include "engine/Storage.h"

namespace {

using namespace tovira;
using namespace tovira::test;

const std::string kDate = "07-04-2005";
constexpr int kCamera = 2;
constexpr int kWidth = 352, kHeight = 288;
constexpr int kFps = archive::kFramesPerSecond;
constexpr std::int32_t kStart = 10 * 3600 * kFps;  // 10:00:00, the start of slot 300
constexpr std::int32_t kFrames = 240 * kFps;       // four minutes: slots 300 and 301
// The searched area; the boxes outside keep off it.
constexpr int kAreaX = 96, kAreaY = 64, kAreaW = 160, kAreaH = 160;

// What the search should report, which can differ from when a box exists. The fourth box starts at
// row 40, is 20 high and moves a row a frame, so it reaches the area's top at 64 about 0.2 s after
// 200. The last stays to the end of the recording but counts as background from about 235.
struct Truth {
    const char* what;
    double start, end;  // seconds from kStart
};

// The changes inside the area, one row each: when they start and end.
const Truth kTruth[] = {
    {"a dark box appears, drifts right and vanishes", 20, 26},
    {"a bright box across the two slots' boundary", 115, 125},
    {"a box a twentieth of the area wide, for 1.5 s", 170, 171.5},
    {"a box enters through the top edge and leaves downwards", 200.2, 207.4},
    {"a box is left behind and becomes the background", 225, 235},
};

// The boxes inside follow the order of kTruth, and a change to one needs its row there changed
// too. The boxes outside must miss columns 96 to 255 and rows 64 to 223: the left one ends at
// column 44, the lower one starts at row 250 and the right one at column 262.
std::vector<MovingBox> Boxes() {
    const auto at = [](double seconds) { return static_cast<std::int32_t>(seconds * kFps); };
    return {
        // Inside the area.
        {at(20), at(26), 110, 80, 0.5, 0, 24, 40},
        {at(115), at(125), 150, 120, -0.3, 0.2, 30, 220},
        {at(170), at(171.5), 200, 100, 0, 0, 8, 20},
        {at(200), at(207.4) + 1, 120, 40, 0, 1, 20, 30},
        {at(225), kFrames, 180, 170, 0, 0, 26, 235},
        // Outside it, all the time: left of it, below it, and close along its right edge.
        {0, kFrames, 20, 0, 0, 3, 24, 230, true},
        {0, kFrames, 0, 250, 4, 0, 24, 20, true},
        {0, kFrames, 262, 0, 0, 2.5, 20, 240, true},
    };
}

// The recording shared by the engine tests and the tool tests. It is written once, at the first
// Get, and later calls return the same object, so a test that needs other frames must record them
// under a root of its own.
class MotionArchive {
public:
    static MotionArchive& Get() {
        static MotionArchive archive;
        return archive;
    }
    kalmortest::World world;
    // Declared after world because its initialiser reads world.root.
    const std::string day = world.root + "/" + kDate;

private:
    MotionArchive() {
        // Brightness drifts by 40 levels and back over the recording.
        MotionScene(kWidth, kHeight, 40, kFrames, Boxes()).Record(day, kCamera, kStart, kFrames);
    }
};

// Keeps what a search reports. The callbacks lock because they may come from the search's threads;
// the tests read the fields without the lock, which holds up because they do so after Wait has
// returned or Start has refused.
class Collector final : public MotionListener {
public:
    void EventFound(const MotionEvent& e) override {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    void Progress(double fraction) override {
        std::lock_guard lock(mutex);
        progress.push_back(fraction);
    }
    void Finished(const MotionReport& r) override {
        std::lock_guard lock(mutex);
        report = r;
        // A count rather than a flag, so that a second Finished call would be noticed.
        ++finished;
    }
    std::mutex mutex;
    std::vector<MotionEvent> events;
    std::vector<double> progress;
    MotionReport report;
    int finished = 0;
};

// The span, threads, sensitivity and gap keep their defaults; a test changes just the fields it is
// about.
MotionRequest AreaRequest() {
    MotionRequest r;
    r.camera = kCamera;
    r.x = kAreaX;
    r.y = kAreaY;
    r.width = kAreaW;
    r.height = kAreaH;
    return r;
}

class MotionSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage = std::make_unique<CStorage>(prompts, logs.str());
        ASSERT_TRUE(storage->InitSystem(5, 4, std::vector<std::string> {archive.world.root}));
        ASSERT_TRUE(storage->SelectDate(kDate));
    }
    // Runs a search to its end. EXPECT is used because ASSERT cannot return from a function with a
    // result. The collector belongs to the caller and outlives the search.
    MotionReport Search(const MotionRequest& request, Collector& collector) {
        MotionSearch search(*storage);
        EXPECT_TRUE(search.Start(request, collector));
        return search.Wait();
    }

    MotionArchive& archive = MotionArchive::Get();
    TempDir logs;
    ScriptedPrompts prompts;
    // Declared last, so it is destroyed before the prompts and the log folder it was built with.
    std::unique_ptr<CStorage> storage;
};

// Compares by position, so the events must come in order of time, with none missing or extra. The
// size check guards the index into kTruth; when it fails, it leaves this helper but not the
// calling test.
void ExpectTruth(const std::vector<MotionEvent>& events) {
    ASSERT_EQ(events.size(), std::size(kTruth));
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Truth& t = kTruth[i];
        const MotionEvent& e = events[i];
        SCOPED_TRACE(t.what);
        // The double keeps the fraction in the division: an event 2890 frames after kStart starts
        // at 115.6 s, which is within a second of 115.
        EXPECT_NEAR((e.startFrame - kStart) / double {kFps}, t.start, 1.0);
        EXPECT_NEAR((e.endFrame - kStart) / double {kFps}, t.end, 1.0);
        EXPECT_GE(e.peakFrame, e.startFrame);
        EXPECT_LE(e.peakFrame, e.endFrame);
        EXPECT_GT(e.peakScore, 0);
    }
}

TEST_F(MotionSearchTest, FindsEveryChangeInTheAreaAndNothingElse) {
    struct Case {
        const char* what;
        int threads;
    };
    // One worker carries its background from slot to slot; many warm theirs up on the frames
    // before their slot and join events across the boundary.
    for (const Case& c : {Case {"one worker", 1}, Case {"a worker per core", 0}, Case {"two workers", 2}}) {
        SCOPED_TRACE(c.what);
        Collector collector;
        MotionRequest request = AreaRequest();
        request.threads = c.threads;
        const MotionReport report = Search(request, collector);
        EXPECT_FALSE(report.failed) << report.error;
        EXPECT_FALSE(report.cancelled);
        // Frames a worker reads before its slot just to warm up must not be counted again, so the
        // total is the same for any number of threads.
        EXPECT_EQ(report.framesRead, kFrames);
        EXPECT_EQ(report.framesDamaged, 0);
        EXPECT_EQ(collector.finished, 1);
        ExpectTruth(collector.events);
        ASSERT_FALSE(collector.progress.empty());
        // Progress may repeat a value but must not go back, even with several workers reporting.
        EXPECT_TRUE(std::is_sorted(collector.progress.begin(), collector.progress.end()));
        EXPECT_DOUBLE_EQ(collector.progress.back(), 1.0);
    }
}

TEST_F(MotionSearchTest, SpanGapAndRefusedRequests) {
    // A span that starts inside an event, and a gap that joins the two last events.
    Collector span;
    MotionRequest request = AreaRequest();
    // 118 s lies inside the event from 115 to 125, so that event must begin exactly at the span's
    // first frame. The end at 175 s keeps the last two events out and leaves two.
    request.firstFrame = kStart + 118 * kFps;
    request.lastFrame = kStart + 175 * kFps;
    Search(request, span);
    ASSERT_EQ(span.events.size(), 2u);
    EXPECT_EQ(span.events[0].startFrame, request.firstFrame);
    EXPECT_NEAR((span.events[1].startFrame - kStart) / double {kFps}, 170, 1.0);

    Collector joined;
    request = AreaRequest();
    // The last two events are 17.6 s apart, from 207.4 to 225, and join under a gap of 30. The
    // search starts at 190 s because the event ending at 171.5 is 28.7 s before the next and would
    // join them as well.
    request.firstFrame = kStart + 190 * kFps;
    request.minGapSeconds = 30;
    Search(request, joined);
    ASSERT_EQ(joined.events.size(), 1u);
    EXPECT_NEAR((joined.events[0].endFrame - kStart) / double {kFps}, kTruth[4].end, 1.0);

    using Reason = MotionReport::Reason;
    // Each row spoils one field of a valid request, so the refusal can be put down to that field.
    struct Refused {
        const char* what;
        void (*change)(MotionRequest&);
        Reason reason;
    };
    // BadRequest is for values out of range, NoRecording for a valid request that finds no frames:
    // camera 20 gives the first, camera 3 the second. Frames count from 0, so kFramesPerDay is one
    // past the day's last.
    const Refused refused[] = {
        {"no camera 20", [](MotionRequest& r) { r.camera = 20; }, Reason::BadRequest},
        {"an empty area", [](MotionRequest& r) { r.width = 0; }, Reason::BadRequest},
        {"sensitivity 11", [](MotionRequest& r) { r.sensitivity = 11; }, Reason::BadRequest},
        {"a span past the day", [](MotionRequest& r) { r.lastFrame = archive::kFramesPerDay; }, Reason::BadRequest},
        {"nothing recorded in the span", [](MotionRequest& r) { r.lastFrame = kStart - 1; }, Reason::NoRecording},
        {"a camera that did not record", [](MotionRequest& r) { r.camera = 3; }, Reason::NoRecording},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        MotionRequest r = AreaRequest();
        c.change(r);
        Collector collector;
        MotionSearch search(*storage);
        EXPECT_FALSE(search.Start(r, collector));
        // A refused Start still reports through Finished, and has done so by the time it returns,
        // as nothing waits here.
        EXPECT_EQ(collector.finished, 1);
        EXPECT_TRUE(collector.report.failed);
        EXPECT_EQ(collector.report.reason, c.reason);
        EXPECT_FALSE(collector.report.error.empty());
    }
}

TEST_F(MotionSearchTest, CancelEndsPromptlyAndSaysSo) {
    Collector collector;
    MotionRequest request = AreaRequest();
    // One worker has the whole recording to read, so the search should still be running when
    // Cancel comes; had it ended first, the checks for a cancelled, partial search would fail.
    request.threads = 1;
    MotionSearch search(*storage);
    ASSERT_TRUE(search.Start(request, collector));
    search.Cancel();
    const auto asked = std::chrono::steady_clock::now();
    const MotionReport report = search.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_TRUE(report.cancelled);
    EXPECT_LT(report.framesRead, kFrames);
    EXPECT_EQ(collector.finished, 1);
}

// Damaged records are counted and passed over; the search goes on past them.
TEST_F(MotionSearchTest, DamagedFramesAreCountedAndSkipped) {
    // A root of its own keeps the damaged records out of the shared archive.
    TempDir root;
    const std::string day = root.str() + "/" + kDate;
    // No brightness drift and a single box from frame 100. The damage below ends at frame 90, so
    // it must not hide or move the box's start.
    MotionScene scene(kWidth, kHeight, 0, kFrames, {{100, 200, 120, 100, 0, 0, 30, 30}});
    std::vector<demo::StoredFrame> frames;
    for (std::int32_t i = 0; i < 300; ++i) frames.push_back({kStart + i, scene.Jpeg(i)});
    frames[50].jpeg.resize(frames[50].jpeg.size() / 2);               // cut short
    frames[60].jpeg.assign(frames[60].jpeg.size(), 0x5a);             // not a JPEG
    frames[70].jpeg[frames[70].jpeg.size() / 3] ^= 0xff;              // a flipped byte in the data
    // Just the numbers change places: the record at index 80 now says 81, and the one after it
    // says 80, which is behind what was already read.
    std::swap(frames[80].frame, frames[81].frame);                     // out of order: 81 is then stale
    // In a JPEG that opens with a start marker and a segment marker, bytes 4 and 5 are the
    // segment's length, now 65535.
    frames[90].jpeg[4] = 0xff, frames[90].jpeg[5] = 0xff;             // a broken header segment
    ASSERT_TRUE(demo::WriteSlot(day, kCamera, archive::SlotOfFrame(kStart), frames));
    CStorage damaged(prompts, logs.str());
    ASSERT_TRUE(damaged.InitSystem(5, 4, std::vector<std::string> {root.str()}));
    ASSERT_TRUE(damaged.SelectDate(kDate));
    Collector collector;
    MotionSearch search(damaged);
    ASSERT_TRUE(search.Start(AreaRequest(), collector));
    const MotionReport report = search.Wait();
    // A range, because a decoder may still make a picture from cut or altered data. The sum below
    // is exact: each of the 300 records counts once, as read or as damaged.
    EXPECT_GE(report.framesDamaged, 3);
    EXPECT_LE(report.framesDamaged, 5);
    EXPECT_EQ(report.framesRead + report.framesDamaged, 300);
    ASSERT_EQ(collector.events.size(), 1u);
    EXPECT_NEAR(collector.events[0].startFrame - kStart, 100, 3);
}

TEST_F(MotionSearchTest, FramePictureOfAnEvent) {
    MotionSearch search(*storage);
    // Needs no Start. The frame is one second into the first event, and the reduction by 4 makes
    // 352 x 288 into 88 x 72. A frame before the recording and a camera without one both give a
    // null picture.
    const QImage picture = search.FramePicture(kCamera, kStart + 21 * kFps, 4);
    EXPECT_EQ(picture.size(), QSize(kWidth / 4, kHeight / 4));
    EXPECT_TRUE(search.FramePicture(kCamera, kStart - 1).isNull());
    EXPECT_TRUE(search.FramePicture(3, kStart).isNull());
}

// Runs the tool as a separate process, which sees the archive and a private data folder through
// the environment variables set here. These come after the folders whose paths they take.
class MotionToolTest : public ::testing::Test {
protected:
    MotionArchive& archive = MotionArchive::Get();
    TempDir home, out;
    ScopedEnv data {"XDG_DATA_HOME", home.str()};
    ScopedEnv registry {"TOVIREX_REGISTRY", archive.world.registry};
    std::string err;

    // The arguments go through a shell, so callers must quote paths. Each run replaces err with
    // its own error output, while the event lines stay in the result.
    RunResult Search(const std::string& args) {
        auto result = RunShell(Quote(BinaryPath("tovira-archive")) + " search " + args, out.str() + "/stderr");
        err = ReadBytes(out.str() + "/stderr");
        return result;
    }
};

// The same camera and area as kCamera and kAreaX to kAreaH, as text; they must be changed
// together. The leading space lets it follow other arguments.
const std::string kArea = " --camera 2 --area 96,64,160,160";

TEST_F(MotionToolTest, SameEventsFromDiskAndThroughKalmor) {
    const auto local = Search("--root " + Quote(archive.world.root) + " --date " + kDate + kArea);
    ASSERT_EQ(local.status, 0) << err;
    // 240 seconds at 25 frames a second. The summary goes to the error output, so the standard
    // output holds just event lines.
    EXPECT_NE(err.find("6000 frames read, 0 skipped as damaged"), std::string::npos) << err;
    std::istringstream lines(local.out);
    std::string start, end, peak, score;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::istringstream fields(line);
        ASSERT_TRUE(std::getline(fields, start, '\t') && std::getline(fields, end, '\t') &&
                    std::getline(fields, peak, '\t') && std::getline(fields, score))
            << line;
        // Stops at a surplus line before it would index past kTruth; the count after the loop
        // catches missing ones.
        ASSERT_LT(count, std::size(kTruth));
        // Minutes and seconds of an HH:MM:SS text: 10:01:55 gives 115, counted from 10:00:00. The
        // hour is checked separately. Just whole seconds are read, hence a tolerance wider than in
        // ExpectTruth.
        const int seconds = std::stoi(start.substr(6, 2)) + 60 * std::stoi(start.substr(3, 2));
        EXPECT_NEAR(seconds, kTruth[count].start, 1.5) << line;
        EXPECT_EQ(start.substr(0, 3), "10:");
    }
    EXPECT_EQ(count, std::size(kTruth));

    archive.world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    const auto kalmor = kalmortest::StartKalmor(archive.world);
    ASSERT_TRUE(kalmor);
    for (const std::string& cache : {std::string(), " --cache " + Quote(out.str() + "/cache")}) {
        SCOPED_TRACE(cache);
        const auto remote =
            Search("--server 127.0.0.1 --user operator --password s3cret --date " + kDate + kArea + cache);
        EXPECT_EQ(remote.status, 0) << err;
        // The local output was checked against kTruth above, so identical text is enough for the
        // runs through the server, without a cache and with one.
        EXPECT_EQ(remote.out, local.out);
    }
}

TEST_F(MotionToolTest, ExitStatusAndWrongUsage) {
    const std::string root = "--root " + Quote(archive.world.root) + " --date " + kDate;
    // Status 1 means a proper search that found nothing, 2 a wrong command line. The first span,
    // 30 to 100 s, fits between the event ending at 26 and the one starting at 115.
    const std::pair<std::string, int> cases[] = {
        {root + kArea + " --from 10:00:30 --to 10:01:40", 1},  // nothing changed then
        {root + kArea + " --from 09:00:00 --to 09:30:00", 1},  // nothing recorded then
        {root + " --camera 2", 2},                              // no area
        {root + " --camera 2 --area 1,2,3", 2},
        {root + " --camera 2 --area 1,2,0,4", 2},
        {root + kArea + " --sensitivity 0", 2},
        {root + kArea + " --min-gap -1", 2},
        {root + kArea + " --from 10:02:00 --to 10:01:00", 2},
        {root + kArea + " --threads x", 2},
    };
    for (const auto& [args, status] : cases) {
        SCOPED_TRACE(args);
        const auto result = Search(args);
        EXPECT_EQ(result.status, status) << err << result.out;
    }
}

}  // namespace
