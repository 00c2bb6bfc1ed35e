// The timeline's picture of a time: from the mouse arriving on a camera's row to the picture in
// its window, with the rest delay left out, for a day on disk and the same day through a kalmor
// on loopback (caching off: every picture read through the service). Pictures not read before
// and pictures from the loader's memory are measured apart, in rounds that alternate the two
// sources. Also the window thread's own share of a hover: the mouse event's handling time.
// Goals: a median under 50 ms on disk, under 100 ms remote.
// bench_preview_latency ARCHIVE DATE [HOVERS]

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "KalmorFixture.h"
#include "Play.h"
#include "Rounds.h"
#include "StderrPrompts.h"
#include "engine/Storage.h"
#include "platform/System.h"
#include "ui/TimelineView.h"
#include "ui/TimetitleForm.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovira::CStorage;
using tovira::ui::CTimelineView;

class NoHost : public tovira::ui::TimelineHost {
  public:
    bool LayoutChosen() const override { return true; }
    void LayoutPrompt() override {}
    void JumpTo(int) override {}
};

// One engine with its timeline, zoomed to the hour where the day's recording starts.
struct Side {
    explicit Side(const char* sideName) : name(sideName) {}
    const char* name;
    tovira::tool::StderrPrompts prompts;
    std::unique_ptr<CStorage> storage;
    NoHost host;
    QWidget window;
    std::unique_ptr<tovira::ui::CTimetitleForm> header;
    std::unique_ptr<CTimelineView> view;
    std::vector<int> cameras;
    std::set<std::pair<int, int>> seen;  // (row, x) hovered before
    std::vector<double> cold, warm, handling;

    bool Open(const std::string& date) {
        if (!storage->SelectDate(date)) return false;
        cameras = tovira::tool::ShowCameras(*storage, {}, date);
        if (cameras.empty()) return false;
        header = std::make_unique<tovira::ui::CTimetitleForm>(*storage, &window);
        view = std::make_unique<CTimelineView>(*storage, host, *header, &window);
        window.resize(1000, 40 + 25 * static_cast<int>(cameras.size()));
        header->setGeometry(0, 0, 1000, 23);
        view->setGeometry(0, 23, 1000, window.height() - 23);
        window.show();
        header->Layout();
        view->SetScrollHeight(25 * static_cast<int>(cameras.size()) + 20);
        view->PreviewTimer().setInterval(0);  // the rest delay is the user's, not the reading's
        const int first = storage->FindNextSlot(-1, tovira::Direction::Forward);
        const int x =
            CTimelineView::kLeftMargin + CTimelineView::SlotToOffset(first, storage->PixelsPerHour());
        const QPointF at(x, 30);
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * 5), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        view->horizontalScrollBar()->setValue(CTimelineView::SlotToOffset(
            first, view->AxisPixelsPerHour()));  // the hour from the first slot on
        return true;
    }
    void Move(QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    // From the move onto (row, x) to the picture shown, in milliseconds; -1 when none came.
    double Hover(int row, int x) {
        Move(QPoint(x, 5000));  // off the rows: the window goes
        const QPoint at(x, CTimelineView::kTopMargin + CTimelineView::kRowHeight * row + 13);
        const auto started = Clock::now();
        Move(at);
        handling.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        const std::int32_t frame = view->FrameAtX(x);
        bool late = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] { late = true; });
        limit.start(5000);
        tovira::ui::CPreviewWindow& popup = view->PreviewWindow();
        const QString time =
            QString::asprintf("%02d:%02d:%02d", frame / 25 / 3600, frame / 25 / 60 % 60, frame / 25 % 60);
        while (!late && !(popup.isVisible() && popup.Caption().contains(time) && !popup.Image().isNull())) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return late ? -1 : std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }
};

