// The system information sampler and window over a source of invented times (two processors,
// a clock that advances exactly as the test says), one sanity check against this process, the
// /proc parsers, and the main frame opening the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <chrono>
#include <ctime>

#include "MainFrame.h"
#include "SystemInfo.h"
#include "SystemInfoDlg.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WidgetsEnvironment.h"

namespace tovira::test {
using ui::CMainFrame;
namespace {

using platform::DiskSpace;
using platform::ProcessCpuTimes;
using platform::ProcessMemory;
using platform::SystemCpuTimes;

constexpr std::int64_t kSecond = 10'000'000;  // in 100 ns units
constexpr std::uint64_t kMb = 1024 * 1024;

struct Machine {
    int processors = 2;
    std::int64_t clock = 0;
    ProcessCpuTimes process;
    std::optional<SystemCpuTimes> system = SystemCpuTimes{};
    std::optional<DiskSpace> disk;
    std::optional<ProcessMemory> memory;
};

class FakeSource final : public ui::CSystemInfo::Source {
  public:
    explicit FakeSource(Machine& m) : m_(m) {}
    int Processors() override { return m_.processors; }
    std::int64_t Clock100ns() override { return m_.clock; }
    std::optional<ProcessCpuTimes> ProcessTimes() override { return m_.process; }
    std::optional<SystemCpuTimes> SystemTimes() override { return m_.system; }
    std::optional<DiskSpace> Disk(const std::string& path) override {
        return path.empty() ? std::nullopt : m_.disk;
    }
    std::optional<ProcessMemory> Memory() override { return m_.memory; }

