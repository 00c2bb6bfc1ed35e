/*
 * Loads the open day on a thread of its own while a modal dialog shows the progress. Run() resets
 * the cameras, reads presence and names, has the form place its boxes, checks the cache size and
 * then turns on each camera with its presence row. Work on widgets goes to the window thread
 * through CallAndWait(), so that thread must keep serving events, which Wait() does while it waits
 * for the end. The result reaches the frame through a posted EndLoading().
 */
#include "DayLoader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <chrono>
#include <optional>
#include <thread>

#include "CamerasForm.h"
#include "Cp1251.h"
#include "MainFrame.h"
#include "uibase/OnScreen.h"
#include "uibase/WindowThread.h"

namespace tovira::ui {

CPreLoadDlg::CPreLoadDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("id144"));
    setModal(true);
    text_ = new QLabel(QStringLiteral("Загрузка данных..."), this);
    text_->setObjectName(QStringLiteral("id1050"));
    text_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("id1012"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    skipButton_ = new QPushButton(QStringLiteral("Пропустить"), this);
    skipButton_->setObjectName(QStringLiteral("id1000"));
    skipButton_->hide();
    okButton_ = new QPushButton(QStringLiteral("ОК"), this);
    okButton_->setObjectName(QStringLiteral("id1"));
    okButton_->hide();
    connect(skipButton_, &QPushButton::clicked, this, [this] {
        // Without a callback the click does nothing.
        if (skip_) skip_();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(skipButton_);
    layout->addWidget(okButton_);
    setFixedSize(300, 80);
}

void CPreLoadDlg::ApplyTexts(const TextTable& texts) {
    text_->setText(QString::fromStdString(texts.Text(TextId::LoadingData, "Загрузка данных...")));
    skipButton_->setText(QString::fromStdString(texts.Text(TextId::LoadingSkip, "Пропустить")));
    okButton_->setText(QString::fromStdString(texts.Text(TextId::ButtonOk, "ОК")));
}

void CPreLoadDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepOnScreen(*this);
}

void CPreLoadDlg::SetProgress(int percent) {
    bar_->setValue(percent);
}

int CPreLoadDlg::Progress() const {
    return bar_->value();
}

void CPreLoadDlg::Finish() {
    // done() emits finished() even on a closed dialog; the check makes repeated calls harmless.
    if (isVisible()) done(QDialog::Accepted);
}

// --- The loading thread ------------------------------------------------------------------------

CDayLoader::CDayLoader(CMainFrame& frame, CPreLoadDlg& dialog) : frame_(frame), dialog_(dialog) {}

// The loading thread uses this object, so it must have ended before the members go.
CDayLoader::~CDayLoader() {
    Abandon();
    Wait();
}

bool CDayLoader::Start() {
    // An earlier load has to end first: clearing the flag while it still runs would take back its
    // order to give up. The flag is cleared before the new thread exists, so Run() cannot see an
    // old value.
    Wait();
    abandoned_ = false;
    try {
        thread_ = platform::Thread("dayload", [this] { Run(); });
    } catch (const std::system_error&) {
        // Run() has not started, so no EndLoading() will follow; the caller has to handle the
        // false itself.
        return false;
    }
    return true;
}

void CDayLoader::Wait() {
    if (!thread_.Started()) return;
    // The thread may be waiting in a call to this thread: keep serving them until it ends.
    while (thread_.Running()) {
        // AllEvents includes user input, so other handlers can run inside Wait(). The short sleep
        // below keeps the loop from using a whole processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread_.Join();
}

void CDayLoader::Run() {
    CStorage& engine = frame_.Storage();
    CCamerasForm& form = frame_.CamerasForm();
    const int channels = engine.CameraCapacity();
    std::string base;
    // `base` is a local filled by reference from the window thread; that works only because the
    // call waits.
    CallAndWait(&frame_, [&] {
        form.ShowButtons(false);
        form.setFocus();
        base = frame_.CameraNameBase();
    });

    for (int n = 0; n < channels; ++n) {
        // Numbered default names, such as base + " 0" for the first channel, replace those of the
        // day before. A name found in the archive overwrites them further down.
        engine.SetCameraName(n, base + " " + std::to_string(n));
        engine.SetCameraHasData(n, false);
    }

    ArchiveReader& reader = engine.Reader();
    if (reader.DateFolders().empty()) {
        frame_.UserPrompts().Message(frame_.NoArchiveText());
        // Posted, not waited for, so this thread can end meanwhile. The lambda therefore holds
        // only the frame pointer and nothing of this object or its locals.
        PostToThread(&frame_, [frame = &frame_] { frame->EndLoading(kLoaded); });
        return;
    }
    // Presence and names over all of the date's folders (a later folder's name wins).
    const ArchiveAccess::CameraTable present = reader.CamerasPresent();
    const archive::CameraNames names = reader.CameraNames();
    // Bounded by the engine's capacity and by the size of the archive's tables, whichever is
    // smaller.
    for (int n = 0; n < channels && n < archive::kCameras; ++n) {
        const auto i = static_cast<std::size_t>(n);
        if (present[i]) {
            engine.SetCameraHasData(n, true);
            engine.AddCamera(n);
        }
        if (names.names[i]) engine.SetCameraName(n, Cp1251::ToUtf8(*names.names[i]));
    }
    // The form shows boxes for cameras marked present, so the marks above must be complete first.
    // The same holds for the camera count passed to CheckCache().
    CallAndWait(&frame_, [&] { form.Populate(); });

    const bool cacheOk = CheckCache(engine.CameraCount());

    CallAndWait(&frame_, [&] { dialog_.SetProgress(0); });
    // With a refused cache the boxes are there but no camera is turned on. The day still counts as
    // loaded, and the frame learns of the refusal through kRefused.
    if (cacheOk) {
        const int count = engine.CameraCount();
        for (int i = 0; i < count; ++i) {
            const int camera = engine.CameraAt(i);
            // Read here; the window thread takes the row over where the timeline reads it.
            const CCamerasForm::PresenceRow row = reader.SlotPresence(camera);
            CallAndWait(&frame_, [&] {
                form.ToggleCamera(camera, true, row);
                // Integer percent after each camera: three cameras give 33, 66 and 100. With no
                // cameras the loop body, and so the division, is not reached.
                dialog_.SetProgress((i + 1) * 100 / count);
            });
        }
    }
    CallAndWait(&frame_, [&] {
        frame_.VideoView().Redraw();
        frame_.VideoView().update();
        frame_.SetDayLoaded(true);
    });
    const int result = cacheOk ? kLoaded : kRefused;
    PostToThread(&frame_, [frame = &frame_, result] { frame->EndLoading(result); });
}

bool CDayLoader::CheckCache(int cameras) {
    CStorage& engine = frame_.Storage();
    ServerAccess access;
    CallAndWait(&frame_, [&] { access = frame_.CurrentServerAccess(); });
    // The size matters only in network mode with caching on; otherwise loading goes on at once.
    if (engine.Mode() != CStorage::kNetwork || !access.caching) return true;
    const int needed = cameras * kMbPerCamera;
    // Asks again until the size is enough, the user refuses or the load is abandoned.
    while (access.cacheSizeMb < needed) {
        QString tooSmall;
        CallAndWait(&frame_, [&] {
            tooSmall = QString::fromStdString(frame_.Texts().Text(
                TextId::CacheTooSmall,
                "Недостаточный размер кэша! Минимальный размер кэша для вашего архива составляет %1Mb"));
        });
        frame_.UserPrompts().Message(tooSmall.arg(needed).toStdString(), {}, Prompts::Buttons::Ok,
                                     Prompts::Icon::Warning);
        CallAndWait(&frame_, [&] {
            engine.SetCacheCapacity(0);
            frame_.StartCachePrompt(needed);
        });
        // Polls instead of blocking in a call, so the window thread stays free to run the prompt
        // and the abandon flag is noticed between two sleeps.
        while (frame_.PromptState() == CMainFrame::kPromptWaiting) {
            if (abandoned_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPromptPollMs));
        }
        if (frame_.PromptState() == CMainFrame::kPromptRefused) return false;
        // The prompt may have changed the settings, so they are read again before the loop
        // compares.
        CallAndWait(&frame_, [&] { access = frame_.CurrentServerAccess(); });
    }
    CallAndWait(&frame_, [&] {
        // No camera recorded: nothing to share (and no division by zero).
        if (cameras > 0) engine.SetCacheCapacity(access.cacheSizeMb / (cameras * kMbPerCachedSlot));
        frame_.ApplyServerAccess();
    });
    return true;
}

}  // namespace tovira::ui