void Report(const char* what, const std::vector<double>& values, const char* unit) {
    const tovira::bench::Summary s = tovira::bench::Summarize(values);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-34s median %8.3f %s, min %.3f, max %.3f, spread ±%.1f%%, %zu hovers\n", what, s.median,
                unit, *low, *high, 100 * s.spread, values.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DATE [HOVERS]\n", argv[0]);
        return 2;
    }
    const std::string archive = std::filesystem::absolute(argv[1]).string(), date = argv[2];
    const int hovers = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    tovira::platform::PrepareOffscreenGui();
    QApplication app(argc, argv);

    kalmortest::World world;
    world.values["HomeDir1"] = archive;
    world.WriteUsers({kalmortest::UserRecord("operator", "s3cret", {"127.0.0.1"})});
    setenv("TOVIREX_REGISTRY", world.registry.c_str(), 1);
    auto kalmor = kalmortest::StartKalmor(world);
    if (!kalmor || kalmortest::Authorize(world.portAuth, "operator", "s3cret") < 1) {
        std::fprintf(stderr, "kalmor did not start or refused the login\n");
        return 1;
    }
    const std::filesystem::path temp = world.temp.Path();
    std::filesystem::create_directories(temp / "logs-local");
    std::filesystem::create_directories(temp / "logs-remote");

    Side local{"local"}, remote{"remote"};
    local.storage = std::make_unique<CStorage>(local.prompts, (temp / "logs-local").string());
    remote.storage = std::make_unique<CStorage>(remote.prompts, (temp / "logs-remote").string());
    remote.storage->SetupNetwork("127.0.0.1", false, (temp / "cache").string(), 0);
    remote.storage->AddRemoteRoot(archive);
    if (!local.storage->InitSystem(5, 4, std::vector<std::string>{archive}) ||
        !remote.storage->InitSystem(5, 4, CStorage::kNetwork) || !local.Open(date) || !remote.Open(date)) {
        std::fprintf(stderr, "the day %s cannot be opened in %s\n", date.c_str(), archive.c_str());
        return 1;
    }

    // The same places for both sources, each new to both: every cold hover reads a frame.
    std::mt19937 random(20261218);
    const int rows = static_cast<int>(std::min(local.cameras.size(), remote.cameras.size()));
    std::uniform_int_distribution<int> row(0, rows - 1),
        column(CTimelineView::kLeftMargin,
               CTimelineView::kLeftMargin + 24 * local.storage->PixelsPerHour() - 1);
    std::vector<std::pair<int, int>> places;
    std::set<std::pair<int, int>> taken;
    while (static_cast<int>(places.size()) < hovers) {
        const std::pair<int, int> p{row(random), column(random)};
        if (taken.insert(p).second) places.push_back(p);
    }
    int failed = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        for (Side* side : i % 2 ? std::vector<Side*>{&remote, &local} : std::vector<Side*>{&local, &remote}) {
            const double cold = side->Hover(places[i].first, places[i].second);
            const double warm = side->Hover(places[i].first, places[i].second);
            if (cold < 0 || warm < 0) {
                ++failed;
                continue;
            }
            side->cold.push_back(cold);
            side->warm.push_back(warm);
        }
    }
    if (failed > 0) std::fprintf(stderr, "%d hovers showed no picture\n", failed);
    if (local.cold.empty() || remote.cold.empty()) return 1;
    Report("local, not read before", local.cold, "ms");
    Report("local, from memory", local.warm, "ms");
    Report("remote, not read before", remote.cold, "ms");
    Report("remote, from memory", remote.warm, "ms");
    Report("window thread per mouse move", local.handling, "us");
    const auto goal = [](double ms) { return tovira::bench::Summary{ms, 0.0}; };
    std::printf("local ratio to the 50 ms goal: %.3f; remote ratio to the 100 ms goal: %.3f\n",
                tovira::bench::Summarize(local.cold).median / 50,
                tovira::bench::Summarize(remote.cold).median / 100);
    tovira::bench::PrintTableRow("preview hover-to-picture on disk, not read before (anchor: the goal)", "ms",
                                 tovira::bench::Summarize(local.cold), goal(50));
    tovira::bench::PrintTableRow(
        "preview hover-to-picture through kalmor, not read before (anchor: the goal)", "ms",
        tovira::bench::Summarize(remote.cold), goal(100));
    local.view.reset();
    remote.view.reset();
    local.storage->Stop();
    remote.storage->Stop();
    return failed > 0 ? 1 : 0;
}