  private:
    Machine& m_;
};

// The machine's counters move on by one interval.
struct Step {
    std::int64_t elapsed;
    std::uint64_t user, kernel;             // process, 100 ns
    std::uint64_t idle, systemUser, total;  // system, ticks
};
void Advance(Machine& m, const Step& s) {
    m.clock += s.elapsed;
    m.process.user += s.user;
    m.process.kernel += s.kernel;
    if (m.system) {
        m.system->idle += s.idle;
        m.system->user += s.systemUser;
        m.system->total += s.total;
    }
}

TEST(SystemInfoSampler, PercentagesOfTheLastInterval) {
    struct Case {
        const char* name;
        int processors;
        Step step;
        double player, playerUser, systemIdle, systemUser;
    };
    const Case cases[] = {
        // One of two processors fully busy in the player.
        {"busy", 2, {kSecond, kSecond, 0, 100, 100, 200}, 50, 50, 50, 50},
        {"idle", 2, {kSecond, 0, 0, 200, 0, 200}, 0, 0, 100, 0},
        // User and kernel time both count as the player's use.
        {"user and kernel", 2, {kSecond, 6 * kSecond / 10, 4 * kSecond / 10, 0, 150, 200}, 50, 30, 0, 75},
        // A timer a second late: the share of the two seconds that really passed.
        {"late timer", 1, {2 * kSecond, kSecond, 0, 100, 50, 200}, 50, 50, 50, 25},
        // 0 processors reported counts as one; a clock that did not move shows nothing.
        {"no processors", 0, {kSecond, kSecond / 4, 0, 0, 0, 0}, 25, 25, 0, 0},
        {"clock stood still", 2, {0, kSecond, 0, 0, 0, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Machine m;
        m.processors = c.processors;
        ui::CSystemInfo sampler(true, std::make_unique<FakeSource>(m));
        EXPECT_TRUE(sampler.Sampling());
        Advance(m, c.step);
        sampler.Sample();
        EXPECT_NEAR(sampler.ProcessPercent(), c.player, 0.01) << c.name;
        EXPECT_NEAR(sampler.ProcessUserPercent(), c.playerUser, 0.01) << c.name;
        EXPECT_NEAR(sampler.SystemIdlePercent(), c.systemIdle, 0.01) << c.name;
        EXPECT_NEAR(sampler.SystemUserPercent(), c.systemUser, 0.01) << c.name;
    }
}

TEST(SystemInfoSampler, WithoutStartNothingIsSampled) {
    Machine m;
    ui::CSystemInfo sampler(false, std::make_unique<FakeSource>(m));
    EXPECT_FALSE(sampler.Sampling());
    m.disk = DiskSpace{1000 * kMb, 250 * kMb, 200 * kMb};
    const auto disk = sampler.Disk("/archive");
    EXPECT_EQ(disk.sizeMb, 1000);
    EXPECT_EQ(disk.freeMb, 200);      // what this user may still write, as df's "Avail"
    EXPECT_EQ(disk.freePercent, 20);  // the same figure on the bar
    m.disk.reset();
    EXPECT_EQ(sampler.Disk("/archive").sizeMb, 0);
    EXPECT_EQ(sampler.Disk("/archive").freePercent, 0);
}

TEST(SystemInfoSampler, MemoryCountersByIndex) {
    Machine m;
    ui::CSystemInfo sampler(false, std::make_unique<FakeSource>(m));
    EXPECT_EQ(sampler.MemoryValue(2), -1);  // the query failed
    m.memory = ProcessMemory{7, 3 * kMb, 5 * kMb};
    EXPECT_EQ(sampler.MemoryValue(1), 7);
    EXPECT_EQ(sampler.MemoryValue(2), static_cast<std::int64_t>(3 * kMb));
    EXPECT_EQ(sampler.MemoryValue(3), static_cast<std::int64_t>(5 * kMb));
    EXPECT_EQ(sampler.MemoryValue(8), 0);
    EXPECT_EQ(sampler.MemoryValue(-1), -1);
    EXPECT_EQ(sampler.MemoryValue(9), -1);
}

TEST(SystemInfoSampler, ThisProcessBusyForAMoment) {
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    ui::CSystemInfo sampler(true);
    // 300 ms of processor time, however long a busy machine takes to give them.
    volatile std::uint64_t spin = 0;
    while (std::clock() - cpuStart < CLOCKS_PER_SEC * 3 / 10) spin = spin + 1;
    sampler.Sample();
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The share of the machine this process had, within the clock ticks' grain; never more than
    // the machine.
    const double had = 100.0 * cpuSeconds / wallSeconds / sampler.Processors();
    EXPECT_GT(sampler.ProcessPercent(), 0.6 * had);
    EXPECT_LT(sampler.ProcessPercent(), 1.4 * had);
    EXPECT_LE(sampler.ProcessPercent(), 100.0);
    EXPECT_TRUE(sampler.HasSystemValues());
    EXPECT_GT(sampler.MemoryValue(2), 1024 * 1024);
    EXPECT_GT(sampler.Disk(std::filesystem::temp_directory_path().string()).sizeMb, 0);
}

TEST(ProcParsers, StatAndStatm) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t idle, user, kernel, total;
    };
    const Case cases[] = {
        {"cpu  10 2 3 40 5 6 7 8 9 1\ncpu0 1 1 1 1 1 1 1 1 1 1\n", true, 45, 12, 16, 81},
        {"cpu 1 2 3 4\n", true, 4, 3, 3, 10},  // an old kernel's four fields
        {"cpu 1 2 3\n", false, 0, 0, 0, 0},
        {"cpu0 1 2 3 4 5\n", false, 0, 0, 0, 0},  // not the aggregate line
        {"intr 1 2 3 4\n", false, 0, 0, 0, 0},
        {"cpu 1 2 x 4 5\n", false, 0, 0, 0, 0},
        {"cpu 18446744073709551615 18446744073709551615 1 1\n", true, 1, 18446744073709551615u, 1,
         18446744073709551615u},  // sums saturate
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto times = platform::ParseProcStat(c.text);
        ASSERT_EQ(times.has_value(), c.ok) << c.text;
        if (!times) continue;
        EXPECT_EQ(times->idle, c.idle) << c.text;
        EXPECT_EQ(times->user, c.user) << c.text;
        EXPECT_EQ(times->kernel, c.kernel) << c.text;
        EXPECT_EQ(times->total, c.total) << c.text;
    }
    EXPECT_EQ(platform::ParseStatmResidentPages("4242 1234 300 10 0 900 0\n"), 1234u);
    EXPECT_EQ(platform::ParseStatmResidentPages("4242\n"), std::nullopt);
    EXPECT_EQ(platform::ParseStatmResidentPages("4242 -3 1\n"), std::nullopt);
}

class SystemInfoWindow : public ::testing::Test {
  protected:
    Machine m;
    ui::CSystemInfo sampler{true, std::make_unique<FakeSource>(m)};
    ui::TextTable texts;

