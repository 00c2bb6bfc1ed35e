/*
 * Builds the motion search window and carries results from MotionSearch's worker threads to its
 * widgets. StartSearch turns the controls into a request and starts the engine; the Listener posts
 * events, progress and the final report to the window thread, where AddEvent, ShowProgress and
 * Finish update the list and the status line. AddEvent also queues a picture job, which
 * ReadPictures serves on a second thread before posting the icon back. Queued work carries the
 * value of generation_ it was made under, so that results of an ended search are dropped. SetArea
 * must name a camera before StartSearch does anything.
 */
#include "MotionSearchDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/Storage.h"
#include "uibase/WindowThread.h"

namespace tovira::ui {
namespace {

QString Id(int id) {
    return QStringLiteral("id%1").arg(id);
}

constexpr int kFramesPerSecond = archive::kFramesPerSecond;
// 86399, the second that starts at 23:59:59.
constexpr int kLastSecond = 24 * 3600 - 1;

}  // namespace

// The search's calls, from its worker threads, handed to the window thread. Progress comes often:
// one queued call at a time carries the latest value.
class CMotionSearchDlg::Listener final : public MotionListener {
  public:
    explicit Listener(CMotionSearchDlg& dialog) : dialog_(dialog) {}

    void EventFound(const MotionEvent& event) override {
        // Read on the worker at the time of the call, not when the window runs the lambda: the
        // later comparison shows whether the search has been ended or replaced in between.
        const unsigned generation = dialog_.generation_;
        PostToThread(&dialog_, [this, generation, event] {
            if (generation == dialog_.generation_) dialog_.AddEvent(event);
        });
    }
    void Progress(double fraction) override {
        // The value is stored before queued_ is tested, and the lambda clears queued_ before it
        // reads latest_. With the lambda's steps swapped, a value stored between them would
        // neither be shown nor queue a new call. If 0.40 queues a call and 0.41 and 0.42 arrive
        // before it runs, the window shows 0.42 once.
        latest_ = fraction;
        if (queued_.exchange(true)) return;
        const unsigned generation = dialog_.generation_;
        PostToThread(&dialog_, [this, generation] {
            queued_ = false;
            if (generation == dialog_.generation_) dialog_.ShowProgress(latest_);
        });
    }
    void Finished(const MotionReport& report) override {
        const unsigned generation = dialog_.generation_;
        PostToThread(&dialog_, [this, generation, report] {
            if (generation == dialog_.generation_) dialog_.Finish(report);
        });
    }

