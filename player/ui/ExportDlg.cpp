/*
 * Builds the export dialog, turns its controls into an export job in the storage engine, and runs
 * that job on a thread of its own. StartExport checks the folder, fills the engine's ranges and
 * cameras, starts RunExport on the thread and disables the controls. While the job runs, a timer
 * on the window thread reads the engine's counters, and the abort and skip buttons do no more than
 * leave requests with the engine. RunExport hands widget changes to the window thread as queued
 * calls, shows a closing report and posts Finish last. The running flag stays set until Finish,
 * and until then neither a second start nor closing the dialog is accepted.
 */
#include "ExportDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <bitset>
#include <chrono>
#include <iterator>
#include <system_error>
#include <thread>

#include "engine/AviWriter.h"
#include "engine/Mp4Writer.h"
#include "platform/Find.h"
#include "platform/System.h"
#include "uibase/WindowThread.h"

namespace tovira::ui {
namespace {

// Object names tie a control to its number: 1104 gives "id1104". SetControlText looks controls up
// by this name, so a control created without it cannot get its text through a number.
QString Id(int id) {
    return QStringLiteral("id%1").arg(id);
}

QPushButton* Button(int id, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(Id(id));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press whichever
    // of them has the focus. With this off, Enter goes to the one button Build makes the default,
    // the start button.
    button->setAutoDefault(false);
    return button;
}

QGroupBox* Group(int id, const QString& text, QWidget* parent) {
    auto* group = new QGroupBox(text, parent);
    // A negative id leaves the group without an object name. The pause group is made this way, so
    // it is reached through pauseGroup_ and not by number.
    if (id >= 0) group->setObjectName(Id(id));
    return group;
}

QLabel* Label(int id, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(Id(id));
    return label;
}

// The control's text, whichever kind of control it is.
void SetControlText(QWidget& dialog, int id, const QString& text) {
    // The search goes through nested children too, so controls inside group boxes are found. An id
    // that matches nothing gives null, each cast of null gives null, and the call then changes
    // nothing.
    QWidget* control = dialog.findChild<QWidget*>(Id(id));
    if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(text);
    if (auto* group = qobject_cast<QGroupBox*>(control)) group->setTitle(text);
}

}  // namespace

CExportDlg::CExportDlg(CStorage& storage, Prompts& prompts, const TextTable& texts, QWidget* parent)
    : QDialog(parent), storage_(storage), prompts_(prompts), texts_(texts) {
    setObjectName(QStringLiteral("id172"));
    setWindowTitle(QStringLiteral("Экспорт архива"));
    Build();
    // The timer is both a member and a child. Members are destroyed before the QObject base
    // deletes its children, and the timer takes itself off the child list as it goes, so it is not
    // deleted twice.
    progress_.setParent(this);  // found by name among the dialog's children
    progress_.setObjectName(QStringLiteral("timer778600"));
    progress_.setInterval(kProgressMs);
    connect(&progress_, &QTimer::timeout, this, &CExportDlg::TickProgress);
    input_ = new CInputTime(prompts_, texts_, this);
}

// The thread's function uses this object and the references it holds, so the members must not go
// before the thread has ended. The abort request shortens the wait, and each round waits up to 20
// ms for the thread and then runs pending events.
CExportDlg::~CExportDlg() {
    if (!worker_.Started()) return;
    // The thread may be waiting for a message box on this thread: keep answering until it ends.
    storage_.RequestExportAbort();
    while (!worker_.Join(std::chrono::milliseconds(20))) QCoreApplication::processEvents();
}

// Creates the widgets and connects them. Some steps depend on earlier ones: ShowFormat needs the
// pause, format and quality lists, and the range bar needs the range list it is constructed with.
void CExportDlg::Build() {
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 2);

    left->addWidget(Label(1104, QStringLiteral("Выбор камер"), this));
    cameras_ = new QListWidget(this);
    cameras_->setObjectName(Id(1070));
    left->addWidget(cameras_, 1);

