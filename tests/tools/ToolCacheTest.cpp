// tovira-archive's commands through a real kalmor with --cache: every slot they read lies
// afterwards byte for byte in the player's cache folder, and is read from there the next time.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ArchiveFixture.h"
#include "KalmorFixture.h"
#include "TestSupport.h"

namespace {

using namespace tovira::test;

const std::string kDate = "07-04-2005";

class ToolCacheTest : public ::testing::Test {
  protected:
    kalmortest::World world;
    TempDir home, out;
    ScopedEnv data{"XDG_DATA_HOME", home.str()};  // where the engine's log goes
    ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    const std::string day = world.root + "/" + kDate;
    std::string err;

    RunResult Tool(const std::string& args) {
        auto result = RunShell(Quote(BinaryPath("tovira-archive")) + " " + args, out / "stderr");
        err = ReadBytes(out / "stderr");
        return result;
    }
};

int FramesIn(const std::string& file) {
    const auto probed = RunShell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        Quote(file));
    return probed.status == 0 ? std::atoi(probed.out.c_str()) : -1;
}

TEST_F(ToolCacheTest, EveryCommandReadsTheServersSlotsThroughTheCache) {
    WriteTestSlot(day, 0, 300, 5);
    WriteTestSlot(day, 2, 301, 4);
    world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    const auto kalmor = kalmortest::StartKalmor(world);
    ASSERT_TRUE(kalmor);
    const std::string cache = out / "cache";
    const std::string server =
        " --server 127.0.0.1 --user operator --password s3cret --cache " + Quote(cache);

    // The commands that read no slot file take the option too.
    for (const std::string& command :
         {std::string("days"), "cameras --date " + kDate, "slots --camera 0 --date " + kDate}) {
        SCOPED_TRACE(command);
        const auto result = Tool(command + server);
        EXPECT_EQ(result.status, 0) << err;
        EXPECT_FALSE(result.out.empty());
    }

    const std::string frame =
        "frame --date " + kDate + " --camera 0 --at 10:00:03 --raw --out " + Quote(out / "frame.jpg");
    const std::string verify = "verify --sample 1 --date " + kDate;
    const std::string exportCamera =
        "export --date " + kDate + " --camera 2 --range 10:02:00-10:02:00 --out ";
    const std::string copies = cache + "/Temp/7f000001/" + kDate;
    std::map<std::string, std::string> recorded;
    for (const std::string slot : {"/cam0/300", "/cam2/301"}) {
        for (const char* extension : {".vid", ".idx"}) {
            recorded[slot + extension] = ReadBytes(day + slot + extension);
        }
    }
    const auto copied = [&](const std::string& slot) {
        return ReadBytes(copies + slot + ".vid") == recorded[slot + ".vid"] &&
               ReadBytes(copies + slot + ".idx") == recorded[slot + ".idx"];
    };
    // Each command in turn, and after each the slots it read are in the cache.
    struct Run {
        int exported = 0;
        std::string frameOut, frameBytes, verifyErr;
    };
    const auto runAll = [&](const std::string& exportFolder) {
        Run run;
        auto result = Tool(exportCamera + Quote(exportFolder) + server);
        EXPECT_EQ(result.status, 0) << err;
        run.exported = FramesIn(result.out.substr(0, result.out.find('\n')));
        EXPECT_TRUE(copied("/cam2/301"));
        result = Tool(frame + server);
        EXPECT_EQ(result.status, 0) << err;
        run.frameOut = result.out;
        run.frameBytes = ReadBytes(out / "frame.jpg");
        EXPECT_TRUE(copied("/cam0/300"));
        result = Tool(verify + server);
        EXPECT_EQ(result.status, 0) << result.out << err;
        run.verifyErr = err;
        return run;
    };
    const Run first = runAll(out / "first");
    EXPECT_NE(first.exported, 0);
    const auto stored = TinyJpeg(40 + 3);  // the frame at 10:00:03
    EXPECT_EQ(first.frameBytes, std::string(stored.begin(), stored.end()));

    // The server's video files are emptied: only the cached copies still hold the frames.
    for (const std::string file : {"/cam0/300.vid", "/cam2/301.vid"}) WriteBytes(day + file, "");
    const Run second = runAll(out / "second");
    EXPECT_EQ(second.exported, first.exported);
    EXPECT_EQ(second.frameOut, first.frameOut);
    EXPECT_EQ(second.frameBytes, first.frameBytes);
    EXPECT_EQ(second.verifyErr, first.verifyErr);
}

// An export read from the server names the server in its manifest, and a recipient who can reach
// the server checks the export's sources there.
TEST_F(ToolCacheTest, AnExportFromTheServerIsCheckedAgainstTheServer) {
    WriteTestSlot(day, 2, 301, 4);
    world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    const auto kalmor = kalmortest::StartKalmor(world);
    ASSERT_TRUE(kalmor);
    const std::string server = " --server 127.0.0.1 --user operator --password s3cret";
    const std::string folder = out / "export";
    ASSERT_EQ(Tool("export --date " + kDate + " --camera 2 --range 10:02:01-10:02:01 --out " + Quote(folder) +
                   server)
                  .status,
              0)
        << err;
    const std::string manifest = ReadBytes(folder + "/manifest.json");
    EXPECT_NE(manifest.find("\"address\": \"127.0.0.1\""), std::string::npos) << manifest;

    auto result = Tool("verify-export " + Quote(folder) + server);
    EXPECT_EQ(result.status, 0) << result.out << err;
    EXPECT_NE(err.find("made from 2 archive files"), std::string::npos) << err;
    std::string video = ReadBytes(day + "/cam2/301.vid");
    video[video.size() / 2] ^= 1;
    WriteBytes(day + "/cam2/301.vid", video);
    result = Tool("verify-export " + Quote(folder) + server);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "source changed: " + kDate + "/cam2/301.vid\n");
}

}  // namespace
