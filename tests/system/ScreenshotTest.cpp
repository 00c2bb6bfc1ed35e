// The real player under Xvfb on a demo day, as the README shows it: the day chosen last opens at
// start-up with its cameras in a 2 x 2 grid. With TOVIRA_UPDATE_SCREENSHOT=1 the picture replaces
// docs/player.png; otherwise the test only shows that such a screenshot can be made.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "DemoArchive.h"
#include "MainFrm.h"
#include "TestSupport.h"
#include "XvfbServer.h"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;

const std::string kDate = "14-03-2025";

// The calendar's selection of `date`: the month's first weekday is found by trying each.
ui::CCalendar::Selection SelectionOf(ui::CCalendar& calendar, int day, int month, int year) {
    for (int first = 0; first < 7; ++first) {
        calendar.SetSelection({first + day - 1, month, year, first});
        if (calendar.GetSelection().month == month) return calendar.GetSelection();
    }
    return {};
}

TEST(PlayerScreenshot, TheDemoDayUnderXvfb) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    const std::string home = dir / "home/", archive = dir / "archive", registry = dir / "registry";
    demo::Options demo;
    demo.root = archive;
    demo.date = kDate;
    demo.minutes = 10;
    demo.fps = 1;
    ASSERT_TRUE(demo::WriteDemo(demo).error.empty());
    for (const auto& file : fs::directory_iterator(TOVIRA_LANGUAGE_DIR)) {
        if (file.path().extension() == ".lng") {
            WriteBytes(home + "language/" + file.path().filename().string(), ReadBytes(file.path()));
        }
    }
    WriteBytes(registry + "/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex",
               "HomeDir=" + home + "\nHomeDir1=" + archive + "\n");
    ScopedEnv key("TOVIREX_REGISTRY", registry);

    // The settings a user leaves behind: the day chosen in the calendar, four tiles with a camera
    // each, the right-hand column open.
    {
        ScriptedPrompts prompts;
        CMainFrame frame(prompts, home);
        ASSERT_TRUE(frame.Create());
        frame.FillCalendar();
        ASSERT_EQ(SelectionOf(frame.Calendar(), 14, 3, 2025).month, 3);
        ASSERT_EQ(frame.Calendar().SelectedDate(), kDate);
        CMainFrame::LayoutChoice layout;
        layout.index = 2;
        for (auto& cell : layout.cells) cell = {CellRect{}, -1};
        for (int c = 0; c < 4; ++c)
            layout.cells[static_cast<std::size_t>(c)] = {
                CellRect{c % 2 * 8, c / 2 * 6, c % 2 * 8 + 8, c / 2 * 6 + 6}, c};
        frame.ApplyLayout(layout);
        frame.SetColumnExpanded(true);  // the camera selection beside the grid
        frame.SaveSettings();
    }

    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("1280x1024x24"));  // the smallest screen the player's panes fit
    const std::string shot = dir / "player.png";
    std::vector<std::string> environment = PlayerEnvironment(xvfb, registry, dir.path());
    environment.push_back("TOVIRA_SCREENSHOT=" + shot);
    ChildProcess player;
    ASSERT_TRUE(player.Start(BinaryPath("tovira"), {}, environment));
    ASSERT_TRUE(WaitForFile(shot, player, std::chrono::seconds(60))) << "no screenshot";
    player.Signal(SIGTERM);
    EXPECT_EQ(player.WaitExit(std::chrono::seconds(20)), 0);

    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < screen.height(); y += 2) {
        for (int x = 0; x < screen.width(); x += 2) colours.insert(screen.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 10u);
    if (const char* update = std::getenv("TOVIRA_UPDATE_SCREENSHOT"); update && std::string(update) == "1") {
        fs::create_directories(TOVIRA_SOURCE_DIR "/docs");
        fs::copy_file(shot, TOVIRA_SOURCE_DIR "/docs/player.png", fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace tovira::test