    QGroupBox* where = Group(1105, QStringLiteral("Куда сохранить"), this);
    auto* whereLayout = new QGridLayout(where);
    folderEdit_ = new QLineEdit(where);
    folderEdit_->setObjectName(Id(1071));
    folderButton_ = Button(1000, QString(), where);
    folderButton_->setIcon(QIcon(QStringLiteral(":/ui/bitmaps/folder_173.xpm")));
    freeLabel_ = Label(1079, QStringLiteral("Свободное место на диске:"), where);
    cd_ = new QCheckBox(QStringLiteral("Записать на компакт-диск"), where);
    cd_->setObjectName(Id(1002));
    cd_->setEnabled(false);  // there is no writing to CD
    whereLayout->addWidget(folderEdit_, 0, 0);
    whereLayout->addWidget(folderButton_, 0, 1);
    whereLayout->addWidget(freeLabel_, 1, 0, 1, 2);
    whereLayout->addWidget(cd_, 2, 0, 1, 2);
    left->addWidget(where);

    auto* sizeAndPause = new QHBoxLayout;
    QGroupBox* size = Group(1106, QStringLiteral("Выбор разрешения"), this);
    auto* sizeLayout = new QVBoxLayout(size);
    full_ = new QRadioButton(QStringLiteral("720 x 576"), size);
    full_->setObjectName(Id(1073));
    half_ = new QRadioButton(QStringLiteral("360 x 288"), size);
    half_->setObjectName(Id(1074));
    sizeLayout->addWidget(full_);
    sizeLayout->addWidget(half_);
    QGroupBox* pause = pauseGroup_ = Group(-1, QStringLiteral("Пауза"), this);
    auto* pauseLayout = new QVBoxLayout(pause);
    pauseList_ = new QComboBox(pause);
    pauseList_->setObjectName(Id(1149));
    // Each entry's index equals its value, 0 to 24, which lets StartExport take the current index
    // as the pause itself. An entry inserted elsewhere than at the end would break that.
    for (int p = 0; p <= 24; ++p) pauseList_->addItem(QString::number(p));
    // Nothing is selected at first. StartExport reads the resulting index of -1 as a pause of 0.
    pauseList_->setCurrentIndex(-1);
    pauseLayout->addWidget(pauseList_);
    sizeAndPause->addWidget(size);
    sizeAndPause->addWidget(pause);
    left->addLayout(sizeAndPause);

    QGroupBox* kind = Group(kFormatGroup, QStringLiteral("Формат файла"), this);
    auto* kindLayout = new QGridLayout(kind);
    formatList_ = new QComboBox(kind);
    formatList_->setObjectName(Id(kFormatList));
    // The order is fixed by Mp4Chosen, which takes index 1 for MP4, and by the table in ApplyTexts
    // that renames the entries by position.
    formatList_->addItems({QStringLiteral("AVI (MPEG-4)"), QStringLiteral("MP4 (H.264)")});
    qualityList_ = new QComboBox(kind);
    qualityList_->setObjectName(Id(kQualityList));
    // The position of an entry is its index into Mp4Writer::kQualities, so these names must stay
    // in the order of that table.
    qualityList_->addItems({QStringLiteral("высокое"), QStringLiteral("среднее"), QStringLiteral("низкое")});
    qualityList_->setCurrentIndex(1);
    kindLayout->addWidget(formatList_, 0, 0, 1, 2);
    kindLayout->addWidget(Label(kQualityLabel, QStringLiteral("Качество:"), kind), 1, 0);
    kindLayout->addWidget(qualityList_, 1, 1);
    left->addWidget(kind);
    ShowFormat();

    QGroupBox* times = Group(1107, QStringLiteral("Время экспорта"), this);
    auto* timesLayout = new QHBoxLayout(times);
    ranges_ = new QListWidget(times);
    ranges_->setObjectName(Id(1081));
    // The selection handler below reads two-digit hours, minutes and seconds from the start of
    // each line. With zero-padded text of that form, sorting by text is also sorting by start
    // time.
    ranges_->setSortingEnabled(true);
    auto* rangeButtons = new QVBoxLayout;
    add_ = Button(1003, QStringLiteral("Добавить"), times);
    edit_ = Button(1005, QStringLiteral("Изменить"), times);
    delete_ = Button(1008, QStringLiteral("Удалить"), times);
    clear_ = Button(1001, QStringLiteral("Очистить"), times);
    for (QPushButton* b : {add_, edit_, delete_, clear_}) rangeButtons->addWidget(b);
    rangeButtons->addStretch();
    timesLayout->addWidget(ranges_, 1);
    timesLayout->addLayout(rangeButtons);
    right->addWidget(times, 1);

