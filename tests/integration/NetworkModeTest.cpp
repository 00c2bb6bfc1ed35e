// The same archive read from the disk and through a real kalmor on loopback must give the same
// answers: tovira-archive's commands, and the engine's configuration.

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "ArchiveFixture.h"
#include "GuiEnvironment.h"
#include "KalmorFixture.h"
#include "TestSupport.h"
#include "engine/Storage.h"
#include "net/RemoteFile.h"

namespace {

using tovira::test::Quote;

// Builds a small archive, starts a kalmor over it and puts the same questions to the disk and to
// the service. The disk's answer is the expected value, so a few literal checks guard against both
// sides being empty alike. The tests run from the command-line tool through two engine instances
// down to whole-file reads. Each test gets its own world and process; the engine and file tests
// log in before their first network use, while the tool takes its credentials as arguments.
const std::string kDate = "07-04-2005";

class NetworkModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string day = world.root + "/" + kDate;
        tovira::test::WriteTestSlot(day, 0, 300, 5);
        tovira::test::WriteTestSlot(day, 0, 302, 2);
        tovira::test::WriteTestSlot(day, 7, 719, 3);
        tovira::test::WriteBytes(day + "/names.cam", "01\xC2\xF5\xEE\xE4\n08\xD1\xEA\xEB\xE0\xE4\n");
        // A day without recordings and a folder whose name is no date: both sides must treat them
        // alike when listing days.
        std::filesystem::create_directory(world.root + "/08-04-2005");
        std::filesystem::create_directory(world.root + "/misc");
        world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
        kalmor = kalmortest::StartKalmor(world);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // service.
        ASSERT_TRUE(kalmor);
    }

    // tovira-archive with this world's settings; stderr kept for the checks.
    tovira::test::RunResult Tool(const std::string& args) {
        tovira::test::ScopedEnv registry("TOVIREX_REGISTRY", world.registry);
        auto result = tovira::test::RunShell(Quote(tovira::test::BinaryPath("tovira-archive")) + " " + args,
                                             world.temp.Path() + "/stderr");
        // Each call overwrites err, so it describes the latest run only; read it before calling
        // Tool again.
        err = tovira::test::ReadBytes(world.temp.Path() + "/stderr");
        return result;
    }

    // Members are destroyed in reverse order, so the process handle goes before the world it was
    // started from.
    kalmortest::World world;
    std::unique_ptr<kalmortest::KalmorProcess> kalmor;
    std::string err;
    const std::string remote = "--server 127.0.0.1 --user operator --password s3cret";
};

TEST_F(NetworkModeTest, ToolAnswersTheSameThroughTheServer) {
    const std::string local = "--root " + Quote(world.root);
    const std::string commands[] = {
        "days",
        "cameras --date " + kDate,
        "slots --date " + kDate + " --camera 0",
        "slots --date " + kDate + " --camera 7",
        "verify --sample 1",
    };
    // The disk run comes first, so err in the failure message below belongs to the served run.
    for (const std::string& command : commands) {
        const auto onDisk = Tool(command + " " + local);
        const auto served = Tool(command + " " + remote);
        EXPECT_EQ(served.status, onDisk.status) << command << ": " << err;
        EXPECT_EQ(served.out, onDisk.out) << command;
        // Two empty outputs would compare equal, so output is required too. The rfind at position
        // 0 is a starts-with test that exempts verify, which may print nothing.
        EXPECT_TRUE(!served.out.empty() || command.rfind("verify", 0) == 0) << command;
    }
    const std::string out = world.temp.Path();
    // With 720 slots to a day each lasts two minutes, so 10:00:03 falls in slot 300 (300 * 2 = 600
    // minutes), which SetUp wrote for camera 0.
    ASSERT_EQ(Tool("frame --date " + kDate + " --camera 0 --at 10:00:03.10 --raw --out " +
                   Quote(out + "/l.jpg") + " " + local)
                  .status,
              0);
    ASSERT_EQ(Tool("frame --date " + kDate + " --camera 0 --at 10:00:03.10 --raw --out " +
                   Quote(out + "/r.jpg") + " " + remote)
                  .status,
              0);
    EXPECT_EQ(tovira::test::ReadBytes(out + "/l.jpg"), tovira::test::ReadBytes(out + "/r.jpg"));

    // A wrong password is refused in one line that never shows the password.
    const auto refused = Tool("days --server 127.0.0.1 --user operator --password wrongpass");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("wrongpass"), std::string::npos);
}