  private:
    CMotionSearchDlg& dialog_;
    std::atomic<double> latest_{0};
    std::atomic<bool> queued_{false};
};

CMotionSearchDlg::CMotionSearchDlg(CStorage& storage, const TextTable& texts, QWidget* parent)
    : QDialog(parent),
      storage_(storage),
      texts_(texts),
      listener_(std::make_unique<Listener>(*this)),
      search_(std::make_unique<MotionSearch>(storage)) {
    setObjectName(Id(kDialogId));
    setModal(false);
    Build();
    ApplyTexts();
    // Started last, because ReadPictures uses search_ and the picture queue from its first moment.
    pictureThread_ = platform::Thread("motionpics", [this] { ReadPictures(); });
}

CMotionSearchDlg::~CMotionSearchDlg() {
    // The picture thread goes first: it calls search_->FramePicture, so it must be joined before
    // search_ is destroyed.
    StopPictures();
    search_.reset();  // cancels and waits: no listener call after this
}

void CMotionSearchDlg::Build() {
    auto* top = new QVBoxLayout(this);
    areaLabel_ = new QLabel(this);
    areaLabel_->setObjectName(Id(kAreaId));
    top->addWidget(areaLabel_);

    auto* fields = new QGridLayout;
    fromLabel_ = new QLabel(this);
    fromLabel_->setObjectName(Id(kFromLabelId));
    toLabel_ = new QLabel(this);
    toLabel_->setObjectName(Id(kToLabelId));
    sensitivityLabel_ = new QLabel(this);
    sensitivityLabel_->setObjectName(Id(kSensitivityLabelId));
    from_ = new QTimeEdit(this);
    from_->setObjectName(Id(kFromId));
    to_ = new QTimeEdit(this);
    to_->setObjectName(Id(kToId));
    for (QTimeEdit* field : {from_, to_}) {
        field->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        field->setTimeRange(QTime(0, 0, 0), QTime(23, 59, 59));
    }
    sensitivity_ = new QSpinBox(this);
    sensitivity_->setObjectName(Id(kSensitivityId));
    sensitivity_->setRange(1, 10);
    sensitivity_->setValue(kDefaultSensitivity);
    fields->addWidget(fromLabel_, 0, 0);
    fields->addWidget(from_, 0, 1);
    fields->addWidget(toLabel_, 0, 2);
    fields->addWidget(to_, 0, 3);
    fields->addWidget(sensitivityLabel_, 1, 0);
    fields->addWidget(sensitivity_, 1, 1);
    top->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    auto button = [this](int id) {
        auto* b = new QPushButton(this);
        b->setObjectName(Id(id));
        // In a QDialog push buttons are auto-default, so Enter pressed in a time field would
        // otherwise click one of them.
        b->setAutoDefault(false);
        return b;
    };
    start_ = button(kSearchId);
    stop_ = button(kStopId);
    close_ = button(kCloseId);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(Id(kProgressId));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addWidget(progress_, 1);
    buttons->addWidget(close_);
    top->addLayout(buttons);

    list_ = new QTreeWidget(this);
    list_->setObjectName(Id(kEventsId));
    list_->setColumnCount(3);
    list_->setRootIsDecorated(false);
    list_->setIconSize(kPictureSize);
    list_->setUniformRowHeights(true);
    list_->header()->setStretchLastSection(true);
    top->addWidget(list_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(Id(kStatusId));
    status_->setWordWrap(true);
    top->addWidget(status_);

    connect(start_, &QPushButton::clicked, this, &CMotionSearchDlg::StartSearch);
    connect(stop_, &QPushButton::clicked, this, &CMotionSearchDlg::StopSearch);
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    // Row i of the list is events_[i], because AddEvent appends to both and ClearEvents empties
    // both. The range check also covers index -1, which Qt gives for an item that is not at the
    // top level.
    const auto choose = [this](QTreeWidgetItem* item) {
        const int row = list_->indexOfTopLevelItem(item);
        if (row >= 0 && row < static_cast<int>(events_.size())) {
            emit EventChosen(events_[static_cast<std::size_t>(row)].startFrame);
        }
    };
    connect(list_, &QTreeWidget::itemClicked, this, choose);
    connect(list_, &QTreeWidget::itemActivated, this, choose);  // Enter
    // Sets the idle state, and needs the buttons and fields created above.
    SetRunning(false);
    resize(440, 420);
}

// An empty table entry counts as missing and gives the fallback, which is read as UTF-8.
QString CMotionSearchDlg::Text(TextId id, const char* fallback) const {
    const std::string& text = texts_.Entry(id);
    return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

void CMotionSearchDlg::ApplyTexts() {
    setWindowTitle(Text(TextId::MotionSearchCaption, "Поиск движения"));
    fromLabel_->setText(Text(TextId::MotionSearchFrom, "С:"));
    toLabel_->setText(Text(TextId::MotionSearchTo, "По:"));
    sensitivityLabel_->setText(Text(TextId::MotionSearchSensitivity, "Чувствительность:"));
    start_->setText(Text(TextId::MotionSearchStart, "Искать"));
    stop_->setText(Text(TextId::MotionSearchStop, "Стоп"));
    close_->setText(Text(TextId::MotionSearchClose, "Закрыть"));
    list_->setHeaderLabels({Text(TextId::MotionSearchTime, "Время"),
                            Text(TextId::MotionSearchDuration, "Длительность"),
                            Text(TextId::MotionSearchPeak, "Пик")});
    // Until SetArea has given a camera there is no area to describe and the label stays empty. A
    // camera without a name leaves out the name and its full stop.
    if (camera_ >= 0) {
        const QString name = QString::fromStdString(storage_.CameraName(camera_));
        areaLabel_->setText((name.isEmpty() ? QString() : name + QStringLiteral(". ")) +
                            Text(TextId::MotionSearchArea, "Область: ") +
                            QStringLiteral("%1, %2, %3 x %4")
                                .arg(area_.x())
                                .arg(area_.y())
                                .arg(area_.width())
                                .arg(area_.height()));
    }
}

// Scales rows only; columns pass unchanged. Both edges are scaled and then subtracted, instead of
// scaling the height, so marks that touch still touch after integer rounding. For a frame 576 rows
// high and a 288-row mark space, top 10 and height 21 give top 20, bottom 62 and height 42. A
// height of zero or less is taken as kFullHeight.
QRect CMotionSearchDlg::PictureArea(QRect mark, int frameHeight) {
    const int height = frameHeight > 0 ? frameHeight : CVideoDraw::kFullHeight;
    const int top = mark.top() * height / CVideoDraw::kHalfHeight;
    const int bottom = (mark.top() + mark.height()) * height / CVideoDraw::kHalfHeight;
    return QRect(mark.left(), top, mark.width(), bottom - top);
}

void CMotionSearchDlg::SetArea(int camera, QRect area) {
    // Must come before camera_ changes: AddEvent puts camera_ into its picture jobs, so an event
    // of the old search would otherwise ask for a picture from the new camera.
    EndSearch();
    camera_ = camera;
    area_ = area;
    from_->setTime(QTime(0, 0, 0));
    to_->setTime(QTime(23, 59, 59));
    ApplyTexts();
    ClearEvents();
}

void CMotionSearchDlg::ClearEvents() {
    // Ended first, since EndSearch calls Finish, which writes the report, the bar and the status
    // line that are reset below.
    EndSearch();
    events_.clear();
    list_->clear();
    progress_->setValue(0);
    status_->clear();
    report_ = {};
    emit EventsChanged();
}

// Both ends are inclusive, down to the last frame of the "to" second: at 25 frames per second,
// 00:00:10 to 00:00:10 gives frames 250 to 274. A start later than the end is passed on as it
// stands, not swapped. hardware_concurrency may return 0, and the maximum then still gives one
// thread.
MotionRequest CMotionSearchDlg::Request() const {
    MotionRequest request;
    request.camera = camera_;
    request.x = area_.x();
    request.y = area_.y();
    request.width = area_.width();
    request.height = area_.height();
    const int from = std::clamp(QTime(0, 0).secsTo(from_->time()), 0, kLastSecond);
    const int to = std::clamp(QTime(0, 0).secsTo(to_->time()), 0, kLastSecond);
    request.firstFrame = from * kFramesPerSecond;
    request.lastFrame = to * kFramesPerSecond + kFramesPerSecond - 1;
    request.sensitivity = sensitivity_->value();
    // One core is left to playback and the window.
    request.threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    return request;
}

void CMotionSearchDlg::StartSearch() {
    if (searching_ || camera_ < 0) return;
    const MotionRequest request = Request();
    ClearEvents();
    // A search that finished by itself left the generation as it was. Without this step, a picture
    // still being read for its row 3 would land on row 3 of the new list.
    ++generation_;
    {
        std::lock_guard lock(pictureMutex_);
        pictureJobs_.clear();
    }
    // A refusal here leaves the window idle with the reason in the status line; Finish is not
    // involved.
    if (const std::string why = MotionSearch::Check(request); !why.empty()) {
        status_->setText(Text(TextId::MotionSearchFailed, "Ошибка поиска: ") + QString::fromStdString(why));
        return;
    }
    status_->setText(Text(TextId::MotionSearchSearching, "Идёт поиск..."));
    // Set before Start, because Finish returns at once while searching_ is false and the report
    // would be lost.
    SetRunning(true);
    // The workers of the last search may still be on their way out after its last call.
    if (search_->Running()) search_->Wait();
    // A refused request is told through Finished, which the queue delivers like any other.
    search_->Start(request, *listener_);
}

// Only asks the engine to stop. The generation is kept, so events already queued are still listed,
// and the window counts as searching until the report reaches Finish.
void CMotionSearchDlg::StopSearch() {
    if (searching_) search_->Cancel();
}

void CMotionSearchDlg::EndSearch() {
    if (!searching_) return;
    search_->Cancel();
    // The report is handled here directly, because the queued Finished call will be dropped by the
    // new generation. Waiting on the window thread does not deadlock, since the listener queues
    // its calls and does not wait for the window to run them.
    Finish(search_->Wait());
    // The queued calls of the search that ended are dropped.
    ++generation_;
}

void CMotionSearchDlg::SetRunning(bool running) {
    searching_ = running;
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    for (QWidget* field : std::initializer_list<QWidget*>{from_, to_, sensitivity_})
        field->setEnabled(!running);
}

// Rounds down to the second and takes a negative frame as 0. At 25 frames per second, frame 91525
// is second 3661, shown as 01:01:01.
QString CMotionSearchDlg::FrameTime(std::int32_t frame) {
    const int seconds = std::max(frame, 0) / kFramesPerSecond;
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Minutes are not wrapped into hours, so an hour reads 60:00. At 25 frames per second, 26 frames
// give (26 + 24) / 25 = 2 seconds, shown as 0:02, and no frames give 0:00.
QString CMotionSearchDlg::Duration(std::int32_t frames) {
    // Whole seconds, rounded up: an event of a few frames still lasts a second.
    const int seconds = (std::max(frames, 0) + kFramesPerSecond - 1) / kFramesPerSecond;
    return QString::asprintf("%d:%02d", seconds / 60, seconds % 60);
}

void CMotionSearchDlg::AddEvent(const MotionEvent& event) {
    events_.push_back(event);
    // endFrame belongs to the event, hence the + 1: frames 10 to 34 are 25 frames.
    auto* item =
        new QTreeWidgetItem({FrameTime(event.startFrame), Duration(event.endFrame - event.startFrame + 1),
                             QStringLiteral("%1 %").arg(event.peakScore, 0, 'f', 0)});
    list_->addTopLevelItem(item);
    {
        std::lock_guard lock(pictureMutex_);
        // The row is the index of the event just appended, so the job must be made after push_back
        // and before another event is added.
        pictureJobs_.push_back({generation_, static_cast<int>(events_.size()) - 1, camera_, event.peakFrame});
    }
    pictureWake_.notify_one();
    status_->setText(Text(TextId::MotionSearchFound, "Найдено событий: ") + QString::number(events_.size()));
    emit EventsChanged();
}

void CMotionSearchDlg::ShowProgress(double fraction) {
    // Keeps a late progress call from moving the bar after Finish has settled it.
    if (!searching_) return;
    progress_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)));
}

// Reached from the queued Finished call or straight from EndSearch; whichever comes first clears
// searching_, and a second call changes nothing.
void CMotionSearchDlg::Finish(const MotionReport& report) {
    if (!searching_) return;
    report_ = report;
    SetRunning(false);
    QString text;
    if (report.failed) {
        text = Text(TextId::MotionSearchFailed, "Ошибка поиска: ") + QString::fromStdString(report.error);
    } else {
        // A cancelled search leaves the bar where it stopped.
        if (!report.cancelled) progress_->setValue(100);
        text = report.cancelled ? Text(TextId::MotionSearchStopped, "Поиск остановлен") + QStringLiteral(". ")
                                : QString();
        text += events_.empty()
                    ? Text(TextId::MotionSearchNone, "Движение в области не найдено")
                    : Text(TextId::MotionSearchFound, "Найдено событий: ") + QString::number(events_.size());
        // A run of zero measured seconds shows a rate of 0 instead of dividing by zero; 5000
        // frames in 2.5 seconds show 2000.
        const double rate = report.seconds > 0 ? static_cast<double>(report.framesRead) / report.seconds : 0;
        text += QStringLiteral(". ") + Text(TextId::MotionSearchFramesRead, "Прочитано кадров: ") +
                QString::number(report.framesRead) + QStringLiteral(", ") +
                Text(TextId::MotionSearchDamaged, "пропущено повреждённых: ") +
                QString::number(report.framesDamaged) + QStringLiteral(", ") +
                Text(TextId::MotionSearchRate, "кадров в секунду: ") +
                QString::number(static_cast<long long>(std::llround(rate)));
    }
    status_->setText(text);
}

void CMotionSearchDlg::ReadPictures() {
    for (;;) {
        PictureJob job{};
        {
            std::unique_lock lock(pictureMutex_);
            // The condition is tested before sleeping, so a job queued while the thread was busy
            // reading is not missed, and a spurious wake-up goes back to sleep.
            pictureWake_.wait(lock, [this] { return picturesEnd_ || !pictureJobs_.empty(); });
            // Tested before the queue is touched: on closing, jobs still waiting are abandoned.
            if (picturesEnd_) return;
            job = pictureJobs_.front();
            pictureJobs_.pop_front();
        }
        // Read with the lock released, so AddEvent on the window thread does not wait for a slow
        // read. A null picture leaves the row without an icon.
        const QImage picture = search_->FramePicture(job.camera, job.frame, kPictureScale);
        if (picture.isNull()) continue;
        PostToThread(this, [this, job, picture] {
            // Two checks are needed: ClearEvents on an idle window empties the list without a new
            // generation, and then only the row count shows that the row is gone. The pixmap is
            // made here because QPixmap belongs to the GUI thread.
            if (job.generation != generation_ || job.row >= list_->topLevelItemCount()) return;
            list_->topLevelItem(job.row)->setIcon(
                2, QPixmap::fromImage(
                       picture.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        });
    }
}

void CMotionSearchDlg::StopPictures() {
    {
        std::lock_guard lock(pictureMutex_);
        // Set under the lock: otherwise the reader could test the condition, miss the notification
        // just before it sleeps, and leave Join waiting forever. Join also waits for a read in
        // progress.
        picturesEnd_ = true;
    }
    pictureWake_.notify_one();
    if (pictureThread_.Started()) pictureThread_.Join();
}

}  // namespace tovira::ui
