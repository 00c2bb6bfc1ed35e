#include "ToviraApp.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "MainFrame.h"
#include "Registry.h"
#include "SingleInstance.h"

namespace tovira::ui {
namespace {

constexpr std::size_t kRegistryBufferSize = 255;
constexpr int kScreenshotDelayMs = 1500;
constexpr int kStopPollMs = 100;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) {
    stopRequested = 1;
}

}  // namespace

CToviraApp::CToviraApp(int& argc, char** argv) : app_(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("Tovira"));
    // The signal only sets a flag; the window thread sees it and closes the window as the close
    // button does.
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    // Also while a message box of the start waits for its answer: the box is closed, and the
    // start ends as if it had been answered.
    QObject::connect(&stopSignalPoll_, &QTimer::timeout, [this] {
        if (!stopRequested) return;
        if (frame_ && frame_->isVisible()) {
            frame_->close();
        } else {
            QApplication::closeAllWindows();
        }
    });
    stopSignalPoll_.start(kStopPollMs);
}

CToviraApp::~CToviraApp() {
    frame_.reset();
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

std::string CToviraApp::DefaultHomeFolder() {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = ".";
    }
    return (base / "tovira").string() + "/";
}

std::string CToviraApp::ReadSetting(const std::string& name) {
    CRegistry key;
    std::string value;
    if (key.Open(CRegistry::kSharedKey) != CRegistry::Status::Ok ||
        key.Query(name, kRegistryBufferSize, value) != CRegistry::Status::Ok) {
        return DefaultHomeFolder();
    }
    return value;
}

int CToviraApp::Run() {
    if (!Start()) return 0;
    const int code = QApplication::exec();
    frame_.reset();
    ui::SingleInstance(home_).RemovePidFile();
    return code;
}

bool CToviraApp::Start() {
    home_ = ReadSetting("HomeDir");
    std::error_code ec;
    std::filesystem::create_directories(home_, ec);

    const ui::SingleInstance instance(home_);
    if (instance.AnotherCopyRuns()) {
        prompts_.Message("Tovira is already started");
        return false;
    }

    frame_ = std::make_unique<CMainFrame>(prompts_, home_);
#ifdef TOVIRA_SHARED_LANGUAGE_DIR
    frame_->SetSharedLanguageFolder(
        (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
         TOVIRA_SHARED_LANGUAGE_DIR)
            .lexically_normal()
            .string());
#endif
    prompts_.SetParent(frame_.get());
    if (QScreen* screen = QGuiApplication::primaryScreen()) frame_->setGeometry(screen->availableGeometry());
    if (!frame_->Create()) {
        prompts_.Message("Unable to load language module");
        frame_.reset();
        return false;
    }
    // X window ids are 29 bits wide: the 32-bit field holds them whole.
    instance.WritePidFile(static_cast<std::uint32_t>(QCoreApplication::applicationPid()),
                          static_cast<std::uint32_t>(frame_->winId()));
    frame_->setWindowIcon(QIcon(QStringLiteral(":/ui/bitmaps/play_forward.xpm")));
    frame_->UseLayoutDialog();
    frame_->ApplyTexts();
    frame_->showMaximized();
    frame_->FinishStartup();

    ScheduleScreenshot();
    return true;
}

void CToviraApp::ScheduleScreenshot() {
    const char* path = std::getenv("TOVIRA_SCREENSHOT");
    if (!path || !*path) return;
    const QString file = QString::fromLocal8Bit(path);
    const auto shot = [this, file] {
        QScreen* screen = frame_->screen();
        if (!screen) return;
        // The screen as the display shows it, not only what the window believes it drew.
        // Written beside and renamed: whoever waits for the file never reads half of it.
        const QString part = file + QStringLiteral(".part");
        if (screen->grabWindow(0).save(part, "PNG")) {
            QFile::remove(file);
            QFile::rename(part, file);
        }
    };
    const char* scene = std::getenv("TOVIRA_SCREENSHOT_SCENE");
    const bool play = scene && std::string(scene) == "play";
    QTimer::singleShot(kScreenshotDelayMs, frame_.get(), [this, shot, play] {
        if (play) {
            PlayScene(shot);
        } else {
            shot();
        }
    });
}

void CToviraApp::PlayScene(const std::function<void()>& shot) {
    constexpr int kPlayMs = 2000, kRestMs = 1500;
    frame_->PlayForward();
    // Long enough for the speed field's first measure, then the zoom and the mouse.
    QTimer::singleShot(kPlayMs, frame_.get(), [this, shot] {
        CTimelineView& timeline = frame_->Timeline();
        QWidget* viewport = timeline.viewport();
        const std::int32_t position = std::max(frame_->Storage().PlaybackPosition(), 0);
        const QPointF at(
            CTimelineView::FrameToX(position, timeline.AxisPixelsPerHour()) - timeline.AxisScroll(),
            CTimelineView::kTopMargin + 12);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * 5), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        // Seven minutes after the position, on the second camera's row: the picture's window leaves
        // the bars of the minutes before in sight.
        const QPoint rest(CTimelineView::FrameToX(position + 25 * 60 * 7, timeline.AxisPixelsPerHour()) -
                              timeline.AxisScroll(),
                          CTimelineView::kTopMargin + CTimelineView::kRowHeight + 12);
        QMouseEvent move(QEvent::MouseMove, rest, viewport->mapToGlobal(rest), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTimer::singleShot(kRestMs, frame_.get(), shot);
    });
}

}  // namespace tovira::ui