    void SetUp() override {
        texts.Set(TextId::SystemInfoCaption, "Системная информация");
        texts.Set(TextId::SystemInfoDiskUnit, " MB");
        texts.Set(TextId::SystemInfoMemoryUnit, " KB");
        m.disk = DiskSpace{2000 * kMb, 500 * kMb, 400 * kMb};
        m.memory = ProcessMemory{0, 3 * kMb, 0};
    }
    static std::string Text(QWidget& w, int id) {
        return w.findChild<QLabel*>(QStringLiteral("id%1").arg(id))->text().toStdString();
    }
    static int Bar(QWidget& w, int id) {
        return w.findChild<QProgressBar*>(QStringLiteral("id%1").arg(id))->value();
    }
};

TEST_F(SystemInfoWindow, ShowsTheSamplersLastSecond) {
    ui::CSystemInfoDlg dialog(sampler, texts, "/archive", QPoint(40, 60));
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Системная информация");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dialog.Refreshing());
    EXPECT_EQ(dialog.pos(), QPoint(40, 60));
    Advance(m, {kSecond, kSecond, 0, 150, 40, 200});
    sampler.Sample();
    dialog.Refresh();
    EXPECT_EQ(Bar(dialog, 1115), 50);
    EXPECT_EQ(Text(dialog, 1116), "50%");
    EXPECT_EQ(Bar(dialog, 1014), 25);
    EXPECT_EQ(Text(dialog, 1118), "25%");
    EXPECT_EQ(Bar(dialog, 1114), 20) << "the bar and the figures tell the same free space";
    EXPECT_EQ(Text(dialog, 1124), "20%");
    EXPECT_EQ(Text(dialog, 1120), "2000 MB");
    EXPECT_EQ(Text(dialog, 1121), "400 MB");
    EXPECT_EQ(Text(dialog, 1122), "1600 MB");
    EXPECT_EQ(Text(dialog, 1123), "3072 KB");

    // A fully busy system shows 100 %, not the "no value" 0.
    Advance(m, {kSecond, 0, 0, 0, 200, 200});
    sampler.Sample();
    dialog.Refresh();
    EXPECT_EQ(Bar(dialog, 1014), 100);
}

TEST_F(SystemInfoWindow, WithoutSystemTimesOrDiskPath) {
    m.system.reset();
    ui::CSystemInfoDlg dialog(sampler, texts, "", QPoint(0, 0));
    Advance(m, {kSecond, kSecond / 2, 0, 0, 0, 0});
    sampler.Sample();
    dialog.Refresh();
    EXPECT_EQ(Bar(dialog, 1115), 25);
    EXPECT_EQ(Bar(dialog, 1014), 0);
    EXPECT_EQ(Text(dialog, 1118), "0%");
    // The empty path's query fails: the bar shows 0, the three texts stay as they were.
    EXPECT_EQ(Bar(dialog, 1114), 0);
    EXPECT_EQ(Text(dialog, 1124), "0%");
    EXPECT_EQ(Text(dialog, 1120), "");
    EXPECT_EQ(Text(dialog, 1121), "");
    EXPECT_EQ(Text(dialog, 1122), "");
}

TEST(MainFrameSystemInfo, EachCallOpensAnotherWindowBesideTheCameraForm) {
    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    std::filesystem::create_directories(folders.Day("12-03-2024") + "/cam0");
    ScriptedPrompts prompts;
    CMainFrame frame(prompts, folders.home);
    ASSERT_TRUE(StartFrame(frame));
    ASSERT_TRUE(frame.Storage().SelectDate("12-03-2024"));
    EXPECT_TRUE(frame.SystemInfo().Sampling());

    frame.ShowSystemInfo();
    QPointer<ui::CSystemInfoDlg> first = frame.LastSystemInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->DiskPath(), frame.Storage().CurrentDayFolder());
    // Beside the camera form, as far as the screen allows: this frame is wider than the test's
    // screen, and the window would open half off it.
    const QRect cameras = frame.PaneGeometry().cameras;
    const QPoint beside =
        frame.findChild<QWidget*>(QStringLiteral("panes"))->mapToGlobal(cameras.topLeft()) + QPoint(5, 40);
    const QRect screen = first->screen()->availableGeometry();
    ASSERT_GT(beside.x() + first->width(), screen.right())
        << "the case needs a window that would leave the screen";
    EXPECT_TRUE(screen.contains(first->frameGeometry())) << "inside the screen it opens on";
    EXPECT_EQ(first->frameGeometry().right(), screen.right()) << "moved no further than needed";
    EXPECT_EQ(first->y(), beside.y());
    frame.ShowSystemInfo();
    EXPECT_NE(frame.LastSystemInfo(), first.data());
    EXPECT_TRUE(first->isVisible());
    // Closed, a window goes away by itself.
    first->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    frame.close();
}

}  // namespace
}  // namespace tovira::test