TEST_F(NetworkModeTest, EngineConfiguresFromTheServerAsFromTheDisk) {
    tovira::ScriptedPrompts prompts;
    tovira::test::TempDir logs;
    tovira::test::ScopedEnv registry("TOVIREX_REGISTRY", world.registry);
    // SetupNetwork below is given no password, so the login happens here, outside the engine. The
    // result is the number of roots granted; a refusal would give -1.
    ASSERT_EQ(kalmortest::Authorize(world.portAuth, "operator", "s3cret"), 1);

    tovira::CStorage local(prompts, logs.str());
    ASSERT_TRUE(local.InitSystem(5, 4, tovira::CStorage::kLocal));
    tovira::CStorage net(prompts, logs.str());
    net.SetupNetwork("127.0.0.1", false, "", 0);
    net.AddRemoteRoot(world.root);
    net.AddRemoteRoot(world.root + "/missing");  // a root whose listing fails is passed over
    ASSERT_TRUE(net.InitSystem(5, 4, tovira::CStorage::kNetwork));

    // Fatal, because the loop indexes both engines by the local count.
    ASSERT_EQ(net.DayFolderCount(), local.DayFolderCount());
    for (int i = 0; i < local.DayFolderCount(); ++i)
        EXPECT_EQ(net.DayFolderPathAt(i), local.DayFolderPathAt(i));
    ASSERT_TRUE(local.SelectDate(kDate));
    ASSERT_TRUE(net.SelectDate(kDate));
    EXPECT_EQ(net.CurrentDayFolder(), local.CurrentDayFolder());
    // Cameras 0 and 7 have recordings; camera 3 has none and covers the empty answer.
    for (const int camera : {0, 7, 3}) {
        EXPECT_EQ(net.BuildSlotPresence(camera), local.BuildSlotPresence(camera)) << camera;
        for (int slot = 0; slot < tovira::CStorage::kSlots; ++slot) {
            // Fatal, so a broken table stops at its first wrong slot instead of reporting
            // hundreds.
            ASSERT_EQ(net.SlotPresence(camera, slot), local.SlotPresence(camera, slot))
                << camera << "/" << slot;
        }
    }
    // Pins one answer to what SetUp wrote, since two engines that both found nothing would also
    // agree.
    EXPECT_EQ(net.SlotPresence(0, 302), 1);
    // Neither engine may have raised a prompt, not even for the missing root.
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(NetworkModeTest, WholeFileReadsKeepSeveralRequestsInFlightAndLoseNothing) {
    ASSERT_EQ(kalmortest::Authorize(world.portAuth, "operator", "s3cret"), 1);
    tovira::test::ScopedEnv registry("TOVIREX_REGISTRY", world.registry);
    // Not a whole number of pieces, neither of the reads nor of the service's replies.
    const kalmortest::Bytes bytes = kalmortest::Pattern(2 * tovira::CRemoteFile::kCopyPiece + 1'000'003, 9);
    kalmortest::WriteFile(world.root + "/big.bin", bytes);
    // Pairs of piece size and number of requests in flight. Depth 1 waits for each reply in turn
    // and is the baseline for the overlapping reads.
    const std::vector<std::pair<std::uint32_t, int>> readings = {
        {16384, 1}, {16384, 8}, {tovira::CRemoteFile::kCopyPiece, tovira::CRemoteFile::kCopyDepth}};
    for (const bool overNetwork : {false, true}) {
        for (const auto& [piece, depth] : readings) {
            tovira::CRemoteFile file;
            file.SetSource(overNetwork ? tovira::FileSource::Server("127.0.0.1")
                                       : tovira::FileSource::Disk());
            ASSERT_TRUE(file.Open(world.root + "/big.bin")) << overNetwork;
            kalmortest::Bytes copy;
            // Pieces are appended in the order the sink receives them, so replies delivered out of
            // order would keep the count right but fail the byte comparison.
            const std::int64_t n =
                file.ReadAll(piece, depth, [&](const std::uint8_t* data, std::size_t size) {
                    copy.insert(copy.end(), data, data + size);
                    return true;
                });
            EXPECT_EQ(n, static_cast<std::int64_t>(bytes.size()))
                << overNetwork << "/" << piece << "/" << depth;
            EXPECT_TRUE(copy == bytes) << overNetwork << "/" << piece << "/" << depth;
            EXPECT_EQ(file.GetLength(),
                      static_cast<std::int64_t>(bytes.size()));  // the connection still serves
        }
        // A sink that stops after the first piece ends the copy; replies in flight are drained.
        tovira::CRemoteFile file;
        file.SetSource(overNetwork ? tovira::FileSource::Server("127.0.0.1") : tovira::FileSource::Disk());
        ASSERT_TRUE(file.Open(world.root + "/big.bin"));
        int pieces = 0;
        // The sink returns false on its first call, as 1 < 1 does not hold. The refused piece
        // still counts towards the result, hence 16384 rather than 0.
        EXPECT_EQ(file.ReadAll(16384, 8, [&](const std::uint8_t*, std::size_t) { return ++pieces < 1; }),
                  16384);
        EXPECT_EQ(pieces, 1);
        // A reply left over from the stopped copy would be taken for the answer to this request.
        EXPECT_EQ(file.GetLength(), static_cast<std::int64_t>(bytes.size()));
    }
}

}  // namespace
