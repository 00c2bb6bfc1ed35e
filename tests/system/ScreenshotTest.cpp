// The real player under Xvfb on a demo day, as the README's demo shows it: the day chosen last
// opens at start-up with its cameras in a 2 x 2 grid and their rows on the timeline, and plays. With
// TOVIRA_UPDATE_SCREENSHOT=1 the picture replaces docs/player.png.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "XvfbServer.h"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;

const std::string kDate = "14-03-2025";

TEST(PlayerScreenshot, TheDemoDayUnderXvfb) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    const std::string home = dir / "home/", archive = dir / "archive", registry = dir / "registry";
    // As the demo command sets it up: the demo archive, and a player home whose settings select
    // the demo day with a tile per camera and the camera column open.
    const auto made = RunShell(Quote(BinaryPath("tovira-archive")) + " demo " + Quote(archive) + " --date " +
                               kDate + " --minutes 10 --fps 1 --player-home " + Quote(home));
    ASSERT_EQ(made.status, 0);
    for (const auto& file : fs::directory_iterator(TOVIRA_LANGUAGE_DIR)) {
        if (file.path().extension() == ".lng") {
            WriteBytes(home + "language/" + file.path().filename().string(), ReadBytes(file.path()));
        }
    }
    WriteBytes(registry + "/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex",
               "HomeDir=" + home + "\nHomeDir1=" + archive + "\n");

    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("1280x1024x24"));  // the smallest screen the player's panes fit
    const std::string shot = dir / "player.png";
    std::vector<std::string> environment = PlayerEnvironment(xvfb, registry, dir.path());
    environment.push_back("TOVIRA_SCREENSHOT=" + shot);
    // Playing, with the speed beside the slider, the timeline zoomed to an hour and a camera's
    // picture of a time under the mouse.
    environment.push_back("TOVIRA_SCREENSHOT_SCENE=play");
    ChildProcess player;
    ASSERT_TRUE(player.Start(BinaryPath("tovira"), {}, environment));
    ASSERT_TRUE(WaitForFile(shot, player, std::chrono::seconds(90))) << "no screenshot";
    player.Signal(SIGTERM);
    EXPECT_EQ(player.WaitExit(std::chrono::seconds(20)), 0);

    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < screen.height(); y += 2) {
        for (int x = 0; x < screen.width(); x += 2) colours.insert(screen.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 10u);
    // The day opened: the four cameras' presence bars are on the timeline, a row apart.
    std::set<int> barRows;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixel(x, y) == qRgb(150, 80, 80)) barRows.insert(y);
        }
    }
    ASSERT_FALSE(barRows.empty());
    EXPECT_GE(*barRows.rbegin() - *barRows.begin(), 3 * 25) << "not every camera has its row";
    if (const char* update = std::getenv("TOVIRA_UPDATE_SCREENSHOT"); update && std::string(update) == "1") {
        fs::create_directories(TOVIRA_SOURCE_DIR "/docs");
        fs::copy_file(shot, TOVIRA_SOURCE_DIR "/docs/player.png", fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace tovira::test