    QGroupBox* barGroup = Group(1108, QStringLiteral("Выбор временых интервалов"), this);
    auto* barLayout = new QVBoxLayout(barGroup);
    bar_ = new CTimeRangeBar(*ranges_, barGroup);
    bar_->setMinimumWidth(480);
    timeLabel_ = Label(1080, QStringLiteral("00:00:00"), barGroup);
    barLayout->addWidget(bar_);
    barLayout->addWidget(timeLabel_);
    right->addWidget(barGroup);

    auto* run = new QHBoxLayout;
    start_ = Button(1077, QStringLiteral("Начать экспорт"), this);
    start_->setDefault(true);
    abort_ = Button(1078, QStringLiteral("Прервать"), this);
    close_ = Button(2, QStringLiteral("Закрыть"), this);
    run->addWidget(start_);
    run->addWidget(abort_);
    run->addStretch();
    run->addWidget(close_);
    right->addLayout(run);

    QGroupBox* state = Group(1109, QStringLiteral("Состояние"), this);
    auto* stateLayout = new QGridLayout(state);
    cameraLabel_ = Label(1083, QStringLiteral("Экспорт камеры: "), state);
    progressBar_ = new QProgressBar(state);
    progressBar_->setObjectName(Id(1076));
    progressBar_->setRange(0, 100);
    framesLabel_ = Label(1082, QString(), state);
    skip_ = Button(1004, QStringLiteral("Сбросить текущую"), state);
    codec_ = Button(1097, QStringLiteral("Настройка кодека"), state);
    stateLayout->addWidget(cameraLabel_, 0, 0, 1, 2);
    stateLayout->addWidget(progressBar_, 1, 0, 1, 2);
    stateLayout->addWidget(framesLabel_, 2, 0, 1, 2);
    stateLayout->addWidget(skip_, 3, 0);
    stateLayout->addWidget(codec_, 3, 1);
    right->addWidget(state);

    connect(folderButton_, &QPushButton::clicked, this, &CExportDlg::ChooseFolder);
    connect(start_, &QPushButton::clicked, this, &CExportDlg::StartExport);
    connect(abort_, &QPushButton::clicked, this, &CExportDlg::Abort);
    connect(skip_, &QPushButton::clicked, this, &CExportDlg::SkipCurrent);
    connect(codec_, &QPushButton::clicked, this, &CExportDlg::CodecSettings);
    connect(close_, &QPushButton::clicked, this, &CExportDlg::reject);
    connect(add_, &QPushButton::clicked, this, &CExportDlg::AddRange);
    connect(edit_, &QPushButton::clicked, this, &CExportDlg::EditRange);
    connect(delete_, &QPushButton::clicked, this, &CExportDlg::DeleteRange);
    connect(clear_, &QPushButton::clicked, this, &CExportDlg::ClearRanges);
    connect(ranges_, &QListWidget::itemDoubleClicked, this, [this] {
        if (ranges_->currentItem()) EditRange();
    });
    // Selecting a line selects the matching range on the bar by its start second. Positions 0, 3
    // and 6 hold the two-digit fields, so a line starting "01:02:03" gives 3600 + 120 + 3 = 3723.
    // The item is null when the list loses its current line, for example on clearing, and the
    // bar's selection is then left alone.
    connect(ranges_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item) return;
        const QString line = item->text();
        bar_->SelectByStart(line.mid(0, 2).toInt() * 3600 + line.mid(3, 2).toInt() * 60 +
                            line.mid(6, 2).toInt());
    });
    connect(bar_, &CTimeRangeBar::timeUnderMouse, timeLabel_, &QLabel::setText);
    connect(formatList_, &QComboBox::currentIndexChanged, this, &CExportDlg::ShowFormat);
}

// An MP4 file keeps the recorded time: the pause has no part in it, the quality only there.
void CExportDlg::ShowFormat() {
    // Runs on each change of format and once from Build. The quality list also depends on
    // running_, so a change of format cannot enable it during an export.
    const bool mp4 = Mp4Chosen();
    pauseList_->setEnabled(!mp4);
    qualityList_->setEnabled(mp4 && !running_);
}

