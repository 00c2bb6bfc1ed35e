// tovira-archive play: the engine run headless from the command line, on disk and through a real
// kalmor with the local cache.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "KalmorFixture.h"
#include "PlaybackFixture.h"

namespace {

using namespace tovira::test;

// Reads whitespace-separated integers until extraction fails, so the list ends at the first token
// that is not a number, and text without numbers gives an empty list.
std::vector<std::int32_t> ReadPositions(const std::string& path) {
    std::vector<std::int32_t> frames;
    std::istringstream in(ReadBytes(path));
    for (std::int32_t f = 0; in >> f;) frames.push_back(f);
    return frames;
}

class PlaybackToolTest : public ::testing::Test {
  protected:
    kalmortest::World world;
    TempDir home, out;
    // Members are built in declaration order, so home must stand above this line, and world above
    // registry and day, which read from it.
    ScopedEnv data{"XDG_DATA_HOME", home.str()};  // where the engine's log goes
    ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    const std::string day = world.root + "/" + kDate;
    std::string err;

    // Camera 0 records slot 200 only, camera 3 slots 200 and 202. Slot 201 stays empty, so playing
    // the whole day has to cross a gap.
    void SetUp() override {
        Record(day, 0, 200, Every(2, 6));
        Record(day, 3, 200, Every(3, 4));
        Record(day, 3, 202, {1, 2});
    }
    // The arguments are pasted into a shell command as they stand, so callers must quote paths.
    // Each run replaces err, which therefore holds the last run's messages only.
    RunResult Play(const std::string& args) {
        auto result = RunShell(Quote(BinaryPath("tovira-archive")) + " play " + args, out / "stderr");
        err = ReadBytes(out / "stderr");
        return result;
    }
};

TEST_F(PlaybackToolTest, PlaysTheDayAndWritesEveryPositionShown) {
    // Camera 0 alone gives frames 0, 2, 4, 6, 8 and 10 of slot 200; camera 3 adds its own frames
    // there and then slot 202.
    const auto all = Union(InSlot(200, Every(2, 6)), Union(InSlot(200, Every(3, 4)), InSlot(202, {1, 2})));
    struct Case {
        std::string options;
        std::vector<std::int32_t> positions;
    };
    // In the third case 06:44:00 is minute 404 of the day, which is slot 202 at two minutes a
    // slot, so camera 3's frames in slot 200 are passed over.
    const Case cases[] = {
        {"", all},
        {"--backward", std::vector<std::int32_t>(all.rbegin(), all.rend())},
        {"--camera 3 --from 06:44:00", InSlot(202, {1, 2})},
        {"--camera 0 --speed 1", InSlot(200, {0, 2, 4, 6, 8, 10})},
        {"--seconds 0.3 --speed -10", InSlot(200, {0})},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto result = Play("--root " + Quote(world.root) + " --date " + kDate + " --positions " +
                                 Quote(out / "positions") + " " + c.options);
        ASSERT_EQ(result.status, 0) << err;
        // The one closing line: positions N seconds T rate R.
        unsigned count = 0;
        double seconds = 0, rate = 0;
        char end = 0;
        // The final %c does not skip white space, so it catches the character right after the
        // rate. Only a result of 4 shows that all the numbers and that character were there.
        ASSERT_EQ(std::sscanf(result.out.c_str(), "positions %u seconds %lf rate %lf%c", &count, &seconds,
                              &rate, &end),
                  4)
            << result.out;
        EXPECT_EQ(end, '\n');
        // The first newline being the last character means exactly one line. Empty output would
        // make both sides npos, but the scan above has already ruled that out.
        EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
        EXPECT_EQ(count, c.positions.size());
        EXPECT_GT(seconds, 0);
        EXPECT_EQ(ReadPositions(out / "positions"), c.positions);
    }
}

TEST_F(PlaybackToolTest, PlaysThroughTheServerIntoTheCache) {
    world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    const auto kalmor = kalmortest::StartKalmor(world);
    ASSERT_TRUE(kalmor);
    const std::string common = " --date " + kDate + " --positions " + Quote(out / "positions");
    // The run from disk comes first and its positions are read at once, because the run through
    // the server is given the same output path.
    ASSERT_EQ(Play("--root " + Quote(world.root) + common).status, 0) << err;
    const auto onDisk = ReadPositions(out / "positions");

    const auto result =
        Play("--server 127.0.0.1 --user operator --password s3cret --cache " + Quote(out / "cache") + common);
    ASSERT_EQ(result.status, 0) << err;
    EXPECT_EQ(ReadPositions(out / "positions"), onDisk);
    const std::string copies = out / ("cache/Temp/7f000001/" + kDate);
    for (const std::string file : {"/cam0/200.vid", "/cam3/200.idx", "/cam3/202.vid"}) {
        EXPECT_EQ(ReadBytes(copies + file), ReadBytes(day + file)) << file;
    }
}

TEST_F(PlaybackToolTest, WrongUsageIsRefusedInOneLine) {
    const std::string root = "--root " + Quote(world.root);
    // Status 2 stands for arguments that cannot be accepted, status 1 for a well-formed request
    // that finds nothing to play.
    const std::pair<std::string, int> cases[] = {
        {root, 2},                                         // no date
        {root + " --date 31-02-2005", 2},                  // no such day in the calendar
        {root + " --date " + kDate + " --speed 11", 2},    // beyond the slider
        {root + " --date " + kDate + " --camera 20", 2},   // no such camera
        {root + " --date " + kDate + " --seconds 0", 2},   // no time to play
        {root + " --date " + kDate + " --cache /tmp", 2},  // a cache needs a server
        {root + " --date 08-04-2005", 1},                  // no day folder
        {root + " --date " + kDate + " --camera 5", 1},    // nothing recorded
    };
    for (const auto& [args, status] : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Play(args).status, status);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

}  // namespace
