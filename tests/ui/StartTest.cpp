// The real player under Xvfb, on a demo archive: it draws its window, writes "tovira.pid", keeps
// a second copy out, and on SIGTERM ends cleanly, saving "tovira.cfg" and removing "tovira.pid".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "ChildProcess.h"
#include "DemoArchive.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "XvfbServer.h"

namespace tovira::test {
namespace {

TEST(PlayerStart, DrawsItsWindowUnderXvfbAndEndsCleanlyOnSigterm) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    PlayerFolders folders;
    demo::Options demo;
    demo.root = folders.archive;
    demo.date = "12-03-2024";
    demo.cameras = 2;
    demo.minutes = 4;
    demo.fps = 1;
    demo.width = 176;
    demo.height = 144;
    ASSERT_TRUE(demo::WriteDemo(demo).error.empty());
    const std::string shot = folders.dir / "screen.png", pidFile = folders.home + "tovira.pid";

    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start());
    ChildProcess player;
    const std::vector<std::string> environment =
        PlayerEnvironment(xvfb, folders.registry, folders.dir.path());
    std::vector<std::string> first = environment;
    first.push_back("TOVIRA_SCREENSHOT=" + shot);
    ASSERT_TRUE(player.Start(BinaryPath("tovira"), {}, first));
    ASSERT_TRUE(WaitForFile(shot, player, std::chrono::seconds(60))) << "no screenshot";

    const std::string pid = ReadBytes(pidFile);
    ASSERT_EQ(pid.size(), 8u);
    std::uint32_t written = 0;
    for (int i = 3; i >= 0; --i)
        written = written << 8 | static_cast<std::uint8_t>(pid[static_cast<std::size_t>(i)]);
    EXPECT_EQ(written, static_cast<std::uint32_t>(player.Pid()));

    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < screen.height(); y += 2) {
        for (int x = 0; x < screen.width(); x += 2) colours.insert(screen.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 10u);

    // A second copy on the same home folder says so and ends, leaving the file alone; it is
    // still waiting for its message to be answered when the stop signal comes.
    ChildProcess second;
    ASSERT_TRUE(second.Start(BinaryPath("tovira"), {}, environment));
    EXPECT_EQ(second.WaitExit(std::chrono::seconds(3)), std::nullopt);
    second.Signal(SIGTERM);
    EXPECT_EQ(second.WaitExit(std::chrono::seconds(20)), 0);
    EXPECT_EQ(ReadBytes(pidFile), pid);
    EXPECT_TRUE(player.Running());

    player.Signal(SIGTERM);
    EXPECT_EQ(player.WaitExit(std::chrono::seconds(20)), 0);
    EXPECT_FALSE(std::filesystem::exists(pidFile));
    EXPECT_EQ(ReadBytes(folders.home + "tovira.cfg").size(), 434u);
}

}  // namespace
}  // namespace tovira::test