bool CExportDlg::Mp4Chosen() const {
    return formatList_->currentIndex() == 1;
}

int CExportDlg::QualityRateFactor() const {
    // The clamp keeps the index inside the table: with no quality selected the index is -1 and the
    // first entry is used.
    const int last = static_cast<int>(std::size(Mp4Writer::kQualities)) - 1;
    return Mp4Writer::kQualities[std::clamp(qualityList_->currentIndex(), 0, last)].rateFactor;
}

// Each showing starts afresh with no camera ticked, no ranges and full size chosen. The folder
// survives, because it is first read back from the edit field and gets the default, "Export" in
// the home folder, only when that field is empty. ApplyTexts comes last so that the language
// table's texts replace the fixed ones set here.
void CExportDlg::SetUp() {
    folderButton_->setIcon(QIcon(QStringLiteral(":/ui/bitmaps/folder_173.xpm")));
    ReadControls();
    if (folder_.empty()) folder_ = (QDir::homePath() + QStringLiteral("/Export")).toStdString();
    WriteControls();
    full_->setChecked(true);
    cameras_->clear();
    // Row i stands for the engine's i-th camera. StartExport hands the row number to
    // AddExportCamera, so the rows must not be sorted, filtered or moved.
    for (int i = 0; i < storage_.CameraCount(); ++i) {
        auto* item =
            new QListWidgetItem(QString::fromStdString(storage_.CameraName(storage_.CameraAt(i))), cameras_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    ranges_->clear();
    bar_->Reset();
    // The bar shows one day for all cameras together: a slot counts as recorded when at least one
    // camera has something in it. If one camera recorded in slot 5 and another in slot 6, both
    // bits are set, though neither camera covers both.
    std::bitset<archive::kSlotsPerDay> recorded;
    for (int camera = 0; camera < CStorage::kCameras; ++camera) {
        for (int s = 0; s < archive::kSlotsPerDay; ++s) {
            if (storage_.SlotPresence(camera, s) != 0) recorded.set(static_cast<std::size_t>(s));
        }
    }
    bar_->SetRecorded(recorded);
    freeLabel_->setText(QStringLiteral("Свободное место на диске:"));
    timeLabel_->setText(QStringLiteral("00:00"));
    ApplyTexts();
}

int CExportDlg::Show() {
    SetUp();
    return exec();
}

// Can be called again at any time to change the language, since controls are found by number and
// list entries are renamed in place, which keeps the current selection. Entries that may be absent
// from the table go through Text with a fallback, the others through Entry.
void CExportDlg::ApplyTexts() {
    setWindowTitle(Entry(TextId::ExportCaption));
    const std::pair<int, TextId> texts[] = {
        {1104, TextId::ExportCameras},     {1105, TextId::ExportFolder},
        {1079, TextId::ExportFreeSpace},   {1002, TextId::ExportWriteToCd},
        {1106, TextId::ExportPictureSize}, {1107, TextId::ExportTime},
        {1108, TextId::ExportRanges},      {1109, TextId::ExportState},
        {1082, TextId::ExportFramesDone},  {1083, TextId::ExportingCamera},
        {1003, TextId::ExportAddRange},    {1005, TextId::ExportChangeRange},
        {1008, TextId::ExportDeleteRange}, {1001, TextId::ExportClearRanges},
        {1077, TextId::ExportStart},       {1078, TextId::ExportAbort},
        {2, TextId::ExportClose},          {1097, TextId::ExportCodecSettings},
        {1004, TextId::ExportSkipCamera}};
    for (const auto& [id, entry] : texts) SetControlText(*this, id, Entry(entry));
    pauseGroup_->setTitle(QString::fromStdString(texts_.Text(TextId::ExportPause, "Пауза")));
    SetControlText(*this, kFormatGroup, Text(TextId::ExportFileFormat, "Формат файла"));
    SetControlText(*this, kQualityLabel, Text(TextId::ExportQuality, "Качество:"));
    static constexpr std::pair<TextId, const char*> kFormats[] = {{TextId::ExportFormatAvi, "AVI (MPEG-4)"},
                                                                  {TextId::ExportFormatMp4, "MP4 (H.264)"}};
    // The bound is both the list's count and the table's size, so an entry added to the list alone
    // keeps the name Build gave it and the table is not read past its end.
    for (int i = 0; i < formatList_->count() && i < 2; ++i)
        formatList_->setItemText(i, Text(kFormats[i].first, kFormats[i].second));
    static constexpr std::pair<TextId, const char*> kQualities[] = {{TextId::ExportQualityHigh, "высокое"},
                                                                    {TextId::ExportQualityMedium, "среднее"},
                                                                    {TextId::ExportQualityLow, "низкое"}};
    for (int i = 0; i < qualityList_->count() && i < 3; ++i)
        qualityList_->setItemText(i, Text(kQualities[i].first, kQualities[i].second));
    input_->ApplyTexts();
}

// Takes over the folder as typed, since edits in the field do not reach folder_ by themselves, and
// sets the progress bar back to zero for the next run.
void CExportDlg::ReadControls() {
    folder_ = folderEdit_->text().toStdString();
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
}

void CExportDlg::WriteControls() {
    folderEdit_->setText(QString::fromStdString(folder_));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
}

// Both copies are set because ReadControls overwrites folder_ from the edit field at the next
// start. Setting the member alone would lose the new folder there.
void CExportDlg::SetOutputFolder(const std::string& folder) {
    folder_ = folder;
    folderEdit_->setText(QString::fromStdString(folder));
}

// Adds a slash only where one is lacking: "/mnt/disk" gives "/mnt/disk/Export" and "/mnt/disk/"
// gives the same.
std::string CExportDlg::ExportFolderFor(const std::string& chosen) {
    return chosen + (!chosen.empty() && chosen.back() == '/' ? "Export" : "/Export");
}

void CExportDlg::ChooseFolder() {
    // No folder comes back when the choice is cancelled, and the present one then stays.
    if (const auto chosen =
            prompts_.OpenFolder(texts_.Entry(TextId::ExportFolder), folderEdit_->text().toStdString())) {
        SetOutputFolder(ExportFolderFor(*chosen));
    }
}

void CExportDlg::Warn(TextId text) {
    prompts_.Message(texts_.Entry(text), texts_.Entry(TextId::ExportCaption), Prompts::Buttons::Ok,
                     Prompts::Icon::Warning);
}

void CExportDlg::StartExport() {
    // The controls are enabled again before the final message is answered, while running_ is still
    // set, so a press on the start button in that interval ends here.
    if (running_) return;
    ReadControls();
    pause_ = pauseList_->currentIndex() >= 0 ? pauseList_->currentIndex() : 0;
    // Declining to create the folder returns before the engine's job is touched, so the ranges and
    // cameras of the earlier job remain there.
    if (!platform::IsFolder(folder_)) {
        const std::string question = texts_.Entry(TextId::FolderMissingBefore) + "\"" + folder_ + "\"" +
                                     texts_.Entry(TextId::FolderMissingAfter);
        if (prompts_.Message(question, texts_.Entry(TextId::ExportCaption), Prompts::Buttons::OkCancel,
                             Prompts::Icon::Question) != Prompts::Answer::Ok) {
            return;
        }
        platform::MakeFolder(folder_);  // the writer reports a folder it cannot create
    }
    // The engine keeps its lists from one export to the next, so they are emptied before being
    // filled from the controls. Without this, a second start would add to the first job. It also
    // means that the early returns below may leave a partly filled job, which the next start
    // clears.
    storage_.ClearExportRanges();
    storage_.ClearExportCameras();
    storage_.SetExportFormat(Mp4Chosen() ? CStorage::ExportFormat::Mp4 : CStorage::ExportFormat::Avi,
                             QualityRateFactor());
    const bool half = half_->isChecked();
    if (!half) full_->setChecked(true);
    // The size given to the engine comes from the constants and not from the button's text: the
    // half-size choice, labelled "360 x 288", passes 384 x 288.
    const int width = half ? kHalfWidth : kFullWidth, height = half ? kHalfHeight : kFullHeight;
    for (int k = 0; k < CTimeRangeBar::kRanges; ++k) {
        const CTimeRangeBar::Range& r = bar_->At(k);
        // The bar has a fixed number of range slots, and the unused ones are passed over.
        if (!r.Free()) storage_.AddExportRange(r.start, r.end);
    }
    for (int row = 0; row < cameras_->count(); ++row) {
        if (cameras_->item(row)->checkState() == Qt::Checked) storage_.AddExportCamera(row, width, height);
    }
    if (storage_.ExportCameraCount() == 0) return Warn(TextId::ExportNoCamera);
    if (storage_.ExportRangeCount() == 0) return Warn(TextId::ExportNoRange);
    worker_.Join();  // the previous export's thread has ended; it only posted its last calls
    try {
        running_ = true;
        // Pause and folder are copied into the thread's function. The members stay with the window
        // thread, so a later SetOutputFolder does not change where the running job writes.
        worker_ = platform::Thread("export",
                                   [this, pause = pause_, folder = folder_] { RunExport(pause, folder); });
    } catch (const std::system_error&) {
        // Without a thread there will be no Finish to clear the flag, so it is cleared here and
        // another start is possible. The timer and the controls need no undoing, as they are
        // changed only after the thread has started.
        running_ = false;
        storage_.Log().Write("Ошибка создания потока экспорта", CLog::kError);
        return;
    }
    if (!progress_.isActive()) progress_.start();
    // The thread's own SetRunning(false) is queued for this thread and cannot run before
    // StartExport returns. Even a job that ends at once therefore leaves the controls enabled, not
    // disabled.
    SetRunning(true);
}

void CExportDlg::ShowCameraLabel(const QString& text) {
    cameraLabel_->setText(text);
    emit cameraLabelChanged(text);
}

// On the export thread.
void CExportDlg::RunExport(int pause, std::string folder) {
    // The closing report is put together here from what ExportJob returns. The first callback runs
    // as a camera begins and the second receives a camera's result.
    const int n = storage_.ExportCameraCount();
    const std::string caption = texts_.Entry(TextId::ExportCaption);
    const std::string skipped =
        texts_.Entry(TextId::ExportCameraSkipped) + "\n" + texts_.Entry(TextId::ExportGoesOn);
    const QString cameraOfText =
        QString::fromStdString(texts_.Text(TextId::ExportCameraOf, "Экспорт камеры %1 из %2"));
    const CStorage::ExportReport report = storage_.ExportJob(
        folder, CStorage::ExportPause{pause},
        [&](int i) {
            // The callback's index counts from 0, so camera 0 of 3 reads "1 из 3". The lambda
            // below may hold this local by reference because CallAndWait does not return until the
            // window thread has run it.
            const QString label = cameraOfText.arg(i + 1).arg(n);
            // The label is up before the camera's export begins.
            CallAndWait(this, [this, &label] { ShowCameraLabel(label); });
        },
        [&](CStorage::ExportResult result) {
            // Other results get no box of their own and are covered by the report at the end. The
            // box for a skipped camera holds this thread until it is answered, and the job then
            // goes on.
            if (result == CStorage::ExportResult::Skipped) {
                prompts_.Message(skipped, caption, Prompts::Buttons::Ok, Prompts::Icon::Information);
            }
        });
    // The timer is still running at this point, and a second is two of its 500 ms periods, so the
    // bar and the frame counts can show their last figures before the timer is stopped.
    if (!report.failed) std::this_thread::sleep_for(std::chrono::seconds(1));
    // Failure takes precedence, then the case where the ranges held nothing at all, then the
    // normal ending. In the second case the loop below adds no camera names, since the headline
    // already speaks for all of them.
    std::string final = report.failed              ? texts_.Entry(TextId::ExportAborted)
                        : report.NothingInRanges() ? CStorage::ExportReport::kNothingInRanges
                                                   : texts_.Entry(TextId::ExportFinished);
    for (const int camera : report.passedOver) {
        if (!report.NothingInRanges())
            final += "\n" + texts_.Entry(TextId::ExportNothingInRanges) + storage_.CameraName(camera);
    }
    for (const std::string& file : report.partial)
        final += "\n" + texts_.Entry(TextId::ExportFileNotWhole) + file;
    // A signed manifest is reported by its fingerprint and one that was not written by its error.
    // The error is left out when the report lists no cameras.
    if (report.manifest.ok) {
        final += "\n" + texts_.Entry(TextId::ExportManifestSigned) + report.manifest.fingerprint;
    } else if (!report.cameras.empty()) {
        final += "\n" + texts_.Entry(TextId::ExportManifestNotWritten) + report.manifest.error;
    }
    // Idle controls before the final box, which Prompts shows on the window thread after them.
    PostToThread(this, [this] {
        SetRunning(false);
        progress_.stop();
    });
    prompts_.Message(final, caption, Prompts::Buttons::Ok, Prompts::Icon::Information);
    // Posted after the final box has been answered, so running_ stays set while that box is open
    // and the dialog cannot be closed under it.
    PostToThread(this, [this] { Finish(); });
}

// Runs on the window thread as the export's last call. The flag is cleared before the signal goes
// out, so a receiver that closes the dialog or starts another export from its handler is not
// refused.
void CExportDlg::Finish() {
    progressBar_->setValue(0);
    framesLabel_->clear();
    running_ = false;
    emit exportFinished();
}

// Changes the controls only and leaves running_ alone: the flag is set before the first call and
// cleared some time after the second.
void CExportDlg::SetRunning(bool running) {
    const bool folderOn = !running && !cd_->isChecked();
    folderEdit_->setEnabled(folderOn);
    folderButton_->setEnabled(folderOn);
    folderButton_->setIcon(QIcon(folderOn ? QStringLiteral(":/ui/bitmaps/folder_173.xpm")
                                          : QStringLiteral(":/ui/bitmaps/folder_193.xpm")));
    // The abort and skip buttons are not in this list because they are needed during a run. The
    // pause list is also left out, and changing it then has no effect on the job, which has its
    // own copy of the value.
    for (QWidget* w : std::initializer_list<QWidget*>{full_, half_, ranges_, add_, edit_, delete_, clear_,
                                                      cameras_, bar_, start_, close_, formatList_}) {
        w->setEnabled(!running);
    }
    // Goes by the parameter and not by running_, which is still true when the thread posts
    // SetRunning(false). Calling ShowFormat here instead would leave the quality list disabled
    // after an MP4 export.
    qualityList_->setEnabled(!running && Mp4Chosen());
}

// A request only: the thread ends when the engine acts on it, and the closing report and Finish
// still follow. The timer stops at once, so the figures stay where they were while the controls
// remain disabled.
void CExportDlg::Abort() {
    storage_.RequestExportAbort();
    progress_.stop();
    cameraLabel_->setText(Entry(TextId::ExportingCamera));
}

void CExportDlg::SkipCurrent() {
    // Affects the camera being exported. Its result comes back as Skipped to the second callback
    // in RunExport, which tells the user that the export goes on.
    storage_.RequestExportSkip();
}

void CExportDlg::CodecSettings() {
    if (Mp4Chosen()) return Mp4CodecSettings();
    const auto encoder = AviWriter::Encoder();
    if (!encoder) {
        prompts_.Message(texts_.Entry(TextId::DivxCannotOpen), texts_.Entry(TextId::ExportCodecSettings),
                         Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    // Puts one figure into the %1 of a translated line and starts it on a new row, so translators
    // may place the number anywhere in the sentence.
    const auto line = [this](TextId text, const char* fallback, int figure) {
        return "\n" + QString::fromStdString(texts_.Text(text, fallback)).arg(figure).toStdString();
    };
    const std::string settings =
        encoder->longName + " (" + encoder->name + "), FourCC DIVX" +
        line(TextId::DivxQuantizer, "Постоянный квантователь %1", encoder->quantizer) +
        line(TextId::DivxKeyFrame, "Ключевой кадр не реже чем каждые %1 с", encoder->keyFrameSeconds) +
        line(TextId::DivxPictures, "Кадры 4:2:0, потоков: %1", encoder->sliceThreads);
    prompts_.Message(settings, texts_.Entry(TextId::ExportCodecSettings), Prompts::Buttons::Ok,
                     Prompts::Icon::Information);
}

void CExportDlg::Mp4CodecSettings() {
    const auto encoder = Mp4Writer::Encoder(QualityRateFactor());
    if (!encoder) {
        prompts_.Message(
            texts_.Text(TextId::H264NotInstalled, "Кодек H.264 не установлен. Экспорт невозможен."),
            texts_.Entry(TextId::ExportCodecSettings), Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    // Each arg call applies to the Text result directly before it, not to the joined string. A
    // percent sign in the encoder's name is therefore not taken for a placeholder.
    const QString settings =
        QString::fromStdString(encoder->longName + " (" + encoder->name + "), MP4\n") +
        Text(TextId::H264RateFactor, "Постоянный коэффициент качества %1, предустановка %2")
            .arg(encoder->rateFactor)
            .arg(QString::fromStdString(encoder->preset)) +
        "\n" +
        Text(TextId::H264KeyFrame,
             "Ключевой кадр не реже чем каждые %1 кадров, потоков: %2; каждый кадр в своё время записи")
            .arg(encoder->keyFrameFrames)
            .arg(encoder->threads);
    prompts_.Message(settings.toStdString(), texts_.Entry(TextId::ExportCodecSettings), Prompts::Buttons::Ok,
                     Prompts::Icon::Information);
}

// Runs on the window thread every 500 ms and only reads the engine's counters, so a tick that
// comes late or is missed does not affect the export.
void CExportDlg::TickProgress() {
    progressBar_->setValue(storage_.ExportPercent());
    framesLabel_->setText(QString::asprintf(
        "%s %d. %s %d", texts_.Entry(TextId::ExportFramesDone).c_str(), storage_.ExportProcessed(),
        texts_.Entry(TextId::ExportFramesInAll).c_str(), storage_.ExportTotal()));
    // When the free space cannot be read the label keeps its last text. The divisions turn bytes
    // into whole megabytes, dropping the rest: 5368709120 bytes show as 5120.
    if (const auto free = platform::FreeDiskBytes(folder_)) {
        freeLabel_->setText(QString::asprintf("%s: %d %s", texts_.Entry(TextId::ExportFreeSpace).c_str(),
                                              static_cast<int>(*free / 1024 / 1024),
                                              texts_.Entry(TextId::ExportMegabytes).c_str()));
    }
}

// Splits seconds of the day into hours, minutes and seconds without leading zeros: 3723 gives "1",
// "2", "3" and 86399 gives "23", "59", "59".
CInputTime::Fields CExportDlg::FieldsOf(const CTimeRangeBar::Range& r) {
    const auto n = [](int v) { return QString::number(v); };
    return {n(r.start / 3600), n(r.start / 60 % 60), n(r.start % 60),
            n(r.end / 3600),   n(r.end / 60 % 60),   n(r.end % 60)};
}

void CExportDlg::AddRange() {
    // A new range starts out as the whole day, 00:00:00 to 23:59:59, for the user to narrow.
    input_->SetFields({QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("23"),
                       QStringLiteral("59"), QStringLiteral("59")});
    if (input_->Show() != QDialog::Accepted) return;
    bar_->AddRange(input_->StartSeconds(), input_->EndSeconds());
    bar_->update();
}

void CExportDlg::EditRange() {
    QListWidgetItem* line = ranges_->currentItem();
    if (!line) return;
    const QString text = line->text();
    // The list and the bar are matched by the line's text, so the text shown must stay the form
    // FindByText recognises. A line with no matching range is left as it is.
    const int k = bar_->FindByText(text);
    if (k < 0) return;
    input_->SetFields(FieldsOf(bar_->At(k)));
    if (input_->Show() != QDialog::Accepted) return;
    // Reached only after the new times are accepted, so cancelling keeps the old range. The line
    // is looked up again by text after the modal dialog, and deleting the item takes it off the
    // list. The old slot is freed before AddRange, so the old times do not take up a place beside
    // the new ones.
    delete ranges_->findItems(text, Qt::MatchExactly).value(0);
    bar_->FreeSlot(k);
    bar_->AddRange(input_->StartSeconds(), input_->EndSeconds());
    bar_->update();
}

void CExportDlg::DeleteRange() {
    QListWidgetItem* line = ranges_->currentItem();
    if (!line) return;
    // The bar's range goes first because its text is read from the line, which the next statement
    // deletes.
    bar_->FreeByText(line->text());
    delete line;
    bar_->update();
}

void CExportDlg::ClearRanges() {
    bar_->Clear();
}

void CExportDlg::reject() {
    // Escape and the window's close box also arrive here through QDialog, so this one test keeps
    // the dialog open for the whole run, whichever way the user tries to close it.
    if (running_) return;
    QDialog::reject();
}

}  // namespace tovira::ui
